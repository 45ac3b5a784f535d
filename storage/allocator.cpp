/*
 * Hands out blocks from the holes below fLength, lowest first, and then from the end itself.
 * GetExtent moves the end and splits holes; the two searching methods reserve through it, except
 * when GetNextExtent takes a hole from its front. Holes are counted in blocks and results in
 * bytes, with BlocksFor and _Bytes converting between them. The reserving calls return the
 * constructor's status while the block size has not been accepted.
 */
#include "storage/allocator.h"

#include <cstdint>
#include <new>

Allocator::Allocator(uint32 blockSize)
	:
	fLength(0),
	fBlockSize(blockSize),
	fBlockShift(0),
	fInitStatus(B_NO_INIT)
{
	if (Udf::get_block_shift(blockSize, fBlockShift) == B_OK)
		fInitStatus = B_OK;
}

status_t
Allocator::InitCheck() const
{
	return fInitStatus;
}

uint32
Allocator::BlocksFor(off_t bytes) const
{
	if (fBlockSize == 0 || bytes < 0)
		return 0;
	// The remainder decides the rounding, because adding fBlockSize - 1 first could overflow near
	// the top of off_t. With 2048-byte blocks, 4097 bytes give 2 + 1 = 3.
	int64 blocks = bytes / fBlockSize + (bytes % fBlockSize != 0 ? 1 : 0);
	if (blocks > int64(UINT32_MAX))
		return 0;
	return uint32(blocks);
}

status_t
Allocator::GetExtent(Udf::extent_address extent)
{
	if (fInitStatus != B_OK)
		return fInitStatus;

	uint32 start = extent.location();
	uint64 stop = uint64(start) + BlocksFor(extent.length());

	if (start >= fLength) {
		// stop is one past the last block, so it may equal kMaxBlock: the highest block handed out
		// is 0xFFFFFFFE.
		if (stop > kMaxBlock)
			return B_DEVICE_FULL;
		if (start > fLength) {
			try {
				fChunkList.push_back(free_chunk{fLength, start - fLength});
			} catch (const std::bad_alloc&) {
				return B_NO_MEMORY;
			}
		}
		fLength = uint32(stop);
		return B_OK;
	}

	for (auto chunk = fChunkList.begin(); chunk != fChunkList.end(); chunk++) {
		uint32 c = chunk->location;
		uint64 chunkStop = uint64(c) + chunk->blocks;
		// One hole must hold the whole request. Taking blocks 12 to 14 from a hole of 10 to 19
		// inserts 10 to 11 before it and shrinks the entry itself to 15 to 19.
		if (c > start || stop > chunkStop)
			continue;
		if (c < start) {
			// Only this insertion can fail, so it comes before the hole is changed.
			try {
				fChunkList.insert(chunk, free_chunk{c, start - c});
			} catch (const std::bad_alloc&) {
				return B_NO_MEMORY;
			}
		}
		if (stop < chunkStop) {
			chunk->location = uint32(stop);
			chunk->blocks = uint32(chunkStop - stop);
		} else
			fChunkList.erase(chunk);
		return B_OK;
	}
	return B_ERROR;
}

status_t
Allocator::GetBlock(uint32 block)
{
	return GetExtent(Udf::extent_address(block, fBlockSize));
}

status_t
Allocator::GetNextExtent(uint32 length, bool contiguous, Udf::extent_address& extent,
	uint32 minimumBlock)
{
	if (fInitStatus != B_OK)
		return fInitStatus;

	uint32 blocks = BlocksFor(length);

	// A partial result is shorter than length, so its byte count fits.
	for (auto chunk = fChunkList.begin(); chunk != fChunkList.end(); chunk++) {
		uint32 c = chunk->location;
		uint32 n = chunk->blocks;
		uint64 chunkStop = uint64(c) + n;

		if (c < minimumBlock) {
			if (minimumBlock >= chunkStop)
				continue;
			// The chunk straddles the minimum: serve from the minimum on.
			uint32 available = uint32(chunkStop - minimumBlock);
			Udf::extent_address result(minimumBlock, length);
			if (blocks > available) {
				if (contiguous)
					continue;
				result.set_length(_Bytes(available));
			}
			// A failed GetExtent leaves the hole as it was, so the iterator is still valid and the
			// search can go on.
			if (GetExtent(result) == B_OK) {
				extent = result;
				return B_OK;
			}
			continue;
		}

		if (blocks <= n) {
			extent = Udf::extent_address(c, length);
			if (blocks == n)
				fChunkList.erase(chunk);
			else {
				chunk->location = c + blocks;
				chunk->blocks = n - blocks;
			}
			return B_OK;
		}
		if (contiguous)
			continue;
		extent = Udf::extent_address(c, _Bytes(n));
		fChunkList.erase(chunk);
		return B_OK;
	}

	// No hole served: take space at the end.
	if (fLength == kMaxBlock)
		return B_DEVICE_FULL;
	// When the minimum lies beyond the end, GetExtent records the blocks between as a hole for
	// later requests.
	uint32 start = fLength > minimumBlock ? fLength : minimumBlock;
	uint32 room = kMaxBlock - start;
	Udf::extent_address result(start, length);
	if (blocks > room) {
		// An empty partial result would have the caller ask forever.
		if (contiguous || room == 0)
			return B_DEVICE_FULL;
		result.set_length(_Bytes(room));
	}
	status_t status = GetExtent(result);
	if (status == B_OK)
		extent = result;
	return status;
}

uint32
Allocator::AlignmentBlocks(uint32 alignment) const
{
	// Clearing the lowest set bit leaves zero only for a power of two. An alignment of 0 is let
	// through and counts as 1 block.
	if (alignment != 0 && (alignment & (alignment - 1)) != 0)
		return 0;
	return alignment > fBlockSize ? alignment >> fBlockShift : 1;
}

status_t
Allocator::GetNextAlignedExtent(uint32 length, bool contiguous, uint32 alignment,
	Udf::extent_address& extent, Udf::extent_address& padding, uint32 minimumBlock)
{
	if (fInitStatus != B_OK)
		return fInitStatus;
	const uint32 unit = AlignmentBlocks(alignment);
	if (unit == 0)
		return B_BAD_VALUE;
	if (unit == 1) {
		status_t status = GetNextExtent(length, contiguous, extent, minimumBlock);
		if (status == B_OK)
			padding = Udf::extent_address(extent.location(), 0);
		return status;
	}

	const uint32 blocks = BlocksFor(length);
	auto alignUp = [unit](uint64 block) { return (block + unit - 1) / unit * unit; };

	// The first hole that holds an aligned start with room behind it, else
	// the end. Holes are taken through GetExtent, which splits them.
	uint64 from = 0;
	uint64 start = 0;
	Udf::extent_address result;
	bool found = false;
	for (const free_chunk& chunk : fChunkList) {
		uint64 chunkStop = uint64(chunk.location) + chunk.blocks;
		from = chunk.location > minimumBlock ? chunk.location : minimumBlock;
		start = alignUp(from);
		if (start >= chunkStop)
			continue;
		uint64 available = chunkStop - start;
		if (blocks <= available) {
			result = Udf::extent_address(uint32(start), length);
		} else {
			// Whole units only: with units of 16, a hole of blocks 35 to 99 has its aligned start
			// at 48 and 52 blocks from there, of which a partial result takes 48.
			available = available / unit * unit;
			if (contiguous || available == 0)
				continue;
			result = Udf::extent_address(uint32(start), _Bytes(uint32(available)));
		}
		found = true;
		break;
	}
	if (!found) {
		from = fLength > minimumBlock ? fLength : minimumBlock;
		start = alignUp(from);
		if (start >= kMaxBlock)
			return B_DEVICE_FULL;
		uint64 room = (kMaxBlock - start) / unit * unit;
		result = Udf::extent_address(uint32(start), length);
		if (blocks > room) {
			if (contiguous || room == 0)
				return B_DEVICE_FULL;
			result.set_length(_Bytes(uint32(room)));
		}
	}

	// If the result starts past the end, this call turns the gap before it into a hole, from which
	// the skipped blocks are then reserved. The caller's extents are set only after both
	// reservations succeed.
	status_t status = GetExtent(result);
	if (status != B_OK)
		return status;
	Udf::extent_address skipped(uint32(from), _Bytes(uint32(start - from)));
	if (skipped.length() > 0) {
		status = GetExtent(skipped);
		if (status != B_OK)
			return status;
	}
	extent = result;
	padding = skipped;
	return B_OK;
}

uint32
Allocator::Length() const
{
	return fLength;
}

uint32
Allocator::BlockSize() const
{
	return fBlockSize;
}
