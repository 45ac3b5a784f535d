// An open directory whose entries can be enumerated, more than once.
#pragma once

#include <dirent.h>

#include "platform/entry.h"
#include "platform/node.h"

class BDirectory : public BNode {
public:
	BDirectory();
	// Opens the entry as a directory without following it: an entry that is
	// a symbolic link (to a directory or not) fails to open, with the
	// errno status of the refused open (ELOOP or ENOTDIR).
	explicit BDirectory(const BEntry* entry);
	~BDirectory() override;

	// Fills entry with the next entry of the directory, skipping "." and
	// "..", and returns B_OK; B_ENTRY_NOT_FOUND after the last. Symbolic
	// links are never resolved: traverse must be false (B_BAD_VALUE
	// otherwise). The entry refers to this directory's descriptor and is
	// valid while this object lives.
	status_t GetNextEntry(BEntry* entry, bool traverse = false);

	// Starts the enumeration over; an unchanged directory yields the same
	// entries in the same order again.
	status_t Rewind();

private:
	DIR* fDir;		// reads through the node's descriptor
};
