// What the walk does with an entry of a directory: records it, or leaves it
// out and says why.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/entry.h"
#include "platform/node_stat.h"

enum entry_kind {
	ENTRY_FILE,
	ENTRY_DIRECTORY,
	ENTRY_SYMLINK,		// recorded with -p; else counted and warned about
	ENTRY_SPECIAL,		// FIFO, socket or device: recorded with -p; else warned about, left out
	ENTRY_OUTPUT,		// the image being written: warned about, left out
	ENTRY_TEMPORARY,	// the temporary file the image is written to: left out
	ENTRY_UNKNOWN,		// not known without the entry's status
};

// The image's own nodes, so that a walk over a tree holding them leaves
// them out.
struct image_node {
	// The output written in place; or, when a temporary file stands for the
	// output, the earlier output it replaces (none when there was none).
	bool hasOutput = false;
	dev_t device = 0;
	ino_t inode = 0;
	// The temporary file, when one is written; it lies beside the output,
	// whose leaf name it is reported under when no earlier output is there
	// to be reported (ENTRY_OUTPUT).
	bool hasTemporary = false;
	dev_t temporaryDevice = 0;
	ino_t temporaryInode = 0;
	std::string outputLeaf;
};

// The kind from the entry's status.
entry_kind kind_of(const node_stat& stats, const image_node& image);

// The kind from what the listing told of the entry, without a status call;
// ENTRY_UNKNOWN where that is not enough (no type, or a regular file that
// may be one of the image's nodes).
entry_kind kind_of_hint(const BEntry& entry, const image_node& image);

// "FIFO", "socket", "character device", "block device".
const char* special_kind(mode_t mode);
