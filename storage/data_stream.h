// The random-access output stream every part of the image is written
// through: positioned transfers, plus copies from a sequential source and
// zero-fills, at the current position or at an offset.
#pragma once

#include "platform/data_io.h"
#include "platform/support_defs.h"
#include "storage/source_reader.h"

// Counts are bytes transferred or a negative status; a short count is no
// error by itself, callers that need every byte compare it.
class DataStream : public BPositionIO {
public:
	~DataStream() override = default;

	ssize_t Read(void* buffer, size_t size) override = 0;
	ssize_t Write(const void* buffer, size_t size) override = 0;
	ssize_t ReadAt(off_t pos, void* buffer, size_t size) override = 0;
	ssize_t WriteAt(off_t pos, const void* buffer, size_t size) override = 0;
	off_t Seek(off_t position, uint32 seekMode) override = 0;
	off_t Position() const override = 0;
	status_t SetSize(off_t size) override = 0;

	virtual status_t InitCheck() const = 0;

	// Copies size bytes read from data, at the current position (which
	// advances) or at pos. The source is read only as far as asked.
	virtual ssize_t Write(BDataIO& data, size_t size) = 0;
	virtual ssize_t WriteAt(off_t pos, BDataIO& data, size_t size) = 0;

	// The same from a source file, whose bytes a stream over the image file
	// may take inside the kernel; this default reads them through source.
	// A failure or a short count is the source's when source.Error() or
	// source.RanDry() says so, the stream's otherwise.
	virtual ssize_t WriteAt(off_t pos, SourceReader& source, size_t size)
	{
		return WriteAt(pos, static_cast<BDataIO&>(source), size);
	}

	// Writes size zero bytes, at the current position or at pos.
	virtual ssize_t Zero(size_t size) = 0;
	virtual ssize_t ZeroAt(off_t pos, size_t size) = 0;
};
