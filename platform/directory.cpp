#include "platform/directory.h"

#include "platform/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

BDirectory::BDirectory()
	:
	fDir(nullptr),
	fSorted(false),
	fNextSorted(0),
	fPeekStatus(B_OK)
{
}

BDirectory::BDirectory(const BEntry* entry)
	:
	BDirectory(entry, false)
{
}

BDirectory::BDirectory(const BEntry* entry, bool keepAccessTime)
	:
	fDir(nullptr),
	fSorted(false),
	fNextSorted(0),
	fPeekStatus(B_OK)
{
	if (entry == nullptr) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	if (entry->InitCheck() != B_OK) {
		_SetTo(-1, entry->InitCheck());
		return;
	}
	constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
	int fd = -1;
	if (keepAccessTime)
		fd = open_at(entry->fDirFd, entry->fName.c_str(), kFlags | O_NOATIME);
	// Refused to one who is not the owner: read as anyone reads it.
	if (!keepAccessTime || (fd < 0 && errno == EPERM))
		fd = open_at(entry->fDirFd, entry->fName.c_str(), kFlags);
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
	if (fSorted) {
		if (fNextSorted >= fSortedEntries.size())
			return B_ENTRY_NOT_FOUND;
		const listed_entry& listed = fSortedEntries[fNextSorted++];
		return entry->_SetTo(Descriptor(), fSortedNames.c_str() + listed.nameOffset,
			listed.typeHint, listed.inodeHint);
	}
	if (!fPeeked.empty()) {
		const peeked_entry& peeked = fPeeked.front();
		const status_t status = entry->_SetTo(Descriptor(), peeked.name.c_str(),
			peeked.typeHint, peeked.inodeHint);
		fPeeked.pop_front();
		return status;
	}
	if (fPeekStatus != B_OK)
		return fPeekStatus;
	const char* name = nullptr;
	mode_t typeHint = 0;
	ino_t inodeHint = 0;
	status_t status = _ReadNext(name, typeHint, inodeHint);
	if (status != B_OK)
		return status;
	return entry->_SetTo(Descriptor(), name, typeHint, inodeHint);
}

status_t
BDirectory::PeekEntry(size_t ahead, BEntry* entry)
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (entry == nullptr)
		return B_BAD_VALUE;
	if (fSorted) {
		if (fNextSorted + ahead >= fSortedEntries.size())
			return B_ENTRY_NOT_FOUND;
		const listed_entry& listed = fSortedEntries[fNextSorted + ahead];
		return entry->_SetTo(Descriptor(), fSortedNames.c_str() + listed.nameOffset,
			listed.typeHint, listed.inodeHint);
	}
	while (fPeeked.size() <= ahead) {
		if (fPeekStatus != B_OK)
			return B_ENTRY_NOT_FOUND;
		const char* name = nullptr;
		mode_t typeHint = 0;
		ino_t inodeHint = 0;
		fPeekStatus = _ReadNext(name, typeHint, inodeHint);
		if (fPeekStatus != B_OK)
			return B_ENTRY_NOT_FOUND;
		try {
			fPeeked.push_back(peeked_entry{name, typeHint, inodeHint});
		} catch (const std::bad_alloc&) {
			// The entry read is lost: the listing fails there.
			fPeekStatus = B_NO_MEMORY;
			return B_NO_MEMORY;
		}
	}
	const peeked_entry& peeked = fPeeked[ahead];
	return entry->_SetTo(Descriptor(), peeked.name.c_str(), peeked.typeHint,
		peeked.inodeHint);
}

status_t
BDirectory::Rewind()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (fSorted)
		fNextSorted = 0;
	else
		rewinddir(fDir);
	fPeeked.clear();
	fPeekStatus = B_OK;
	return B_OK;
}

status_t
BDirectory::Sort()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	rewinddir(fDir);
	fPeeked.clear();
	fPeekStatus = B_OK;
	fSorted = false;
	fSortedNames.clear();
	fSortedEntries.clear();
	fNextSorted = 0;
	try {
		const char* name = nullptr;
		mode_t typeHint = 0;
		ino_t inodeHint = 0;
		status_t status;
		while ((status = _ReadNext(name, typeHint, inodeHint)) == B_OK) {
			fSortedEntries.push_back(listed_entry{fSortedNames.size(), typeHint, inodeHint});
			fSortedNames.append(name, strlen(name) + 1);
		}
		if (status != B_ENTRY_NOT_FOUND)
			return status;
		// strcmp compares as unsigned bytes: the byte order of the names.
		const char* names = fSortedNames.c_str();
		std::sort(fSortedEntries.begin(), fSortedEntries.end(),
			[names](const listed_entry& a, const listed_entry& b) {
				return strcmp(names + a.nameOffset, names + b.nameOffset) < 0;
			});
	} catch (const std::bad_alloc&) {
		fSortedNames.clear();
		fSortedEntries.clear();
		return B_NO_MEMORY;
	}
	fSorted = true;
	return B_OK;
}

status_t
BDirectory::_ReadNext(const char*& name, mode_t& typeHint, ino_t& inodeHint)
{
	while (true) {
		errno = 0;
		struct dirent* dirent = readdir(fDir);
		if (dirent == nullptr)
			return errno != 0 ? status_from_errno() : B_ENTRY_NOT_FOUND;
		name = dirent->d_name;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		// DT_UNKNOWN (0) and the DT_* values are the file-type bits of
		// st_mode shifted right by 12.
		typeHint = mode_t(dirent->d_type) << 12;
		inodeHint = dirent->d_ino;
		return B_OK;
	}
}
