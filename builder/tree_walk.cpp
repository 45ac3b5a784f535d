// Directories: the two passes over each one, and the entries they hold.
#include "builder/tree_walk.h"

#include <sys/resource.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "builder/child_path.h"
#include "builder/readable_size.h"
#include "builder/source_directory.h"
#include "platform/directory.h"
#include "platform/interruption.h"

namespace {

// Stack that one level of the walk may use, with room to spare: a level's
// frames take well under a kilobyte (its state lives on the heap), more in
// sanitized builds; file contents and messages add a few kilobytes at the
// deepest level only.
constexpr uint64 kStackPerLevel = 1280;
constexpr uint64 kStackReserve = 256 * 1024;

// How many levels deep the walk may go within this process's stack limit.
uint32
max_walk_depth()
{
	struct rlimit limit;
	uint64 stack = 8 * 1024 * 1024;
	if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
		stack = limit.rlim_cur;
	else if (getrlimit(RLIMIT_STACK, &limit) == 0)
		stack = 1024 * 1024 * 1024;
	if (stack <= kStackReserve + kStackPerLevel)
		return 1;
	uint64 levels = (stack - kStackReserve) / kStackPerLevel;
	return levels > 1000000 ? 1000000 : uint32(levels);
}

template<class Predicate>
bool
any_recorder(const std::vector<Recorder*>& recorders, Predicate predicate)
{
	for (const Recorder* recorder : recorders) {
		if (predicate(*recorder))
			return true;
	}
	return false;
}

uint32
max_data_pieces(const std::vector<Recorder*>& recorders)
{
	uint32 pieces = UINT32_MAX;
	for (const Recorder* recorder : recorders) {
		if (recorder->MaxDataPieces() < pieces)
			pieces = recorder->MaxDataPieces();
	}
	return pieces;
}

}	// namespace

// What one level of the walk holds while its directory is processed: kept
// on the heap, so that each level of a deep tree costs the stack only a
// few small frames.
struct directory_level {
	// A level whose directory is not opened, or is.
	explicit directory_level(WalkReadAhead& readAhead) : ahead(readAhead) {}
	directory_level(WalkReadAhead& readAhead, BEntry& entry)
		: directory(&entry), ahead(readAhead) {}

	BDirectory directory;
	// The entries of the directory asked for ahead of the walk: released
	// before the directory is closed.
	WalkReadAhead::Cursor ahead;
	std::string aheadPath;		// the path of an entry peeked ahead
	std::string childPath;
	BEntry child;
	node_stat childStats;
	// The root matched an exclusion, or the directory lies on another file
	// system: its entries are not listed.
	bool excluded = false;
	// How many entries the counting pass kept.
	long childCount = 0;
	// Where the child's data lies, and a link child's target.
	node_data childNode;
	std::string childTarget;
	// The files the recorders add to this directory, after the source's
	// entries and in place of any of their names.
	std::vector<const built_entry*> built;
};

TreeWalk::TreeWalk(BuildContext& context, DataPlacement& placement,
	std::vector<Recorder*> recorders, const image_node& image)
	:
	fContext(context),
	fReport(context.Report()),
	fPlacement(placement),
	fRecorders(std::move(recorders)),
	fCountsFileSizes(any_recorder(fRecorders,
		[](const Recorder& recorder) { return recorder.CountsFileSizes(); })),
	fCountsLinks(any_recorder(fRecorders,
		[](const Recorder& recorder) { return recorder.CountsLinks(); })),
	fContiguousData(any_recorder(fRecorders,
		[](const Recorder& recorder) { return recorder.WantsContiguousData(); })),
	fMaxDataPieces(max_data_pieces(fRecorders)),
	fImage(image),
	fSourceDevice(0),
	fDepth(0),
	fMaxDepth(max_walk_depth())
{
}

status_t
TreeWalk::Walk(BEntry& root, const node_stat& stats)
{
	status_t status = _ProcessDirectory(root, "/", stats, true);
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.Finish(); });
	return status;
}

status_t
TreeWalk::_ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
	bool isRoot)
{
	status_t status = B_OK;
	if (entry.InitCheck() != B_OK || path == nullptr)
		status = B_BAD_VALUE;
	if (status == B_OK)
		fReport.Update(VERBOSITY_LOW, "Adding `%s'", path);
	// The sides hear of the directory before anything of it is read.
	if (status == B_OK) {
		const walk_entry directory{path, isRoot ? nullptr : entry.Name(), ENTRY_DIRECTORY,
			&stats};
		status = _Tell([&](Recorder& recorder) { return recorder.OpenDirectory(directory); });
	}

	struct depth_guard {
		explicit depth_guard(uint32& depth) : fDepth(depth) { fDepth++; }
		~depth_guard() { fDepth--; }
		uint32& fDepth;
	} depthGuard(fDepth);
	if (status == B_OK)
		status = _CheckDepth(path);

	// A mount point met with --one-file-system is recorded, its contents are
	// not: it is never opened, so that nothing of the other file system is
	// read (nor a mount triggered, nor a hung one waited for).
	if (isRoot)
		fSourceDevice = stats.st_dev;
	const bool otherFileSystem = !isRoot && _OnOtherFileSystem(stats);
	std::unique_ptr<directory_level> level(otherFileSystem
		? new (std::nothrow) directory_level(fReadAhead)
		: new (std::nothrow) directory_level(fReadAhead, entry));
	if (level == nullptr)
		return B_NO_MEMORY;
	if (status == B_OK && otherFileSystem) {
		fContext.Counts().fExcluded++;
		fReport.Update(VERBOSITY_MEDIUM, "Leaving out the contents of `%s' (another file "
			"system)", path);
		level->excluded = true;
	} else if (status == B_OK) {
		status = level->directory.InitCheck();
		if (status != B_OK) {
			fReport.StatusError("Error opening directory", path, status);
			if (isRoot)
				report_unusable_source(fReport, fContext.SourceName().c_str(), status);
		}
	}
	// Both passes see the one sorted listing.
	if (status == B_OK && fContext.Reproducible() && !otherFileSystem) {
		status = level->directory.Sort();
		if (status != B_OK)
			fReport.StatusError("Error reading directory", path, status);
	}
	if (status == B_OK && isRoot) {
		const char* pattern = fContext.Excluded().Match("/", nullptr, true);
		if (pattern != nullptr) {
			fReport.Update(VERBOSITY_MEDIUM, "Excluding the contents of `/' (matches `%s')",
				pattern);
			level->excluded = true;
		}
	}

	for (const Recorder* recorder : fRecorders) {
		if (const built_entry* built = recorder->BuiltEntry(path))
			level->built.push_back(built);
	}
	if (status == B_OK)
		status = _CountEntries(*level, path);
	if (status == B_OK)
		status = _AddEntries(*level, path);
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.CloseDirectory(path); });
	if (status == B_OK)
		fContext.Counts().fDirectories++;
	return status;
}

status_t
TreeWalk::_CheckDepth(const char* path) const
{
	// The walk recurses once per level: past the depth the stack is known to
	// hold, the build fails with a message rather than overflow it.
	if (fDepth <= fMaxDepth)
		return B_OK;
	// The path comes last: at this depth it may not fit the message.
	fReport.Error("Tree too deep: at most %ld levels fit in the stack of this process, "
		"and this directory lies %ld levels deep: `%s'", long(fMaxDepth - 1),
		long(fDepth - 1), path);
	return status_from_errno(ELOOP);
}

status_t
TreeWalk::_CountEntries(directory_level& level, const char* path)
{
	// What each side needs to know before the directory's entries are added.
	fReport.Update(VERBOSITY_MEDIUM, "Gathering statistics");
	status_t status = level.excluded ? B_ENTRY_NOT_FOUND : B_OK;
	const WalkReadAhead::wisher wants = [this](const BEntry& entry) {
		return _CountWish(entry);
	};
	while (status == B_OK
			&& (status = _NextEntry(level.directory, level.child, path)) == B_OK) {
		level.ahead.Took(level.directory, wants);
		status = interruption_status();
		if (status == B_OK)
			status = _CountEntry(level, path);
		if (status != B_OK)
			break;
	}
	level.ahead.Release();
	if (status == B_ENTRY_NOT_FOUND)
		status = B_OK;
	for (const built_entry* built : level.built) {
		if (status != B_OK)
			break;
		level.childCount++;
		make_child_path(level.childPath, path, built->name);
		const node_stat stats = _BuiltStats(*built);
		const walk_entry entry{level.childPath.c_str(), built->name, ENTRY_FILE, &stats,
			nullptr, built};
		status = _Tell([&](Recorder& recorder) { return recorder.CountEntry(entry); });
	}
	fReport.Update(VERBOSITY_MEDIUM, "children: %ld", level.childCount);
	// Each side is told how the count ended, and says what it counted even
	// when the count failed.
	for (Recorder* recorder : fRecorders) {
		const status_t ended = recorder->EndCount(path, status);
		if (status == B_OK)
			status = ended;
	}
	return status;
}

status_t
TreeWalk::_CountEntry(directory_level& level, const char* path)
{
	BEntry& child = level.child;
	// A source entry of the name of a file the build adds gives way to it.
	if (_BuiltNamed(level, child.Name()) != nullptr)
		return B_OK;
	if (_ExcludedBy(level, path, false) != nullptr)
		return B_OK;
	// Counting needs only the kind of each entry, which the listing usually
	// tells without a status call per entry.
	entry_kind kind = kind_of_hint(child, fImage);
	// A recorder may need each file's size; which file system holds an
	// entry only its status tells.
	bool hasStats = false;
	if (kind == ENTRY_UNKNOWN || (fCountsFileSizes && kind == ENTRY_FILE)
			|| (fCountsLinks && (kind == ENTRY_SYMLINK || kind == ENTRY_SPECIAL))
			|| fContext.OneFileSystem()) {
		status_t status = child.InitCheck();
		if (status == B_OK)
			status = child.GetStat(&level.childStats);
		if (status != B_OK) {
			make_child_path(level.childPath, path, child.Name());
			fReport.StatusError("Error reading", level.childPath.c_str(), status);
			return status;
		}
		kind = kind_of(level.childStats, fImage);
		hasStats = true;
	}
	if (!_Records(kind))
		return B_OK;
	if (kind == ENTRY_DIRECTORY && _ExcludedBy(level, path, true) != nullptr)
		return B_OK;
	if (kind != ENTRY_DIRECTORY && _OnOtherFileSystem(level.childStats))
		return B_OK;

	fReport.Update(VERBOSITY_MEDIUM, "found child: `%s'", child.Name());
	make_child_path(level.childPath, path, child.Name());
	const bool tellsLink = fCountsLinks && (kind == ENTRY_SYMLINK || kind == ENTRY_SPECIAL);
	if (tellsLink && kind == ENTRY_SYMLINK) {
		const status_t status = _ReadSymlink(child, level.childPath.c_str(), level.childStats,
			level.childTarget);
		if (status != B_OK)
			return status;
	}
	const walk_entry entry{level.childPath.c_str(), child.Name(), kind,
		hasStats && ((fCountsFileSizes && kind == ENTRY_FILE) || tellsLink)
			? &level.childStats : nullptr,
		nullptr, nullptr, nullptr,
		tellsLink && kind == ENTRY_SYMLINK ? &level.childTarget : nullptr};
	const status_t status = _Tell([&](Recorder& recorder) {
		return recorder.CountEntry(entry);
	});
	if (status == B_OK)
		level.childCount++;
	return status;
}

status_t
TreeWalk::_AddEntries(directory_level& level, const char* path)
{
	// Every child is processed, then named on each side.
	if (level.excluded)
		return B_OK;
	status_t status = level.directory.Rewind();
	const WalkReadAhead::wisher wants = [&](const BEntry& entry) {
		return _AddWish(level, path, entry);
	};
	while (status == B_OK && (status = _NextEntry(level.directory, level.child, path)) == B_OK) {
		level.ahead.Took(level.directory, wants);
		status = interruption_status();
		if (status == B_OK)
			status = _AddEntry(level, path);
	}
	level.ahead.Release();
	if (status == B_ENTRY_NOT_FOUND)
		status = B_OK;
	for (const built_entry* built : level.built) {
		if (status != B_OK)
			break;
		status = _AddBuilt(level, *built, path);
	}
	return status;
}

status_t
TreeWalk::_AddBuilt(directory_level& level, const built_entry& built, const char* path)
{
	make_child_path(level.childPath, path, built.name);
	const char* builtPath = level.childPath.c_str();
	fReport.Update(VERBOSITY_LOW, "Adding %s `%s' (%s)", built.description, builtPath,
		bytes_to_string(built.size).c_str());

	const node_stat stats = _BuiltStats(built);
	const walk_entry entry{builtPath, built.name, ENTRY_FILE, &stats, nullptr, &built};
	node_data& node = level.childNode;
	node = node_data();
	status_t status = _Tell([&](Recorder& recorder) { return recorder.ReserveNode(entry, node); });
	// One run of blocks, which its writer fills at one offset.
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "Reserving space for %s", built.description);
		status = fPlacement.Reserve(builtPath, off_t(built.size), true, false, fMaxDataPieces,
			node);
	}
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.DataPlaced(entry, node, nullptr); });
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.EntryAdded(entry, node); });
	if (status == B_OK) {
		fContext.Counts().fFiles++;
		fContext.Counts().fFileBytes += built.size;
	}
	return status;
}

status_t
TreeWalk::_AddEntry(directory_level& level, const char* path)
{
	BEntry& child = level.child;
	// An excluded entry is left out before its status is asked for: it
	// need not even exist any more.
	if (_Exclude(level, path, false))
		return B_OK;
	status_t status = child.InitCheck();
	if (status == B_OK)
		status = child.GetStat(&level.childStats);
	make_child_path(level.childPath, path, child.Name());
	const char* childPath = level.childPath.c_str();
	if (status != B_OK) {
		fReport.StatusError("Error reading", childPath, status);
		return status;
	}
	if (const built_entry* built = _BuiltNamed(level, child.Name())) {
		fReport.Warning("Replacing `%s' of the source tree with the %s", childPath,
			built->description);
		return B_OK;
	}

	level.childNode = node_data();
	const entry_kind kind = kind_of(level.childStats, fImage);
	if (kind == ENTRY_DIRECTORY && _Exclude(level, path, true))
		return B_OK;
	childPath = level.childPath.c_str();
	if (kind != ENTRY_DIRECTORY && _Records(kind) && _OnOtherFileSystem(level.childStats)) {
		fContext.Counts().fExcluded++;
		fReport.Update(VERBOSITY_MEDIUM, "Excluding `%s' (on another file system)", childPath);
		return B_OK;
	}
	// -p records a node once, whatever its names.
	const bool mayHaveOthers = fContext.Posix() && kind != ENTRY_OUTPUT
		&& may_have_other_names(level.childStats);
	if (mayHaveOthers) {
		auto first = fNamedNodes.find(node_key::Of(level.childStats));
		if (first != fNamedNodes.end())
			return _AddName(level, kind, first->second.firstPath.c_str(), first->second.node);
	}
	switch (kind) {
		case ENTRY_FILE:
			status = _ProcessFile(child, childPath, level.childStats, level.childNode);
			break;
		case ENTRY_DIRECTORY:
			// The directory below gets the whole read-ahead.
			level.ahead.Release();
			status = _ProcessDirectory(child, childPath, level.childStats, false);
			break;
		case ENTRY_SYMLINK:
			if (fContext.Posix()) {
				status = _ReadSymlink(child, childPath, level.childStats, level.childTarget);
				break;
			}
			fContext.Counts().fSymlinks++;
			fReport.Warning("No symlink support yet; skipping symlink: `%s'", childPath);
			return B_OK;
		case ENTRY_SPECIAL:
			if (fContext.Posix()) {
				_DescribeSpecial(childPath, level.childStats);
				break;
			}
			[[fallthrough]];
		case ENTRY_UNKNOWN:		// kind_of always knows
			// A descriptor naming no file entry would corrupt the directory:
			// such entries are left out in both passes.
			fContext.Counts().fSpecialFiles++;
			fReport.Warning("Skipping `%s': a %s is neither a regular file nor a directory",
				childPath, special_kind(level.childStats.st_mode));
			return B_OK;
		case ENTRY_OUTPUT:
			fReport.Warning("Skipping `%s': it is the image being written", childPath);
			return B_OK;
		case ENTRY_TEMPORARY:
			// It stands for the output, and is named once, by the output's
			// name: here when no earlier output beside it is named instead.
			if (!fImage.hasOutput) {
				make_child_path(level.childPath, path, fImage.outputLeaf.c_str());
				fReport.Warning("Skipping `%s': it is the image being written",
					level.childPath.c_str());
			}
			return B_OK;
	}
	if (status == B_OK) {
		const walk_entry added{childPath, child.Name(), kind, &level.childStats, &child,
			nullptr, nullptr, kind == ENTRY_SYMLINK ? &level.childTarget : nullptr};
		status = _Tell([&](Recorder& recorder) {
			return recorder.EntryAdded(added, level.childNode);
		});
	}
	if (status == B_OK && kind == ENTRY_SYMLINK)
		fContext.Counts().fLinks++;
	else if (status == B_OK && kind == ENTRY_SPECIAL)
		fContext.Counts().fRecordedSpecials++;
	if (status == B_OK && mayHaveOthers) {
		try {
			fNamedNodes.insert_or_assign(node_key::Of(level.childStats),
				named_node{level.childNode, level.childPath});
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
	}
	return status;
}

WalkReadAhead::wish
TreeWalk::_CountWish(const BEntry& entry) const
{
	// The entries whose status the count asks for (see _CountEntry()).
	const entry_kind kind = kind_of_hint(entry, fImage);
	if (kind == ENTRY_UNKNOWN || (fCountsFileSizes && kind == ENTRY_FILE)
			|| (fCountsLinks && (kind == ENTRY_SYMLINK || kind == ENTRY_SPECIAL))
			|| fContext.OneFileSystem())
		return WalkReadAhead::WISH_STATUS;
	return WalkReadAhead::WISH_NOTHING;
}

WalkReadAhead::wish
TreeWalk::_AddWish(directory_level& level, const char* path, const BEntry& entry) const
{
	// Every entry the walk adds is asked for its status; a file, whose
	// bytes are copied, for those too; an entry left out, for nothing.
	const Exclusions& exclusions = fContext.Excluded();
	if (!exclusions.Empty()) {
		make_child_path(level.aheadPath, path, entry.Name());
		if (exclusions.Match(level.aheadPath.c_str(), entry.Name(), false) != nullptr)
			return WalkReadAhead::WISH_NOTHING;
	}
	const entry_kind kind = kind_of_hint(entry, fImage);
	if (fContext.Image().MeasuresOnly())
		return WalkReadAhead::WISH_STATUS;
	if (kind == ENTRY_FILE || kind == ENTRY_UNKNOWN)
		return WalkReadAhead::WISH_DATA;
	// A directory that --one-file-system leaves closed is not opened ahead
	// either: its status alone tells.
	if (kind == ENTRY_DIRECTORY && !fContext.OneFileSystem()
			&& (!exclusions.HasDirectoryPatterns()
				|| exclusions.Match(level.aheadPath.c_str(), entry.Name(), true) == nullptr))
		return WalkReadAhead::WISH_DIRECTORY;
	return WalkReadAhead::WISH_STATUS;
}

bool
TreeWalk::_Records(entry_kind kind) const
{
	if (kind == ENTRY_FILE || kind == ENTRY_DIRECTORY)
		return true;
	return fContext.Posix() && (kind == ENTRY_SYMLINK || kind == ENTRY_SPECIAL);
}

status_t
TreeWalk::_AddName(directory_level& level, entry_kind kind, const char* firstPath,
	const node_data& first)
{
	// Another name of a node recorded before: each side names that node,
	// and a file's data is the data of its first name.
	const char* path = level.childPath.c_str();
	fReport.Update(VERBOSITY_LOW, "Adding `%s' (hard link to `%s')", path, firstPath);
	fContext.Counts().fHardLinks++;
	const walk_entry added{path, level.child.Name(), kind, &level.childStats, &level.child,
		nullptr, firstPath};
	status_t status = B_OK;
	if (kind == ENTRY_FILE)
		status = _Tell([&](Recorder& recorder) { return recorder.DataPlaced(added, first, nullptr); });
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.EntryAdded(added, first); });
	return status;
}

node_stat
TreeWalk::_BuiltStats(const built_entry& built) const
{
	// A file the build adds has no source: it is as old as the build,
	// readable by everyone and owned by no one (what -p records of it).
	node_stat stats{};
	stats.st_atim.tv_sec = stats.st_mtim.tv_sec = stats.st_ctim.tv_sec
		= stats.st_crtime = fContext.BuildTime();
	stats.st_mode = S_IFREG | 0444;
	stats.st_uid = uid_t(-1);
	stats.st_gid = gid_t(-1);
	stats.st_nlink = 1;
	stats.st_size = off_t(built.size);
	return stats;
}

const built_entry*
TreeWalk::_BuiltNamed(const directory_level& level, const char* name)
{
	for (const built_entry* built : level.built) {
		if (strcmp(built->name, name) == 0)
			return built;
	}
	return nullptr;
}

const char*
TreeWalk::_ExcludedBy(directory_level& level, const char* path, bool isDirectory)
{
	const Exclusions& exclusions = fContext.Excluded();
	if (exclusions.Empty() || (isDirectory && !exclusions.HasDirectoryPatterns()))
		return nullptr;
	make_child_path(level.childPath, path, level.child.Name());
	return exclusions.Match(level.childPath.c_str(), level.child.Name(), isDirectory);
}

bool
TreeWalk::_Exclude(directory_level& level, const char* path, bool isDirectory)
{
	const char* pattern = _ExcludedBy(level, path, isDirectory);
	if (pattern == nullptr)
		return false;
	fContext.Counts().fExcluded++;
	fReport.Update(VERBOSITY_MEDIUM, "Excluding `%s' (matches `%s')",
		level.childPath.c_str(), pattern);
	return true;
}

bool
TreeWalk::_OnOtherFileSystem(const node_stat& stats) const
{
	return fContext.OneFileSystem() && stats.st_dev != fSourceDevice;
}

status_t
TreeWalk::_NextEntry(BDirectory& directory, BEntry& entry, const char* path) const
{
	// B_ENTRY_NOT_FOUND is the end of the listing; anything else is a
	// directory that could not be read, which nothing else would name.
	status_t status = directory.GetNextEntry(&entry, false);
	if (status != B_OK && status != B_ENTRY_NOT_FOUND)
		fReport.StatusError("Error reading directory", path, status);
	return status;
}
