/*
 * Answers reads and writes from two numbers alone, a position and an end: WriteAt and SetSize move
 * the end, Seek moves the position, and ReadAt is bounded by the end.
 */
#include "storage/measuring_sink.h"

#include <cstring>
#include <limits>

MeasuringSink::MeasuringSink()
	:
	fPosition(0),
	fEnd(0)
{
}

ssize_t
MeasuringSink::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if (position >= fEnd)
		return 0;
	const uint64 available = uint64(fEnd - position);
	const size_t count = available < size ? size_t(available) : size;
	memset(buffer, 0, count);
	return ssize_t(count);
}

ssize_t
MeasuringSink::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || (buffer == nullptr && size > 0))
		return B_BAD_VALUE;
	// The first test keeps the returned count from turning negative. The second subtracts from the
	// maximum because position + size could itself overflow.
	if (size > size_t(std::numeric_limits<ssize_t>::max())
			|| off_t(size) > std::numeric_limits<off_t>::max() - position)
		return B_BAD_VALUE;
	if (position + off_t(size) > fEnd)
		fEnd = position + off_t(size);
	return ssize_t(size);
}

off_t
MeasuringSink::Seek(off_t position, uint32 seekMode)
{
	const off_t target = seek_target(position, seekMode, fPosition, fEnd);
	// A negative target is an error code; the position then stays as it was.
	if (target < 0)
		return target;
	return fPosition = target;
}

off_t
MeasuringSink::Position() const
{
	return fPosition;
}

status_t
MeasuringSink::SetSize(off_t size)
{
	if (size < 0)
		return B_BAD_VALUE;
	fEnd = size;
	return B_OK;
}
