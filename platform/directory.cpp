#include "platform/directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

BDirectory::BDirectory()
	:
	fDir(nullptr)
{
}

BDirectory::BDirectory(const BEntry* entry)
	:
	fDir(nullptr)
{
	if (entry == nullptr) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	if (entry->InitCheck() != B_OK) {
		_SetTo(-1, entry->InitCheck());
		return;
	}
	int fd = openat(entry->fDirFd, entry->fName.c_str(),
		O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0) {
		_SetTo(-1, status_from_errno());
		return;
	}
	_SetTo(fd, B_OK);

	// The listing reads through the node's own descriptor, which the
	// entries handed out are also relative to: one descriptor per open
	// directory, so that a walk holding one directory per level of a deep
	// tree needs no more than that. The stream closes it in the end.
	fDir = fdopendir(fd);
	if (fDir == nullptr)
		_SetTo(-1, status_from_errno());
}

BDirectory::~BDirectory()
{
	if (fDir != nullptr) {
		_Release();
		closedir(fDir);
	}
}

status_t
BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (entry == nullptr || traverse)
		return B_BAD_VALUE;
	while (true) {
		errno = 0;
		struct dirent* dirent = readdir(fDir);
		if (dirent == nullptr)
			return errno != 0 ? status_from_errno() : B_ENTRY_NOT_FOUND;
		const char* name = dirent->d_name;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		// DT_UNKNOWN (0) and the DT_* values are the file-type bits of
		// st_mode shifted right by 12.
		return entry->_SetTo(Descriptor(), name, mode_t(dirent->d_type) << 12,
			dirent->d_ino);
	}
}

status_t
BDirectory::Rewind()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	rewinddir(fDir);
	return B_OK;
}
