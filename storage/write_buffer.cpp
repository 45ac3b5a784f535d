#include "storage/write_buffer.h"

#include <cstring>
#include <new>

#include "udf/addresses.h"

WriteBuffer::WriteBuffer(BFile& file)
	:
	fFile(file),
	fBuffer(new (std::nothrow) uint8[kCapacity]),
	fBase(0),
	fRuns(),
	fRunCount(0),
	fPosition(0),
	fWrittenEnd(0),
	fSinceWriteback(0),
	fLastError(B_OK)
{
}

WriteBuffer::~WriteBuffer()
{
	// Whoever needs to know whether the data arrived calls Flush() first;
	// here what is left is written on a best-effort basis.
	Flush();
}

ssize_t
WriteBuffer::ReadAt(off_t position, void* buffer, size_t size)
{
	status_t status = Flush();
	if (status != B_OK)
		return status;
	return fFile.ReadAt(position, buffer, size);
}

ssize_t
WriteBuffer::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || buffer == nullptr)
		return B_BAD_VALUE;
	if (size == 0)
		return 0;
	_Reaches(position + off_t(size));
	if (fBuffer != nullptr && size <= kSmallWrite && fRunCount > 0
		&& _Buffer(position, buffer, size))
		return ssize_t(size);

	status_t status = Flush();
	if (status != B_OK)
		return status;
	if (fBuffer == nullptr || size > kSmallWrite)
		return _WriteThrough(position, buffer, size);

	// A new window, with room in front of its first write.
	fBase = position > off_t(kSlack) ? position - off_t(kSlack) : 0;
	_Buffer(position, buffer, size);
	return ssize_t(size);
}

bool
WriteBuffer::_Buffer(off_t position, const void* buffer, size_t size)
{
	const off_t end = position + off_t(size);
	if (position < fBase || end > fBase + off_t(kCapacity))
		return false;

	// The runs that overlap or touch the write merge with it into one.
	int first = 0;
	while (first < fRunCount && fRuns[first].end < position)
		first++;
	int last = first;
	while (last < fRunCount && fRuns[last].start <= end)
		last++;
	if (first == last && fRunCount == kMaxRuns)
		return false;

	run merged = {position, end};
	if (first < last) {
		merged.start = fRuns[first].start < position ? fRuns[first].start : position;
		merged.end = fRuns[last - 1].end > end ? fRuns[last - 1].end : end;
	}
	memcpy(fBuffer.get() + (position - fBase), buffer, size);

	// Replace runs [first, last) by the merged one.
	const int removed = last - first;
	if (removed == 0) {
		for (int i = fRunCount; i > first; i--)
			fRuns[i] = fRuns[i - 1];
		fRunCount++;
	} else if (removed > 1) {
		for (int i = last; i < fRunCount; i++)
			fRuns[i - removed + 1] = fRuns[i];
		fRunCount -= removed - 1;
	}
	fRuns[first] = merged;
	return true;
}

off_t
WriteBuffer::Seek(off_t position, uint32 seekMode)
{
	off_t end = 0;
	if (seekMode == SEEK_END) {
		// The file's end as the buffered runs would make it.
		node_stat stats;
		if (fFile.GetStat(&stats) != B_OK)
			return B_ERROR;
		end = off_t(stats.st_size);
		if (fRunCount > 0 && fRuns[fRunCount - 1].end > end)
			end = fRuns[fRunCount - 1].end;
	}
	off_t result = seek_target(position, seekMode, fPosition, end);
	if (result >= 0)
		fPosition = result;
	return result;
}

off_t
WriteBuffer::Position() const
{
	return fPosition;
}

status_t
WriteBuffer::SetSize(off_t size)
{
	status_t status = Flush();
	if (status != B_OK)
		return status;
	_Reaches(size);
	return fFile.SetSize(size);
}

status_t
WriteBuffer::Flush()
{
	status_t status = B_OK;
	for (int i = 0; i < fRunCount && status == B_OK; i++) {
		const size_t length = size_t(fRuns[i].end - fRuns[i].start);
		ssize_t written = _WriteThrough(fRuns[i].start,
			fBuffer.get() + (fRuns[i].start - fBase), length);
		status = Udf::check_size_error(written, ssize_t(length));
	}
	fRunCount = 0;
	return status;
}

ssize_t
WriteBuffer::CopyAt(off_t position, BFile& source, size_t size)
{
	if (position < 0)
		return B_BAD_VALUE;
	status_t status = Flush();
	if (status != B_OK)
		return status;
	_Reaches(position + off_t(size));
	ssize_t copied = fFile.CopyFrom(source, position, size);
	if (copied > 0)
		_CountTowardsWriteback(uint64(copied));
	return copied;
}

void
WriteBuffer::_Reaches(off_t end)
{
	// Counted before the transfer, whether it succeeds or not: a failed or
	// short one may have reached the file in part.
	if (end > fWrittenEnd)
		fWrittenEnd = end;
}

void
WriteBuffer::_CountTowardsWriteback(uint64 bytes)
{
	fSinceWriteback += bytes;
	if (fSinceWriteback >= kWritebackInterval) {
		fFile.StartWriteback();
		fSinceWriteback = 0;
	}
}

ssize_t
WriteBuffer::_WriteThrough(off_t position, const void* buffer, size_t size)
{
	ssize_t written = fFile.WriteAt(position, buffer, size);
	if (written < 0 || size_t(written) < size)
		fLastError = written < 0 ? status_t(written) : B_IO_ERROR;
	if (written > 0)
		_CountTowardsWriteback(uint64(written));
	return written;
}
