// The partition tables' records: the GPT's CRC-32 and the CHS addresses of
// MBR entries. Their layouts are fixed by the records' static_asserts; disk
// tools judge whole tables in tests/e2e/media_test.sh.
#include <gtest/gtest.h>

#include "partition/gpt.h"
#include "partition/mbr.h"

namespace {

TEST(PartitionCrc32, KnownValuesAndContinuation)
{
	EXPECT_EQ(Partition::crc32("", 0), 0u);
	EXPECT_EQ(Partition::crc32("123456789", 9), 0xCBF43926u);
	// In two pieces, the second continuing from the first's.
	EXPECT_EQ(Partition::crc32("56789", 5, Partition::crc32("1234", 4)), 0xCBF43926u);
}

TEST(PartitionChs, OnIsohybridsGeometryAndBeyondIt)
{
	const struct {
		uint64 lba;
		uint8 chs[3];
	} cases[] = {
		{0, {0, 1, 0}},
		{31, {0, 32, 0}},
		{32, {1, 1, 0}},
		{2047, {63, 32, 0}},
		{2048, {0, 1, 1}},
		// Cylinder 300: its bits 8 and 9 in the second byte's top bits.
		{300 * 2048 + 5, {0, 6 | 0x40, 300 & 0xFF}},
		{1023ull * 2048 + 2047, {63, 32 | 0xC0, 0xFF}},
		// Beyond the last cylinder: the largest address.
		{1024ull * 2048, {63, 32 | 0xC0, 0xFF}},
		{0x1FFFFFFFFull, {63, 32 | 0xC0, 0xFF}},
	};
	for (const auto& c : cases) {
		uint8 chs[3];
		Partition::lba_to_chs(c.lba, chs);
		EXPECT_EQ(chs[0], c.chs[0]) << c.lba;
		EXPECT_EQ(chs[1], c.chs[1]) << c.lba;
		EXPECT_EQ(chs[2], c.chs[2]) << c.lba;
	}
}

}	// namespace
