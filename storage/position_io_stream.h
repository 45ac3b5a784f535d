// A DataStream over a platform positioned stream that it does not own.
#pragma once

#include "storage/data_stream.h"

class PositionIOStream : public DataStream {
public:
	explicit PositionIOStream(BPositionIO& stream);

	// Forwarded to the wrapped stream, results unchanged.
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t pos, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t pos, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

	status_t InitCheck() const override;

	// Copies and zero-fills pass through one buffer of kTransferSize bytes,
	// allocated once per call: memory use does not grow with the size.
	ssize_t Write(BDataIO& data, size_t size) override;
	ssize_t WriteAt(off_t pos, BDataIO& data, size_t size) override;
	// A source file's bytes take the same way (DataStream's default).
	using DataStream::WriteAt;
	ssize_t Zero(size_t size) override;
	ssize_t ZeroAt(off_t pos, size_t size) override;

	static constexpr size_t kTransferSize = 32768;

	PositionIOStream(const PositionIOStream&) = delete;
	PositionIOStream& operator=(const PositionIOStream&) = delete;

private:
	// source null: zero-fill. positioned false: at the current position.
	ssize_t _Transfer(BDataIO* source, bool positioned, off_t pos, size_t size);

	BPositionIO& fStream;
};
