// Where the data of a node goes in the partition: reserves it, one run of
// blocks or as many pieces as the free space needs, and zeroes what the
// output held in the blocks it takes but does not fill. Every side of the
// image names the same placed data.
#pragma once

#include <memory>

#include "builder/build_context.h"
#include "builder/node_data.h"

class DataPlacement {
public:
	explicit DataPlacement(BuildContext& context);

	// B_NO_MEMORY without the block of zeros.
	status_t InitCheck() const;

	// Data of regular files from this size on is aligned (see Reserve): it
	// is what the image file copies inside the kernel, where a file system
	// that shares extents between files needs both offsets aligned to its
	// own blocks to share them.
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
	// the image would pass its block limit or the data takes more than
	// maxPieces allocation descriptors, which a file entry must hold.
	status_t Reserve(const char* path, off_t length, bool contiguous, bool aligned,
		uint32 maxPieces, node_data& node);

	// Reserves a directory's data: in the metadata partition where there
	// is one, as consecutive blocks of it (one extent each 2^30 bytes), else
	// as Reserve does data that need not be contiguous.
	status_t ReserveDirectory(const char* path, off_t length, uint32 maxPieces,
		node_data& node);

	// Zeroes the rest of the last block of the node's data.
	status_t ZeroBlockTail(const node_data& node);

private:
	void _ReportNoRoom(const char* path, off_t length) const;
	// Fails, naming path, when node's data takes more than maxPieces
	// allocation descriptors.
	status_t _CheckPieces(const char* path, const node_data& node, uint32 maxPieces) const;
	// Writes length zero bytes at position of the image.
	status_t _Zero(off_t position, size_t length);

	BuildContext& fContext;
	// One block of zeros, allocated once per build.
	std::unique_ptr<uint8[]> fZeroBlock;
};
