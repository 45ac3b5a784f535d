/*
 * Passes the plain stream calls straight to the wrapped stream and builds the bulk copies and
 * zero-fills from them. The four bulk methods differ only in the arguments they give _Transfer,
 * which loops over one buffer: a null source means zeros, and the position counts only when
 * positioned is set. The wrapped stream has to outlive this object, which holds just a reference.
 */
#include "storage/position_io_stream.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/interruption.h"

// Must do no more than bind the reference: MemoryStream passes a member that is not constructed
// yet, so a call on the stream from here would reach an object before its lifetime begins.
PositionIOStream::PositionIOStream(BPositionIO& stream)
	:
	fStream(stream)
{
}

ssize_t
PositionIOStream::Read(void* buffer, size_t size)
{
	return fStream.Read(buffer, size);
}

ssize_t
PositionIOStream::Write(const void* buffer, size_t size)
{
	return fStream.Write(buffer, size);
}

ssize_t
PositionIOStream::ReadAt(off_t pos, void* buffer, size_t size)
{
	return fStream.ReadAt(pos, buffer, size);
}

ssize_t
PositionIOStream::WriteAt(off_t pos, const void* buffer, size_t size)
{
	return fStream.WriteAt(pos, buffer, size);
}

off_t
PositionIOStream::Seek(off_t position, uint32 seekMode)
{
	return fStream.Seek(position, seekMode);
}

off_t
PositionIOStream::Position() const
{
	return fStream.Position();
}

status_t
PositionIOStream::SetSize(off_t size)
{
	return fStream.SetSize(size);
}

status_t
PositionIOStream::InitCheck() const
{
	return B_OK;
}

ssize_t
PositionIOStream::Write(BDataIO& data, size_t size)
{
	return _Transfer(&data, false, 0, size);
}

ssize_t
PositionIOStream::WriteAt(off_t pos, BDataIO& data, size_t size)
{
	return _Transfer(&data, true, pos, size);
}

ssize_t
PositionIOStream::Zero(size_t size)
{
	return _Transfer(nullptr, false, 0, size);
}

ssize_t
PositionIOStream::ZeroAt(off_t pos, size_t size)
{
	return _Transfer(nullptr, true, pos, size);
}

ssize_t
PositionIOStream::_Transfer(BDataIO* source, bool positioned, off_t pos, size_t size)
{
	// Owned, not freed by hand: the source's reads may throw (out of
	// memory in a listener that a copy reports its progress to).
	const std::unique_ptr<uint8[]> owned(new (std::nothrow) uint8[kTransferSize]);
	uint8* const buffer = owned.get();
	if (buffer == nullptr)
		return B_NO_MEMORY;

	size_t chunk = size < kTransferSize ? size : kTransferSize;
	// Cleared once: a zero-fill writes the same bytes on every pass.
	memset(buffer, 0, chunk);

	status_t status = B_OK;
	size_t total = 0;
	while (total < size) {
		// A long copy or fill stops at an interruption within one piece.
		status = interruption_status();
		if (status != B_OK)
			break;
		size_t piece = size - total < chunk ? size - total : chunk;
		if (source != nullptr) {
			ssize_t read = source->Read(buffer, piece);
			if (read < 0) {
				status = status_t(read);
				break;
			}
			// The source has ended early. This is no error; the caller sees it as a count below
			// size.
			if (read == 0)
				break;
			piece = size_t(read);
		}
		ssize_t written = positioned ? fStream.WriteAt(pos, buffer, piece)
			: fStream.Write(buffer, piece);
		if (written < 0) {
			status = status_t(written);
			break;
		}
		if (written == 0)
			break;
		total += size_t(written);
		if (positioned)
			pos += written;
	}

	// An error takes precedence over the count, so after a failure or an interruption the caller
	// does not learn how many bytes had already been written.
	return status != B_OK ? ssize_t(status) : ssize_t(total);
}
