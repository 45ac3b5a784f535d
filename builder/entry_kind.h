// What the walk does with an entry of a directory: records it, or leaves it
// out and says why.
#pragma once

#include <sys/types.h>

#include "platform/entry.h"
#include "platform/node_stat.h"

enum entry_kind {
	ENTRY_FILE,
	ENTRY_DIRECTORY,
	ENTRY_SYMLINK,		// counted and warned about, never recorded
	ENTRY_SPECIAL,		// FIFO, socket or device: warned about, left out
	ENTRY_OUTPUT,		// the image being written: warned about, left out
	ENTRY_UNKNOWN,		// not known without the entry's status
};

// The image's own node, so that a walk over a tree holding it leaves it out.
struct image_node {
	dev_t device = 0;
	ino_t inode = 0;
};

// The kind from the entry's status.
entry_kind kind_of(const node_stat& stats, const image_node& image);

// The kind from what the listing told of the entry, without a status call;
// ENTRY_UNKNOWN where that is not enough (no type, or a regular file that
// may be the image itself).
entry_kind kind_of_hint(const BEntry& entry, const image_node& image);

// "FIFO", "socket", "character device", "block device".
const char* special_kind(mode_t mode);
