// What the UDF side keeps of one directory the walk has open, shared by
// the files of its recorder.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "builder/node_data.h"
#include "builder/udf/directory_writer.h"
#include "builder/udf/recorded_name.h"
#include "builder/udf/udf_recorder.h"
#include "platform/node_stat.h"

// One directory the walk has open.
struct UdfRecorder::directory {
	std::string path;
	node_stat stats;
	uint64 uniqueId = 0;
	// Its ICB and data, reserved once its entries are counted.
	node_data node;
	// The exact length of its data, from the count.
	uint64 dataLength = 0;
	uint32 subdirectoryCount = 0;
	std::optional<DirectoryWriter> writer;
	// The recorded name of the entry at hand.
	recorded_name name;
	// Recorded name (CS0 bytes) -> leaf name, of the names the conversion
	// changed.
	std::unordered_map<std::string, std::string> renamed;
};
