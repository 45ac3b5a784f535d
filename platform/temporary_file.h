// A file written under a temporary name beside the file it is to become,
// and renamed over that file only once it is complete, all through the
// descriptor of their folder.
#pragma once

#include <optional>
#include <string>

#include "platform/file.h"
#include "platform/node_stat.h"

class BTemporaryFile : public BFile {
public:
	// Creates ".NAME.XXXXXX" in the folder open on directory (a descriptor
	// of any kind, O_PATH too, which is not kept: the file keeps one of its
	// own), NAME being leaf (cut to fit a name of 255 bytes) and the Xs
	// random letters and digits, exclusively (another name is tried while
	// one exists), open for reading and writing, as the caller's, with mode
	// 0666 less the umask (what the folder's default ACL makes of it). With
	// replaced, the status of the file named leaf there that it is to
	// replace, the mode is narrowed at once to the bits both that and the
	// earlier file's permission bits give, so that the build shows nobody
	// what neither would; Commit() settles owner and mode (see there). Until
	// Commit(), the file named leaf is not touched, and an interruption
	// removes the temporary file (see interruption.h). A status of the
	// failed call otherwise.
	// REQUIRES: leaf is a name in the folder (no slash), not empty.
	BTemporaryFile(int directory, const char* leaf, const node_stat* replaced);
	// Removes the temporary file unless Commit() renamed it.
	~BTemporaryFile() override;

	// Renames the file over leaf in its folder, then flushes the folder to
	// its device so that the new name lasts. Right before the rename, the
	// entry named leaf is looked at again, without following a link: only
	// when it is still the file replaced (a regular file with its device and
	// inode) does the new file take its permission bits (rwx for owner,
	// group and others) and, where the process may give them, its owner and
	// group, as they are then; otherwise it keeps the caller's owner and
	// gets 0666 less the umask, as a new file would.
	// A failed rename, or an interruption caught before it
	// (interruption_status()), leaves the entry as it was and the temporary
	// file, if any, for the destructor to remove.
	// Once the rename happened, Renamed() is true whatever the flush of the
	// folder gives; a folder that cannot be flushed at all (see
	// sync_unsupported()) is not a failure.
	// REQUIRES: InitCheck() == B_OK, and the data flushed first (Sync()), so
	// that the name never stands for an incomplete file.
	status_t Commit();
	bool Renamed() const { return fRenamed; }

	// The temporary file's name in its folder; empty when it was not
	// created.
	const std::string& TemporaryName() const { return fName; }

	BTemporaryFile(const BTemporaryFile&) = delete;
	BTemporaryFile& operator=(const BTemporaryFile&) = delete;

private:
	void _SettleOwnerAndMode();
	void _TakeOwnerAndMode(const node_stat& replaced);

	int fDirFd;					// the folder of leaf and of the temporary file
	bool fCanSyncDirectory;		// false when it could be opened only as a path
	std::string fLeaf;			// what the file is renamed to
	std::string fName;			// the temporary file's name
	std::optional<node_stat> fReplaced;
	int fRegistration;			// for removal by an interruption, or -1
	mode_t fDefaultMode;		// the mode the file was created with
	bool fRenamed;
};

// A file with no name, for scratch data of this process alone: in $TMPDIR
// (/tmp when it is unset or empty), made unnamed at once (O_TMPFILE, or a
// name removed right after its creation where the file system has no
// unnamed files), open for reading and writing, mode 0600. InitCheck()
// tells the errno status of a failure. Its blocks are freed when it is
// closed.
class BScratchFile : public BFile {
public:
	BScratchFile();
};
