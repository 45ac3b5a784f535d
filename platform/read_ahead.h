// Warming the page cache for files the caller is about to read: a small
// pool of threads, each of which asks the kernel for the status of a named
// entry, or opens the file, asks for its first bytes (readahead(2)) and
// closes it again. The caller still reads every byte itself, from the cache
// then: what the threads do is a hint that can fail, or be dropped, without
// changing what the caller reads, and a device that answers many requests at
// once is kept busy while the caller waits for one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/support_defs.h"

class BReadAhead {
public:
	// How much may be ahead at once: files submitted and not yet released,
	// and the bytes asked of them. A file is asked for its first kWindow
	// bytes at most: the kernel's own read-ahead carries the caller's reads
	// through the rest of a large one, and windows of 8 MiB of the next
	// large files made the copy of the current one slower, not faster (they
	// compete for the device).
	static constexpr uint32 kMaxFiles = 64;
	static constexpr uint64 kMaxBytes = 64ull * 1024 * 1024;
	static constexpr uint64 kWindow = 1024 * 1024;
	// Threads waiting for the device at once: each holds two descriptors
	// at most (a directory's and a file's), and only while it asks.
	static constexpr uint32 kMaxThreads = 16;

	// What a thread does for an entry.
	enum request {
		// Its status: the node is read from the device.
		AHEAD_STATUS,
		// Its status, and when it is a regular file, its first window too.
		AHEAD_DATA,
		// The same for an entry the caller knows to be a regular file (its
		// listing says so): it is opened at once, the status comes with it.
		AHEAD_FILE,
		// A directory the caller is to enter: its listing, and the first
		// window of the first kDirectoryFiles regular files it names.
		AHEAD_DIRECTORY,
	};
	static constexpr uint32 kDirectoryFiles = 32;

	// The threads start with the first submission; none when the
	// environment holds a non-empty PLATTERPRESS_NO_READAHEAD, or the
	// process may open fewer descriptors than the threads would need to
	// leave to it. The threads never get SIGINT, SIGTERM nor SIGHUP: those
	// stay the caller's (see interruption.h).
	BReadAhead();
	// Stops the threads, after the requests they are making.
	~BReadAhead();

	BReadAhead(const BReadAhead&) = delete;
	BReadAhead& operator=(const BReadAhead&) = delete;

	// Whether read-ahead is on at all.
	bool Enabled() const { return fEnabled; }

	// Whether a submission would be taken now: fewer than kMaxFiles files
	// and kMaxBytes bytes are ahead.
	bool HasRoom();

	// Whether so much room is free that a batch of submissions is worth
	// making: the threads are woken once for each batch (see Begin()), not
	// for each file, which in a tree that is in memory already would cost
	// more than it saves.
	bool WantsMore();

	// Asks for the entry name of the folder open on dirFd; returns the
	// ticket that releases it, 0 when it was not taken (no room, read-ahead
	// off or stopped). The request waits for Begin().
	// REQUIRES: dirFd stays open until the ticket is released (or
	// Forget()).
	uint64 Submit(int dirFd, const char* name, request what);

	// Wakes the threads for the requests submitted.
	void Begin();

	// Whether the tree is taken to be in memory, and nothing is worth
	// asking ahead: so it is at first, until a probe (see Probe()) finds a
	// file on the device; from then on until the last kWarmRun files asked
	// for were all in memory already. While it is, the caller asks for
	// nothing and the threads are not even started: in a tree that is in
	// memory, asking ahead would cost more than it saves.
	bool Warm() const;
	static constexpr uint32 kWarmRun = 64;

	// Tells whether the first byte of the file open on fd is in memory: if
	// it is not, the tree is no longer taken to be (see Warm()). Made on
	// the caller's descriptor, without waiting for the device nor moving
	// the file's access time; a file whose access time only its owner may
	// keep, as a file system that cannot tell without waiting, counts as
	// not in memory (as in the threads' own probes).
	// REQUIRES: fd is open for reading a regular file that the caller is
	// about to read itself.
	void Probe(int fd);

	// The caller is about to read the entry itself, or no longer will: its
	// place is given back; a request not yet begun is dropped, one being
	// made is let finish (its thread gives the place back). 0 is ignored.
	void Release(uint64 ticket);

	// Drops the requests not begun in the folder open on dirFd, and waits
	// for those being made: afterwards no thread uses the descriptor, which
	// the caller may close.
	void Forget(int dirFd);

	// Stops for good: requests not begun are dropped, those being made are
	// waited for; from then on nothing is taken and no thread holds a
	// descriptor. The caller's opens call it (through
	// release_read_ahead_descriptors()) when the process has run out of
	// descriptors, before they try again.
	void Stop();

private:
	enum slot_state {
		SLOT_FREE,
		SLOT_QUEUED,
		SLOT_RUNNING,
		SLOT_DONE,
	};
	struct slot {
		uint64 ticket = 0;
		int dirFd = -1;
		std::string name;
		request what = AHEAD_STATUS;
		slot_state state = SLOT_FREE;
		bool released = false;	// released while its request was being made
		uint64 bytes = 0;		// asked of the file, counted in fBytes
	};

	void _Start();
	void _Run();
	// The request of the slot, made without the lock held.
	void _Make(slot& job);
	void _WarmDirectory(slot& job);
	// Opens the file name of the folder open on dirFd and asks for its
	// first window, counted as job's.
	void _WarmFile(slot& job, int dirFd, const char* name);
	void _Free(slot& job);

	const bool fEnabled;
	std::mutex fLock;
	std::condition_variable fWork;		// a slot queued, or the end
	std::condition_variable fDone;		// a request made
	std::vector<slot> fSlots;
	std::vector<std::thread> fThreads;
	uint32 fThreadCount;
	uint64 fNextTicket;
	uint32 fFiles;		// slots not free
	uint64 fBytes;
	uint32 fWaiters;	// callers waiting for requests being made
	// Files found in memory in a row; read without the lock.
	std::atomic<uint32> fCachedRun;
	uint32 fSubmitted;	// requests since the last Begin()
	bool fStarted;
	bool fStopping;
};

// Stops the read-ahead that is running, if any (see BReadAhead::Stop()),
// so that the descriptors its threads may hold are free; returns whether
// one was running. The opens of platform/ call it when they fail for want
// of descriptors, and then try once more.
bool release_read_ahead_descriptors();
