// Gathers the image's many small writes (file entries, directory data, the
// data of small files) into one buffer, so that neighbouring structures
// reach the file in one system call instead of one each. Large writes go
// straight through. The buffer covers a window of the file and holds a few
// disjoint runs of written bytes; writes that touch each other merge, so a
// file entry written after the data right behind it closes the gap between
// two runs. Only written bytes reach the file, and a read, a large write or
// a write outside the window first flushes every run.
#pragma once

#include <memory>

#include "platform/data_io.h"
#include "platform/file.h"

class WriteBuffer : public BPositionIO {
public:
	// Writes of at most kSmallWrite bytes are gathered, into runs of at most
	// kCapacity bytes.
	static constexpr size_t kSmallWrite = 16384;
	static constexpr size_t kCapacity = 256 * 1024;
	// Room below the window's first write for later writes in front of it.
	static constexpr size_t kSlack = 32768;
	static constexpr int kMaxRuns = 16;
	// Writeback is started after this many bytes, so that the final flush
	// to the device overlaps with the rest of the build.
	static constexpr uint64 kWritebackInterval = 16 * 1024 * 1024;

	explicit WriteBuffer(BFile& file);
	~WriteBuffer() override;

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

	// Writes the buffered runs to the file.
	status_t Flush();

	// Copies up to size bytes from source, at its position (which advances),
	// to position in the file inside the kernel (BFile::CopyFrom), in one
	// call. Every buffered run is written out first: a run in the way of
	// the copy must not land on it later, and the runs before it belong to
	// earlier steps, whose failures are theirs. A failure there is returned
	// and is LastError(), as for any write; a failure of the copy itself is
	// not, since it may be the source's: the caller tells whose it is and
	// hands the image's to SetLastError(). The count copied counts towards
	// the writeback interval.
	ssize_t CopyAt(off_t position, BFile& source, size_t size);

	// One past the last byte that any write, copy or size change has
	// reached so far, buffered or not: what lies beyond it in a file that
	// was empty at the start was never written and reads as zeros.
	off_t WrittenEnd() const { return fWrittenEnd; }

	// Takes status as a failure of the file, as LastError() reports it.
	void SetLastError(status_t status) { fLastError = status; }

	// The status of the last write to the file that failed or came short
	// (B_IO_ERROR for a short one), B_OK while none did.
	status_t LastError() const { return fLastError; }

private:
	struct run {
		off_t start;
		off_t end;
	};

	bool _Buffer(off_t position, const void* buffer, size_t size);
	ssize_t _WriteThrough(off_t position, const void* buffer, size_t size);
	// Moves WrittenEnd() up to end.
	void _Reaches(off_t end);
	// Starts writeback once kWritebackInterval bytes arrived since the last.
	void _CountTowardsWriteback(uint64 bytes);

	BFile& fFile;
	std::unique_ptr<uint8[]> fBuffer;
	off_t fBase;			// file offset of fBuffer[0]
	run fRuns[kMaxRuns];	// disjoint, not touching, in ascending order
	int fRunCount;
	off_t fPosition;
	off_t fWrittenEnd;
	uint64 fSinceWriteback;
	status_t fLastError;
};
