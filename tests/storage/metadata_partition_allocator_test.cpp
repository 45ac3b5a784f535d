#include "storage/metadata_partition_allocator.h"

#include <list>

#include <gtest/gtest.h>

namespace {

constexpr uint32 kOffset = 257;
constexpr uint32 kUnit = 32;

struct Fixture {
	Allocator allocator{2048};
	PhysicalPartitionAllocator partition{0, kOffset, allocator};
	MetadataPartitionAllocator metadata{1, partition, kUnit};

	Fixture() { EXPECT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(0, kOffset * 2048))); }
};

}	// namespace

// The first run is as long as expected, at the partition's first block;
// what else the partition holds comes behind it, and metadata asked for
// beyond it goes into a run of its own at the end, at a multiple of the
// unit counted from the partition's start, the blocks skipped handed back.
TEST(MetadataPartitionAllocatorTest, RunsGrowAtTheEndAlignedToTheUnit)
{
	Fixture f;
	f.metadata.SetFirstRun(40);		// rounded up to two units
	std::list<Udf::extent_address> taken;
	Udf::long_address address;
	ASSERT_EQ(B_OK, f.metadata.GetNextExtent(2 * 2048, address, taken));
	EXPECT_EQ(1u, address.partition());
	EXPECT_EQ(0u, address.block());
	ASSERT_EQ(1u, taken.size());
	EXPECT_EQ(kOffset, taken.front().location());
	EXPECT_EQ(64u * 2048, taken.front().length());

	// Data of the physical partition behind the run.
	Udf::long_address data;
	Udf::extent_address dataExtent;
	ASSERT_EQ(B_OK, f.partition.GetNextExtent(3 * 2048, true, data, dataExtent));
	EXPECT_EQ(64u, data.block());

	// 62 blocks are left of the first run: 70 take a second one, which
	// starts at partition block 96 (67 rounded up to the unit) behind the
	// 29 blocks skipped, twice as long as the first.
	taken.clear();
	ASSERT_EQ(B_OK, f.metadata.GetNextExtent(70 * 2048, address, taken));
	EXPECT_EQ(2u, address.block());
	ASSERT_EQ(2u, taken.size());
	EXPECT_EQ(kOffset + 67, taken.front().location());
	EXPECT_EQ(29u * 2048, taken.front().length());
	EXPECT_EQ(kOffset + 96, taken.back().location());
	EXPECT_EQ(128u * 2048, taken.back().length());
	ASSERT_EQ(2u, f.metadata.Runs().size());
	EXPECT_EQ(64u, f.metadata.Runs()[1].metadataBlock);
	EXPECT_EQ(96u, f.metadata.Runs()[1].partitionBlock);
	EXPECT_EQ(72u, f.metadata.Used());
	EXPECT_EQ(96u, f.metadata.Length());

	// A block on either side of the seam, and an extent across it.
	EXPECT_EQ(kOffset + 63, f.metadata.ImageBlock(63));
	EXPECT_EQ(kOffset + 96, f.metadata.ImageBlock(64));
	EXPECT_EQ(Allocator::kMaxBlock, f.metadata.ImageBlock(64 + 128));
	std::list<Udf::extent_address> extents;
	ASSERT_EQ(B_OK, f.metadata.ImageExtents(62, 3 * 2048 + 5, extents));
	ASSERT_EQ(2u, extents.size());
	EXPECT_EQ(kOffset + 62, extents.front().location());
	EXPECT_EQ(2u * 2048, extents.front().length());
	EXPECT_EQ(kOffset + 96, extents.back().location());
	EXPECT_EQ(2048u + 5, extents.back().length());
	extents.clear();
	EXPECT_EQ(B_BAD_VALUE, f.metadata.ImageExtents(190, 3 * 2048, extents));
}

// A run right behind the one before joins it: the metadata file keeps one
// extent while nothing else is placed between.
TEST(MetadataPartitionAllocatorTest, AdjoiningRunsJoin)
{
	Fixture f;
	std::list<Udf::extent_address> taken;
	Udf::long_address address;
	ASSERT_EQ(B_OK, f.metadata.GetNextExtent(kUnit * 2048, address, taken));
	ASSERT_EQ(B_OK, f.metadata.GetNextExtent(2048, address, taken));
	EXPECT_EQ(32u, address.block());
	ASSERT_EQ(1u, f.metadata.Runs().size());
	EXPECT_EQ(3u * kUnit, f.metadata.Runs()[0].blocks);
	EXPECT_EQ(2u * kUnit, f.metadata.Length());
}

TEST(MetadataPartitionAllocatorTest, RefusesWhatALongAddressCannotHold)
{
	Fixture f;
	std::list<Udf::extent_address> taken;
	Udf::long_address address;
	EXPECT_EQ(B_BAD_VALUE, f.metadata.GetNextExtent(Udf::kMaxLongAddressLength + 1, address,
		taken));
	EXPECT_TRUE(taken.empty());
	EXPECT_EQ(0u, f.metadata.Used());
}
