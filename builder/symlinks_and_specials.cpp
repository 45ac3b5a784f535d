// What -p records besides directories and regular files, as the walk reads
// them: symbolic links, whose targets it reads, and FIFOs, sockets and
// devices, known from their status alone.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

#include "builder/tree_walk.h"

namespace {

// How the -v1 line names a special file: "FIFO", "socket",
// "character device 1, 3", "block device 8, 0".
std::string
special_description(const node_stat& stats)
{
	std::string text = special_kind(stats.st_mode);
	if (S_ISCHR(stats.st_mode) || S_ISBLK(stats.st_mode)) {
		text += ' ' + std::to_string(major(stats.st_rdev)) + ", "
			+ std::to_string(minor(stats.st_rdev));
	}
	return text;
}

}	// namespace

status_t
TreeWalk::_ReadSymlink(BEntry& entry, const char* path, const node_stat& stats,
	std::string& target) const
{
	const status_t status = entry.ReadLink(&target, stats.st_size);
	if (status != B_OK)
		fReport.StatusError("Error reading symlink", path, status);
	return status;
}

void
TreeWalk::_DescribeSpecial(const char* path, const node_stat& stats) const
{
	if (fReport.Wants(VERBOSITY_LOW)) {
		fReport.Update(VERBOSITY_LOW, "Adding `%s' (%s)", path,
			special_description(stats).c_str());
	}
}
