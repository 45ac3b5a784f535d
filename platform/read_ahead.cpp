#include "platform/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

namespace {

// Of the descriptors the process may open, the share the threads may hold:
// the walk keeps one per level, so that a tight limit leaves most to it.
constexpr uint32 kDescriptorShare = 8;

// The read-ahead whose threads run, for release_read_ahead_descriptors().
std::atomic<BReadAhead*> sRunning{nullptr};

bool
read_ahead_wanted()
{
	const char* off = getenv("PLATTERPRESS_NO_READAHEAD");
	return off == nullptr || off[0] == '\0';
}

uint32
thread_count()
{

	struct rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
			|| limit.rlim_cur / kDescriptorShare >= BReadAhead::kMaxThreads)
		return BReadAhead::kMaxThreads;
	return uint32(limit.rlim_cur / kDescriptorShare);
}

}	// namespace

BReadAhead::BReadAhead()
	:
	fEnabled(read_ahead_wanted() && thread_count() > 0),
	fSlots(kMaxFiles),
	fThreadCount(thread_count()),
	fNextTicket(1),
	fFiles(0),
	fBytes(0),
	fWaiters(0),
	// Nothing is asked until a probe finds a file on the device.
	fCachedRun(kWarmRun),
	fSubmitted(0),
	fStarted(false),
	fStopping(false)
{
}

BReadAhead::~BReadAhead()
{
	Stop();
	for (std::thread& thread : fThreads)
		thread.join();
	BReadAhead* self = this;
	sRunning.compare_exchange_strong(self, nullptr);
}

bool
BReadAhead::HasRoom()
{
	if (!fEnabled)
		return false;
	std::lock_guard<std::mutex> lock(fLock);
	return !fStopping && fFiles < kMaxFiles && fBytes < kMaxBytes;
}

bool
BReadAhead::WantsMore()
{
	if (!fEnabled)
		return false;
	std::lock_guard<std::mutex> lock(fLock);
	return !fStopping && fFiles <= kMaxFiles / 2 && fBytes <= kMaxBytes / 2;
}

bool
BReadAhead::Warm() const
{
	return fCachedRun.load(std::memory_order_relaxed) >= kWarmRun;
}

void
BReadAhead::Probe(int fd)
{
	if (!fEnabled || !Warm())
		return;
	// The caller reads the file next, which moves its access time, unless
	// its copy shares the file's extents and reads nothing: the byte asked
	// here leaves the access time alone (O_NOATIME, for this call alone).
	bool cached = false;
	const int flags = fcntl(fd, F_GETFL);
	if (flags >= 0 && ((flags & O_NOATIME) != 0 || fcntl(fd, F_SETFL, flags | O_NOATIME) == 0)) {
		char first;
		struct iovec vector = {&first, 1};
		// 0: the file was emptied since; there is nothing to wait for.
		cached = preadv2(fd, &vector, 1, 0, RWF_NOWAIT) >= 0;
		if ((flags & O_NOATIME) == 0)
			fcntl(fd, F_SETFL, flags);
	}
	if (!cached)
		fCachedRun.store(0, std::memory_order_relaxed);
}

void
BReadAhead::Begin()
{
	// As many threads as there are requests, and not one more, which would
	// only find nothing to do.
	std::lock_guard<std::mutex> lock(fLock);
	for (uint32 i = 0; i < fSubmitted && i < fThreadCount; i++)
		fWork.notify_one();
	fSubmitted = 0;
}

uint64
BReadAhead::Submit(int dirFd, const char* name, request what)
{
	if (!fEnabled || name == nullptr)
		return 0;
	if (!fStarted)
		_Start();
	std::lock_guard<std::mutex> lock(fLock);
	if (fStopping || fThreads.empty() || fFiles >= kMaxFiles || fBytes >= kMaxBytes)
		return 0;
	for (slot& job : fSlots) {
		if (job.state != SLOT_FREE)
			continue;
		try {
			job.name = name;
		} catch (const std::bad_alloc&) {
			return 0;
		}
		job.ticket = fNextTicket++;
		job.dirFd = dirFd;
		job.what = what;
		job.state = SLOT_QUEUED;
		job.released = false;
		job.bytes = 0;
		fFiles++;
		fSubmitted++;
		return job.ticket;
	}
	return 0;
}

void
BReadAhead::Release(uint64 ticket)
{
	if (ticket == 0)
		return;
	std::lock_guard<std::mutex> lock(fLock);
	for (slot& job : fSlots) {
		if (job.ticket != ticket || job.state == SLOT_FREE)
			continue;
		// A request being made is left to its thread, which frees its slot
		// when it is done: the caller need not wait for it.
		if (job.state == SLOT_RUNNING)
			job.released = true;
		else
			_Free(job);
		return;
	}
}

void
BReadAhead::Forget(int dirFd)
{
	std::unique_lock<std::mutex> lock(fLock);
	for (slot& job : fSlots) {
		if (job.dirFd == dirFd && job.state != SLOT_RUNNING && job.state != SLOT_FREE)
			_Free(job);
	}
	fWaiters++;
	fDone.wait(lock, [&] {
		for (const slot& job : fSlots) {
			if (job.state == SLOT_RUNNING && job.dirFd == dirFd)
				return false;
		}
		return true;
	});
	fWaiters--;
}

void
BReadAhead::Stop()
{
	std::unique_lock<std::mutex> lock(fLock);
	fStopping = true;
	fWork.notify_all();
	for (slot& job : fSlots) {
		if (job.state == SLOT_QUEUED)
			_Free(job);
	}
	fWaiters++;
	fDone.wait(lock, [&] {
		for (const slot& job : fSlots) {
			if (job.state == SLOT_RUNNING)
				return false;
		}
		return true;
	});
	fWaiters--;
}

void
BReadAhead::_Start()
{
	fStarted = true;
	// The threads inherit the signal mask of the thread that makes them:
	// with every signal held back, a signal sent to the process reaches the
	// caller's thread alone, and interrupts its calls as it did before.
	sigset_t all;
	sigset_t previous;
	sigfillset(&all);
	if (pthread_sigmask(SIG_BLOCK, &all, &previous) != 0)
		return;
	try {
		for (uint32 i = 0; i < fThreadCount; i++)
			fThreads.emplace_back(&BReadAhead::_Run, this);
	} catch (const std::system_error&) {
	} catch (const std::bad_alloc&) {
	}
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	if (!fThreads.empty())
		sRunning.store(this);
}

void
BReadAhead::_Run()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (true) {
		// The oldest request first: the caller reads in the order it asks.
		slot* next = nullptr;
		for (slot& job : fSlots) {
			if (job.state == SLOT_QUEUED && (next == nullptr || job.ticket < next->ticket))
				next = &job;
		}
		if (fStopping)
			return;
		if (next == nullptr) {
			fWork.wait(lock);
			continue;
		}
		next->state = SLOT_RUNNING;
		lock.unlock();
		_Make(*next);
		lock.lock();
		if (next->released)
			_Free(*next);
		else
			next->state = SLOT_DONE;
		if (fWaiters > 0)
			fDone.notify_all();
	}
}

void
BReadAhead::_Make(slot& job)
{
	if (job.what == AHEAD_DIRECTORY) {
		_WarmDirectory(job);
		return;
	}
	// The status first: only a regular file is opened, so that no device
	// hears of an open the build itself would never make.
	struct stat stats;
	if (job.what != AHEAD_FILE && (fstatat(job.dirFd, job.name.c_str(), &stats,
			AT_SYMLINK_NOFOLLOW) != 0 || job.what != AHEAD_DATA || !S_ISREG(stats.st_mode)
			|| stats.st_size <= 0))
		return;
	_WarmFile(job, job.dirFd, job.name.c_str());
}

void
BReadAhead::_WarmDirectory(slot& job)
{
	// The listing, and the first files it names: a tree of many small
	// directories holds too few files in each to keep the device busy
	// from within one. Reading a listing moves the directory's access time,
	// which the build is yet to record: only a directory whose access time
	// can be left alone is read (the owner's, or with the capability).
	const int fd = openat(job.dirFd, job.name.c_str(),
		O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
	if (fd < 0)
		return;
	DIR* directory = fdopendir(fd);
	if (directory == nullptr) {
		close(fd);
		return;
	}
	uint32 files = 0;
	struct dirent* entry;
	while (files < kDirectoryFiles && (entry = readdir(directory)) != nullptr) {
		if (entry->d_type != DT_REG)
			continue;
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (fStopping || fBytes >= kMaxBytes)
				break;
		}
		_WarmFile(job, fd, entry->d_name);
		files++;
	}
	closedir(directory);
}

void
BReadAhead::_WarmFile(slot& job, int dirFd, const char* name)
{
	// Without waiting for a FIFO put in its place, nor for another
	// process's lease; never becoming this process's terminal. The probe
	// below reads a byte, which must not move the access time that the
	// build is yet to record: it is made only where the access time can be
	// left alone (the owner's files, or with the capability for it).
	const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
	bool mayProbe = true;
	int fd = openat(dirFd, name, flags | O_NOATIME);
	if (fd < 0 && errno == EPERM) {
		mayProbe = false;
		fd = openat(dirFd, name, flags);
	}
	if (fd < 0)
		return;
	struct stat stats;
	const bool regular = fstat(fd, &stats) == 0 && S_ISREG(stats.st_mode);
	if (regular && stats.st_size <= 0) {
		// Nothing to read, as in a file in memory: a tree of empty files
		// gains nothing from asking for each.
		std::lock_guard<std::mutex> lock(fLock);
		fCachedRun++;
	} else if (regular) {
		// A file whose first byte is in memory already is most likely
		// there whole: nothing is asked, and a run of such files tells that
		// the tree is in memory (see Warm()).
		char first;
		struct iovec vector = {&first, 1};
		const bool cached = mayProbe && preadv2(fd, &vector, 1, 0, RWF_NOWAIT) == 1;
		uint64 bytes = uint64(stats.st_size) < kWindow ? uint64(stats.st_size) : kWindow;
		{
			std::lock_guard<std::mutex> lock(fLock);
			if (cached)
				fCachedRun++;
			else
				fCachedRun = 0;
			const uint64 left = fBytes < kMaxBytes ? kMaxBytes - fBytes : 0;
			if (cached || bytes > left)
				bytes = cached ? 0 : left;
			job.bytes += bytes;
			fBytes += bytes;
		}
		// The kernel reads the range in the background: the call returns
		// once the reads are asked for.
		if (bytes > 0)
			readahead(fd, 0, size_t(bytes));
	}
	close(fd);
}

void
BReadAhead::_Free(slot& job)
{
	fBytes -= job.bytes;
	fFiles--;
	job = slot{};
	job.name.clear();
}

bool
release_read_ahead_descriptors()
{
	BReadAhead* running = sRunning.exchange(nullptr);
	if (running == nullptr)
		return false;
	running->Stop();
	return true;
}
