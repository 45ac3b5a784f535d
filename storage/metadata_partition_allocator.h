// The metadata partition (UDF 2.2.10) over a physical partition: its blocks
// are the blocks of the metadata file's data, which grows as more is asked
// for, in runs of the physical partition taken at its end. Each run starts
// at a multiple of the allocation unit and covers whole units. The first
// is as long as the caller expects the metadata to be (SetFirstRun), so
// that it is one extent, as Blu-ray players' readers need it; should more
// be asked for, each further run is twice as long as the one before up to
// kMaxRunBytes, so that metadata never foreseen takes few runs (the
// metadata file's entry names each one). A run right behind the one
// before joins it.
//
// What it keeps: one record per run, nothing per reservation.
#pragma once

#include <list>
#include <vector>

#include "platform/support_defs.h"
#include "storage/physical_partition_allocator.h"
#include "udf/addresses.h"

class MetadataPartitionAllocator {
public:
	// A run of the metadata file: metadata blocks from metadataBlock on lie
	// at partitionBlock on, blocks of them.
	struct run {
		uint32 metadataBlock;
		uint32 partitionBlock;
		uint32 blocks;
	};

	// The longest run taken at once.
	static constexpr uint32 kMaxRunBytes = 16 * 1024 * 1024;

	// number is the metadata partition's reference; physical is not owned.
	// REQUIRES: unitBlocks is at least 1.
	MetadataPartitionAllocator(uint16 number, PhysicalPartitionAllocator& physical,
		uint32 unitBlocks);

	// The blocks of the first run, at least a unit and at most
	// MaxRunBlocks(), rounded up to whole units.
	// REQUIRES: nothing is reserved yet.
	void SetFirstRun(uint64 blocks);

	// length bytes of consecutive metadata blocks, at most
	// Udf::kMaxLongAddressLength. The image extents of the runs taken for
	// it, and of the blocks skipped in front of them, are appended to taken:
	// the caller zeroes them, as nothing else may be written there.
	status_t GetNextExtent(uint32 length, Udf::long_address& extent,
		std::list<Udf::extent_address>& taken);

	// The image block of a metadata block; kMaxBlock for one not reserved.
	uint32 ImageBlock(uint32 block) const;
	// The image extents that length bytes from metadata block block lie on,
	// appended to extents. B_BAD_VALUE when they pass the blocks reserved.
	status_t ImageExtents(uint32 block, uint32 length,
		std::list<Udf::extent_address>& extents) const;

	// The metadata blocks handed out.
	uint32 Used() const { return fUsed; }
	// The metadata file's blocks: those handed out, up to a whole unit.
	uint32 Length() const;
	uint32 UnitBlocks() const { return fUnitBlocks; }
	// The runs, in order of their metadata blocks; the last may reach past
	// Length().
	const std::vector<run>& Runs() const { return fRuns; }
	// The most blocks one run, as a short allocation descriptor records it,
	// may cover: whole units below 2^30 bytes.
	uint32 MaxRunBlocks() const;

private:
	status_t _Grow(uint32 blocks, std::list<Udf::extent_address>& taken);

	uint16 fNumber;
	PhysicalPartitionAllocator& fPhysical;
	uint32 fUnitBlocks;
	std::vector<run> fRuns;
	// Blocks of all runs, and of those handed out.
	uint32 fReserved;
	uint32 fUsed;
	uint32 fNextRunBlocks;
};
