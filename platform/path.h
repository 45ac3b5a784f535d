// A file system path held as a string.
#pragma once

#include <string>

#include "platform/support_defs.h"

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
