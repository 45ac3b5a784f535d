// The writing pass of a streamed image: its bytes go to the output strictly
// in order, never seeking: the spill's (every byte but file data) up to
// each piece of file data, then that piece's from its source file with the
// overlays written over it, and so on to the end.
#pragma once

#include <memory>

#include "platform/file.h"
#include "storage/file_data_log.h"

class OrderedOutput {
public:
	static constexpr size_t kBufferSize = 1024 * 1024;
	// The spill is read ahead in pieces of this size: between small files'
	// data it holds a block or two at a time.
	static constexpr size_t kSpillWindow = 256 * 1024;

	// None is owned.
	OrderedOutput(BFile& spill, BFile& output, const FileDataLog& log);

	// B_NO_MEMORY without the buffers.
	status_t InitCheck() const
		{ return fBuffer != nullptr && fSpillWindow != nullptr ? B_OK : B_NO_MEMORY; }

	// Writes the spill's bytes from where the output stands up to end; what
	// the spill does not hold (past its end) as zeros. B_BAD_VALUE for an
	// end behind the output: the pieces come in the order of the image.
	status_t CopySpill(off_t end);

	// Writes the piece's bytes, read from source at its position (which
	// advances), with the overlays on them. B_BAD_VALUE when the output
	// does not stand at the piece; SourceRanDry() tells a source that held
	// fewer bytes, SourceError() a read that failed.
	status_t CopyPiece(const FileDataLog::piece& placed, BFile& source);
	status_t SourceError() const { return fSourceError; }
	bool SourceRanDry() const { return fSourceRanDry; }

	// Writes what is buffered; what failed is the output's, as every other
	// failure but the source's.
	status_t Flush();

	// The bytes that reached the output, and those given to it so far.
	off_t Written() const { return fWritten; }
	off_t Position() const { return fPosition; }

private:
	// Room in the buffer, written out first when it is full.
	status_t _Room(uint8*& room, size_t& size);
	void _Overlay(off_t position, uint8* bytes, size_t size) const;
	// Copies size bytes of the spill at fPosition to room; zeros past its
	// end.
	status_t _ReadSpill(uint8* room, size_t size);

	BFile& fSpill;
	BFile& fOutput;
	const FileDataLog& fLog;
	std::unique_ptr<uint8[]> fBuffer;
	size_t fFill;
	std::unique_ptr<uint8[]> fSpillWindow;
	off_t fWindowStart;
	size_t fWindowSize;
	off_t fPosition;	// of the image, the bytes buffered included
	off_t fWritten;
	status_t fSourceError;
	bool fSourceRanDry;
};
