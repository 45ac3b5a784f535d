// The quick first walk some builds make before the real one: one status
// call per entry, no file read, no image written; it sees what the image
// will record (exclusions, skipped kinds and the image itself left out; with
// -p links and special files, and the data of a file with several names
// once; with oneFileSystem nothing below a mount point, which is not opened,
// nor anything else of another file system than the root's). It lists the
// directories without moving their access times where it may, since the
// real walk records those times after it.
#pragma once

#include <ctime>
#include <vector>

#include "builder/entry_kind.h"
#include "builder/exclusions.h"
#include "platform/entry.h"
#include "platform/node_stat.h"

struct tree_totals {
	// The bytes of every regular file: what the build will copy.
	uint64 fileBytes = 0;
	// What it records below the root: every name (another name of a node
	// included), the directories among them, and the bytes of the names.
	uint64 entries = 0;
	uint64 directories = 0;
	uint64 nameBytes = 0;
	// The newest modification time of the root and of what it records.
	timespec newestModification = {0, 0};
	// The directories it records at each level: [0] the root, [1] those in
	// it, and so on (a mount point below a -x boundary counts, empty).
	std::vector<uint64> directoriesByLevel;
	// false when memory ran out before the survey saw every entry: the
	// totals are then those of a part of the tree.
	bool complete = true;
};

// Entries that cannot be read are passed over: the real walk that follows
// names them and fails.
// REQUIRES: root is the source directory, rootStats its status.
tree_totals survey_tree(const BEntry& root, const node_stat& rootStats,
	const Exclusions& exclusions, const image_node& image, bool posix,
	bool oneFileSystem);
