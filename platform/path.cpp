#include "platform/path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Links followed at most, as the system itself follows (SYMLOOP_MAX).
constexpr int kMaxLinks = 40;

}	// namespace

status_t
final_link_target(const char* path, std::string& target)
{
	if (path == nullptr || path[0] == '\0')
		return B_BAD_VALUE;
	target = path;
	for (int links = 0;; links++) {
		struct stat stats;
		if (fstatat(AT_FDCWD, target.c_str(), &stats, AT_SYMLINK_NOFOLLOW) != 0)
			return errno == ENOENT ? B_OK : status_from_errno();
		if (!S_ISLNK(stats.st_mode))
			return B_OK;
		if (links == kMaxLinks)
			return status_from_errno(ELOOP);
		char buffer[PATH_MAX];
		ssize_t length = readlink(target.c_str(), buffer, sizeof(buffer));
		if (length < 0)
			return status_from_errno();
		if (size_t(length) >= sizeof(buffer))
			return status_from_errno(ENAMETOOLONG);
		std::string next(buffer, size_t(length));
		if (next.empty())
			return status_from_errno(ENOENT);
		if (next[0] != '/') {
			size_t slash = target.rfind('/');
			next.insert(0, slash == std::string::npos ? std::string() : target.substr(0, slash + 1));
		}
		target = next;
	}
}

BPath::BPath()
	:
	fStatus(B_NO_INIT)
{
}

BPath::BPath(const char* path)
	:
	fStatus(B_NO_INIT)
{
	SetTo(path);
}

status_t
BPath::SetTo(const char* path)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	try {
		fPath.assign(path);
	} catch (const std::bad_alloc&) {
		return fStatus = B_NO_MEMORY;
	}
	// Trailing slashes name the same directory; "/" stays as it is.
	while (fPath.size() > 1 && fPath.back() == '/')
		fPath.pop_back();
	return fStatus = B_OK;
}

void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t
BPath::InitCheck() const
{
	return fStatus;
}

const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	size_t slash = fPath.rfind('/');
	if (slash == std::string::npos || fPath.size() == 1)
		return fPath.c_str();
	return fPath.c_str() + slash + 1;
}
