// The nodes a -p image records under more than one name: one file entry and
// one copy of the data each, named by every identifier descriptor of theirs,
// with a link count of the names the image holds. Only nodes whose status
// counts more than one link are kept, so the memory grows with those alone.
#pragma once

#include <unordered_map>

#include "builder/node_data.h"
#include "builder/node_key.h"
#include "builder/udf/node_writer.h"
#include "platform/node_stat.h"

class HardLinks {
public:
	// One node recorded with its first name, and what its file entry holds.
	struct recorded {
		node_data node;
		node_stat stats;
		uint8 fileType;
		uint64 dataLength;
		uint64 uniqueId;
		uint16 writtenLinkCount;	// what the file entry was written with
		uint64 names;				// names in the image so far
	};

	// Whether a node of this status may have other names.
	static bool MayHaveOthers(const node_stat& stats);

	// The link count to write first for a node of this status: its own, so
	// that a node with all its names inside the tree is written once.
	static uint16 FirstLinkCount(const node_stat& stats);

	// The node recorded before under the device and inode of stats, or null.
	const recorded* Find(const node_stat& stats) const;

	// Remembers the node just written for entry, under its first name.
	// REQUIRES: MayHaveOthers(entry.stats).
	status_t Add(const node_entry& entry);

	// Counts one more name of the node recorded for stats.
	// REQUIRES: Find(stats) is not null.
	void AddName(const node_stat& stats);

	// Writes the file entries again whose link count is not the number of
	// their names in the image.
	status_t Finish(NodeWriter& nodes) const;

private:
	std::unordered_map<node_key, recorded, node_key_hash> fNodes;
};
