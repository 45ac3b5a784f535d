// The depth-first walk of the source tree: two passes over each directory,
// one to count its entries, one to add them; every regular file's data,
// placed once and copied; the kinds of entries, exclusions, the image's own
// nodes, the nodes with several names, the depth guard. What each side of
// the image makes of it is its recorder's (see recorder.h).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "builder/build_context.h"
#include "builder/data_placement.h"
#include "builder/entry_kind.h"
#include "builder/node_data.h"
#include "builder/node_key.h"
#include "builder/recorder.h"
#include "builder/walk_read_ahead.h"
#include "platform/entry.h"
#include "platform/node_stat.h"

struct directory_level;
class BDirectory;
class BFile;

class TreeWalk {
public:
	// Each of recorders, in their order, is told of every directory and
	// entry the walk records (see recorder.h), and may add files of its own
	// to a directory; placement places the data of every file.
	TreeWalk(BuildContext& context, DataPlacement& placement,
		std::vector<Recorder*> recorders, const image_node& image);

	// Walks the directory root (its status in stats) and everything below
	// it, then tells the recorders that the walk is done.
	// REQUIRES: placement.InitCheck() is B_OK.
	status_t Walk(BEntry& root, const node_stat& stats);

private:
	// The steps of one directory.
	status_t _ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
		bool isRoot);
	status_t _CheckDepth(const char* path) const;
	status_t _CountEntries(directory_level& level, const char* path);
	status_t _CountEntry(directory_level& level, const char* path);
	status_t _AddEntries(directory_level& level, const char* path);
	status_t _AddEntry(directory_level& level, const char* path);
	bool _Records(entry_kind kind) const;
	// Another name of a node recorded before under firstPath, whose data is
	// that of first.
	status_t _AddName(directory_level& level, entry_kind kind, const char* firstPath,
		const node_data& first);
	// A file a recorder adds, whose bytes that recorder writes.
	status_t _AddBuilt(directory_level& level, const built_entry& built, const char* path);
	// The status of a file a recorder adds.
	node_stat _BuiltStats(const built_entry& built) const;
	// The file a recorder adds to the level's directory under name, or null.
	static const built_entry* _BuiltNamed(const directory_level& level, const char* name);

	// What the read-ahead asks of an entry met in the counting pass, or in
	// the adding pass.
	WalkReadAhead::wish _CountWish(const BEntry& entry) const;
	WalkReadAhead::wish _AddWish(directory_level& level, const char* path,
		const BEntry& entry) const;

	// The nodes that are no directory: their data, and what the source
	// holds of them.
	status_t _ProcessFile(BEntry& entry, const char* path, const node_stat& stats,
		node_data& node);
	status_t _CopyContents(BFile& file, const char* path, uint64 fileSize,
		const node_data& node);
	// Reads the link's target into target, as it is: it is never followed.
	status_t _ReadSymlink(BEntry& entry, const char* path, const node_stat& stats,
		std::string& target) const;
	// The -v1 line of a FIFO, socket or device: known from its status alone,
	// a device is never opened.
	void _DescribeSpecial(const char* path, const node_stat& stats) const;

	// The pattern that leaves out the level's child, or null; patterns for
	// directories only are tried when isDirectory is true. Sets the child's
	// path when there are patterns.
	const char* _ExcludedBy(directory_level& level, const char* path, bool isDirectory);
	// The same in the adding pass, which counts and reports what it leaves out.
	bool _Exclude(directory_level& level, const char* path, bool isDirectory);
	// Whether --one-file-system leaves out the entry of these stats, or the
	// contents of a directory: it lies on another file system than the root.
	bool _OnOtherFileSystem(const node_stat& stats) const;

	// Tells each recorder in turn, up to the first that fails.
	template<class Call>
	status_t _Tell(Call call) const;

	status_t _NextEntry(BDirectory& directory, BEntry& entry, const char* path) const;

	BuildContext& fContext;
	const Reporter& fReport;
	DataPlacement& fPlacement;
	const std::vector<Recorder*> fRecorders;
	// What the recorders ask of the walk.
	const bool fCountsFileSizes;
	const bool fCountsLinks;
	const bool fContiguousData;
	const uint32 fMaxDataPieces;
	const image_node fImage;
	// With -p, the nodes of several names met so far, under the first of
	// them: later names are recorded as names of the same node, with its
	// data. Only nodes whose status counts more than one link are kept, so
	// the memory grows with those alone.
	struct named_node {
		node_data node;
		std::string firstPath;
	};
	std::unordered_map<node_key, named_node, node_key_hash> fNamedNodes;
	// The file system of the root, which --one-file-system keeps to.
	dev_t fSourceDevice;

	// Asks for the next entries of the directories ahead of the walk; off
	// for a build that reads no file.
	WalkReadAhead fReadAhead;

	// Levels of the walk now entered, and how many the stack holds.
	uint32 fDepth;
	const uint32 fMaxDepth;
};

template<class Call>
inline status_t
TreeWalk::_Tell(Call call) const
{
	for (Recorder* recorder : fRecorders) {
		const status_t status = call(*recorder);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}
