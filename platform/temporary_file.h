// A file written under a temporary name beside the file it is to become,
// and renamed over that file only once it is complete.
#pragma once

#include <string>

#include "platform/file.h"
#include "platform/node_stat.h"

class BTemporaryFile : public BFile {
public:
	// Creates ".NAME.XXXXXX" in the directory of path, NAME being the leaf of
	// path (cut to fit a name of 255 bytes) and the Xs random letters and
	// digits, exclusively (another name is tried while one exists), open for
	// reading and writing. The new file gets mode 0666 less the umask. With
	// replaced, the status of the file at path that it is to replace, it
	// takes that file's permission bits (rwx for owner, group and others)
	// and, where the process may give them, its owner and group, before
	// anything is written to it. Until Commit(), the file at path is not
	// touched, and an interruption removes the temporary file (see
	// interruption.h). A status of the failed call otherwise.
	// REQUIRES: path names no symbolic link (give its final target instead,
	// see final_link_target()), and its leaf is not empty.
	BTemporaryFile(const char* path, const node_stat* replaced);
	// Removes the temporary file unless Commit() renamed it.
	~BTemporaryFile() override;

	// Renames the file over path, then flushes path's directory to its
	// device so that the new name lasts. A failed rename, or an interruption
	// caught before it (interruption_status()), leaves path as it was and
	// the temporary file, if any, for the destructor to remove.
	// Once the rename happened, Renamed() is true whatever the flush of the
	// directory gives; a directory that cannot be flushed at all (see
	// sync_unsupported()) is not a failure.
	// REQUIRES: InitCheck() == B_OK, and the data flushed first (Sync()), so
	// that the name never stands for an incomplete file.
	status_t Commit();
	bool Renamed() const { return fRenamed; }

	// The temporary file's name in the directory of path; empty when it was
	// not created.
	const std::string& TemporaryName() const { return fName; }

	BTemporaryFile(const BTemporaryFile&) = delete;
	BTemporaryFile& operator=(const BTemporaryFile&) = delete;

private:
	void _TakeOwnerAndMode(const node_stat& replaced);

	int fDirFd;					// path's directory
	bool fCanSyncDirectory;		// false when it could be opened only as a path
	std::string fLeaf;			// path's leaf
	std::string fName;			// the temporary file's leaf
	int fRegistration;			// for removal by an interruption, or -1
	bool fRenamed;
};
