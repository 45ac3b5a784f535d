#include "udf/crc.h"

namespace Udf {

uint16
calculate_crc(const uint8* data, uint16 length)
{
	if (data == nullptr)
		return 0;

	// Table-driven, one lookup per byte: every descriptor of the image goes
	// through here. Eight bytes at a time are folded in with one lookup each
	// in the tables of the CRC of a byte followed by zeros, which breaks the
	// chain of dependent lookups; the rest go byte by byte.
	const auto& t = detail::kCrcSlices;
	uint16 crc = 0;
	uint32 i = 0;
	for (; i + 8 <= length; i += 8) {
		const uint8* b = data + i;
		crc = t[7][(crc >> 8) ^ b[0]] ^ t[6][(crc & 0xFF) ^ b[1]] ^ t[5][b[2]]
			^ t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
	}
	for (; i < length; i++)
		crc = uint16(crc << 8) ^ kCrcTable[(crc >> 8) ^ data[i]];
	return crc;
}

}	// namespace Udf
