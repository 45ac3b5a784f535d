// An open directory whose entries can be enumerated, more than once.
#pragma once

#include <dirent.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/node.h"

class BDirectory : public BNode {
public:
	BDirectory();
	// Opens the entry as a directory without following it: an entry that is
	// a symbolic link (to a directory or not) fails to open, with the
	// errno status of the refused open (ELOOP or ENOTDIR).
	explicit BDirectory(const BEntry* entry);
	// The same, reading the listing without moving the directory's access
	// time where the caller may (it owns the directory, or may act as its
	// owner); elsewhere as above.
	BDirectory(const BEntry* entry, bool keepAccessTime);
	~BDirectory() override;

	// Fills entry with the next entry of the directory, skipping "." and
	// "..", and returns B_OK; B_ENTRY_NOT_FOUND after the last. Symbolic
	// links are never resolved: traverse must be false (B_BAD_VALUE
	// otherwise). The entry refers to this directory's descriptor and is
	// valid while this object lives.
	status_t GetNextEntry(BEntry* entry, bool traverse = false);

	// Starts the enumeration over; an unchanged directory yields the same
	// entries in the same order again. After Sort, the same sorted listing
	// is handed out again without reading the directory.
	status_t Rewind();

	// Reads the whole listing now and hands it out from then on in byte
	// order of the names, whatever order the file system keeps: the names
	// of this directory stay in memory while the object lives. Returns the
	// status of a listing that could not be read.
	status_t Sort();

	// Fills entry with the entry that GetNextEntry() would hand out after
	// skipping ahead others, without handing it out: the entries read to
	// get there are kept until they are (a name each). A listing that
	// cannot be read further is told when GetNextEntry() comes to where it
	// stopped, as without peeking. B_ENTRY_NOT_FOUND past the last entry.
	// The entry refers to this directory's descriptor, as GetNextEntry()'s.
	status_t PeekEntry(size_t ahead, BEntry* entry);

private:
	// One entry of a sorted listing: its name's offset in fSortedNames and
	// what the listing told of it.
	struct listed_entry {
		size_t nameOffset;
		mode_t typeHint;
		ino_t inodeHint;
	};

	status_t _ReadNext(const char*& name, mode_t& typeHint, ino_t& inodeHint);

	// An entry of an unsorted listing read ahead by PeekEntry().
	struct peeked_entry {
		std::string name;
		mode_t typeHint;
		ino_t inodeHint;
	};

	DIR* fDir;		// reads through the node's descriptor
	bool fSorted;
	std::string fSortedNames;	// every name, each followed by a NUL
	std::vector<listed_entry> fSortedEntries;
	size_t fNextSorted;
	std::deque<peeked_entry> fPeeked;
	status_t fPeekStatus;	// how the listing ended while peeking, B_OK before
};
