#include "udf/addresses.h"

namespace Udf {

void
long_address::set_length(uint32 length)
{
	set_type_and_length((type_and_length() & ~kMaxLongAddressLength)
		| (length & kMaxLongAddressLength));
}

void
long_address::set_type(uint8 type)
{
	set_type_and_length((type_and_length() & kMaxLongAddressLength)
		| (uint32(type & 0x3) << 30));
}

status_t
get_block_shift(uint32 blockSize, uint32& blockShift)
{
	if (blockSize == 0 || (blockSize & (blockSize - 1)) != 0)
		return B_BAD_VALUE;
	uint32 shift = 0;
	while ((uint32(1) << shift) != blockSize)
		shift++;
	blockShift = shift;
	return B_OK;
}

status_t
check_size_error(ssize_t bytesReturned, ssize_t bytesExpected)
{
	if (bytesReturned == bytesExpected)
		return B_OK;
	if (bytesReturned < 0)
		return status_t(bytesReturned);
	return B_IO_ERROR;
}

}	// namespace Udf
