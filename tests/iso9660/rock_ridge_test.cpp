/*
 * Compares Rock Ridge entries with the exact bytes they must have on disc. Each entry is filled
 * with 0xEE before set(), so bytes that set() does not write are caught. The numbers are expected
 * through both(), which spells a value out in the two byte orders independently of the code under
 * test.
 */
#include "iso9660/rock_ridge.h"

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_at;
using byte_view::bytes_of;
using namespace Iso9660::RockRidge;

namespace {

// A both-byte-order field of value: little-endian, then big-endian.
std::vector<uint8>
both(uint32 value)
{
	// For example, 0x12345 gives 45 23 01 00 00 01 23 45.
	return bytes({uint8(value), uint8(value >> 8), uint8(value >> 16), uint8(value >> 24),
		uint8(value >> 24), uint8(value >> 16), uint8(value >> 8), uint8(value)});
}

template<typename T>
void
fill_with_garbage(T& entry)
{
	memset(static_cast<void*>(&entry), 0xEE, sizeof(entry));
}

TEST(RockRidgeTest, SpMarksTheProtocolWithItsCheckBytes)
{
	sp_entry sp;
	fill_with_garbage(sp);
	sp.set();
	EXPECT_EQ(bytes_of(sp), bytes({'S', 'P', 7, 1, 0xBE, 0xEF, 0}));
}

TEST(RockRidgeTest, FixedEntriesCarryTheirValuesInBothByteOrders)
{
	ce_entry ce;
	fill_with_garbage(ce);
	ce.set(0x12345, 0x7F0, 0x1A);
	// The third byte is the entry's own length: 4 bytes of header and three fields of 8 make 28.
	// The PX and PN lengths below follow in the same way, with five and two fields.
	EXPECT_EQ(bytes_at(ce, 0, 4), bytes({'C', 'E', 28, 1}));
	EXPECT_EQ(bytes_at(ce, 4, 8), both(0x12345));
	EXPECT_EQ(bytes_at(ce, 12, 8), both(0x7F0));
	EXPECT_EQ(bytes_at(ce, 20, 8), both(0x1A));

	px_entry px;
	fill_with_garbage(px);
	// The mode is octal, a regular file with 0644. The last two values have their top bit set and
	// must come through as unsigned.
	px.set(0100644, 3, 1000, 0xFFFFFFFE, 0xA1B2C3D4);
	EXPECT_EQ(bytes_at(px, 0, 4), bytes({'P', 'X', 44, 1}));
	EXPECT_EQ(bytes_at(px, 4, 8), both(0100644));
	EXPECT_EQ(bytes_at(px, 12, 8), both(3));
	EXPECT_EQ(bytes_at(px, 20, 8), both(1000));
	EXPECT_EQ(bytes_at(px, 28, 8), both(0xFFFFFFFE));
	EXPECT_EQ(bytes_at(px, 36, 8), both(0xA1B2C3D4));

	pn_entry pn;
	fill_with_garbage(pn);
	pn.set(8, 0x10001);
	EXPECT_EQ(bytes_at(pn, 0, 4), bytes({'P', 'N', 20, 1}));
	EXPECT_EQ(bytes_at(pn, 4, 8), both(8));
	EXPECT_EQ(bytes_at(pn, 12, 8), both(0x10001));

	// Both links share one record type, so the signature comes from the caller.
	for (const char* signature : {"CL", "PL"}) {
		link_entry link;
		fill_with_garbage(link);
		link.set(signature, 0x2000);
		EXPECT_EQ(bytes_at(link, 0, 4), bytes({uint8(signature[0]), uint8(signature[1]),
			12, 1}));
		EXPECT_EQ(bytes_at(link, 4, 8), both(0x2000));
	}

	re_entry re;
	fill_with_garbage(re);
	re.set();
	EXPECT_EQ(bytes_of(re), bytes({'R', 'E', 4, 1}));
}

TEST(RockRidgeTest, ExtensionReferenceNamesRrip110)
{
	EXPECT_EQ(strlen(kRripIdentifier), 10u);
	EXPECT_EQ(strlen(kRripDescriptor), 84u);
	EXPECT_EQ(strlen(kRripSource), 128u);
	// The sum is 230, which still fits the single byte that holds an entry's length. The strings
	// count without their terminating null.
	EXPECT_EQ(kRripErLength, 8u + 10 + 84 + 128);
}

}	// namespace
