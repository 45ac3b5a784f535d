// A node of the source tree, whatever its names: its device and inode.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>

#include "platform/node_stat.h"
#include "platform/support_defs.h"

struct node_key {
	dev_t device;
	ino_t inode;

	static node_key Of(const node_stat& stats) { return node_key{stats.st_dev, stats.st_ino}; }
	bool operator==(const node_key& other) const = default;
};

struct node_key_hash {
	size_t operator()(const node_key& key) const
	{
		return std::hash<uint64>()(uint64(key.inode) * 0x9E3779B97F4A7C15ull
			^ uint64(key.device));
	}
};

// Whether a node of this status may have other names: what its status
// counts of them, which directories' names do not share.
inline bool
may_have_other_names(const node_stat& stats)
{
	return !S_ISDIR(stats.st_mode) && stats.st_nlink > 1;
}
