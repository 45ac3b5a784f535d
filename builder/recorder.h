// One side of the image as the walk sees it: the walk goes over the source
// once and tells each recorder of a build, in the order of their list, what
// it finds and where it puts it. A side that is not built has no recorder
// and costs nothing; a recorder answers only the calls it needs.
//
// Before the walk, Surveyed when the recorder wants it. The calls, per
// directory, the root first:
//   OpenDirectory; BuiltEntry; CountEntry for each entry the count keeps;
//   EndCount; then for each entry: a subdirectory's own sequence, or, for a
//   regular file, ReserveNode, then DataPlaced once its data is in the
//   image; EntryAdded once it is named; CloseDirectory. Once the root is
//   closed: Finish.
#pragma once

#include <cstdint>
#include <string>

#include "builder/entry_kind.h"
#include "builder/node_data.h"
#include "builder/tree_survey.h"
#include "platform/node_stat.h"
#include "platform/support_defs.h"

class BEntry;
class BFile;

// A regular file that the build adds to a directory of the listing, after
// the source's entries; it takes the place of a source entry of its name.
// Its bytes are written by the recorder that adds it, told where they lie
// by DataPlaced.
struct built_entry {
	const char* name;
	uint64 size;
	// What the messages call it: "boot catalog".
	const char* description;
};

// An entry of the source, or one the build adds itself, as the walk names it.
struct walk_entry {
	// "/a/b", and its last component "b"; the root is "/" with leaf null.
	const char* path;
	const char* leaf;
	entry_kind kind;
	// Its status; in the counting pass null unless some recorder asked for
	// the sizes of files (CountsFileSizes) and the entry is one, or for
	// links (CountsLinks) and the entry is a symbolic link or special file.
	const node_stat* stats;
	// The source's entry, null for an entry the build adds (built).
	BEntry* source = nullptr;
	const built_entry* built = nullptr;
	// Another name of a node that the image holds already under the name
	// firstPath (-p records a node once, whatever its names); null for the
	// first name of a node.
	const char* firstPath = nullptr;
	// A symbolic link's target as the source holds it; null for every other
	// kind, and for another name of a link. In the counting pass null
	// unless some recorder asked for links (CountsLinks).
	const std::string* target = nullptr;
};

class Recorder {
public:
	virtual ~Recorder() = default;

	// Whether CountEntry needs the status of each regular file (its size),
	// which costs the counting pass a status call per file.
	virtual bool CountsFileSizes() const { return false; }

	// Whether CountEntry needs the status of each symbolic link and special
	// file the build records, and each link's target, which costs the
	// counting pass a status call and a read of the link for each.
	virtual bool CountsLinks() const { return false; }

	// Whether the recorder needs, before the walk, what a quick first walk
	// of the tree finds (Surveyed), which costs a status call per entry.
	virtual bool WantsSurvey() const { return false; }

	// Before the walk, when asked: what the first walk found of the tree
	// the walk will record. A survey cut short by a lack of memory is not
	// given: the build fails.
	virtual void Surveyed(const tree_totals&) {}

	// Whether each file's data must be one run of blocks.
	virtual bool WantsContiguousData() const { return false; }

	// The most extents a file's data may take, as this side records them.
	virtual uint32 MaxDataPieces() const { return UINT32_MAX; }

	// The walk enters the directory, before it lists it: the root, or a
	// subdirectory of the one open now, counted there.
	virtual status_t OpenDirectory(const walk_entry&) { return B_OK; }

	// The file this recorder adds to the directory at path, or null.
	virtual const built_entry* BuiltEntry(const char* /*directoryPath*/) const
	{
		return nullptr;
	}

	// An entry of the directory open now that the image records.
	virtual status_t CountEntry(const walk_entry&) { return B_OK; }

	// The count of the directory open now has ended with status: B_OK when
	// every entry is counted, else the failure that ends the build, which
	// the recorder returns once it has said what it counted.
	virtual status_t EndCount(const char* /*path*/, status_t status) { return status; }

	// The data of a regular file (its first name) is about to be placed:
	// what the side records of the file in front of its data is reserved
	// here, into node.
	virtual status_t ReserveNode(const walk_entry&, node_data&) { return B_OK; }

	// The data of a regular file lies where node says, before any side has
	// recorded the file; for another name of a node recorded before, the
	// data of its first name. file is the source file opened for the copy,
	// or null when it was not opened.
	virtual status_t DataPlaced(const walk_entry&, const node_data&, BFile* /*file*/)
	{
		return B_OK;
	}

	// An entry of the directory open now is recorded on every side before
	// this one in the list, and its data lies where node says (a regular
	// file's). A subdirectory's entry comes once it is closed.
	virtual status_t EntryAdded(const walk_entry&, const node_data&) { return B_OK; }

	// The walk leaves the directory, every entry of it added.
	virtual status_t CloseDirectory(const char* /*path*/) { return B_OK; }

	// The walk is done: the root is closed.
	virtual status_t Finish() { return B_OK; }
};
