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

// How long BFile::SetToInput() waits for a writer to come to a FIFO.
constexpr int kInputWriterWaitSeconds = 10;

// B_OK when this process may open the existing file name in the folder open
// on dirFd (AT_FDCWD for the working folder) for writing, else the errno
// status that such an open would fail with (EACCES, EROFS). A symbolic link
// there is judged itself, not followed.
status_t check_write_access(int dirFd, const char* name);

// The open(2) flags of an open mode (one access mode, optionally with the
// flags above), O_CLOEXEC included; -1 for an unknown access mode or flag.
int open_flags(uint32 openMode);

// openat with mode 0666 for a file it creates, made again after an EINTR
// that no caught interruption (platform/interruption.h) caused: an open may
// wait (a FIFO's for its other end, a network file system's for its
// server), and a caught interruption ends it, as it ends a read. The
// descriptor, or -1 with errno set.
int open_at(int dirFd, const char* name, int flags);

class BFile : public BNode, public BPositionIO {
public:
	BFile();
	// New files get mode 0666 less the umask. An unknown access mode or flag
	// gives B_BAD_VALUE.
	BFile(const char* path, uint32 openMode);
	// Opens the entry itself: a symbolic link is refused, not followed.
	BFile(const BEntry* entry, uint32 openMode);
	~BFile() override;

	// An open that a signal cuts short is made again, unless the signal is a
	// caught interruption (platform/interruption.h): the open then fails
	// with its status, as a read or write does.

	// Opens the entry itself for reading, as the regular file whose status
	// the caller took of it (expected), which the entry may have stopped
	// being since: without following a symbolic link, and with O_NONBLOCK
	// and O_NOCTTY, so that a FIFO put in its place does not hold the open
	// waiting for a writer, nor a terminal become this process's. What was
	// opened is kept only when it is a regular file of expected's device and
	// inode, and then reads as any file does (O_NONBLOCK is cleared). A file
	// leased to another process (a file server's) is waited for while the
	// kernel breaks the lease, as an open that may wait would be.
	// Returns B_OK with the file open; B_ENTRY_CHANGED when the entry is
	// another node now, or names what cannot be opened so (a symbolic link,
	// a socket), with *now holding that node's status; otherwise the errno
	// status of the failed open, and no file is open.
	// REQUIRES: now is not null.
	status_t SetToRegular(const BEntry* entry, const node_stat& expected, node_stat* now);

	// Opens the file at path for reading, as an input the caller names (a
	// list of patterns): a symbolic link is followed, as the name is the
	// caller's own, but what is opened must be a regular file, a pipe (a
	// FIFO, or the /dev/fd/N that a shell's process substitution gives) or
	// the null device, which reads as empty. The
	// open itself never waits, and nothing is read from what is refused.
	// Reads then wait as any file's and pipe's do, but for the first read of
	// a FIFO that no process has opened for writing yet: it waits for one up
	// to writerWaitMilliseconds and then fails with ETIMEDOUT's status, so
	// that a FIFO nobody writes to never holds the caller forever (nor reads
	// as empty). A writer that comes and goes without writing leaves it
	// empty. A caught interruption (platform/interruption.h) ends any wait
	// with its status. Returns B_OK with the file open; B_BAD_VALUE when
	// path names what is neither (a device, a socket, a directory), with
	// *stats holding its status; otherwise the errno status of the failed
	// open.
	// REQUIRES: stats is not null.
	status_t SetToInput(const char* path, node_stat* stats,
		int writerWaitMilliseconds = kInputWriterWaitSeconds * 1000);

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

	// The offset of the first byte at or after position that the file
	// system holds as data (lseek SEEK_DATA): the bytes before it, from
	// position on, are a hole and read as zeros. The errno status otherwise:
	// ENXIO when only a hole or the end follows, any other when the file
	// system cannot tell (the caller then takes every byte as data).
	off_t NextData(off_t position) const;
	// The offset of the first hole at or after position (lseek SEEK_HOLE;
	// the end of the file counts as one), or the errno status.
	off_t NextHole(off_t position) const;
	// Both leave the file's position where it was.

private:
	void _Open(int dirFd, const char* name, uint32 openMode, int extraFlags);
	// Takes fd as the file's when status is B_OK; closes it otherwise, and
	// the file holds status. Returns status.
	status_t _Adopt(int fd, status_t status);
	// The first read of a FIFO that SetToInput() opened.
	ssize_t _ReadAwaitingWriter(void* buffer, size_t size);
	// lseek to what whence finds from position, the position kept.
	off_t _Probe(off_t position, int whence) const;
	// A transfer at position, or at the descriptor's own position when it is
	// negative.
	ssize_t _Read(off_t position, void* buffer, size_t size);
	ssize_t _Write(off_t position, const void* buffer, size_t size);

	// A FIFO of SetToInput() whose first read has not found a writer yet,
	// and how long that read waits for one.
	bool fAwaitsWriter = false;
	int fWriterWaitMilliseconds = 0;
};

// Whether a failure of BFile::CopyFrom only says that the kernel cannot copy
// between these two files (file systems, kernel or kind of file): the bytes
// can still go through read and write. Any other failure is a real one of
// either file.
bool copy_unsupported(status_t status);
