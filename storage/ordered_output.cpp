/*
 * Gathers bytes from the spill and the source files in one buffer; fPosition counts what entered
 * it, fWritten what the output took. The caller alternates CopySpill, up to a piece's position,
 * with CopyPiece for that piece, and ends with CopySpill to the image's end. _Room flushes only a
 * full buffer, so a last Flush is needed for the remainder. Spill offsets are image positions, so
 * the ranges filled by CopyPiece are passed over in the spill.
 */
#include "storage/ordered_output.h"

#include <cstring>
#include <new>

#include "platform/interruption.h"
#include "udf/addresses.h"

OrderedOutput::OrderedOutput(BFile& spill, BFile& output, const FileDataLog& log)
	:
	fSpill(spill),
	fOutput(output),
	fLog(log),
	fBuffer(new (std::nothrow) uint8[kBufferSize]),
	fFill(0),
	fSpillWindow(new (std::nothrow) uint8[kSpillWindow]),
	fWindowStart(0),
	fWindowSize(0),
	fPosition(0),
	fWritten(0),
	fSourceError(B_OK),
	fSourceRanDry(false)
{
}

status_t
OrderedOutput::_Room(uint8*& room, size_t& size)
{
	if (fFill == kBufferSize) {
		const status_t status = Flush();
		if (status != B_OK)
			return status;
	}
	room = fBuffer.get() + fFill;
	size = kBufferSize - fFill;
	return B_OK;
}

status_t
OrderedOutput::Flush()
{
	if (fFill == 0)
		return B_OK;
	const ssize_t written = fOutput.Write(fBuffer.get(), fFill);
	if (written > 0)
		fWritten += written;
	const status_t status = Udf::check_size_error(written, ssize_t(fFill));
	// Emptied on failure too, so that a later Flush does not write the same bytes again.
	fFill = 0;
	return status;
}

status_t
OrderedOutput::CopySpill(off_t end)
{
	if (end < fPosition)
		return B_BAD_VALUE;
	while (fPosition < end) {
		uint8* room;
		size_t size;
		status_t status = _Room(room, size);
		if (status != B_OK)
			return status;
		if (uint64(end - fPosition) < size)
			size = size_t(end - fPosition);
		status = _ReadSpill(room, size);
		if (status != B_OK)
			return status;
		fFill += size;
		fPosition += off_t(size);
	}
	return B_OK;
}

status_t
OrderedOutput::_ReadSpill(uint8* room, size_t size)
{
	for (off_t at = fPosition; size > 0;) {
		// The window outlives the call, so short stretches of spill that lie close together can
		// share one read.
		if (at < fWindowStart || at >= fWindowStart + off_t(fWindowSize)) {
			const ssize_t read = fSpill.ReadAt(at, fSpillWindow.get(), kSpillWindow);
			if (read < 0)
				return status_t(read);
			fWindowStart = at;
			fWindowSize = size_t(read);
			// Past the spill's end: what nothing wrote, which reads as zeros.
			if (read == 0) {
				memset(room, 0, size);
				return B_OK;
			}
		}
		const size_t offset = size_t(at - fWindowStart);
		const size_t piece = fWindowSize - offset < size ? fWindowSize - offset : size;
		memcpy(room, fSpillWindow.get() + offset, piece);
		room += piece;
		size -= piece;
		at += off_t(piece);
	}
	return B_OK;
}

void
OrderedOutput::_Overlay(off_t position, uint8* bytes, size_t size) const
{
	const off_t end = position + off_t(size);
	for (const FileDataLog::overlay& written : fLog.Overlays()) {
		// Copies just the overlap. For 4096 bytes at 4096 and an overlay of 400 bytes at 8000,
		// start is 8000 and stop 8192: 192 bytes go to offset 3904, and the other 208 are left for
		// the call that covers 8192.
		const off_t start = written.position > position ? written.position : position;
		const off_t writtenEnd = written.position + off_t(written.bytes.size());
		const off_t stop = writtenEnd < end ? writtenEnd : end;
		if (start < stop) {
			memcpy(bytes + (start - position), written.bytes.data() + (start - written.position),
				size_t(stop - start));
		}
	}
}

status_t
OrderedOutput::CopyPiece(const FileDataLog::piece& placed, BFile& source)
{
	if (placed.position != fPosition)
		return B_BAD_VALUE;
	uint64 left = placed.length;
	while (left > 0) {
		// A long copy stops at an interruption within one buffer.
		status_t status = interruption_status();
		if (status != B_OK)
			return status;
		uint8* room;
		size_t size;
		status = _Room(room, size);
		if (status != B_OK)
			return status;
		if (left < size)
			size = size_t(left);
		const ssize_t read = source.Read(room, size);
		if (read < 0) {
			// Kept besides being returned, so that the caller can tell a failing source from a
			// failing output.
			fSourceError = status_t(read);
			return fSourceError;
		}
		if (read == 0) {
			fSourceRanDry = true;
			return B_IO_ERROR;
		}
		// Overlaid before the bytes count as filled, as flushed bytes are not revisited. Only what
		// was read is covered; after a short read the next pass takes the rest.
		_Overlay(fPosition, room, size_t(read));
		fFill += size_t(read);
		fPosition += read;
		left -= uint64(read);
	}
	return B_OK;
}
