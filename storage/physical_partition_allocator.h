// The image allocator as seen from one physical partition: reserves only at
// or above the partition's first block and hands each reservation back both
// as a partition-relative long address and as an extent of image blocks.
#pragma once

#include <list>

#include "platform/support_defs.h"
#include "storage/allocator.h"
#include "udf/addresses.h"

class PhysicalPartitionAllocator {
public:
	// offset is the image block of the partition's first block. The
	// allocator is not owned.
	PhysicalPartitionAllocator(uint16 number, uint32 offset, Allocator& allocator);

	// One reservation of length bytes. A long address holds lengths below
	// 2^30 bytes only: a larger request is refused with B_BAD_VALUE rather
	// than recorded with a cut length. On failure extent is left unchanged;
	// on success its type bits are kept.
	status_t GetNextExtent(uint32 length, bool contiguous, Udf::long_address& extent,
		Udf::extent_address& physicalExtent);

	// Room for length bytes in as many pieces as the free space needs, each
	// below 2^30 bytes, appended to both lists in step. At least one piece,
	// so 0 bytes give one piece of length 0. On failure the pieces already
	// reserved stay in the lists.
	status_t GetNextExtents(off_t length, std::list<Udf::long_address>& extents,
		std::list<Udf::extent_address>& physicalExtents);

	// The same for data that must start at a byte offset of the image that
	// is a multiple of alignment, as Allocator::GetNextAlignedExtent places
	// it (0 asks nothing more). With several pieces every one starts
	// aligned and all but the last cover a multiple of alignment bytes, so
	// that each piece's offset in the data is aligned as well. The image
	// blocks skipped in front of a piece belong to nothing: they are
	// appended to padding, as image extents, for the caller to fill.
	status_t GetNextAlignedExtent(uint32 length, bool contiguous, uint32 alignment,
		Udf::long_address& extent, Udf::extent_address& physicalExtent,
		std::list<Udf::extent_address>& padding);
	status_t GetNextAlignedExtents(off_t length, uint32 alignment,
		std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
		std::list<Udf::extent_address>& padding);

	// Room for length bytes in one run of consecutive blocks, cut into
	// pieces below 2^30 bytes that follow each other, appended to both lists
	// in step. The run starts at the allocator's end (the holes below it are
	// left to smaller requests), moved on to a multiple of alignment bytes
	// (0 asks nothing more) with the blocks skipped appended to padding; all
	// pieces but the last cover whole alignment units. B_DEVICE_FULL when
	// the run would reach the allocator's last block; the lists are then
	// unchanged.
	status_t GetNextRun(off_t length, uint32 alignment,
		std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
		std::list<Udf::extent_address>& padding);

	// Reserves blocks consecutive blocks from the allocator's end, moved on
	// to a partition block that is a multiple of unitBlocks (counted from
	// the partition's first block, not the image's); the image blocks
	// skipped to get there are appended to padding, for the caller to fill.
	// Returns the run's first partition block. B_DEVICE_FULL when the run
	// would reach the allocator's last block; nothing is reserved then.
	status_t GetAlignedRun(uint32 blocks, uint32 unitBlocks, uint32& partitionBlock,
		std::list<Udf::extent_address>& padding);

	// Blocks from the partition's first block to the allocator's end.
	uint32 Length() const;
	// The image block of the partition's first block.
	uint32 Offset() const { return fOffset; }
	uint32 BlockSize() const { return fAllocator.BlockSize(); }

private:
	// padding null: no alignment asked.
	status_t _GetNextExtent(uint32 length, bool contiguous, uint32 alignment,
		Udf::long_address& extent, Udf::extent_address& physicalExtent,
		std::list<Udf::extent_address>* padding);
	status_t _GetNextExtents(off_t length, uint32 alignment,
		std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
		std::list<Udf::extent_address>* padding);

	uint16 fNumber;
	uint32 fOffset;
	Allocator& fAllocator;
};
