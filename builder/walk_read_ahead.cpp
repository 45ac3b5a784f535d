#include "builder/walk_read_ahead.h"

#include <sys/stat.h>

#include "platform/directory.h"

void
WalkReadAhead::Cursor::Took(BDirectory& directory, const wisher& wants)
{
	BReadAhead& readAhead = fOwner.fReadAhead;
	if (!readAhead.Enabled())
		return;
	if (!fTickets.empty()) {
		readAhead.Release(fTickets.front());
		fTickets.pop_front();
	}
	// In a tree that is in memory nothing is asked: the walk's own probes
	// (see Opened()) tell when it is not.
	if (readAhead.Warm() || !readAhead.WantsMore())
		return;
	BEntry peeked;
	bool submitted = false;
	while (fTickets.size() < kMaxPeek && readAhead.HasRoom()
			&& directory.PeekEntry(fTickets.size(), &peeked) == B_OK) {
		const wish wanted = wants(peeked);
		uint64 ticket = 0;
		if (wanted != WISH_NOTHING) {
			// A listing that names a regular file spares the thread a status
			// call before its open.
			const BReadAhead::request what = wanted == WISH_STATUS ? BReadAhead::AHEAD_STATUS
				: wanted == WISH_DIRECTORY ? BReadAhead::AHEAD_DIRECTORY
				: S_ISREG(peeked.TypeHint()) ? BReadAhead::AHEAD_FILE : BReadAhead::AHEAD_DATA;
			fDirFd = directory.Descriptor();
			ticket = readAhead.Submit(fDirFd, peeked.Name(), what);
			submitted |= ticket != 0;
		}
		fTickets.push_back(ticket);
	}
	if (submitted)
		readAhead.Begin();
}

void
WalkReadAhead::Cursor::Release()
{
	for (uint64 ticket : fTickets)
		fOwner.fReadAhead.Release(ticket);
	fTickets.clear();
}

void
WalkReadAhead::Cursor::Forget()
{
	Release();
	if (fDirFd >= 0)
		fOwner.fReadAhead.Forget(fDirFd);
	fDirFd = -1;
}
