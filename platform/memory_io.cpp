/*
 * Serves positioned reads and writes from one caller-owned buffer under two bounds: fLength ends
 * what reads see, fBufferSize ends what writes may touch. A write past fLength raises it, and
 * SetSize moves it either way. Transfers take their own position and leave fPosition alone.
 */
#include "platform/memory_io.h"

#include <cstring>

BMemoryIO::BMemoryIO(void* buffer, size_t length)
	:
	fBuffer(static_cast<uint8*>(buffer)),
	fBufferSize(buffer != nullptr ? length : 0),
	fLength(fBufferSize),
	fPosition(0)
{
}

ssize_t
BMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (uint64(position) >= fLength)
		return 0;
	size_t count = fLength - size_t(position);
	if (count > size)
		count = size;
	memcpy(buffer, fBuffer + position, count);
	return ssize_t(count);
}

ssize_t
BMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return B_BAD_VALUE;
	if (uint64(position) >= fBufferSize)
		return 0;
	// Clamping by subtraction avoids overflow in position plus size: in a 10-byte buffer, 8 bytes
	// written at 7 become 3.
	size_t count = fBufferSize - size_t(position);
	if (count > size)
		count = size;
	memcpy(fBuffer + position, buffer, count);
	if (size_t(position) + count > fLength)
		fLength = size_t(position) + count;
	return ssize_t(count);
}

off_t
BMemoryIO::Seek(off_t position, uint32 seekMode)
{
	off_t result = seek_target(position, seekMode, fPosition, off_t(fLength));
	// A negative result is returned with the position unchanged.
	if (result >= 0)
		fPosition = result;
	return result;
}

off_t
BMemoryIO::Position() const
{
	return fPosition;
}

status_t
BMemoryIO::SetSize(off_t size)
{
	if (size < 0 || uint64(size) > fBufferSize)
		return B_ERROR;
	fLength = size_t(size);
	return B_OK;
}
