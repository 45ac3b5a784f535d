// The ICB of one node: reserves its ICB block and writes its file entry
// (UDF 1.50) or extended file entry (UDF 2.01); its data is placed by
// DataPlacement.
#pragma once

#include <list>
#include <memory>

#include "builder/build_context.h"
#include "builder/node_data.h"
#include "platform/node_stat.h"
#include "udf/descriptor_tag.h"

// What the file entry of one node records.
struct node_entry {
	uint8 fileType;			// Udf::kIcbFileType...
	uint16 linkCount;
	uint64 dataLength;
	uint64 uniqueId;
	const node_stat& stats;	// the times
	const node_data& node;	// the ICB address and the data's extents
	// The metadata file or its mirror: its extents lie in the partition of
	// its ICB and are recorded as short allocation descriptors, without
	// the attributes of -p.
	bool metadataFile = false;
};

class NodeWriter {
public:
	explicit NodeWriter(BuildContext& context);

	// B_NO_MEMORY without its block buffer.
	status_t InitCheck() const;

	// Reserves the node's ICB block and records its address in node.
	status_t ReserveIcb(node_data& node);

	// REQUIRES: ReserveIcb succeeded for entry.node, and its data is placed.
	status_t WriteEntry(const node_entry& entry);

	// How many long allocation descriptors one ICB block holds.
	uint32 MaxAllocationDescriptors() const;
	// How many short ones, as the metadata file records its extents.
	uint32 MaxShortAllocationDescriptors() const;

private:
	// The bytes of an ICB block behind the entry's fixed part.
	uint32 _DescriptorRoom() const;

	template<class Record>
	status_t _FillEntry(Record& icb, const node_entry& entry, Udf::tag_id tagId);

	BuildContext& fContext;
	// One block for building file entries in, allocated once per build
	// rather than once per node.
	std::unique_ptr<uint8[]> fEntryBlock;
};
