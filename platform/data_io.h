// Byte stream interfaces: a sequential source or sink, and a stream that can
// also be read and written at explicit offsets.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include "platform/support_defs.h"

static_assert(sizeof(off_t) == 8, "offsets are 64-bit");

// A sequential byte source or sink. The defaults return B_ERROR: a stream
// that only reads (or only writes) need not supply the other direction.
class BDataIO {
public:
	virtual ~BDataIO();

	// Up to size bytes at the current position, which advances; 0 at the end
	// of the data, or a negative status.
	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
};

// A byte stream with a current position and positioned transfers. Read and
// Write transfer at the current position and advance it by the count;
// ReadAt and WriteAt never move it.
class BPositionIO : public BDataIO {
public:
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;

	// seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or
	// a negative status.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	// B_ERROR unless the stream can change its size.
	virtual status_t SetSize(off_t size);
};

// The position a seek leads to for streams that keep their own position:
// position taken from the start, from current or from end by seekMode.
// B_BAD_VALUE for an unknown mode, a negative result or an overflow.
off_t seek_target(off_t position, uint32 seekMode, off_t current, off_t end);
