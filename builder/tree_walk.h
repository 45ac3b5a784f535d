// The depth-first walk of the source tree: two passes over each directory,
// one to count its entries and the length of its data, one to add them;
// every regular file's contents; the identifier descriptors that name them.
#pragma once

#include <cstdint>
#include <vector>

#include "builder/build_context.h"
#include "builder/entry_kind.h"
#include "builder/node_data.h"
#include "builder/recorder.h"
#include "builder/udf/hard_links.h"
#include "builder/udf/node_writer.h"
#include "platform/entry.h"
#include "platform/node_stat.h"

struct directory_level;
class BDirectory;
class BFile;

class TreeWalk {
public:
	// doUdf false walks the tree without recording it on the UDF side (its
	// data is still placed). Each of recorders, in their order, is told of
	// every directory and entry the walk records (see recorder.h), and may
	// add files of its own to a directory.
	TreeWalk(BuildContext& context, NodeWriter& nodes, bool doUdf,
		std::vector<Recorder*> recorders, const image_node& image);

	// Records the directory entry at path (its status in stats) and
	// everything below it; node receives its ICB address. The root is its
	// own parent and has unique id 0.
	// REQUIRES: nodes.InitCheck() is B_OK.
	status_t ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
		node_data& node, const Udf::long_address& parentIcb, bool isRoot);

	// Records the regular file at path: its ICB, its data, its file entry.
	status_t ProcessFile(BEntry& entry, const char* path, const node_stat& stats,
		node_data& node);

	// With -p: records the symbolic link at path, its target as its data.
	status_t ProcessSymlink(BEntry& entry, const char* path, const node_stat& stats,
		node_data& node);

	// With -p: records the FIFO, socket or device at path: a file entry and
	// no data; a device's numbers in its extended attributes.
	status_t ProcessSpecial(const char* path, const node_stat& stats, node_data& node);

	// With -p, once the root is processed: the file entries of nodes with
	// several names get the number of names the image holds.
	status_t FinishHardLinks();

private:
	// The steps of one directory.
	status_t _CheckDepth(const char* path) const;
	status_t _CountEntries(directory_level& level, const char* path);
	status_t _CountEntry(directory_level& level, const char* path);
	status_t _ReserveDirectory(directory_level& level, node_data& node, uint64 uniqueId,
		const char* path);
	status_t _StartDirectoryData(directory_level& level, const node_data& node,
		const Udf::long_address& parentIcb, bool isRoot);
	status_t _AddEntries(directory_level& level, const node_data& node, const char* path);
	status_t _AddEntry(directory_level& level, const node_data& node, const char* path);
	bool _Records(entry_kind kind) const;
	status_t _AddName(directory_level& level, const HardLinks::recorded& first,
		const char* path);
	status_t _NameEntry(directory_level& level, entry_kind kind, const char* path);
	// A file a recorder adds, whose bytes that recorder writes.
	status_t _AddBuilt(directory_level& level, const built_entry& built, const char* path);
	// The status of a file a recorder adds.
	node_stat _BuiltStats(const built_entry& built) const;
	// The file a recorder adds to the level's directory under name, or null.
	static const built_entry* _BuiltNamed(const directory_level& level, const char* name);
	status_t _FinishDirectory(directory_level& level, node_data& node,
		const node_stat& stats, uint64 uniqueId, const char* path);

	// The steps of one file.
	status_t _CopyContents(BFile& file, const char* path, uint64 fileSize,
		const node_data& node);

	// Writes the file entry of a node that is no directory, and remembers
	// it when it may have other names.
	status_t _WriteEntry(const node_entry& entry, const char* path);
	// Warns, once for the node at path, that times of it lie outside the
	// years a timestamp records, and what is recorded instead.
	void _WarnTimes(const char* path, const node_stat& stats) const;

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
	// Warns that an entry's name is recorded as other characters, and why.
	// REQUIRES: level.name holds the entry's recorded name, changed and not
	// too long.
	void _WarnRecordedName(const directory_level& level, const char* path) const;
	status_t _NameCollision(const char* path, const char* first, const char* second) const;

	BuildContext& fContext;
	const Reporter& fReport;
	NodeWriter& fNodes;
	const bool fDoUdf;
	const std::vector<Recorder*> fRecorders;
	// What the recorders ask of the walk.
	const bool fCountsFileSizes;
	const bool fContiguousData;
	const image_node fImage;
	HardLinks fHardLinks;
	// The file system of the root, which --one-file-system keeps to.
	dev_t fSourceDevice;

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
