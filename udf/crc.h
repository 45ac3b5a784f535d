// The descriptor CRC of ECMA-167 3/7.2.6: CRC-ITU-T, polynomial 0x1021,
// initial value 0, most significant bit first, no reflection, no inversion.
#pragma once

#include "platform/support_defs.h"

namespace Udf {

namespace detail {

// Entry i is the CRC of the single byte i, computed bit by bit.
constexpr uint16
crc_table_entry(uint8 index)
{
	uint16 crc = uint16(index << 8);
	for (int bit = 0; bit < 8; bit++)
		crc = uint16((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
	return crc;
}

struct crc_table {
	uint16 entries[256];

	constexpr crc_table()
		:
		entries()
	{
		for (int i = 0; i < 256; i++)
			entries[i] = crc_table_entry(uint8(i));
	}

	constexpr uint16 operator[](uint32 index) const { return entries[index]; }
};

}	// namespace detail

// The CRC-ITU-T lookup table, built at compile time so it is complete before
// any code runs.
inline constexpr detail::crc_table kCrcTable;

static_assert(kCrcTable[0] == 0x0000 && kCrcTable[1] == 0x1021);
static_assert(kCrcTable[0x80] == 0x9188 && kCrcTable[0xFF] == 0x1EF0);

// The CRC of length bytes at data; 0 for no bytes or a null pointer.
uint16 calculate_crc(const uint8* data, uint16 length);

}	// namespace Udf
