#include "platform/data_io.h"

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
