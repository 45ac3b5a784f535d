#include "builder/source_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "builder/entry_kind.h"
#include "platform/entry.h"

namespace {

// What the source turned out to be, for a source that is not a directory;
// null when a second look does not tell.
const char*
what_source_is(const char* given)
{
	node_stat stats;
	if (BEntry(given, true).GetStat(&stats) != B_OK || S_ISDIR(stats.st_mode))
		return nullptr;
	if (S_ISREG(stats.st_mode))
		return "regular file";
	return special_kind(stats.st_mode);
}

}	// namespace

void
report_unusable_source(const Reporter& report, const char* given, status_t status)
{
	if (status == status_from_errno(ENOENT)) {
		// The source itself may be there: a link that leads nowhere.
		if (BEntry(given, false).InitCheck() == B_OK)
			report.Error("Source directory `%s' is a symbolic link to nothing", given);
		else
			report.Error("Source directory `%s' does not exist", given);
	} else if (status == status_from_errno(ENOTDIR)) {
		const char* kind = what_source_is(given);
		if (kind != nullptr)
			report.Error("Source directory `%s' is a %s, not a directory", given, kind);
		else
			report.Error("Source directory `%s' is not a directory", given);
	} else if (status == status_from_errno(EACCES)) {
		report.Error("Source directory `%s' is not readable: permission denied", given);
	}
}

std::string
source_link_target(const char* given)
{
	if (given == nullptr || given[0] == '\0')
		return std::string();
	// Each folder on the way and the source itself, each looked at as the
	// entry it is: "a", "a/b" and "a/b/c" of "a/b/c/".
	const std::string path(given);
	bool throughLink = false;
	for (size_t end = 1; end <= path.size() && !throughLink; end++) {
		if ((end < path.size() && path[end] != '/') || path[end - 1] == '/')
			continue;
		struct stat stats;
		if (lstat(path.substr(0, end).c_str(), &stats) != 0)
			return std::string();
		throughLink = S_ISLNK(stats.st_mode);
	}
	if (!throughLink)
		return std::string();
	char* resolved = realpath(given, nullptr);
	if (resolved == nullptr)
		return std::string();
	std::string result(resolved);
	free(resolved);
	return result;
}
