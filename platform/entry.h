// A named entry of a directory: the directory's descriptor (not owned) and
// the entry's name, never resolved through a final symbolic link.
#pragma once

#include <string>

#include "platform/node_stat.h"
#include "platform/support_defs.h"

class BPath;

class BEntry {
public:
	BEntry();
	// The entry at path, relative to the working directory when path is
	// relative. Trailing slashes are dropped, so "src/" is the entry "src";
	// a final symbolic link is the link itself, not its target.
	explicit BEntry(const char* path);
	// The same, but with traverse a final symbolic link (or a chain of them)
	// is resolved once, here, to the entry it leads to; a link that leads
	// nowhere fails with the errno status of the look-up (ENOENT for a
	// dangling one). Links below the entry are untouched.
	BEntry(const char* path, bool traverse);

	// B_OK when the entry exists; the errno status of the failed look-up
	// otherwise (B_NO_INIT for a default-constructed entry).
	status_t InitCheck() const;

	// The entry's own status: for a symbolic link, the link's.
	status_t GetStat(node_stat* stats) const;

	// The target of the symbolic link the entry is, as it is recorded
	// (never resolved); sizeHint is the link's st_size, 0 if unknown.
	// B_BAD_VALUE without target, the errno status of readlink otherwise.
	status_t ReadLink(std::string* target, off_t sizeHint = 0) const;

	// The leaf name; for an entry made from a path, its last component.
	const char* Name() const;

	// What the directory listing said of the entry, without a system call:
	// its file-type bits (S_IFREG, S_IFDIR, ...), or 0 when the file system
	// does not report them there, and its inode number. Hints only: the
	// entry may have changed since; GetStat() tells for sure.
	mode_t TypeHint() const { return fTypeHint; }
	ino_t InodeHint() const { return fInodeHint; }

	// The entry's absolute path. Costs system calls: prefer Name().
	status_t GetPath(BPath* path) const;

private:
	friend class BDirectory;
	friend class BFile;

	// Makes this the entry name of the directory open on dirFd, without a
	// system call. The name's storage is reused from call to call.
	status_t _SetTo(int dirFd, const char* name, mode_t typeHint = 0, ino_t inodeHint = 0);

	int fDirFd;				// AT_FDCWD for an entry made from a path
	std::string fName;		// what the *at calls are given
	size_t fLeafOffset;		// where the leaf begins in fName
	status_t fStatus;
	mode_t fTypeHint;
	ino_t fInodeHint;
};
