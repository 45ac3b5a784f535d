// The ICB and data of one node: reserves its ICB block and its data, writes
// its file entry (UDF 1.50) or extended file entry (UDF 2.01), and zeroes
// the tail of its data's last block.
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
};

class NodeWriter {
public:
	explicit NodeWriter(BuildContext& context);

	// B_NO_MEMORY without the block buffers.
	status_t InitCheck() const;

	// Reserves the node's ICB block and records its address in node.
	status_t ReserveIcb(node_data& node);

	// Data of regular files from this size on is aligned (see ReserveData):
	// it is what the image file copies inside the kernel, where a file
	// system that shares extents between files needs both offsets aligned
	// to its own blocks to share them.
	static constexpr off_t kAlignedDataSize = off_t(FileStream::kMinKernelCopy);
	// The alignment of such data, in bytes of the image: the block size of
	// the copy-on-write file systems met in practice (an even image block).
	static constexpr uint32 kDataAlignment = 4096;

	// Reserves length bytes for the node's data, one run of blocks when
	// contiguous, else as many pieces as the free space needs, appended to
	// node's allocation descriptors. With aligned, every piece starts at an
	// image offset that is a multiple of kDataAlignment and all but the last
	// cover a multiple of it; a block skipped in front of a piece to get
	// there belongs to nothing and is zeroed here. Fails, naming path, when
	// the image would pass its block limit or the file entry cannot hold the
	// pieces.
	status_t ReserveData(const char* path, off_t length, bool contiguous, bool aligned,
		node_data& node);

	// Zeroes the rest of the last block of the node's data.
	status_t ZeroBlockTail(const node_data& node);

	// REQUIRES: ReserveIcb and ReserveData succeeded for entry.node.
	status_t WriteEntry(const node_entry& entry);

	// How many long allocation descriptors one ICB block holds.
	uint32 MaxAllocationDescriptors() const;

private:
	// Writes length zero bytes at position of the image.
	status_t _Zero(off_t position, size_t length);

	template<class Record>
	status_t _FillEntry(Record& icb, const node_entry& entry, Udf::tag_id tagId);

	BuildContext& fContext;
	// One block for building file entries in, and one of zeros; allocated
	// once per build rather than once per node.
	std::unique_ptr<uint8[]> fEntryBlock;
	std::unique_ptr<uint8[]> fZeroBlock;
};
