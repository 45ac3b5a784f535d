#include "platform/file.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/interruption.h"
#include "platform/read_ahead.h"

namespace {

constexpr uint32 kAccessModeMask = 0x0003;
constexpr uint32 kKnownModes = kAccessModeMask | B_CREATE_FILE | B_ERASE_FILE;

// How long an open waits for another process's lease on the file to be
// given up: longer than the kernel's own default (lease-break-time, 45
// seconds), after which it takes the lease away itself. The waits between
// tries grow from the first to the last.
constexpr long kLeaseWaitMilliseconds = 100 * 1000;
constexpr long kFirstLeaseRetryMilliseconds = 1;
constexpr long kLastLeaseRetryMilliseconds = 50;

bool
same_regular_file(const node_stat& stats, const node_stat& expected)
{
	return S_ISREG(stats.st_mode) && stats.st_dev == expected.st_dev
		&& stats.st_ino == expected.st_ino;
}

// Sleeps for milliseconds; false when a caught interruption cut it short.
bool
pause_for(long milliseconds)
{
	timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
	while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
		if (interruption_status() != B_OK)
			return false;
	}
	return true;
}

}	// namespace

status_t
check_write_access(int dirFd, const char* name)
{
	if (name == nullptr)
		return B_BAD_VALUE;
	// Judged with the effective ids, as an open is.
	return faccessat(dirFd, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
		? B_OK : status_from_errno();
}

BFile::BFile()
{
}

BFile::BFile(const char* path, uint32 openMode)
{
	if (path == nullptr) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	_Open(AT_FDCWD, path, openMode, 0);
}

BFile::BFile(const BEntry* entry, uint32 openMode)
{
	if (entry == nullptr) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	if (entry->InitCheck() != B_OK) {
		_SetTo(-1, entry->InitCheck());
		return;
	}
	_Open(entry->fDirFd, entry->fName.c_str(), openMode, O_NOFOLLOW);
}

BFile::~BFile()
{
}

int
open_flags(uint32 openMode)
{
	if ((openMode & ~kKnownModes) != 0 || (openMode & kAccessModeMask) == 3)
		return -1;
	int flags = O_CLOEXEC;
	switch (openMode & kAccessModeMask) {
		case B_READ_ONLY:
			flags |= O_RDONLY;
			break;
		case B_WRITE_ONLY:
			flags |= O_WRONLY;
			break;
		default:
			flags |= O_RDWR;
			break;
	}
	if ((openMode & B_CREATE_FILE) != 0)
		flags |= O_CREAT;
	if ((openMode & B_ERASE_FILE) != 0)
		flags |= O_TRUNC;
	return flags;
}

int
open_at(int dirFd, const char* name, int flags)
{
	int fd;
	bool released = false;
	while (true) {
		fd = openat(dirFd, name, flags, 0666);
		if (fd >= 0)
			break;
		if (errno == EINTR && interruption_status() == B_OK)
			continue;
		// The read-ahead's threads may hold the descriptors that are
		// missing: they stop for good, and the open is made once more, so
		// that a build fails for want of descriptors only when it would
		// without them.
		if ((errno == EMFILE || errno == ENFILE) && !released
				&& release_read_ahead_descriptors()) {
			released = true;
			continue;
		}
		break;
	}
	return fd;
}

status_t
BFile::_Adopt(int fd, status_t status)
{
	if (status != B_OK)
		close(fd);
	_SetTo(status == B_OK ? fd : -1, status);
	return status;
}

void
BFile::_Open(int dirFd, const char* name, uint32 openMode, int extraFlags)
{
	const int flags = open_flags(openMode);
	if (flags < 0) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	const int fd = open_at(dirFd, name, flags | extraFlags);
	_SetTo(fd, fd < 0 ? status_from_errno() : B_OK);
}

status_t
BFile::SetToRegular(const BEntry* entry, const node_stat& expected, node_stat* now)
{
	_Unset();
	status_t status = entry == nullptr || now == nullptr ? B_BAD_VALUE : entry->InitCheck();
	if (status != B_OK) {
		_SetTo(-1, status);
		return status;
	}
	// O_NONBLOCK makes the open of a FIFO return at once, even without a
	// writer; the open of a device still reaches its driver, but nothing is
	// read from it, as the check below refuses it.
	const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
	int fd = open_at(entry->fDirFd, entry->fName.c_str(), flags);
	// Without waiting, an open that meets another process's lease fails at
	// once, having asked the kernel to break it: it is made again until the
	// lease is given up, as an open that may wait would have waited.
	long waited = 0;
	long retry = kFirstLeaseRetryMilliseconds;
	while (fd < 0 && errno == EWOULDBLOCK && waited < kLeaseWaitMilliseconds) {
		if (!pause_for(retry)) {
			errno = EINTR;
			break;
		}
		waited += retry;
		retry = retry * 2 > kLastLeaseRetryMilliseconds ? kLastLeaseRetryMilliseconds
			: retry * 2;
		fd = open_at(entry->fDirFd, entry->fName.c_str(), flags);
	}
	if (fd < 0) {
		status = status_from_errno();
		// The open may fail because the entry is no longer a file: a symbolic
		// link (ELOOP) or a socket (ENXIO) put in its place. Its status tells;
		// an entry that is gone, or that is the same file, fails as opened.
		if (errno != EINTR && entry->GetStat(now) == B_OK && !same_regular_file(*now, expected))
			status = B_ENTRY_CHANGED;
		_SetTo(-1, status);
		return status;
	}
	status = get_node_stat(fd, "", AT_EMPTY_PATH, now);
	if (status == B_OK && !same_regular_file(*now, expected))
		status = B_ENTRY_CHANGED;
	// Of the flags F_SETFL changes, the open set O_NONBLOCK alone: clearing
	// them all gives the file the blocking reads of any other.
	if (status == B_OK && fcntl(fd, F_SETFL, 0) != 0)
		status = status_from_errno();
	return _Adopt(fd, status);
}

status_t
BFile::SetToInput(const char* path, node_stat* stats, int writerWaitMilliseconds)
{
	_Unset();
	fAwaitsWriter = false;
	if (path == nullptr || stats == nullptr || writerWaitMilliseconds < 0) {
		_SetTo(-1, B_BAD_VALUE);
		return B_BAD_VALUE;
	}
	// O_NONBLOCK: the open of a FIFO without a writer returns at once, and
	// a device is looked at before anything is read from it.
	int fd = open_at(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
	if (fd < 0) {
		status_t status = status_from_errno();
		// A socket cannot be opened (ENXIO): its status says what it is.
		if (errno == ENXIO && get_node_stat(AT_FDCWD, path, 0, stats) == B_OK
				&& S_ISSOCK(stats->st_mode)) {
			status = B_BAD_VALUE;
		}
		_SetTo(-1, status);
		return status;
	}
	status_t status = get_node_stat(fd, "", AT_EMPTY_PATH, stats);
	// The null device reads as an empty file, at once: scripts give it for
	// "no input" (--exclude-from /dev/null). Any other device is refused.
	const bool null = S_ISCHR(stats->st_mode) && stats->st_rdev == makedev(1, 3);
	if (status == B_OK && !S_ISREG(stats->st_mode) && !S_ISFIFO(stats->st_mode) && !null)
		status = B_BAD_VALUE;
	// Of the flags F_SETFL changes, the open set O_NONBLOCK alone. A FIFO
	// keeps it until its first read has found a writer.
	if (status == B_OK && !S_ISFIFO(stats->st_mode) && fcntl(fd, F_SETFL, 0) != 0)
		status = status_from_errno();
	if (_Adopt(fd, status) != B_OK)
		return status;
	fAwaitsWriter = S_ISFIFO(stats->st_mode);
	fWriterWaitMilliseconds = writerWaitMilliseconds;
	return B_OK;
}

ssize_t
BFile::_ReadAwaitingWriter(void* buffer, size_t size)
{
	// With O_NONBLOCK, a read tells an empty FIFO that has a writer (EAGAIN)
	// from one that has none (it ends); poll() tells a FIFO that a writer
	// has left from one that none has come to yet, and wakes when one writes
	// or leaves.
	timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		const ssize_t count = read(Descriptor(), buffer, size);
		if (count > 0 || (count < 0 && errno == EAGAIN)) {
			// A writer: from here on, reads wait for it as any pipe's do.
			fAwaitsWriter = false;
			if (fcntl(Descriptor(), F_SETFL, 0) != 0)
				return status_from_errno();
			return count > 0 ? count : _Read(-1, buffer, size);
		}
		if (count < 0 && errno == EINTR) {
			if (interruption_status() != B_OK)
				return interruption_status();
			continue;
		}
		if (count < 0)
			return status_from_errno();

		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		const long waited = long(now.tv_sec - start.tv_sec) * 1000
			+ (now.tv_nsec - start.tv_nsec) / 1000000;
		const long left = fWriterWaitMilliseconds - waited;
		if (left <= 0)
			return status_from_errno(ETIMEDOUT);
		pollfd wait = {Descriptor(), POLLIN, 0};
		const int ready = poll(&wait, 1, int(left));
		if (ready < 0 && errno == EINTR) {
			if (interruption_status() != B_OK)
				return interruption_status();
			continue;
		}
		if (ready < 0)
			return status_from_errno();
		if (ready > 0 && (wait.revents & POLLIN) == 0) {
			// A writer came and went, writing nothing: the input is empty.
			fAwaitsWriter = false;
			return 0;
		}
		// Bytes to read, or the time is up: one more read tells.
	}
}

ssize_t
BFile::Read(void* buffer, size_t size)
{
	if (fAwaitsWriter && InitCheck() == B_OK && buffer != nullptr && size > 0
			&& size <= SSIZE_MAX) {
		return _ReadAwaitingWriter(buffer, size);
	}
	return _Read(-1, buffer, size);
}

ssize_t
BFile::Write(const void* buffer, size_t size)
{
	return _Write(-1, buffer, size);
}

ssize_t
BFile::ReadAt(off_t position, void* buffer, size_t size)
{
	if (position < 0)
		return InitCheck() != B_OK ? InitCheck() : B_BAD_VALUE;
	return _Read(position, buffer, size);
}

ssize_t
BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0)
		return InitCheck() != B_OK ? InitCheck() : B_BAD_VALUE;
	return _Write(position, buffer, size);
}

ssize_t
BFile::_Read(off_t position, void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (buffer == nullptr || size > SSIZE_MAX)
		return B_BAD_VALUE;
	ssize_t result;
	do {
		result = position < 0 ? read(Descriptor(), buffer, size)
			: pread(Descriptor(), buffer, size, position);
	} while (result < 0 && errno == EINTR && interruption_status() == B_OK);
	return result < 0 ? status_from_errno() : result;
}

ssize_t
BFile::_Write(off_t position, const void* buffer, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (buffer == nullptr || size > SSIZE_MAX)
		return B_BAD_VALUE;
	// Short writes are continued; an error after some progress is returned
	// itself, so that the caller learns why the rest did not arrive. A
	// caught interruption, which cuts a waiting write short, ends the loop.
	const uint8* data = static_cast<const uint8*>(buffer);
	size_t total = 0;
	while (total < size) {
		if (interruption_status() != B_OK)
			return interruption_status();
		ssize_t result = position < 0 ? write(Descriptor(), data + total, size - total)
			: pwrite(Descriptor(), data + total, size - total, position + off_t(total));
		if (result < 0) {
			if (errno == EINTR)
				continue;
			return status_from_errno();
		}
		if (result == 0)
			break;
		total += size_t(result);
	}
	return ssize_t(total);
}

off_t
BFile::Seek(off_t position, uint32 seekMode)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
		return B_BAD_VALUE;
	off_t result = lseek(Descriptor(), position, int(seekMode));
	return result < 0 ? status_from_errno() : result;
}

off_t
BFile::Position() const
{
	if (InitCheck() != B_OK)
		return InitCheck();
	off_t result = lseek(Descriptor(), 0, SEEK_CUR);
	return result < 0 ? status_from_errno() : result;
}

status_t
BFile::SetSize(off_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (size < 0)
		return B_BAD_VALUE;
	int result;
	do {
		result = ftruncate(Descriptor(), size);
	} while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno() : B_OK;
}

ssize_t
BFile::CopyFrom(BFile& source, off_t position, size_t size)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (source.InitCheck() != B_OK)
		return source.InitCheck();
	if (position < 0 || size > SSIZE_MAX)
		return B_BAD_VALUE;
	// As for a write: a caught interruption ends it, any other EINTR is
	// retried.
	loff_t target = position;
	ssize_t result;
	do {
		if (interruption_status() != B_OK)
			return interruption_status();
		result = copy_file_range(source.Descriptor(), nullptr, Descriptor(), &target, size, 0);
	} while (result < 0 && errno == EINTR);
	return result < 0 ? status_from_errno() : result;
}

off_t
BFile::NextData(off_t position) const
{
	return _Probe(position, SEEK_DATA);
}

off_t
BFile::NextHole(off_t position) const
{
	return _Probe(position, SEEK_HOLE);
}

off_t
BFile::_Probe(off_t position, int whence) const
{
	if (InitCheck() != B_OK)
		return InitCheck();
	// lseek moves the descriptor's position to what it finds: it is put
	// back, since reads and in-kernel copies go on from there.
	const off_t current = lseek(Descriptor(), 0, SEEK_CUR);
	if (current < 0)
		return status_from_errno();
	off_t result = lseek(Descriptor(), position, whence);
	const status_t status = result < 0 ? status_from_errno() : B_OK;
	if (lseek(Descriptor(), current, SEEK_SET) != current)
		return status_from_errno();
	return status != B_OK ? off_t(status) : result;
}

bool
copy_unsupported(status_t status)
{
	switch (errno_from_status(status)) {
		case EXDEV:			// across file systems the kernel will not copy between
		case EOPNOTSUPP:	// the file system offers no copy
		case EINVAL:		// not regular files, or flags or ranges it refuses
		case ENOSYS:		// a kernel without the call
		case EBADF:			// an output it cannot write this way (O_APPEND, special files)
			return true;
		default:
			return false;
	}
}
