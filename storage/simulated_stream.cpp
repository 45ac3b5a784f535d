/*
 * Each public transfer names its kind and goes through _Transfer, which asks the subclass's
 * _GetExtent for one contiguous piece at a time and forwards it to fStream at the translated
 * offset. _Transfer advances the position it gets by reference: the sequential forms hand over
 * fPosition, so the stream moves, while the positioned forms hand over their own pos argument and
 * leave fPosition alone.
 */
#include "storage/simulated_stream.h"

SimulatedStream::SimulatedStream(DataStream& stream)
	:
	fPosition(0),
	fStream(stream)
{
}

ssize_t
SimulatedStream::Read(void* buffer, size_t size)
{
	return _Transfer(TRANSFER_READ, fPosition, buffer, nullptr, size);
}

ssize_t
SimulatedStream::Write(const void* buffer, size_t size)
{
	return _Transfer(TRANSFER_WRITE, fPosition, const_cast<void*>(buffer), nullptr, size);
}

ssize_t
SimulatedStream::ReadAt(off_t pos, void* buffer, size_t size)
{
	return _Transfer(TRANSFER_READ, pos, buffer, nullptr, size);
}

ssize_t
SimulatedStream::WriteAt(off_t pos, const void* buffer, size_t size)
{
	return _Transfer(TRANSFER_WRITE, pos, const_cast<void*>(buffer), nullptr, size);
}

ssize_t
SimulatedStream::Write(BDataIO& data, size_t size)
{
	return _Transfer(TRANSFER_COPY, fPosition, nullptr, &data, size);
}

ssize_t
SimulatedStream::WriteAt(off_t pos, BDataIO& data, size_t size)
{
	return _Transfer(TRANSFER_COPY, pos, nullptr, &data, size);
}

ssize_t
SimulatedStream::WriteAt(off_t pos, SourceReader& source, size_t size)
{
	return _Transfer(TRANSFER_COPY_FILE, pos, nullptr, &source, size);
}

ssize_t
SimulatedStream::Zero(size_t size)
{
	return _Transfer(TRANSFER_ZERO, fPosition, nullptr, nullptr, size);
}

ssize_t
SimulatedStream::ZeroAt(off_t pos, size_t size)
{
	return _Transfer(TRANSFER_ZERO, pos, nullptr, nullptr, size);
}

off_t
SimulatedStream::Seek(off_t position, uint32 seekMode)
{
	off_t size = _Size();
	off_t result = fPosition;
	bool overflow = false;
	switch (seekMode) {
		case SEEK_SET:
			result = position;
			break;
		case SEEK_CUR:
			overflow = __builtin_add_overflow(fPosition, position, &result);
			break;
		case SEEK_END:
			overflow = __builtin_add_overflow(size, position, &result);
			break;
		default:
			break;
	}
	// On overflow the sign of the offset picks the bound: SEEK_CUR from 10 by the largest off_t
	// gives the size, where the wrapped sum would be negative and end up as 0.
	if (overflow)
		result = position < 0 ? 0 : size;
	if (result < 0)
		result = 0;
	// With 100 bytes mapped, a seek to 150 lands at 100, because SetSize() refuses here; a
	// subclass whose SetSize() succeeds keeps 150.
	if (result > size && SetSize(result) != B_OK)
		result = size;
	fPosition = result;
	return fPosition;
}

off_t
SimulatedStream::Position() const
{
	return fPosition;
}

status_t
SimulatedStream::SetSize(off_t)
{
	return B_ERROR;
}

status_t
SimulatedStream::InitCheck() const
{
	return fStream.InitCheck();
}

ssize_t
SimulatedStream::_Transfer(transfer_kind kind, off_t& position, void* buffer,
	BDataIO* data, size_t size)
{
	if ((kind == TRANSFER_READ || kind == TRANSFER_WRITE) && buffer == nullptr)
		return B_BAD_VALUE;

	uint8* bytes = static_cast<uint8*>(buffer);
	status_t status = B_OK;
	size_t total = 0;
	while (size > 0) {
		data_extent extent;
		status = _GetExtent(position, size, extent);
		// An empty extent is the end of the mapping, no error, so the bytes moved so far are
		// returned.
		if (status != B_OK || extent.size == 0)
			break;

		ssize_t count;
		switch (kind) {
			case TRANSFER_READ:
				count = fStream.ReadAt(extent.offset, bytes, extent.size);
				break;
			case TRANSFER_WRITE:
				count = fStream.WriteAt(extent.offset, bytes, extent.size);
				break;
			case TRANSFER_COPY:
				// Consumes exactly the bytes asked, so the next piece goes on
				// with the next byte of the source.
				count = fStream.WriteAt(extent.offset, *data, extent.size);
				break;
			case TRANSFER_COPY_FILE:
				// The cast holds because this kind comes only from the WriteAt() that takes a
				// SourceReader.
				count = fStream.WriteAt(extent.offset, *static_cast<SourceReader*>(data),
					extent.size);
				break;
			default:
				count = fStream.ZeroAt(extent.offset, extent.size);
				break;
		}
		if (count < 0) {
			status = status_t(count);
			break;
		}
		// Without progress the same extent would be asked for again, possibly forever.
		if (count == 0)
			break;

		position += count;
		if (bytes != nullptr)
			bytes += count;
		total += size_t(count);
		size -= size_t(count);
	}
	return status != B_OK ? ssize_t(status) : ssize_t(total);
}
