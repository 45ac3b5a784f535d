/*
 * Hands out metadata blocks from a rising counter and maps them to where they lie in the image.
 * GetNextExtent advances fUsed and calls _Grow while the reserved runs fall short; _Grow takes an
 * aligned run from the physical partition and records it in fRuns. ImageBlock and ImageExtents
 * search these records by bisection, which works because each run starts at the metadata block
 * where the one before ends.
 */
#include "storage/metadata_partition_allocator.h"

#include <algorithm>
#include <new>

#include "storage/allocator.h"

MetadataPartitionAllocator::MetadataPartitionAllocator(uint16 number,
	PhysicalPartitionAllocator& physical, uint32 unitBlocks)
	:
	fNumber(number),
	fPhysical(physical),
	fUnitBlocks(unitBlocks),
	fReserved(0),
	fUsed(0),
	fNextRunBlocks(unitBlocks)
{
}

uint32
MetadataPartitionAllocator::MaxRunBlocks() const
{
	return Udf::kMaxLongAddressLength / fPhysical.BlockSize() / fUnitBlocks * fUnitBlocks;
}

void
MetadataPartitionAllocator::SetFirstRun(uint64 blocks)
{
	const uint64 units = (blocks + fUnitBlocks - 1) / fUnitBlocks;
	const uint64 rounded = units * fUnitBlocks;
	// In units of 32 blocks, 100 expected blocks become 128, and 0 become 32.
	fNextRunBlocks = uint32(std::max(uint64(fUnitBlocks),
		std::min(rounded, uint64(MaxRunBlocks()))));
}

uint32
MetadataPartitionAllocator::Length() const
{
	return (fUsed + fUnitBlocks - 1) / fUnitBlocks * fUnitBlocks;
}

status_t
MetadataPartitionAllocator::GetNextExtent(uint32 length, Udf::long_address& extent,
	std::list<Udf::extent_address>& taken)
{
	if (length > Udf::kMaxLongAddressLength)
		return B_BAD_VALUE;
	const uint32 blockSize = fPhysical.BlockSize();
	const uint32 blocks = uint32((uint64(length) + blockSize - 1) / blockSize);
	if (uint64(fUsed) + blocks >= Allocator::kMaxBlock)
		return B_DEVICE_FULL;
	// A run is capped at MaxRunBlocks(), so one _Grow may bring fewer blocks than asked. The
	// extent may span several runs, since only its metadata blocks have to be consecutive.
	while (fReserved - fUsed < blocks) {
		const status_t status = _Grow(blocks - (fReserved - fUsed), taken);
		if (status != B_OK)
			return status;
	}
	extent.set_partition(fNumber);
	extent.set_block(fUsed);
	extent.set_length(length);
	fUsed += blocks;
	return B_OK;
}

status_t
MetadataPartitionAllocator::_Grow(uint32 blocks, std::list<Udf::extent_address>& taken)
{
	const uint32 blockSize = fPhysical.BlockSize();
	const uint32 maxBlocks = std::max(fUnitBlocks,
		kMaxRunBytes / blockSize / fUnitBlocks * fUnitBlocks);
	const uint32 needed = (blocks + fUnitBlocks - 1) / fUnitBlocks * fUnitBlocks;
	// A request longer than the planned run wins over it, and the cap wins over both. The cap is 0
	// when not even one unit fits a descriptor.
	uint32 runBlocks = std::min(std::max(fNextRunBlocks, needed), MaxRunBlocks());
	if (runBlocks == 0)
		return B_BAD_VALUE;
	uint32 partitionBlock = 0;
	std::list<Udf::extent_address> skipped;
	status_t status = fPhysical.GetAlignedRun(runBlocks, fUnitBlocks, partitionBlock, skipped);
	if (status != B_OK)
		return status;
	// With 2048-byte blocks in units of 32, a run of 32 blocks is followed by 64, then 128, up to
	// 8192.
	fNextRunBlocks = std::min(maxBlocks, runBlocks * 2);
	try {
		taken.splice(taken.end(), skipped);
		taken.emplace_back(fPhysical.Offset() + partitionBlock, runBlocks * blockSize);
		run* last = fRuns.empty() ? nullptr : &fRuns.back();
		// Joining keeps the metadata numbering, which continues from the last run anyway. The cap
		// keeps the joined run within one descriptor.
		if (last != nullptr && last->partitionBlock + last->blocks == partitionBlock
			&& uint64(last->blocks) + runBlocks <= MaxRunBlocks()) {
			last->blocks += runBlocks;
		} else
			fRuns.push_back(run{fReserved, partitionBlock, runBlocks});
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	fReserved += runBlocks;
	return B_OK;
}

uint32
MetadataPartitionAllocator::ImageBlock(uint32 block) const
{
	// The last run that starts at or below the block.
	auto after = std::upper_bound(fRuns.begin(), fRuns.end(), block,
		[](uint32 value, const run& r) { return value < r.metadataBlock; });
	if (after == fRuns.begin())
		return Allocator::kMaxBlock;
	// With runs starting at metadata blocks 0 and 32, block 40 finds the second one, at offset 8.
	const run& r = *(after - 1);
	if (block - r.metadataBlock >= r.blocks)
		return Allocator::kMaxBlock;
	return fPhysical.Offset() + r.partitionBlock + (block - r.metadataBlock);
}

status_t
MetadataPartitionAllocator::ImageExtents(uint32 block, uint32 length,
	std::list<Udf::extent_address>& extents) const
{
	const uint32 blockSize = fPhysical.BlockSize();
	uint32 left = length;
	// The body runs once even for length 0, giving one empty extent.
	do {
		auto after = std::upper_bound(fRuns.begin(), fRuns.end(), block,
			[](uint32 value, const run& r) { return value < r.metadataBlock; });
		if (after == fRuns.begin())
			return B_BAD_VALUE;
		const run& r = *(after - 1);
		const uint32 offset = block - r.metadataBlock;
		if (offset >= r.blocks)
			return B_BAD_VALUE;
		const uint64 room = uint64(r.blocks - offset) * blockSize;
		const uint32 piece = room < left ? uint32(room) : left;
		try {
			extents.emplace_back(fPhysical.Offset() + r.partitionBlock + offset, piece);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
		left -= piece;
		// Only the last piece can end inside a block, so this division is exact whenever another
		// pass follows.
		block += piece / blockSize;
	} while (left > 0);
	return B_OK;
}
