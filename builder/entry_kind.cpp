/*
 * Sorts a node into a kind along two routes: kind_of decides from a full status, while
 * kind_of_hint settles what it can from the listing's type and inode number and leaves the rest to
 * a status.
 */
#include "builder/entry_kind.h"

#include <sys/stat.h>

entry_kind
kind_of(const node_stat& stats, const image_node& image)
{
	if (S_ISREG(stats.st_mode)) {
		// Inode numbers repeat across devices, so both must agree; the flag keeps zeroed fields
		// from matching.
		if (image.hasOutput && stats.st_dev == image.device && stats.st_ino == image.inode)
			return ENTRY_OUTPUT;
		if (image.hasTemporary && stats.st_dev == image.temporaryDevice
			&& stats.st_ino == image.temporaryInode) {
			return ENTRY_TEMPORARY;
		}
		return ENTRY_FILE;
	}
	if (S_ISDIR(stats.st_mode))
		return ENTRY_DIRECTORY;
	if (S_ISLNK(stats.st_mode))
		return ENTRY_SYMLINK;
	return ENTRY_SPECIAL;
}

entry_kind
kind_of_hint(const BEntry& entry, const image_node& image)
{
	const mode_t type = entry.TypeHint();
	// A regular file that may be one of the image's nodes needs its device
	// too.
	const ino_t inode = entry.InodeHint();
	// With an output inode of 77, a regular file numbered 77 on another device is also
	// ENTRY_UNKNOWN; kind_of tells them apart.
	if (type == 0 || (S_ISREG(type) && ((image.hasOutput && inode == image.inode)
		|| (image.hasTemporary && inode == image.temporaryInode)))) {
		return ENTRY_UNKNOWN;
	}
	if (S_ISREG(type))
		return ENTRY_FILE;
	if (S_ISDIR(type))
		return ENTRY_DIRECTORY;
	if (S_ISLNK(type))
		return ENTRY_SYMLINK;
	return ENTRY_SPECIAL;
}

const char*
special_kind(mode_t mode)
{
	if (S_ISFIFO(mode))
		return "FIFO";
	if (S_ISSOCK(mode))
		return "socket";
	if (S_ISCHR(mode))
		return "character device";
	if (S_ISBLK(mode))
		return "block device";
	return "special file";
}
