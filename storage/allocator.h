// Reserves the blocks of the image: fixed structures at given blocks,
// everything else first-fit, anywhere or at or above a minimum block.
// Nothing is ever freed; the holes that fixed reservations leave below the
// end are remembered so that later requests fill them.
#pragma once

#include <list>

#include "platform/support_defs.h"
#include "udf/addresses.h"

// Extents passed in and out have a block number as location and a byte
// count as length; an extent covers BlocksFor(length) blocks. Block
// 0xFFFFFFFF is never handed out, so the end always fits 32 bits.
class Allocator {
public:
	// B_NO_INIT unless blockSize is a power of two.
	explicit Allocator(uint32 blockSize);

	status_t InitCheck() const;

	// Blocks needed for bytes bytes; 0 for a negative count or one that needs
	// more than 32 bits of blocks.
	uint32 BlocksFor(off_t bytes) const;

	// Reserves exactly extent. B_ERROR when any block of it is in use (or it
	// starts below the end and runs past it); B_DEVICE_FULL when it would
	// reach block 0xFFFFFFFF.
	status_t GetExtent(Udf::extent_address extent);
	status_t GetBlock(uint32 block);

	// Reserves room for length bytes at or above minimumBlock, first fit.
	// Contiguous: the result covers the whole length, or B_DEVICE_FULL.
	// Otherwise the result may be shorter, a whole number of blocks, and the
	// caller asks again for the rest.
	status_t GetNextExtent(uint32 length, bool contiguous, Udf::extent_address& extent,
		uint32 minimumBlock = 0);

	// The same for data that must start at a byte offset of the image that
	// is a multiple of alignment (a power of two; up to the block size it
	// asks nothing more): the result starts at a multiple of
	// alignment / BlockSize() blocks, and a partial result covers a
	// multiple of them, so that the rest can start aligned too. The blocks
	// skipped to get there, at most alignment / BlockSize() - 1, are
	// reserved with it but belong to nothing, and are returned as padding
	// (length 0 when none): nothing else will be written there, so the
	// caller fills them. B_BAD_VALUE for an alignment that is no power of two.
	status_t GetNextAlignedExtent(uint32 length, bool contiguous, uint32 alignment,
		Udf::extent_address& extent, Udf::extent_address& padding, uint32 minimumBlock = 0);

	// Blocks of alignment bytes: 1 up to the block size, 0 when alignment is
	// no power of two.
	uint32 AlignmentBlocks(uint32 alignment) const;

	// The end: every block from here on is free.
	uint32 Length() const;
	uint32 BlockSize() const;

	static constexpr uint32 kMaxBlock = 0xFFFFFFFF;

private:
	// A hole below the end. Counted in blocks, not bytes: a hole can be larger
	// than a 32-bit byte count holds.
	struct free_chunk {
		uint32 location;
		uint32 blocks;
	};

	uint32 _Bytes(uint32 blocks) const { return blocks << fBlockShift; }

	std::list<free_chunk> fChunkList;	// ascending, never overlapping
	uint32 fLength;
	uint32 fBlockSize;
	uint32 fBlockShift;
	status_t fInitStatus;
};
