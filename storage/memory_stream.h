// A PositionIOStream over a caller's fixed memory buffer, for laying
// records into a descriptor under construction.
#pragma once

#include "platform/memory_io.h"
#include "storage/position_io_stream.h"

class MemoryStream : public PositionIOStream {
public:
	// Positioned at 0. Writes never pass the end of the buffer: they
	// transfer only the bytes that fit.
	MemoryStream(void* buffer, size_t length);

	// B_NO_INIT for a null buffer.
	status_t InitCheck() const override;

private:
	BMemoryIO fMemory;
	status_t fInitStatus;
};
