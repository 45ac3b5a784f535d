#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/interruption.h"

namespace {

constexpr uint32 kAccessModeMask = 0x0003;
constexpr uint32 kKnownModes = kAccessModeMask | B_CREATE_FILE | B_ERASE_FILE;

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

void
BFile::_Open(int dirFd, const char* name, uint32 openMode, int extraFlags)
{
	if ((openMode & ~kKnownModes) != 0 || (openMode & kAccessModeMask) == 3) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	int flags = O_CLOEXEC | extraFlags;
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

	int fd;
	do {
		fd = openat(dirFd, name, flags, 0666);
	} while (fd < 0 && errno == EINTR);
	_SetTo(fd, fd < 0 ? status_from_errno() : B_OK);
}

ssize_t
BFile::Read(void* buffer, size_t size)
{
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
