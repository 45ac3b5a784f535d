// What the image file's stream writes through: its write buffer as it is,
// or, for a streamed image, the buffer over the spill with the file data
// log watching every transfer (see FileStream): a write that lands on file
// data placed earlier is kept as an overlay as well, and a read of such
// data, which the spill does not hold, is refused.
#pragma once

#include "platform/data_io.h"
#include "storage/file_data_log.h"
#include "storage/write_buffer.h"

class LayoutSink : public BPositionIO {
public:
	// Neither is owned; log may be set later, and stays null for an image
	// that is not streamed.
	explicit LayoutSink(WriteBuffer& buffer);

	void SetLog(FileDataLog* log) { fLog = log; }

	// B_ERROR for a read that meets placed file data.
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

private:
	WriteBuffer& fBuffer;
	FileDataLog* fLog;
};
