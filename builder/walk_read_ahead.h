// The walk's read-ahead: while one entry of a directory is recorded, the
// entries after it are asked of the device (see platform/read_ahead.h), so
// that many requests are in flight where the walk alone would wait for one
// at a time. The walk still reads every status and byte itself: what is
// asked ahead only warms the cache, and changes nothing the walk sees.
#pragma once

#include <deque>
#include <functional>

#include "platform/read_ahead.h"

class BDirectory;
class BEntry;

class WalkReadAhead {
public:
	// What is asked of an entry peeked ahead: nothing, its status, or its
	// status and its first bytes (it is a file, or may be one).
	enum wish {
		WISH_NOTHING,
		WISH_STATUS,
		WISH_DATA,
		// A directory: its listing, and the first bytes of its first files.
		WISH_DIRECTORY,
	};
	using wisher = std::function<wish(const BEntry& entry)>;

	// One directory's entries asked for ahead of the walk, in the order of
	// its listing; released when it ends, before its directory is closed.
	class Cursor {
	public:
		explicit Cursor(WalkReadAhead& owner) : fOwner(owner) {}
		~Cursor() { Forget(); }

		Cursor(const Cursor&) = delete;
		Cursor& operator=(const Cursor&) = delete;

		// The walk took the next entry of the directory: its request is
		// released, and as many entries after it as there is room for are
		// asked for, what wants tells of each.
		// REQUIRES: directory is the one the walk takes entries from, and
		// stays open until Release().
		void Took(BDirectory& directory, const wisher& wants);

		// Gives back every request of this directory, so that a directory
		// below gets the room (the entries are asked for again when the
		// walk comes back), or before the directory is rewound.
		void Release();
		// The same, and waits for the requests being made in the directory,
		// before it is closed.
		void Forget();

	private:
		WalkReadAhead& fOwner;
		// A ticket per entry peeked after the one the walk is at, 0 for one
		// not asked for.
		std::deque<uint64> fTickets;
		// The directory's descriptor, once something was asked in it.
		int fDirFd = -1;
	};

	WalkReadAhead() = default;

	bool Enabled() const { return fReadAhead.Enabled(); }

	// The walk opened a file to read its bytes. While the tree is taken to
	// be in memory (BReadAhead::Warm()), nothing is asked ahead and no
	// entry costs the read-ahead anything but this count: the first file
	// and one in kProbeInterval after it are probed on the walk's own
	// descriptor, and one found on the device wakes the read-ahead up.
	// REQUIRES: fd is open for reading a regular file that the walk is about
	// to read.
	void Opened(int fd)
	{
		if (fOpened++ % kProbeInterval == 0)
			fReadAhead.Probe(fd);
	}

private:
	// How far ahead of the walk a listing is peeked, whatever it holds:
	// directories and links take no room in the read-ahead, but names in
	// memory.
	static constexpr size_t kMaxPeek = 2 * BReadAhead::kMaxFiles;

	// A probe costs a few calls that are not waited for: one file in 32
	// adds well under one call in a hundred to a build of small files, and
	// a tree that leaves the page cache halfway is told after 32 files.
	static constexpr uint32 kProbeInterval = 32;

	BReadAhead fReadAhead;
	uint32 fOpened = 0;		// files the walk opened
};
