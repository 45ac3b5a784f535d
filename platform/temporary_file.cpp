#include "platform/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/interruption.h"

namespace {

constexpr char kSuffixLetters[]
	= "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kSuffixLength = 6;
// "." before the leaf, "." and the suffix after it.
constexpr size_t kMaxLeafPart = NAME_MAX - 2 - kSuffixLength;
// Names that exist already are skipped; this many in a row mean something
// else is wrong.
constexpr int kAttempts = 100;

// Random bytes for the suffix: from the kernel, or, where it has none to
// give, from the clock and the process id.
void
random_bytes(uint8* bytes, size_t count)
{
	if (getrandom(bytes, count, GRND_NONBLOCK) == ssize_t(count))
		return;
	static uint64 counter = 0;
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	uint64 state = uint64(now.tv_nsec) ^ (uint64(now.tv_sec) << 20) ^ (uint64(getpid()) << 40)
		^ ++counter * 0x9E3779B97F4A7C15ull;
	for (size_t i = 0; i < count; i++) {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		bytes[i] = uint8(state >> 56);
	}
}

std::string
temporary_name(const std::string& leaf)
{
	// A long leaf is cut, but never inside a UTF-8 sequence.
	size_t length = leaf.size();
	if (length > kMaxLeafPart) {
		length = kMaxLeafPart;
		while (length > 0 && (uint8(leaf[length]) & 0xC0) == 0x80)
			length--;
	}
	uint8 bytes[kSuffixLength];
	random_bytes(bytes, sizeof(bytes));
	std::string name(1, '.');
	name.append(leaf, 0, length);
	name += '.';
	for (uint8 byte : bytes)
		name += kSuffixLetters[byte % (sizeof(kSuffixLetters) - 1)];
	return name;
}

}	// namespace

BTemporaryFile::BTemporaryFile(int directory, const char* leaf, const node_stat* replaced)
	:
	fDirFd(-1),
	fCanSyncDirectory(true),
	fRegistration(-1),
	fDefaultMode(0),
	fRenamed(false)
{
	fLeaf = leaf != nullptr ? leaf : "";
	if (fLeaf.empty() || fLeaf.find('/') != std::string::npos) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}
	if (replaced != nullptr)
		fReplaced = *replaced;

	// A descriptor of its own that can flush the folder; the one given may
	// only locate it.
	do {
		fDirFd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	} while (fDirFd < 0 && errno == EINTR);
	if (fDirFd < 0 && errno == EACCES) {
		// A folder that may be written but not listed: names can still be
		// made in it, but it cannot be flushed.
		fDirFd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
		fCanSyncDirectory = false;
	}
	if (fDirFd < 0) {
		_SetTo(-1, status_from_errno());
		return;
	}

	for (int attempt = 0; attempt < kAttempts; attempt++) {
		const std::string name = temporary_name(fLeaf);
		int fd;
		int error;
		{
			// Created and registered in one step: a signal finds the file
			// registered, or not made at all.
			InterruptionBlock block;
			fd = openat(fDirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
				0666);
			error = errno;
			if (fd >= 0)
				fRegistration = remove_on_interruption(fDirFd, name.c_str());
		}
		if (fd < 0 && error == EEXIST)
			continue;
		if (fd < 0) {
			_SetTo(-1, status_from_errno(error));
			return;
		}
		fName = name;
		_SetTo(fd, B_OK);
		struct stat own;
		fDefaultMode = fstat(fd, &own) == 0 ? (own.st_mode & 0777) : 0600;
		// Before anything is written: an earlier file that few may read
		// keeps them few while the image is being built.
		if (fReplaced.has_value() && (fDefaultMode & ~fReplaced->st_mode & 0777) != 0)
			(void)!fchmod(fd, fDefaultMode & fReplaced->st_mode & 0777);
		return;
	}
	_SetTo(-1, status_from_errno(EEXIST));
}

BTemporaryFile::~BTemporaryFile()
{
	if (!fName.empty() && !fRenamed) {
		InterruptionBlock block;
		unlinkat(fDirFd, fName.c_str(), 0);
		forget_on_interruption(fRegistration);
	}
	if (fDirFd >= 0)
		close(fDirFd);
}

void
BTemporaryFile::_SettleOwnerAndMode()
{
	if (!fReplaced.has_value())
		return;
	// Looked at through the folder, not following a link: whatever took the
	// name since the build began gives the new file nothing.
	node_stat now;
	const bool same = get_node_stat(fDirFd, fLeaf.c_str(), AT_SYMLINK_NOFOLLOW, &now) == B_OK
		&& S_ISREG(now.st_mode) && now.st_dev == fReplaced->st_dev
		&& now.st_ino == fReplaced->st_ino;
	if (same)
		_TakeOwnerAndMode(now);
	else
		(void)!fchmod(Descriptor(), fDefaultMode);
}

void
BTemporaryFile::_TakeOwnerAndMode(const node_stat& replaced)
{
	// Best effort: only a privileged process may give a file away, and some
	// file systems record no modes. The owner goes first, since a change of
	// owner may clear mode bits.
	struct stat own;
	if (fstat(Descriptor(), &own) != 0)
		return;
	if (own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) {
		if (fchown(Descriptor(), replaced.st_uid, replaced.st_gid) != 0
			&& own.st_gid != replaced.st_gid) {
			// The group alone, which the owner may give to a group of theirs.
			(void)!fchown(Descriptor(), uid_t(-1), replaced.st_gid);
		}
	}
	(void)!fchmod(Descriptor(), replaced.st_mode & 0777);
}

status_t
BTemporaryFile::Commit()
{
	if (InitCheck() != B_OK)
		return InitCheck();
	if (!fRenamed) {
		// Renamed and forgotten in one step: a signal finds the temporary
		// file still there and registered, or the new file in its place.
		// An interruption caught before has removed the file already; one
		// caught from here on finds the new image in place.
		InterruptionBlock block;
		if (interruption_status() != B_OK)
			return interruption_status();
		// The owner is given last, as close to the rename as it can be: the
		// file is never another's while it is written, and whatever takes
		// the name meanwhile is replaced in this folder alone.
		_SettleOwnerAndMode();
		if (renameat(fDirFd, fName.c_str(), fDirFd, fLeaf.c_str()) != 0)
			return status_from_errno();
		fRenamed = true;
		forget_on_interruption(fRegistration);
		fRegistration = -1;
	}
	if (!fCanSyncDirectory || fsync(fDirFd) == 0)
		return B_OK;
	status_t status = status_from_errno();
	return sync_unsupported(status) ? B_OK : status;
}

namespace {

int
open_scratch_file()
{
	const char* folder = getenv("TMPDIR");
	if (folder == nullptr || folder[0] == '\0')
		folder = "/tmp";
	int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
	if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
		return fd;
	std::string name = std::string(folder) + "/.platterpress-scratch-XXXXXX";
	fd = mkostemp(name.data(), O_CLOEXEC);
	if (fd >= 0)
		unlink(name.c_str());
	return fd;
}

}	// namespace

BScratchFile::BScratchFile()
{
	const int fd = open_scratch_file();
	_SetTo(fd, fd < 0 ? status_from_errno() : B_OK);
}
