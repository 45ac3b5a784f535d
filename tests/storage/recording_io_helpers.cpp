/*
 * Backs the stream tests with an in-memory positioned stream and a sequential source that log
 * their calls. The length of a log doubles as the number of the next call, which is compared with
 * fFailAt, so clearing a log restarts the numbering and the default of -1 matches no call.
 */
#include "recording_io_helpers.h"

#include <algorithm>
#include <cstring>

RecordingIO::RecordingIO(size_t size, uint8 fill)
	:
	fData(size, fill)
{
}

ssize_t
RecordingIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0)
		return B_BAD_VALUE;
	if (size_t(position) >= fData.size())
		return 0;
	size_t count = std::min(size, fData.size() - size_t(position));
	memcpy(buffer, fData.data() + position, count);
	return ssize_t(count);
}

ssize_t
RecordingIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0)
		return B_BAD_VALUE;
	if (int(fWrites.size()) == fFailAt) {
		// The failed call still gets an entry, of size 0, so the numbering moves on and the next
		// write can succeed.
		fWrites.emplace_back(position, 0);
		return fFailStatus;
	}
	fWrites.emplace_back(position, size);
	// Growing fills any gap with zeros: 3 bytes written at 5 into empty storage give a size of 8.
	if (size_t(position) + size > fData.size())
		fData.resize(size_t(position) + size);
	memcpy(fData.data() + position, buffer, size);
	return ssize_t(size);
}

off_t
RecordingIO::Seek(off_t position, uint32 seekMode)
{
	off_t base = seekMode == SEEK_CUR ? fPosition
		: seekMode == SEEK_END ? off_t(fData.size()) : 0;
	if (base + position < 0)
		return B_BAD_VALUE;
	return fPosition = base + position;
}

off_t
RecordingIO::Position() const
{
	return fPosition;
}

CountingSource::CountingSource(size_t count)
	:
	fCount(count)
{
}

ssize_t
CountingSource::Read(void* buffer, size_t size)
{
	if (int(fReads.size()) == fFailAt) {
		fReads.push_back(0);
		return B_IO_ERROR;
	}
	fReads.push_back(size);
	// At the end of the data count becomes 0, which is how the source reports that it is dry.
	size_t count = std::min(size, fCount - fConsumed);
	uint8* bytes = static_cast<uint8*>(buffer);
	for (size_t i = 0; i < count; i++)
		bytes[i] = ByteAt(fConsumed + i);
	fConsumed += count;
	return ssize_t(count);
}
