// The image file: a PositionIOStream over a file that it opens and owns,
// writing through a WriteBuffer.
#pragma once

#include "platform/file.h"
#include "platform/node_stat.h"
#include "storage/position_io_stream.h"
#include "storage/write_buffer.h"

class FileStream : public PositionIOStream {
public:
	// openMode takes the BFile open modes (B_READ_WRITE | B_CREATE_FILE, with
	// B_ERASE_FILE to truncate).
	FileStream(const char* path, uint32 openMode);

	// The file's own status: B_OK once it is open.
	status_t InitCheck() const override;

	// Writes what is buffered to the file, so that a failure is reported to
	// the step whose bytes it carried.
	status_t Flush();

	// The status of the last write to the file that failed, B_OK while none
	// did: tells a failure of the image from one of a copy's source.
	status_t LastWriteError() const { return fWriteBuffer.LastError(); }

	// Writes what is buffered and flushes the file to its device; a failure
	// means the data may not be there.
	status_t Sync();

	// The open file's status record.
	status_t GetStat(node_stat* stats) const;

private:
	BFile fFile;
	WriteBuffer fWriteBuffer;	// what the stream writes through
};
