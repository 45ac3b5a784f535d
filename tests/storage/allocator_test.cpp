#include "storage/allocator.h"

#include <gtest/gtest.h>

namespace {

// Location and length of an extent, for comparisons.
std::pair<uint32, uint32>
pair_of(const Udf::extent_address& extent)
{
	return {extent.location(), extent.length()};
}

using Pair = std::pair<uint32, uint32>;

}	// namespace

TEST(AllocatorTest, BlockSizeMustBeAPowerOfTwo)
{
	for (uint32 size : {0u, 3u, 2000u, 2049u}) {
		Allocator allocator(size);
		Udf::extent_address extent;
		EXPECT_EQ(B_NO_INIT, allocator.InitCheck()) << size;
		EXPECT_EQ(B_NO_INIT, allocator.GetBlock(0)) << size;
		EXPECT_EQ(B_NO_INIT, allocator.GetNextExtent(10, true, extent, 0)) << size;
		EXPECT_EQ(0u, allocator.Length()) << size;
	}
	EXPECT_EQ(B_OK, Allocator(512).InitCheck());
	EXPECT_EQ(B_OK, Allocator(2048).InitCheck());
}

TEST(AllocatorTest, BlocksFor)
{
	Allocator allocator(2048);
	struct Case {
		off_t bytes;
		uint32 blocks;
	} cases[] = {
		{0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {-1, 0},
		{off_t(0xFFFFFFFF) * 2048, 0xFFFFFFFF},
		{off_t(0xFFFFFFFF) * 2048 + 1, 0},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.blocks, allocator.BlocksFor(c.bytes)) << c.bytes;
	EXPECT_EQ(0u, Allocator(0).BlocksFor(100));
}

TEST(AllocatorTest, FreshAllocatorStartsAtBlockZero)
{
	Allocator allocator(2048);
	Udf::extent_address extent;
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0));
	EXPECT_EQ(Pair(0, 2048), pair_of(extent));
	EXPECT_EQ(1u, allocator.Length());

	// The exact byte length comes back, while whole blocks are taken.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(3000, true, extent, 0));
	EXPECT_EQ(Pair(1, 3000), pair_of(extent));
	EXPECT_EQ(3u, allocator.Length());
}

// A fixed reservation leaves a hole that later requests fill, split and
// shrink, and space in use cannot be reserved twice.
TEST(AllocatorTest, HolesBelowTheEndAreFilledFirstFit)
{
	Allocator allocator(2048);
	Udf::extent_address extent;
	ASSERT_EQ(B_OK, allocator.GetBlock(256));
	EXPECT_EQ(257u, allocator.Length());

	ASSERT_EQ(B_OK, allocator.GetNextExtent(4096, true, extent, 0));
	EXPECT_EQ(Pair(0, 4096), pair_of(extent));

	// Hole now (2, 254 blocks); block 10 splits it into (2, 8) and (11, 245).
	ASSERT_EQ(B_OK, allocator.GetBlock(10));
	EXPECT_EQ(B_ERROR, allocator.GetBlock(10));
	EXPECT_EQ(B_ERROR, allocator.GetBlock(0));
	EXPECT_EQ(B_ERROR, allocator.GetBlock(256));
	// Starts in the hole and runs into block 256.
	EXPECT_EQ(B_ERROR, allocator.GetExtent(Udf::extent_address(250, 8 * 2048)));
	// Starts below the end and runs past it.
	EXPECT_EQ(B_ERROR, allocator.GetExtent(Udf::extent_address(255, 3 * 2048)));

	// A contiguous request too large for (2, 8) lands in (11, 245).
	ASSERT_EQ(B_OK, allocator.GetNextExtent(9 * 2048, true, extent, 0));
	EXPECT_EQ(Pair(11, 9 * 2048), pair_of(extent));
	// One that fits takes the first hole's head.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0));
	EXPECT_EQ(Pair(2, 2048), pair_of(extent));
	// A fixed reservation at the very end of a hole: (3, 7) becomes (3, 6).
	ASSERT_EQ(B_OK, allocator.GetBlock(9));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(6 * 2048, true, extent, 0));
	EXPECT_EQ(Pair(3, 6 * 2048), pair_of(extent));
	// The first hole is used up; next comes (20, 236).
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0));
	EXPECT_EQ(Pair(20, 2048), pair_of(extent));
	EXPECT_EQ(257u, allocator.Length());
}

TEST(AllocatorTest, MinimumAboveTheEndRecordsTheGap)
{
	Allocator allocator(2048);
	Udf::extent_address extent;
	ASSERT_EQ(B_OK, allocator.GetBlock(256));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(256 * 2048, true, extent, 0));
	EXPECT_EQ(Pair(0, 256 * 2048), pair_of(extent));

	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 300));
	EXPECT_EQ(Pair(300, 2048), pair_of(extent));
	EXPECT_EQ(301u, allocator.Length());

	// The gap (257, 43 blocks = 88064 bytes) is free for any later request,
	// and a request with a minimum inside it starts at the minimum.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 280));
	EXPECT_EQ(Pair(280, 2048), pair_of(extent));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(23 * 2048, true, extent, 0));
	EXPECT_EQ(Pair(257, 23 * 2048), pair_of(extent));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(19 * 2048, true, extent, 0));
	EXPECT_EQ(Pair(281, 19 * 2048), pair_of(extent));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0));
	EXPECT_EQ(Pair(301, 2048), pair_of(extent));
}

TEST(AllocatorTest, NonContiguousRequestsTakePartialHoles)
{
	Allocator allocator(2048);
	Udf::extent_address extent;
	ASSERT_EQ(B_OK, allocator.GetBlock(3));

	// The hole of 3 blocks at 0 is handed out whole.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(10000, false, extent, 0));
	EXPECT_EQ(Pair(0, 6144), pair_of(extent));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(10000 - 6144, false, extent, 0));
	EXPECT_EQ(Pair(4, 3856), pair_of(extent));
	EXPECT_EQ(6u, allocator.Length());

	// A hole straddling the minimum is used from the minimum on.
	ASSERT_EQ(B_OK, allocator.GetBlock(20));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(10 * 2048, false, extent, 15));
	EXPECT_EQ(Pair(15, 5 * 2048), pair_of(extent));
	// Contiguous, the same request skips what is left below and goes to the end.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(10 * 2048, true, extent, 6));
	EXPECT_EQ(Pair(21, 10 * 2048), pair_of(extent));
}

TEST(AllocatorTest, BlockFFFFFFFFIsNeverHandedOut)
{
	Allocator allocator(2048);
	Udf::extent_address extent(7, 7);
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetBlock(0xFFFFFFFF));
	ASSERT_EQ(B_OK, allocator.GetBlock(0xFFFFFFFE));
	EXPECT_EQ(0xFFFFFFFFu, allocator.Length());

	// Nothing left at or above the minimum, contiguous or not.
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(2048, true, extent, 0xFFFFFFFE));
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(2048, false, extent, 0xFFFFFFFF));
	EXPECT_EQ(Pair(7, 7), pair_of(extent));

	// The hole below is whole: its 0xFFFFFFFE blocks exceed a 32-bit byte count.
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0xFFFFFFFD));
	EXPECT_EQ(Pair(0xFFFFFFFD, 2048), pair_of(extent));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(2048, true, extent, 0x80000000));
	EXPECT_EQ(Pair(0x80000000, 2048), pair_of(extent));
}

TEST(AllocatorTest, SpaceNearTheTopShrinksOrRefuses)
{
	Allocator allocator(2048);
	Udf::extent_address extent;
	ASSERT_EQ(B_OK, allocator.GetBlock(0xFFFFFFF0));
	// No room at all at the minimum: refused even when a partial result
	// would do, since an empty one would have the caller ask forever.
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(2048, true, extent, 0xFFFFFFFF));
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(2048, false, extent, 0xFFFFFFFF));
	EXPECT_EQ(0xFFFFFFF1u, allocator.Length());

	// 14 blocks remain below 0xFFFFFFFF at the end.
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(20 * 2048, true, extent, 0xFFFFFFF1));
	ASSERT_EQ(B_OK, allocator.GetNextExtent(20 * 2048, false, extent, 0xFFFFFFF1));
	EXPECT_EQ(Pair(0xFFFFFFF1, 14 * 2048), pair_of(extent));
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextExtent(2048, false, extent, 0xFFFFFFF1));
}

// Aligned requests, 4096 bytes of 2048-byte blocks: the result starts at an
// even block, a partial one covers an even number of blocks, and the odd
// block skipped in front is reserved and returned as padding.
TEST(AllocatorTest, AlignedRequestsStartAtEvenBlocks)
{
	struct Case {
		const char* name;
		uint32 end;				// blocks 0 .. end - 1 in use at first
		Pair hole;				// then freed again: (first block, blocks)
		uint32 length;
		bool contiguous;
		uint32 minimum;
		Pair extent;
		Pair padding;			// length 0: none
		uint32 endAfter;
	} const cases[] = {
		{"end_odd", 3, {0, 0}, 10000, true, 0, {4, 10000}, {3, 0 + 2048}, 9},
		{"end_even", 4, {0, 0}, 10000, true, 0, {4, 10000}, {4, 0}, 9},
		{"hole_from_an_odd_block", 100, {1, 20}, 4096, true, 0, {2, 4096}, {1, 2048}, 100},
		{"hole_from_an_even_block", 100, {2, 20}, 4096, true, 0, {2, 4096}, {2, 0}, 100},
		// Blocks 1 and 2: one aligned block only, too little for 4096.
		{"hole_too_small_when_aligned", 100, {1, 2}, 4096, true, 0, {100, 4096}, {100, 0}, 102},
		// Blocks 1 to 9: 2 to 9 aligned, 8 blocks; blocks 1 to 8: 6 of 2 to 7.
		{"partial_hole_of_odd_length", 100, {1, 9}, 40000, false, 0, {2, 16384}, {1, 2048}, 100},
		{"partial_hole_of_even_length", 100, {1, 8}, 40000, false, 0, {2, 12288}, {1, 2048},
			100},
		{"minimum_above_the_end", 0, {0, 0}, 2048, true, 257, {258, 2048}, {257, 2048}, 259},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Allocator allocator(2048);
		if (c.end > 0) {
			ASSERT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(0, c.hole.first * 2048)));
			ASSERT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(c.hole.first + c.hole.second,
				(c.end - c.hole.first - c.hole.second) * 2048)));
		}
		Udf::extent_address extent;
		Udf::extent_address padding;
		ASSERT_EQ(B_OK, allocator.GetNextAlignedExtent(c.length, c.contiguous, 4096, extent,
			padding, c.minimum));
		EXPECT_EQ(c.extent, pair_of(extent));
		EXPECT_EQ(c.padding, pair_of(padding));
		EXPECT_EQ(c.endAfter, allocator.Length());
		// The padding is in use: nothing else is placed there.
		if (padding.length() > 0) {
			EXPECT_EQ(B_ERROR, allocator.GetBlock(padding.location()));
		}
	}
}

TEST(AllocatorTest, AlignmentUpToTheBlockSizeAsksNothingMore)
{
	for (uint32 alignment : {0u, 512u, 2048u}) {
		SCOPED_TRACE(alignment);
		Allocator allocator(2048);
		ASSERT_EQ(B_OK, allocator.GetBlock(0));
		Udf::extent_address extent;
		Udf::extent_address padding;
		ASSERT_EQ(B_OK, allocator.GetNextAlignedExtent(3000, true, alignment, extent, padding));
		EXPECT_EQ(Pair(1, 3000), pair_of(extent));
		EXPECT_EQ(0u, padding.length());
	}
	Allocator allocator(2048);
	Udf::extent_address extent;
	Udf::extent_address padding;
	EXPECT_EQ(B_BAD_VALUE, allocator.GetNextAlignedExtent(3000, true, 6144, extent, padding));
	EXPECT_EQ(0u, allocator.Length());
}

// At the top of the block range an aligned start leaves no room.
TEST(AllocatorTest, AlignedRequestNearTheTopRefuses)
{
	Allocator allocator(2048);
	// The end at an odd block, everything below it taken as far as asked.
	const uint32 top = Allocator::kMaxBlock - 2;
	ASSERT_EQ(B_OK, allocator.GetBlock(top - 1));
	Udf::extent_address extent;
	Udf::extent_address padding;
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextAlignedExtent(2048, true, 4096, extent, padding,
		top));
	EXPECT_EQ(B_DEVICE_FULL, allocator.GetNextAlignedExtent(8192, false, 4096, extent, padding,
		top));
	EXPECT_EQ(top, allocator.Length());
}
