// A SimulatedStream over one contiguous window of the underlying stream.
#pragma once

#include "storage/simulated_stream.h"

class EmbeddedStream : public SimulatedStream {
public:
	// The window starts at byte offset of the underlying stream.
	EmbeddedStream(DataStream& stream, off_t offset, size_t size);

protected:
	status_t _GetExtent(off_t pos, size_t size, data_extent& extent) override;
	off_t _Size() override;

private:
	off_t fOffset;
	size_t fSize;
};
