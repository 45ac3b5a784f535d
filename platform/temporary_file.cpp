#include "platform/temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

BTemporaryFile::BTemporaryFile(const char* path, const node_stat* replaced)
	:
	fDirFd(-1),
	fCanSyncDirectory(true),
	fRegistration(-1),
	fRenamed(false)
{
	const std::string whole = path != nullptr ? path : "";
	const size_t slash = whole.rfind('/');
	std::string directory = ".";
	if (slash != std::string::npos)
		directory = slash == 0 ? "/" : whole.substr(0, slash);
	fLeaf = slash == std::string::npos ? whole : whole.substr(slash + 1);
	if (fLeaf.empty()) {
		_SetTo(-1, B_BAD_VALUE);
		return;
	}

	fDirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fDirFd < 0 && errno == EACCES) {
		// A directory that may be written but not listed: names can still
		// be made in it, but it cannot be flushed.
		fDirFd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		fCanSyncDirectory = false;
	}
	if (fDirFd < 0) {
		_SetTo(-1, status_from_errno());
		return;
	}

	const mode_t mode = replaced != nullptr ? (replaced->st_mode & 0777) : 0666;
	for (int attempt = 0; attempt < kAttempts; attempt++) {
		const std::string name = temporary_name(fLeaf);
		int fd;
		int error;
		{
			// Created and registered in one step: a signal finds the file
			// registered, or not made at all.
			InterruptionBlock block;
			fd = openat(fDirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
				mode);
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
		if (replaced != nullptr)
			_TakeOwnerAndMode(*replaced);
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
