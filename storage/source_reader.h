// The source of a copy into the image: a file read from its current
// position on, remembering how its reads ended, so that a copy that comes up
// short can be blamed on the side that caused it. The image stream may take
// its bytes inside the kernel instead (FileStream), through the file itself.
#pragma once

#include "platform/data_io.h"
#include "platform/file.h"

class SourceReader : public BDataIO {
public:
	// The file is not owned; it stays open while the reader is used. path,
	// when given, names it from the source root as the walk does, for a
	// stream that reads it again later (a streamed image: see FileStream);
	// it outlives the reader.
	explicit SourceReader(BFile& file, const char* path = nullptr);

	// One read of the file at its position. A failure is remembered as
	// Error(), a read that found nothing left where bytes were asked as
	// RanDry(); the bytes read count as copied.
	ssize_t Read(void* buffer, size_t size) override;

	// Every piece of the file that reaches the image, read here or copied
	// inside the kernel, is counted through this, for progress reports; it
	// does nothing here.
	virtual void Copied(uint64 bytes);

	// The status of the last read that failed, B_OK while none did.
	status_t Error() const { return fError; }
	// A read came back empty: the file held fewer bytes than the copy asked.
	bool RanDry() const { return fRanDry; }

	BFile& File() { return fFile; }
	const char* Path() const { return fPath; }

private:
	BFile& fFile;
	const char* fPath;
	status_t fError;
	bool fRanDry;
};
