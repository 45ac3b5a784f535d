/*
 * Turns requests for bytes into reservations of the shared image allocator and reports each in two
 * numberings, partition blocks and image blocks, which differ by fOffset. The GetNextExtent and
 * GetNextExtents families leave the placing to the allocator, giving it fOffset as the lowest
 * block, and share one private routine for a single piece. GetNextRun and GetAlignedRun instead
 * work out a place at the allocator's end themselves and reserve exactly those blocks. Blocks
 * skipped for alignment are reserved as well and reported as padding, so that no later request
 * receives them.
 */
#include "storage/physical_partition_allocator.h"

#include <new>

PhysicalPartitionAllocator::PhysicalPartitionAllocator(uint16 number, uint32 offset,
	Allocator& allocator)
	:
	fNumber(number),
	fOffset(offset),
	fAllocator(allocator)
{
}

status_t
PhysicalPartitionAllocator::GetNextExtent(uint32 length, bool contiguous,
	Udf::long_address& extent, Udf::extent_address& physicalExtent)
{
	return _GetNextExtent(length, contiguous, 0, extent, physicalExtent, nullptr);
}

status_t
PhysicalPartitionAllocator::GetNextAlignedExtent(uint32 length, bool contiguous,
	uint32 alignment, Udf::long_address& extent, Udf::extent_address& physicalExtent,
	std::list<Udf::extent_address>& padding)
{
	return _GetNextExtent(length, contiguous, alignment, extent, physicalExtent, &padding);
}

status_t
PhysicalPartitionAllocator::_GetNextExtent(uint32 length, bool contiguous, uint32 alignment,
	Udf::long_address& extent, Udf::extent_address& physicalExtent,
	std::list<Udf::extent_address>* padding)
{
	status_t status = fAllocator.InitCheck();
	if (status != B_OK)
		return status;
	// Refused, not cut: a long address whose length lost its upper bits would
	// describe less space than was reserved.
	if (length > Udf::kMaxLongAddressLength)
		return B_BAD_VALUE;

	Udf::extent_address physical;
	Udf::extent_address skipped;
	if (padding == nullptr)
		status = fAllocator.GetNextExtent(length, contiguous, physical, fOffset);
	else {
		status = fAllocator.GetNextAlignedExtent(length, contiguous, alignment, physical,
			skipped, fOffset);
	}
	if (status != B_OK)
		return status;
	// Only the aligned call above hands skipped to the allocator, and in that case padding is not
	// null.
	if (skipped.length() > 0) {
		try {
			padding->push_back(skipped);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
	}
	// The results are set after the last step that can fail, so a failed call leaves the caller's
	// extents as they were.
	physicalExtent = physical;
	extent.set_partition(fNumber);
	// With the partition at image block 257, image block 300 becomes partition block 43.
	extent.set_block(physical.location() - fOffset);
	extent.set_length(physical.length());
	return B_OK;
}

status_t
PhysicalPartitionAllocator::GetNextExtents(off_t length,
	std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents)
{
	return _GetNextExtents(length, 0, extents, physicalExtents, nullptr);
}

status_t
PhysicalPartitionAllocator::GetNextAlignedExtents(off_t length, uint32 alignment,
	std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
	std::list<Udf::extent_address>& padding)
{
	return _GetNextExtents(length, alignment, extents, physicalExtents, &padding);
}

status_t
PhysicalPartitionAllocator::_GetNextExtents(off_t length, uint32 alignment,
	std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
	std::list<Udf::extent_address>* padding)
{
	if (length < 0)
		return B_BAD_VALUE;
	status_t status = fAllocator.InitCheck();
	if (status != B_OK)
		return status;

	// The largest whole number of blocks below 2^30 bytes, so that a piece cut
	// at the limit ends on a block boundary and fits a long address; of
	// whole alignment units when aligned, so that the next piece's offset in
	// the data is aligned too.
	uint32 unit = fAllocator.BlockSize() * fAllocator.AlignmentBlocks(alignment);
	// A unit of 0 would divide by zero in the next step. A unit above the long address limit makes
	// pieceLimit 0, with which no piece could ever advance.
	if (unit == 0)
		return B_BAD_VALUE;
	uint32 pieceLimit = Udf::kMaxLongAddressLength / unit * unit;
	if (pieceLimit == 0)
		return B_BAD_VALUE;

	do {
		uint32 piece = length > off_t(pieceLimit) ? pieceLimit : uint32(length);
		Udf::long_address address;
		Udf::extent_address physical;
		// Not contiguous, so the allocator may answer with less than the piece asked for. The
		// length is therefore reduced by what was received, and the next pass asks for the rest.
		status = _GetNextExtent(piece, false, alignment, address, physical, padding);
		if (status != B_OK)
			return status;
		try {
			extents.push_back(address);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
		try {
			physicalExtents.push_back(physical);
		} catch (const std::bad_alloc&) {
			// Keep the two lists in step.
			extents.pop_back();
			return B_NO_MEMORY;
		}
		// The allocator never hands out an empty piece for a request that is
		// not empty; stop rather than ask forever should it ever do so.
		if (physical.length() == 0 && length != 0)
			return B_DEVICE_FULL;
		length -= physical.length();
	} while (length != 0);
	return B_OK;
}

status_t
PhysicalPartitionAllocator::GetNextRun(off_t length, uint32 alignment,
	std::list<Udf::long_address>& extents, std::list<Udf::extent_address>& physicalExtents,
	std::list<Udf::extent_address>& padding)
{
	if (length < 0)
		return B_BAD_VALUE;
	status_t status = fAllocator.InitCheck();
	if (status != B_OK)
		return status;
	// Pieces of whole alignment units, as GetNextAlignedExtents cuts them.
	const uint32 blockSize = fAllocator.BlockSize();
	const uint32 unitBlocks = fAllocator.AlignmentBlocks(alignment);
	if (unitBlocks == 0)
		return B_BAD_VALUE;
	const uint32 unit = blockSize * unitBlocks;
	const uint32 pieceLimit = Udf::kMaxLongAddressLength / unit * unit;
	if (pieceLimit == 0)
		return B_BAD_VALUE;
	// The allocator's end can still lie below the partition when nothing has been reserved in it;
	// the run then starts no lower than fOffset.
	const uint64 end = fAllocator.Length() > fOffset ? fAllocator.Length() : fOffset;
	// The run starts at a multiple of the alignment; the blocks skipped in
	// front of it are reserved as padding.
	const uint64 start = (end + unitBlocks - 1) / unitBlocks * unitBlocks;
	const uint64 blocks = (uint64(length) + blockSize - 1) / blockSize;
	// Tested in 64 bits and before anything is reserved, so the casts to 32 bits below lose
	// nothing and a run that is too long leaves the allocator untouched.
	if (start + blocks >= Allocator::kMaxBlock)
		return B_DEVICE_FULL;
	// Here the alignment counts from the image's first block: with an end of 1001 and units of 32
	// blocks the run starts at 1024, and the 23 blocks from 1001 on become padding.
	if (start > end) {
		const Udf::extent_address skipped(uint32(end), uint32(start - end) * blockSize);
		status = fAllocator.GetExtent(skipped);
		if (status != B_OK)
			return status;
		try {
			padding.push_back(skipped);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
	}

	// The pieces gather in local lists and are spliced over at the end. Splicing allocates
	// nothing, so the caller's two lists receive either the whole run or none of it, and stay in
	// step.
	std::list<Udf::long_address> run;
	std::list<Udf::extent_address> physicalRun;
	uint64 location = start;
	off_t left = length;
	do {
		// A length of 0 still passes here once and yields one piece of length 0.
		const uint32 piece = left > off_t(pieceLimit) ? pieceLimit : uint32(left);
		Udf::extent_address physical(uint32(location), piece);
		status = fAllocator.GetExtent(physical);
		if (status != B_OK)
			return status;
		Udf::long_address address;
		address.set_partition(fNumber);
		address.set_block(uint32(location) - fOffset);
		address.set_length(piece);
		try {
			run.push_back(address);
			physicalRun.push_back(physical);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
		// Every piece but the last fills whole units, so the next one starts right behind it and
		// is aligned as well.
		location += fAllocator.BlocksFor(piece);
		left -= piece;
	} while (left != 0);
	extents.splice(extents.end(), run);
	physicalExtents.splice(physicalExtents.end(), physicalRun);
	return B_OK;
}

status_t
PhysicalPartitionAllocator::GetAlignedRun(uint32 blocks, uint32 unitBlocks,
	uint32& partitionBlock, std::list<Udf::extent_address>& padding)
{
	status_t status = fAllocator.InitCheck();
	if (status != B_OK)
		return status;
	if (unitBlocks == 0)
		return B_BAD_VALUE;
	const uint64 end = fAllocator.Length() > fOffset ? fAllocator.Length() : fOffset;
	// Here the alignment counts from the partition's first block, unlike in GetNextRun. With
	// fOffset 257, an end of 300 and units of 32, the 43 blocks in use round up to 64: the run
	// starts at image block 321, 21 blocks are skipped, and partitionBlock becomes 64.
	const uint64 start = fOffset + (end - fOffset + unitBlocks - 1) / unitBlocks * unitBlocks;
	if (start + blocks >= Allocator::kMaxBlock)
		return B_DEVICE_FULL;
	const uint32 blockSize = fAllocator.BlockSize();
	Udf::extent_address skipped(uint32(end), uint32(start - end) * blockSize);
	if (skipped.length() > 0)
		status = fAllocator.GetExtent(skipped);
	// Reserved in pieces whose byte counts fit an extent's 32 bits.
	const uint32 pieceBlocks = Udf::kMaxLongAddressLength / blockSize;
	uint64 location = start;
	uint32 left = blocks;
	// The pieces follow each other without a gap, so the caller still gets one run. The status
	// test also covers the reservation of the skipped blocks above: after a failure there, no
	// piece is asked for.
	while (left > 0 && status == B_OK) {
		const uint32 piece = left < pieceBlocks ? left : pieceBlocks;
		status = fAllocator.GetExtent(Udf::extent_address(uint32(location), piece * blockSize));
		location += piece;
		left -= piece;
	}
	if (status != B_OK)
		return status;
	if (skipped.length() > 0) {
		try {
			padding.push_back(skipped);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
	}
	partitionBlock = uint32(start - fOffset);
	return B_OK;
}

uint32
PhysicalPartitionAllocator::Length() const
{
	uint32 end = fAllocator.Length();
	// An end below the partition gives 0, where the unsigned subtraction would wrap to a huge
	// length.
	return end > fOffset ? end - fOffset : 0;
}
