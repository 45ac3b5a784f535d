// The descriptor CRC of ECMA-167 3/7.2.6: CRC-ITU-T, polynomial 0x1021,
// initial value 0, most significant bit first, no reflection, no inversion.
#pragma once

#include <array>

#include "platform/support_defs.h"

namespace Udf {

namespace detail {

// Entry i is the CRC of the single byte i, computed bit by bit.
constexpr std::array<uint16, 256>
make_crc_table()
{
	std::array<uint16, 256> table{};
	for (uint32 i = 0; i < table.size(); i++) {
		uint16 crc = uint16(i << 8);
		for (int bit = 0; bit < 8; bit++)
			crc = uint16((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
		table[i] = crc;
	}
	return table;
}

// Table k, entry i: the CRC of byte i followed by k zero bytes, so that
// eight bytes can be folded in at once with one lookup each.
constexpr std::array<std::array<uint16, 256>, 8>
make_crc_slices()
{
	std::array<std::array<uint16, 256>, 8> slices{};
	slices[0] = make_crc_table();
	for (uint32 k = 1; k < slices.size(); k++) {
		for (uint32 i = 0; i < 256; i++) {
			uint16 previous = slices[k - 1][i];
			slices[k][i] = uint16(previous << 8) ^ slices[0][previous >> 8];
		}
	}
	return slices;
}

inline constexpr std::array<std::array<uint16, 256>, 8> kCrcSlices = make_crc_slices();

}	// namespace detail

// The CRC-ITU-T lookup table, built at compile time so it is complete before
// any code runs.
inline constexpr std::array<uint16, 256> kCrcTable = detail::kCrcSlices[0];

// Spot checks against the published table.
static_assert(kCrcTable[0x00] == 0x0000 && kCrcTable[0x01] == 0x1021);
static_assert(kCrcTable[0x80] == 0x9188 && kCrcTable[0xFF] == 0x1EF0);

// The CRC of length bytes at data; 0 for no bytes or a null pointer.
uint16 calculate_crc(const uint8* data, uint16 length);

}	// namespace Udf
