// A positioned stream over a caller's fixed, writable memory buffer.
#pragma once

#include "platform/data_io.h"

// The buffer's length bytes all count as data from the start, so reads see
// the whole buffer; writes transfer only what fits before its end.
class BMemoryIO : public BPositionIO {
public:
	BMemoryIO(void* buffer, size_t length);

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;

	// Sets the data length that reads and SEEK_END see: B_OK for any size up
	// to the buffer's length, B_ERROR beyond it.
	status_t SetSize(off_t size) override;

	BMemoryIO(const BMemoryIO&) = delete;
	BMemoryIO& operator=(const BMemoryIO&) = delete;

private:
	uint8* fBuffer;
	size_t fBufferSize;
	size_t fLength;		// data length, at most fBufferSize
	off_t fPosition;
};
