// A file system path held as a string.
#pragma once

#include <string>

#include "platform/support_defs.h"

// Where the chain of symbolic links at path ends: path itself when it names
// no link, else the target of the last link, which need not exist (a
// dangling link); a relative target is taken from the directory of the link
// that holds it. Links among the directories of the path are left as they
// are. The errno status of a failed look-up otherwise, ELOOP after 40 links.
status_t final_link_target(const char* path, std::string& target);

class BPath {
public:
	BPath();
	explicit BPath(const char* path);

	// B_BAD_VALUE for a null or empty path, B_NO_MEMORY when it cannot be
	// stored.
	status_t SetTo(const char* path);
	void Unset();

	status_t InitCheck() const;
	// The path, or null when unset.
	const char* Path() const;
	// The last component ("/" for the root directory), or null when unset.
	const char* Leaf() const;

private:
	std::string fPath;
	status_t fStatus;
};
