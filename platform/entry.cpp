/*
 * Names a file by a directory descriptor and a name, the pair handed to the *at calls. The path
 * constructors look the entry up and work from the current directory; _SetTo() takes a listed name
 * without a look-up. Either way fStatus gates the later calls. The descriptor is borrowed, so its
 * directory must stay open while the entry is used.
 */
#include "platform/entry.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/path.h"

BEntry::BEntry()
	:
	fDirFd(AT_FDCWD),
	fLeafOffset(0),
	fStatus(B_NO_INIT),
	fTypeHint(0),
	fInodeHint(0)
{
}

BEntry::BEntry(const char* path)
	:
	BEntry(path, false)
{
}

BEntry::BEntry(const char* path, bool traverse)
	:
	fDirFd(AT_FDCWD),
	fLeafOffset(0),
	fStatus(B_NO_INIT),
	fTypeHint(0),
	fInodeHint(0)
{
	if (path == nullptr) {
		fStatus = B_BAD_VALUE;
		return;
	}
	try {
		fName.assign(path);
	} catch (const std::bad_alloc&) {
		fStatus = B_NO_MEMORY;
		return;
	}
	// A trailing slash would make the look-up follow a final link.
	while (fName.size() > 1 && fName.back() == '/')
		fName.pop_back();

	struct stat stats;
	if (fstatat(AT_FDCWD, fName.c_str(), &stats, AT_SYMLINK_NOFOLLOW) != 0) {
		fStatus = status_from_errno();
		return;
	}
	if (traverse && S_ISLNK(stats.st_mode)) {
		// realpath() resolves the whole chain; what it names is no link.
		char* resolved = realpath(fName.c_str(), nullptr);
		if (resolved == nullptr) {
			fStatus = status_from_errno();
			return;
		}
		try {
			fName.assign(resolved);
		} catch (const std::bad_alloc&) {
			free(resolved);
			fStatus = B_NO_MEMORY;
			return;
		}
		free(resolved);
	}
	size_t slash = fName.rfind('/');
	// For "a/b" the leaf starts at 2; "/" alone keeps offset 0, so that Name() gives "/" and not
	// an empty string.
	if (slash != std::string::npos && fName.size() > 1)
		fLeafOffset = slash + 1;
	fStatus = B_OK;
}

status_t
BEntry::InitCheck() const
{
	return fStatus;
}

status_t
BEntry::GetStat(node_stat* stats) const
{
	if (fStatus != B_OK)
		return fStatus;
	return get_node_stat(fDirFd, fName.c_str(), AT_SYMLINK_NOFOLLOW, stats);
}

status_t
BEntry::ReadLink(std::string* target, off_t sizeHint) const
{
	if (target == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;
	// A target may have grown since its size was seen: a result that fills
	// the buffer is read again with a larger one.
	size_t capacity = sizeHint > 0 && sizeHint < 65536 ? size_t(sizeHint) + 1 : 256;
	try {
		for (;;) {
			target->resize(capacity);
			ssize_t length = readlinkat(fDirFd, fName.c_str(), target->data(), capacity);
			if (length < 0) {
				target->clear();
				return status_from_errno();
			}
			// readlinkat() cuts a long target without telling, so only a result shorter than the
			// buffer is known to be whole. A hint of 10 gives capacity 11: a 10-byte target fits,
			// an 11-byte one is read again with 22.
			if (size_t(length) < capacity) {
				target->resize(size_t(length));
				return B_OK;
			}
			capacity *= 2;
		}
	} catch (const std::bad_alloc&) {
		target->clear();
		return B_NO_MEMORY;
	}
}

const char*
BEntry::Name() const
{
	if (fStatus != B_OK)
		return nullptr;
	return fName.c_str() + fLeafOffset;
}

status_t
BEntry::GetPath(BPath* path) const
{
	if (path == nullptr)
		return B_BAD_VALUE;
	if (fStatus != B_OK)
		return fStatus;

	if (fDirFd == AT_FDCWD && !fName.empty() && fName[0] == '/')
		return path->SetTo(fName.c_str());

	char directory[PATH_MAX];
	if (fDirFd == AT_FDCWD) {
		// The working directory is taken now, not when the entry was made, just as the *at calls
		// resolve a relative name.
		if (getcwd(directory, sizeof(directory)) == nullptr)
			return status_from_errno();
	} else {
		char link[64];
		// The kernel's link for the descriptor tells the directory's path; without /proc mounted
		// this fails with the errno status.
		snprintf(link, sizeof(link), "/proc/self/fd/%d", fDirFd);
		ssize_t length = readlink(link, directory, sizeof(directory) - 1);
		if (length < 0)
			return status_from_errno();
		// readlink() adds no NUL; the byte held back from its size leaves room for this one.
		directory[length] = '\0';
	}
	try {
		std::string full(directory);
		if (full.empty() || full.back() != '/')
			full += '/';
		full += fName;
		return path->SetTo(full.c_str());
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
}

status_t
BEntry::_SetTo(int dirFd, const char* name, mode_t typeHint, ino_t inodeHint)
{
	fDirFd = dirFd;
	fTypeHint = typeHint;
	fInodeHint = inodeHint;
	fLeafOffset = 0;
	try {
		fName.assign(name);
	} catch (const std::bad_alloc&) {
		fName.clear();
		return fStatus = B_NO_MEMORY;
	}
	// B_OK here means that the name was stored, not that the entry still exists: GetStat() finds
	// that out.
	return fStatus = B_OK;
}
