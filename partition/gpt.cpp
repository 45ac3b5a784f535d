/*
 * Computes CRC-32 bytewise from a table built at compile time, and stamps GPT headers with it.
 */
#include "partition/gpt.h"

#include <array>

namespace Partition {

namespace {

constexpr std::array<uint32, 256>
make_crc_table()
{
	std::array<uint32, 256> table{};
	for (uint32 i = 0; i < table.size(); i++) {
		uint32 crc = i;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
		table[i] = crc;
	}
	return table;
}

constexpr std::array<uint32, 256> kCrcTable = make_crc_table();

}	// namespace

uint32
crc32(const void* data, size_t length, uint32 crc)
{
	const uint8* bytes = static_cast<const uint8*>(data);
	crc = ~crc;
	for (size_t i = 0; i < length; i++)
		crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}

void
finish_header(gpt_header& header)
{
	// Zeroed first because the sum covers this field too; header_size and the other summed fields
	// must be set before the call.
	header.header_crc32 = 0;
	header.header_crc32 = crc32(&header, header.header_size);
}

}	// namespace Partition
