// A DataStream that makes scattered space of another DataStream look like
// one contiguous stream from position 0. Every transfer is cut where the
// mapping breaks and forwarded piece by piece to the positioned operations
// of the underlying stream, which it does not own.
#pragma once

#include "storage/data_stream.h"

class SimulatedStream : public DataStream {
public:
	// One contiguous piece of the mapping.
	struct data_extent {
		off_t offset;	// in the underlying stream
		size_t size;	// contiguous bytes from there, at most those asked; 0 at the end
	};

	explicit SimulatedStream(DataStream& stream);

	// Transfers stop short at the end of the mapping; a null buffer is
	// B_BAD_VALUE.
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t pos, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t pos, const void* buffer, size_t size) override;

	// Clamped to 0 .. the mapped size.
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	// The mapping has a fixed size: B_ERROR.
	status_t SetSize(off_t size) override;

	// The underlying stream's status.
	status_t InitCheck() const override;

	ssize_t Write(BDataIO& data, size_t size) override;
	ssize_t WriteAt(off_t pos, BDataIO& data, size_t size) override;
	// Each piece goes to the same form of the underlying stream, so that an
	// image file can take it inside the kernel.
	ssize_t WriteAt(off_t pos, SourceReader& source, size_t size) override;
	ssize_t Zero(size_t size) override;
	ssize_t ZeroAt(off_t pos, size_t size) override;

	SimulatedStream(const SimulatedStream&) = delete;
	SimulatedStream& operator=(const SimulatedStream&) = delete;

protected:
	// Where pos lies in the underlying stream and for how many of size bytes
	// the mapping stays contiguous. B_BAD_VALUE for a negative pos.
	virtual status_t _GetExtent(off_t pos, size_t size, data_extent& extent) = 0;
	virtual off_t _Size() = 0;

private:
	enum transfer_kind {
		TRANSFER_READ,
		TRANSFER_WRITE,
		TRANSFER_COPY,
		TRANSFER_COPY_FILE,	// data is a SourceReader
		TRANSFER_ZERO,
	};

	ssize_t _Transfer(transfer_kind kind, off_t& position, void* buffer,
		BDataIO* data, size_t size);

	off_t fPosition;
	DataStream& fStream;
};
