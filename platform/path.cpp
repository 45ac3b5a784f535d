#include "platform/path.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file.h"

namespace {

// Links followed at most, as the system itself follows (SYMLOOP_MAX).
constexpr int kMaxLinks = 40;

// A descriptor, closed when it goes.
class Descriptor {
public:
	explicit Descriptor(int fd = -1) : fFd(fd) {}
	~Descriptor() { Reset(-1); }
	Descriptor(const Descriptor&) = delete;
	Descriptor& operator=(const Descriptor&) = delete;

	int Get() const { return fFd; }
	void Reset(int fd)
	{
		if (fFd >= 0)
			close(fFd);
		fFd = fd;
	}
	int Release()
	{
		const int fd = fFd;
		fFd = -1;
		return fd;
	}

private:
	int fFd;
};

// A descriptor that only locates name (O_PATH): opening it so opens no
// device and wakes no FIFO's writer.
int
open_location(int dirFd, const char* name, int flags)
{
	int fd;
	do {
		fd = openat(dirFd, name, flags | O_PATH | O_CLOEXEC);
	} while (fd < 0 && errno == EINTR);
	return fd;
}

// The entry name in dirFd itself, never what a link there leads to; -1
// with errno set (ENOENT when there is none). The look at it first mounts
// a folder that the automounter stands for, as a walk of the kernel's
// would, and spares an open that fails when nothing is there; only the
// descriptor's own status counts afterwards.
int
open_entry(int dirFd, const char* name)
{
	struct stat hint;
	if (fstatat(dirFd, name, &hint, AT_SYMLINK_NOFOLLOW) != 0)
		return -1;
	if (S_ISDIR(hint.st_mode)) {
		const int fd = open_location(dirFd, name, O_DIRECTORY | O_NOFOLLOW);
		if (fd >= 0 || errno != ENOTDIR)
			return fd;
	}
	return open_location(dirFd, name, O_NOFOLLOW);
}

// The target of the link open (O_PATH) on fd.
status_t
read_link(int fd, std::string& target)
{
	char buffer[PATH_MAX];
	const ssize_t length = readlinkat(fd, "", buffer, sizeof(buffer));
	if (length < 0)
		return status_from_errno();
	if (size_t(length) >= sizeof(buffer))
		return status_from_errno(ENAMETOOLONG);
	target.assign(buffer, size_t(length));
	return B_OK;
}

// Whether fd is a folder of the kernel's process file system, whose links
// (a descriptor's, a process's root or working folder) may lead to what no
// path names.
bool
on_process_file_system(int fd)
{
	struct statfs stats;
	return fstatfs(fd, &stats) == 0 && stats.f_type == PROC_SUPER_MAGIC;
}

std::string
joined(const std::string& folder, const std::string& name)
{
	if (folder.empty())
		return name;
	if (folder.back() == '/')
		return folder + name;
	return folder + "/" + name;
}

}	// namespace

BResolvedPath::BResolvedPath()
	:
	fStatus(B_NO_INIT),
	fDirectory(-1),
	fTrailingSlash(false),
	fExists(false),
	fLeafStat(),
	fKernelLink(false),
	fRefused(NOT_REFUSED),
	fLinkOwner(0)
{
}

BResolvedPath::~BResolvedPath()
{
	_Unset();
}

void
BResolvedPath::_Unset()
{
	if (fDirectory >= 0)
		close(fDirectory);
	fDirectory = -1;
	fStatus = B_NO_INIT;
	fLeaf.clear();
	fTrailingSlash = false;
	fExists = false;
	fLeafStat = node_stat();
	fKernelLink = false;
	fRefused = NOT_REFUSED;
	fLink.clear();
	fLinkTarget.clear();
	fLinkOwner = 0;
}

status_t
BResolvedPath::_Refuse(refusal kind, const std::string& link, const std::string& target,
	uid_t owner)
{
	fRefused = kind;
	fLink = link;
	fLinkTarget = target;
	fLinkOwner = owner;
	return fStatus = status_from_errno(kind == FOREIGN_LINK ? EPERM : ENOENT);
}

status_t
BResolvedPath::_Found(int directory, const std::string& leaf, bool trailingSlash)
{
	fDirectory = directory;
	fLeaf = leaf;
	fTrailingSlash = trailingSlash;
	return fStatus = B_OK;
}

status_t
BResolvedPath::SetTo(const char* path, uid_t caller)
{
	_Unset();
	if (path == nullptr)
		return fStatus = B_BAD_VALUE;
	if (path[0] == '\0')
		return fStatus = status_from_errno(ENOENT);

	// What is left to resolve, from position on, relative to current; shown
	// is the text that led to current, for naming a link.
	std::string rest = path;
	size_t position = 0;
	Descriptor current(open_location(AT_FDCWD, rest[0] == '/' ? "/" : ".", O_DIRECTORY));
	std::string shown = rest[0] == '/' ? "/" : "";
	int links = 0;
	// The last link followed at the leaf: from there on, anything missing
	// makes it dangle.
	bool throughLeafLink = false;
	std::string leafLink;
	std::string leafLinkTarget;
	for (;;) {
		if (current.Get() < 0)
			return fStatus = status_from_errno();
		while (position < rest.size() && rest[position] == '/')
			position++;
		if (position == rest.size()) {
			// Only slashes were left: the path names current itself.
			fExists = true;
			status_t status = get_node_stat(current.Get(), "", AT_EMPTY_PATH, &fLeafStat);
			if (status != B_OK)
				return fStatus = status;
			return _Found(current.Release(), ".", true);
		}
		size_t end = rest.find('/', position);
		if (end == std::string::npos)
			end = rest.size();
		const std::string name = rest.substr(position, end - position);
		size_t next = end;
		while (next < rest.size() && rest[next] == '/')
			next++;
		const bool last = next == rest.size();
		const bool trailingSlash = last && end < rest.size();
		position = end;
		const std::string shownName = joined(shown, name);

		if (name == "." || name == "..") {
			if (last) {
				fExists = true;
				status_t status = get_node_stat(current.Get(), name.c_str(),
					AT_SYMLINK_NOFOLLOW, &fLeafStat);
				if (status != B_OK)
					return fStatus = status;
				return _Found(current.Release(), name, trailingSlash);
			}
			current.Reset(open_location(current.Get(), name.c_str(), O_DIRECTORY));
			shown = shownName;
			continue;
		}

		Descriptor entry(open_entry(current.Get(), name.c_str()));
		if (entry.Get() < 0) {
			const int error = errno;
			if (error == ENOENT && throughLeafLink)
				return _Refuse(DANGLING_LINK, leafLink, leafLinkTarget, 0);
			if (error == ENOENT && last)
				return _Found(current.Release(), name, trailingSlash);
			return fStatus = status_from_errno(error);
		}
		node_stat stats;
		status_t status = get_node_stat(entry.Get(), "", AT_EMPTY_PATH, &stats);
		if (status != B_OK)
			return fStatus = status;

		if (S_ISLNK(stats.st_mode)) {
			// The owner and the target are the link's own, from its
			// descriptor: whatever takes its name meanwhile is not read.
			if (stats.st_uid != caller && stats.st_uid != 0)
				return _Refuse(FOREIGN_LINK, shownName, std::string(), stats.st_uid);
			if (links++ == kMaxLinks)
				return fStatus = status_from_errno(ELOOP);
			std::string target;
			status = read_link(entry.Get(), target);
			if (status != B_OK)
				return fStatus = status;
			// An empty target names nothing, as the kernel has it.
			if (target.empty())
				return fStatus = status_from_errno(ENOENT);
			if (last) {
				throughLeafLink = true;
				leafLink = shownName;
				leafLinkTarget = target;
			}
			if (target[0] != '/' && on_process_file_system(current.Get())) {
				// Only the kernel knows where `pipe:[1234]' is; its relative
				// links (/proc/self) stay in its own file system, where no
				// user plants links.
				if (!last) {
					current.Reset(open_location(current.Get(), name.c_str(), O_DIRECTORY));
					shown = shownName;
					continue;
				}
				status = get_node_stat(current.Get(), name.c_str(), 0, &fLeafStat);
				if (status == status_from_errno(ENOENT))
					return _Refuse(DANGLING_LINK, leafLink, leafLinkTarget, 0);
				if (status != B_OK)
					return fStatus = status;
				fExists = true;
				fKernelLink = true;
				return _Found(current.Release(), name, trailingSlash);
			}
			rest = target + rest.substr(position);
			position = 0;
			if (target[0] == '/') {
				current.Reset(open_location(AT_FDCWD, "/", O_DIRECTORY));
				shown.assign(1, '/');
			}
			continue;
		}

		// A trailing slash asks for a folder, as it does of the kernel.
		if (!S_ISDIR(stats.st_mode) && (!last || trailingSlash))
			return fStatus = status_from_errno(ENOTDIR);
		if (last) {
			fExists = true;
			fLeafStat = stats;
			return _Found(current.Release(), name, trailingSlash);
		}
		current.Reset(entry.Release());
		shown = shownName;
	}
}

int
BResolvedPath::OpenLeaf(uint32 openMode) const
{
	if (fStatus != B_OK || fDirectory < 0) {
		errno = EBADF;
		return -1;
	}
	int flags = open_flags(openMode);
	if (flags < 0) {
		errno = EINVAL;
		return -1;
	}
	if (!fKernelLink)
		flags |= O_NOFOLLOW;
	// A trailing slash asks for a folder, which no open for writing gets: the
	// kernel says why (EISDIR, ENOTDIR), as it did for the path itself.
	const std::string name = fTrailingSlash ? fLeaf + "/" : fLeaf;
	return open_at(fDirectory, name.c_str(), flags);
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
