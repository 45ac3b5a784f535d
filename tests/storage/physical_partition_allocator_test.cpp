/*
 * Tests how a partition that begins at some block of the image hands out space from a shared block
 * allocator. Each request yields the same extent in two forms, one counted from the partition's
 * start and one from the image's start, and the tests check that the two differ by exactly the
 * offset. The allocator is first filled to a chosen end or given holes, so that the blocks
 * expected can be worked out by hand. Single extents, lists that may use holes, aligned lists and
 * unbroken runs are covered, along with what is left behind when a request fails.
 */
#include "storage/physical_partition_allocator.h"

#include <list>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The partition's first block in the image: partition block n is image block 257 + n. It is odd,
// so an even image block has an odd number within the partition.
constexpr uint32 kOffset = 257;

// An allocator whose end is at block end, with nothing free below it.
void
fill_to(Allocator& allocator, uint32 end)
{
	// The ASSERT macros return from the function they stand in, which is why this helper has to be
	// void.
	ASSERT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(0, end * 2048)));
	ASSERT_EQ(end, allocator.Length());
}

}	// namespace

TEST(PhysicalPartitionAllocatorTest, SingleExtentIsPartitionRelative)
{
	Allocator allocator(2048);
	fill_to(allocator, kOffset);
	PhysicalPartitionAllocator partition(0, kOffset, allocator);

	Udf::long_address address;
	Udf::extent_address physical;
	ASSERT_EQ(B_OK, partition.GetNextExtent(2048, true, address, physical));
	EXPECT_EQ(257u, physical.location());
	EXPECT_EQ(2048u, physical.length());
	EXPECT_EQ(0u, address.partition());
	EXPECT_EQ(0u, address.block());
	EXPECT_EQ(2048u, address.length());
	EXPECT_EQ(0u, address.type());

	// The partition number is recorded and the type bits are kept.
	PhysicalPartitionAllocator other(3, kOffset, allocator);
	Udf::long_address typed(0, 0, 0, Udf::EXTENT_TYPE_ALLOCATED);
	ASSERT_EQ(B_OK, other.GetNextExtent(100, true, typed, physical));
	EXPECT_EQ(3u, typed.partition());
	// Both partitions draw on the same allocator, so image block 257 is already gone and this
	// extent starts at 258. Its 100 bytes take up a whole block, but the length recorded stays
	// 100.
	EXPECT_EQ(1u, typed.block());
	EXPECT_EQ(100u, typed.length());
	EXPECT_EQ(uint8(Udf::EXTENT_TYPE_ALLOCATED), typed.type());
}

TEST(PhysicalPartitionAllocatorTest, ReservesOnlyAboveTheOffset)
{
	Allocator allocator(2048);
	PhysicalPartitionAllocator partition(0, kOffset, allocator);
	EXPECT_EQ(0u, partition.Length());
	// This puts the allocator's end at block 11, still below the offset, so the partition's length
	// has to come out as 0 and not as a wrapped negative number.
	ASSERT_EQ(B_OK, allocator.GetBlock(10));
	EXPECT_EQ(0u, partition.Length());

	// The hole below the offset is not the partition's.
	Udf::long_address address;
	Udf::extent_address physical;
	ASSERT_EQ(B_OK, partition.GetNextExtent(2048, true, address, physical));
	EXPECT_EQ(kOffset, physical.location());
	EXPECT_EQ(1u, partition.Length());
	ASSERT_EQ(B_OK, allocator.GetBlock(259));
	// The length runs from the offset to the allocator's end, 260 - 257. It counts the free block
	// 258 as well as block 259, which was not reserved through the partition.
	EXPECT_EQ(3u, partition.Length());
}

TEST(PhysicalPartitionAllocatorTest, OversizedSingleRequestIsRefused)
{
	Allocator allocator(2048);
	fill_to(allocator, kOffset);
	PhysicalPartitionAllocator partition(0, kOffset, allocator);

	// The values 77 and 55 are markers: a refused request must leave both results, and the
	// allocator, as they were.
	Udf::long_address address(0, 77, 77, 0);
	Udf::extent_address physical(55, 55);
	EXPECT_EQ(B_BAD_VALUE, partition.GetNextExtent(0x40000000, true, address, physical));
	EXPECT_EQ(77u, address.block());
	EXPECT_EQ(55u, physical.location());
	EXPECT_EQ(kOffset, allocator.Length());

	// The largest length that fits the 30 bits a long address has for it, one byte less than the
	// request refused above.
	ASSERT_EQ(B_OK, partition.GetNextExtent(0x3FFFFFFF, true, address, physical));
	EXPECT_EQ(0x3FFFFFFFu, address.length());

	Allocator invalid(1000);
	PhysicalPartitionAllocator broken(0, kOffset, invalid);
	std::list<Udf::long_address> extents;
	std::list<Udf::extent_address> physicalExtents;
	EXPECT_EQ(B_NO_INIT, broken.GetNextExtent(2048, true, address, physical));
	EXPECT_EQ(B_NO_INIT, broken.GetNextExtents(2048, extents, physicalExtents));
	EXPECT_TRUE(extents.empty());
}

TEST(PhysicalPartitionAllocatorTest, ExtentsFillHolesThenTheEnd)
{
	Allocator allocator(2048);
	fill_to(allocator, 280);
	ASSERT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(282, 18 * 2048)));
	ASSERT_EQ(300u, allocator.Length());
	// Free: blocks 280 and 281 below the end, and 300 onwards.
	PhysicalPartitionAllocator partition(0, kOffset, allocator);

	std::list<Udf::long_address> extents;
	std::list<Udf::extent_address> physical;
	// The hole gives 2 blocks, 4096 bytes. The other 5904 bytes take blocks 300 to 302, which
	// moves the end to 303. In the partition the pieces start at 280 - 257 = 23 and 300 - 257 =
	// 43.
	ASSERT_EQ(B_OK, partition.GetNextExtents(10000, extents, physical));
	ASSERT_EQ(2u, extents.size());
	ASSERT_EQ(2u, physical.size());
	EXPECT_EQ(23u, extents.front().block());
	EXPECT_EQ(4096u, extents.front().length());
	EXPECT_EQ(280u, physical.front().location());
	EXPECT_EQ(4096u, physical.front().length());
	EXPECT_EQ(43u, extents.back().block());
	EXPECT_EQ(5904u, extents.back().length());
	EXPECT_EQ(300u, physical.back().location());
	EXPECT_EQ(5904u, physical.back().length());
	EXPECT_EQ(303u, allocator.Length());
}

TEST(PhysicalPartitionAllocatorTest, ZeroBytesGiveOneEmptyPiece)
{
	Allocator allocator(2048);
	fill_to(allocator, 300);
	PhysicalPartitionAllocator partition(0, kOffset, allocator);

	std::list<Udf::long_address> extents;
	std::list<Udf::extent_address> physical;
	// An empty request still yields one piece in each list, with length 0 and the location of the
	// next free block, although that block is not reserved.
	ASSERT_EQ(B_OK, partition.GetNextExtents(0, extents, physical));
	ASSERT_EQ(1u, extents.size());
	ASSERT_EQ(1u, physical.size());
	EXPECT_EQ(0u, extents.front().length());
	EXPECT_EQ(43u, extents.front().block());
	EXPECT_EQ(300u, physical.front().location());
	EXPECT_EQ(0u, physical.front().length());
	EXPECT_EQ(300u, allocator.Length());

	// Nothing was consumed: the next block is still 300.
	Udf::long_address address;
	Udf::extent_address next;
	ASSERT_EQ(B_OK, partition.GetNextExtent(2048, true, address, next));
	EXPECT_EQ(300u, next.location());

	EXPECT_EQ(B_BAD_VALUE, partition.GetNextExtents(-1, extents, physical));
}

TEST(PhysicalPartitionAllocatorTest, LargeRequestsSplitBelowTheLongAddressLimit)
{
	Allocator allocator(2048);
	fill_to(allocator, kOffset);
	PhysicalPartitionAllocator partition(0, kOffset, allocator);

	const off_t length = 3LL << 30;
	std::list<Udf::long_address> extents;
	std::list<Udf::extent_address> physical;
	ASSERT_EQ(B_OK, partition.GetNextExtents(length, extents, physical));
	// A piece that is not the last holds whole blocks, at most 2^30 - 2048 bytes. Three of those
	// fall 6144 bytes short of 3 GiB, hence the fourth.
	ASSERT_EQ(4u, extents.size());
	ASSERT_EQ(extents.size(), physical.size());

	off_t total = 0;
	uint32 nextBlock = kOffset;
	auto address = extents.begin();
	for (const Udf::extent_address& piece : physical) {
		EXPECT_LT(piece.length(), 1u << 30);
		EXPECT_EQ(piece.length(), address->length());
		EXPECT_EQ(piece.location() - kOffset, address->block());
		// With no holes above the offset, each piece must begin right where the one before it
		// ended.
		EXPECT_EQ(nextBlock, piece.location());
		if (&piece != &physical.back()) {
			EXPECT_EQ(0u, piece.length() % 2048);
		}
		nextBlock += allocator.BlocksFor(piece.length());
		total += piece.length();
		address++;
	}
	EXPECT_EQ(length, total);
	EXPECT_EQ(nextBlock, allocator.Length());
}

TEST(PhysicalPartitionAllocatorTest, FailureKeepsThePiecesReserved)
{
	Allocator allocator(2048);
	fill_to(allocator, kOffset);
	// Reserving the top block leaves one hole from 257 up to it. The
	// partition starts 14 blocks below the top, so a request of 20 blocks
	// takes those 14 and then fails.
	ASSERT_EQ(B_OK, allocator.GetBlock(0xFFFFFFFE));
	PhysicalPartitionAllocator partition(0, 0xFFFFFFF0, allocator);
	std::list<Udf::long_address> extents;
	std::list<Udf::extent_address> physical;
	EXPECT_EQ(B_DEVICE_FULL, partition.GetNextExtents(20 * 2048, extents, physical));
	// Despite the error the lists keep the piece taken before it, so the caller can still tell
	// which blocks are reserved.
	ASSERT_EQ(1u, extents.size());
	EXPECT_EQ(14u * 2048, physical.front().length());
	EXPECT_EQ(0xFFFFFFF0u, physical.front().location());
}

// Aligned data of several pieces: every piece starts at an even block and
// all but the last cover whole 4096-byte units, so that each one's offset in
// the data is aligned as well; only the first needs a skipped block.
TEST(PhysicalPartitionAllocatorTest, AlignedPiecesAllStartAligned)
{
	// The ends are 258 and 259: the even one can be used at once, the odd one needs a block
	// skipped.
	for (uint32 end : {kOffset + 1, kOffset + 2}) {
		SCOPED_TRACE(end);
		Allocator allocator(2048);
		fill_to(allocator, end);
		PhysicalPartitionAllocator partition(0, kOffset, allocator);

		const off_t length = (3LL << 30) + 100;
		std::list<Udf::long_address> extents;
		std::list<Udf::extent_address> physical;
		std::list<Udf::extent_address> padding;
		ASSERT_EQ(B_OK, partition.GetNextAlignedExtents(length, 4096, extents, physical,
			padding));
		ASSERT_EQ(4u, physical.size());
		off_t total = 0;
		for (const Udf::extent_address& piece : physical) {
			// Alignment counts from the start of the image, not of the partition: image block 258
			// is aligned although it is partition block 1.
			EXPECT_EQ(0u, piece.location() % 2);
			if (&piece != &physical.back()) {
				EXPECT_EQ(0u, piece.length() % 4096);
			}
			EXPECT_LT(piece.length(), 1u << 30);
			total += piece.length();
		}
		EXPECT_EQ(length, total);
		auto address = extents.begin();
		for (const Udf::extent_address& piece : physical) {
			EXPECT_EQ(piece.location() - kOffset, address->block());
			address++;
		}
		if (end % 2 == 1) {
			// The skipped block comes back as padding, so that the caller knows about it; it is
			// given by its image location.
			ASSERT_EQ(1u, padding.size());
			EXPECT_EQ(end, padding.front().location());
			EXPECT_EQ(2048u, padding.front().length());
		} else {
			EXPECT_TRUE(padding.empty());
		}
	}
}

TEST(PhysicalPartitionAllocatorTest, RunIsOneStretchOfBlocksInPiecesBelowOneGiB)
{
	// Unaligned, and aligned to 4096 bytes from an odd end: one block
	// skipped, and pieces of whole 4096-byte units.
	for (uint32 alignment : {0u, 4096u}) {
		SCOPED_TRACE(alignment);
		// A hole below the end that the run must not start in, though its
		// first piece would fit there; the end is odd.
		Allocator allocator(2048);
		fill_to(allocator, kOffset);
		// This leaves blocks 257 to 600257 free, about 1.14 GiB: enough for one piece, too little
		// for the whole run of 5 GiB.
		ASSERT_EQ(B_OK, allocator.GetExtent(Udf::extent_address(kOffset + 600001, 2048)));
		PhysicalPartitionAllocator partition(0, kOffset, allocator);

		const off_t length = (off_t(5) << 30) + 1000;
		std::list<Udf::long_address> extents;
		std::list<Udf::extent_address> physical;
		std::list<Udf::extent_address> padding;
		ASSERT_EQ(B_OK, partition.GetNextRun(length, alignment, extents, physical, padding));
		// Five pieces just below 1 GiB leave 11240 bytes over when unaligned (5 * 2048 + 1000) and
		// 21480 when aligned (5 * 4096 + 1000), so both cases need a sixth.
		ASSERT_EQ(6u, extents.size());
		ASSERT_EQ(6u, physical.size());
		// The first block behind the extent reserved above, 600259. It is odd, so the aligned run
		// skips it and starts at 600260.
		uint32 next = kOffset + 600002;
		if (alignment != 0) {
			ASSERT_EQ(1u, padding.size());
			EXPECT_EQ(next, padding.front().location());
			EXPECT_EQ(2048u, padding.front().length());
			next++;
		} else {
			EXPECT_TRUE(padding.empty());
		}
		off_t total = 0;
		auto address = extents.begin();
		for (const Udf::extent_address& piece : physical) {
			EXPECT_EQ(next, piece.location());
			EXPECT_EQ(next - kOffset, address->block());
			EXPECT_EQ(piece.length(), address->length());
			EXPECT_LE(piece.length(), Udf::kMaxLongAddressLength);
			if (&piece != &physical.back()) {
				EXPECT_EQ(0u, piece.length() % (alignment != 0 ? alignment : 2048));
			}
			next += allocator.BlocksFor(piece.length());
			total += piece.length();
			++address;
		}
		EXPECT_EQ(length, total);
		EXPECT_EQ(next, allocator.Length());

		// A run past the last block fails and adds nothing.
		std::list<Udf::long_address> none;
		std::list<Udf::extent_address> nonePhysical;
		std::list<Udf::extent_address> nonePadding;
		// 9 TiB are 9 * 2^29 blocks of 2048 bytes, more than the 2^32 that a 32-bit block number
		// can tell apart. The padding list must stay empty too, even where a block would have been
		// skipped.
		EXPECT_EQ(B_DEVICE_FULL, partition.GetNextRun(off_t(9) << 40, alignment, none,
			nonePhysical, nonePadding));
		EXPECT_TRUE(none.empty());
		EXPECT_TRUE(nonePhysical.empty());
		EXPECT_TRUE(nonePadding.empty());
	}
}
