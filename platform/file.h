// A regular file opened for reading and/or writing, with a current position
// and positioned transfers.
#pragma once

#include "platform/data_io.h"
#include "platform/entry.h"
#include "platform/node.h"

// Open modes: one access mode, optionally with the flags.
constexpr uint32 B_READ_ONLY = 0x0000;
constexpr uint32 B_WRITE_ONLY = 0x0001;
constexpr uint32 B_READ_WRITE = 0x0002;
constexpr uint32 B_CREATE_FILE = 0x0200;	// create when missing
constexpr uint32 B_ERASE_FILE = 0x0400;		// truncate to 0 bytes on open

// B_OK when this process may open the existing file name in the folder open
// on dirFd (AT_FDCWD for the working folder) for writing, else the errno
// status that such an open would fail with (EACCES, EROFS). A symbolic link
// there is judged itself, not followed.
status_t check_write_access(int dirFd, const char* name);

class BFile : public BNode, public BPositionIO {
public:
	BFile();
	// New files get mode 0666 less the umask. An unknown access mode or flag
	// gives B_BAD_VALUE.
	BFile(const char* path, uint32 openMode);
	// Opens the entry itself: a symbolic link is refused, not followed.
	BFile(const BEntry* entry, uint32 openMode);
	~BFile() override;

	// Reads are single system calls and may return fewer bytes than asked;
	// writes go on until every byte is written or an error comes, and then
	// return that error even after partial progress, so that the cause (a
	// full disk, an I/O error) is not hidden behind a short count.
	ssize_t Read(void* buffer, size_t size) override;
	ssize_t Write(const void* buffer, size_t size) override;
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;

	off_t Seek(off_t position, uint32 seekMode) override;
	off_t Position() const override;
	status_t SetSize(off_t size) override;

	// Copies up to size bytes from source, at its current position (which
	// advances by the count), to position in this file, inside the kernel
	// (copy_file_range): the bytes never pass through this process, and file
	// systems that can share extents between files may share them instead
	// of copying. One system call, made again when interrupted by anything
	// but a caught interruption (platform/interruption.h), whose status it
	// returns, as a write does. Returns the count, which may fall short (0
	// when source is at its end), or the errno status; copy_unsupported()
	// tells which of those only mean that the kernel does not copy between
	// these two files.
	ssize_t CopyFrom(BFile& source, off_t position, size_t size);

private:
	void _Open(int dirFd, const char* name, uint32 openMode, int extraFlags);
	// A transfer at position, or at the descriptor's own position when it is
	// negative.
	ssize_t _Read(off_t position, void* buffer, size_t size);
	ssize_t _Write(off_t position, const void* buffer, size_t size);
};

// Whether a failure of BFile::CopyFrom only says that the kernel cannot copy
// between these two files (file systems, kernel or kind of file): the bytes
// can still go through read and write. Any other failure is a real one of
// either file.
bool copy_unsupported(status_t status);
