/*
 * Supplies the stream defaults: BPositionIO builds its sequential transfers from the subclass's
 * Position(), ReadAt() or WriteAt(), and Seek().
 */
#include "platform/data_io.h"

#include <cstdio>

BDataIO::~BDataIO()
{
}

ssize_t
BDataIO::Read(void*, size_t)
{
	return B_ERROR;
}

ssize_t
BDataIO::Write(const void*, size_t)
{
	return B_ERROR;
}

ssize_t
BPositionIO::Read(void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return ssize_t(position);
	// The position moves by the count transferred, so after a short read the next one resumes
	// there; at the end or on an error it stays.
	ssize_t result = ReadAt(position, buffer, size);
	if (result > 0)
		Seek(position + result, SEEK_SET);
	return result;
}

ssize_t
BPositionIO::Write(const void* buffer, size_t size)
{
	off_t position = Position();
	if (position < 0)
		return ssize_t(position);
	ssize_t result = WriteAt(position, buffer, size);
	if (result > 0)
		Seek(position + result, SEEK_SET);
	return result;
}

status_t
BPositionIO::SetSize(off_t)
{
	return B_ERROR;
}

off_t
seek_target(off_t position, uint32 seekMode, off_t current, off_t end)
{
	off_t base;
	switch (seekMode) {
		case SEEK_SET:
			base = 0;
			break;
		case SEEK_CUR:
			base = current;
			break;
		case SEEK_END:
			base = end;
			break;
		default:
			return B_BAD_VALUE;
	}
	off_t result;
	// With end 100, SEEK_END and -30 give 70, while -101 gives -1 and is refused.
	if (__builtin_add_overflow(base, position, &result) || result < 0)
		return B_BAD_VALUE;
	return result;
}
