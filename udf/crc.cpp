#include "udf/crc.h"

namespace Udf {

uint16
calculate_crc(const uint8* data, uint16 length)
{
	if (data == nullptr)
		return 0;

	// One lookup, one shift and one XOR per byte: every descriptor of the
	// image goes through here.
	uint16 crc = 0;
	for (uint16 i = 0; i < length; i++)
		crc = uint16(crc << 8) ^ kCrcTable[(crc >> 8) ^ data[i]];
	return crc;
}

}	// namespace Udf
