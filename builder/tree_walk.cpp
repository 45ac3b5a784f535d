// Directories: the two passes over each one, and its identifier descriptors.
#include "builder/tree_walk.h"

#include <sys/resource.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "builder/child_path.h"
#include "builder/readable_size.h"
#include "builder/recorded_name.h"
#include "builder/source_directory.h"
#include "builder/udf/directory_writer.h"
#include "iso9660/el_torito.h"
#include "platform/directory.h"
#include "platform/interruption.h"
#include "udf/file_structures.h"

namespace {

constexpr uint8 kParentCharacteristics
	= Udf::kFileCharacteristicDirectory | Udf::kFileCharacteristicParent;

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

}	// namespace

// What one level of the walk holds while its directory is processed: kept
// on the heap, so that each level of a deep tree costs the stack only a
// few small frames.
struct directory_level {
	// A level whose directory is not opened, or is.
	directory_level() = default;
	explicit directory_level(BEntry& entry) : directory(&entry) {}

	BDirectory directory;
	std::string childPath;
	BEntry child;
	node_stat childStats;
	recorded_name name;
	// Recorded name (CS0 bytes) -> leaf name, of the names the conversion
	// changed.
	std::unordered_map<std::string, std::string> renamed;
	// The root matched an exclusion, or the directory lies on another file
	// system: its entries are not listed.
	bool excluded = false;
	// What the counting pass found.
	uint64 dataLength = 0;
	long childCount = 0;
	uint32 subdirectoryCount = 0;
	std::optional<DirectoryWriter> writer;
	node_data childNode;
	// The files the recorders add to this directory, after the source's
	// entries and in place of any of their names.
	std::vector<const built_entry*> built;
};

TreeWalk::TreeWalk(BuildContext& context, NodeWriter& nodes, bool doUdf,
	std::vector<Recorder*> recorders, const image_node& image)
	:
	fContext(context),
	fReport(context.Report()),
	fNodes(nodes),
	fDoUdf(doUdf),
	fRecorders(std::move(recorders)),
	fCountsFileSizes(any_recorder(fRecorders,
		[](const Recorder& recorder) { return recorder.CountsFileSizes(); })),
	fContiguousData(any_recorder(fRecorders,
		[](const Recorder& recorder) { return recorder.WantsContiguousData(); })),
	fImage(image),
	fSourceDevice(0),
	fDepth(0),
	fMaxDepth(max_walk_depth())
{
}

status_t
TreeWalk::ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
	node_data& node, const Udf::long_address& parentIcb, bool isRoot)
{
	// Every directory but the root takes its id before anything else.
	const uint64 uniqueId = isRoot ? 0 : fContext.NextUniqueId();
	status_t status = B_OK;
	if (entry.InitCheck() != B_OK || path == nullptr)
		status = B_BAD_VALUE;
	if (status == B_OK)
		fReport.Update(VERBOSITY_LOW, "Adding `%s'", path);
	if (status == B_OK && fDoUdf)
		_WarnTimes(path, stats);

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
		? new (std::nothrow) directory_level() : new (std::nothrow) directory_level(entry));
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

	if (status == B_OK) {
		const walk_entry directory{path, isRoot ? nullptr : entry.Name(), ENTRY_DIRECTORY,
			&stats};
		status = _Tell([&](Recorder& recorder) { return recorder.OpenDirectory(directory); });
	}
	for (const Recorder* recorder : fRecorders) {
		if (const built_entry* built = recorder->BuiltEntry(path))
			level->built.push_back(built);
	}
	if (status == B_OK)
		status = _CountEntries(*level, path);
	if (status == B_OK && fDoUdf)
		status = _ReserveDirectory(*level, node, uniqueId, path);
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.EndCount(path); });
	if (status == B_OK && fDoUdf)
		status = _StartDirectoryData(*level, node, parentIcb, isRoot);
	if (status == B_OK)
		status = _AddEntries(*level, node, path);
	if (status == B_OK && fDoUdf)
		status = _FinishDirectory(*level, node, stats, uniqueId, path);
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.CloseDirectory(path); });

	if (status == B_OK) {
		fContext.Counts().fDirectories++;
		fContext.Counts().fDirectoryBytes += level->dataLength + fContext.BlockSize();
	}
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
	// The child count and the exact length of the directory's data.
	fReport.Update(VERBOSITY_MEDIUM, "Gathering statistics");
	status_t status = level.excluded ? B_ENTRY_NOT_FOUND : B_OK;
	while (status == B_OK
			&& (status = _NextEntry(level.directory, level.child, path)) == B_OK) {
		status = interruption_status();
		if (status == B_OK)
			status = _CountEntry(level, path);
		if (status != B_OK)
			break;
	}
	if (status == B_ENTRY_NOT_FOUND) {
		status = B_OK;
		level.dataLength += file_id_descriptor_length(0);	// the parent entry
	}
	for (const built_entry* built : level.built) {
		if (status != B_OK)
			break;
		level.childCount++;
		level.dataLength += file_id_descriptor_length(record_name(built->name).length);
		make_child_path(level.childPath, path, built->name);
		const node_stat stats = _BuiltStats(*built);
		const walk_entry entry{level.childPath.c_str(), built->name, ENTRY_FILE, &stats,
			nullptr, built};
		status = _Tell([&](Recorder& recorder) { return recorder.CountEntry(entry); });
	}
	fReport.Update(VERBOSITY_MEDIUM, "children: %ld", level.childCount);
	fReport.Update(VERBOSITY_MEDIUM, "udf: data length: %ld", long(level.dataLength));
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
	level.name = record_name(child.Name());
	if (level.name.TooLong()) {
		make_child_path(level.childPath, path, child.Name());
		fReport.Error("Name too long: `%s' takes %ld bytes in OSTA CS0, at most %ld can be "
			"recorded", level.childPath.c_str(), long(level.name.length),
			long(kMaxRecordedNameLength));
		return status_from_errno(ENAMETOOLONG);
	}
	if (level.name.changed) {
		// Only names the conversion changed can meet another name: remember
		// those, and check every other name against them.
		auto [other, inserted] = level.renamed.emplace(level.name.Key(), child.Name());
		if (!inserted)
			return _NameCollision(path, other->second.c_str(), child.Name());
	}
	level.childCount++;
	level.dataLength += file_id_descriptor_length(level.name.length);
	if (fRecorders.empty())
		return B_OK;
	make_child_path(level.childPath, path, child.Name());
	const walk_entry entry{level.childPath.c_str(), child.Name(), kind,
		hasStats && (fCountsFileSizes && kind == ENTRY_FILE) ? &level.childStats : nullptr};
	return _Tell([&](Recorder& recorder) { return recorder.CountEntry(entry); });
}

status_t
TreeWalk::_ReserveDirectory(directory_level& level, node_data& node, uint64 uniqueId,
	const char* path)
{
	// The ICB block, then the data space.
	fReport.Reserving(VERBOSITY_MEDIUM, "icb");
	status_t status = fNodes.ReserveIcb(node);
	if (status == B_OK) {
		node.set_unique_id(uniqueId);
		fReport.Reserving(VERBOSITY_MEDIUM, "directory data");
		status = fNodes.ReserveData(path, off_t(level.dataLength), false, false, node);
	}
	return status;
}

status_t
TreeWalk::_StartDirectoryData(directory_level& level, const node_data& node,
	const Udf::long_address& parentIcb, bool isRoot)
{
	DirectoryWriter& writer = level.writer.emplace(fContext.Image(),
		node.allocation_descriptors, fContext.BlockSize(), level.dataLength,
		fContext.DescriptorVersion());
	status_t status = writer.InitCheck();
	// The root's parent entry names the root itself.
	if (status == B_OK) {
		status = writer.Add(kParentCharacteristics, isRoot ? node.icb_address : parentIcb,
			nullptr, 0);
	}
	return status;
}

status_t
TreeWalk::_AddEntries(directory_level& level, const node_data& node, const char* path)
{
	// Every child is processed, then named in the directory's data.
	if (level.excluded)
		return B_OK;
	status_t status = level.directory.Rewind();
	while (status == B_OK && (status = _NextEntry(level.directory, level.child, path)) == B_OK) {
		status = interruption_status();
		if (status == B_OK)
			status = _AddEntry(level, node, path);
	}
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
	status_t status = B_OK;
	if (fDoUdf) {
		fReport.Reserving(VERBOSITY_MEDIUM, "icb");
		status = fNodes.ReserveIcb(node);
	}
	// One run of blocks, which its writer fills at one offset.
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "Reserving space for %s", built.description);
		status = fNodes.ReserveData(builtPath, off_t(built.size), true, false, node);
	}
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.DataPlaced(entry, node, nullptr); });
	if (status == B_OK && fDoUdf) {
		const uint64 uniqueId = fContext.NextUniqueId();
		node.set_unique_id(uniqueId);
		status = fNodes.WriteEntry(node_entry{Udf::kIcbFileTypeRegular, 1, built.size,
			uniqueId, stats, node});
	}
	if (status == B_OK && fDoUdf) {
		const recorded_name name = record_name(built.name);
		DirectoryWriter& writer = *level.writer;
		if (name.TooLong() || !writer.Fits(uint8(name.length))) {
			fReport.Error("Directory `%s' changed while it was being read: it holds more "
				"entries than when they were counted", path);
			return B_ERROR;
		}
		status = writer.Add(0, node.icb_address, name.bytes, uint8(name.length));
	}
	if (status == B_OK)
		status = _Tell([&](Recorder& recorder) { return recorder.EntryAdded(entry, node); });
	if (status == B_OK) {
		fContext.Counts().fFiles++;
		fContext.Counts().fFileBytes += built.size + fContext.BlockSize();
	}
	return status;
}

status_t
TreeWalk::_AddEntry(directory_level& level, const node_data& node, const char* path)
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
	const HardLinks::recorded* first = nullptr;
	if (fContext.Posix() && kind != ENTRY_OUTPUT && HardLinks::MayHaveOthers(level.childStats))
		first = fHardLinks.Find(level.childStats);
	if (first != nullptr) {
		status = _AddName(level, *first, childPath);
		const walk_entry added{childPath, child.Name(), kind, &level.childStats, &child};
		if (status == B_OK && kind == ENTRY_FILE) {
			status = _Tell([&](Recorder& recorder) {
				return recorder.DataPlaced(added, first->node, nullptr);
			});
		}
		if (status == B_OK && fDoUdf)
			status = _NameEntry(level, kind, path);
		if (status == B_OK) {
			status = _Tell([&](Recorder& recorder) {
				return recorder.EntryAdded(added, first->node);
			});
		}
		return status;
	}
	switch (kind) {
		case ENTRY_FILE:
			status = ProcessFile(child, childPath, level.childStats, level.childNode);
			break;
		case ENTRY_DIRECTORY:
			status = ProcessDirectory(child, childPath, level.childStats, level.childNode,
				node.icb_address, false);
			if (status == B_OK)
				level.subdirectoryCount++;
			break;
		case ENTRY_SYMLINK:
			if (fContext.Posix()) {
				status = ProcessSymlink(child, childPath, level.childStats, level.childNode);
				break;
			}
			fContext.Counts().fSymlinks++;
			fReport.Warning("No symlink support yet; skipping symlink: `%s'", childPath);
			return B_OK;
		case ENTRY_SPECIAL:
			if (fContext.Posix()) {
				status = ProcessSpecial(childPath, level.childStats, level.childNode);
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
	if (status == B_OK && fDoUdf)
		status = _NameEntry(level, kind, path);
	// After the UDF side, whose checks name most changes of the tree first.
	if (status == B_OK) {
		const walk_entry added{childPath, child.Name(), kind, &level.childStats, &child};
		status = _Tell([&](Recorder& recorder) {
			return recorder.EntryAdded(added, level.childNode);
		});
	}
	return status;
}

bool
TreeWalk::_Records(entry_kind kind) const
{
	if (kind == ENTRY_FILE || kind == ENTRY_DIRECTORY)
		return true;
	return fContext.Posix() && (kind == ENTRY_SYMLINK || kind == ENTRY_SPECIAL);
}

status_t
TreeWalk::_AddName(directory_level& level, const HardLinks::recorded& first,
	const char* path)
{
	// Another name of a node recorded before: its identifier descriptor
	// names that node's ICB, with the unique id it carries.
	fReport.Update(VERBOSITY_LOW, "Adding `%s' (hard link to `%s')", path,
		first.firstPath.c_str());
	level.childNode.icb_address = first.node.icb_address;
	fHardLinks.AddName(level.childStats);
	fContext.Counts().fHardLinks++;
	return B_OK;
}

status_t
TreeWalk::FinishHardLinks()
{
	return fHardLinks.Finish(fNodes);
}

status_t
TreeWalk::_WriteEntry(const node_entry& entry, const char* path)
{
	_WarnTimes(path, entry.stats);
	status_t status = fNodes.WriteEntry(entry);
	if (status == B_OK && fContext.Posix() && HardLinks::MayHaveOthers(entry.stats))
		status = fHardLinks.Add(entry, path);
	return status;
}

status_t
TreeWalk::_NameEntry(directory_level& level, entry_kind kind, const char* path)
{
	const char* leaf = level.child.Name();
	level.name = record_name(leaf);
	const recorded_name& name = level.name;
	if (name.changed && !name.TooLong())
		_WarnRecordedName(level, path);
	if (!name.changed && !level.renamed.empty()) {
		auto other = level.renamed.find(name.Key());
		if (other != level.renamed.end())
			return _NameCollision(path, other->second.c_str(), leaf);
	}
	DirectoryWriter& writer = *level.writer;
	if (name.TooLong() || !writer.Fits(uint8(name.length))) {
		fReport.Error("Directory `%s' changed while it was being read: `%s' was not there "
			"when its entries were counted", path, level.childPath.c_str());
		return B_ERROR;
	}
	return writer.Add(kind == ENTRY_DIRECTORY ? Udf::kFileCharacteristicDirectory : 0,
		level.childNode.icb_address, name.bytes, uint8(name.length));
}

status_t
TreeWalk::_FinishDirectory(directory_level& level, node_data& node, const node_stat& stats,
	uint64 uniqueId, const char* path)
{
	DirectoryWriter& writer = *level.writer;
	status_t status = writer.Finish();
	if (status == B_OK)
		status = fNodes.ZeroBlockTail(node);
	if (status == B_OK && writer.Position() != level.dataLength) {
		fReport.Error("Directory `%s' changed while it was being read: its entries took %ld "
			"bytes when counted and %ld bytes when added", path, long(level.dataLength),
			long(writer.Position()));
		status = B_ERROR;
	}
	if (status == B_OK) {
		// File Link Count is 16 bits wide (ECMA 167r3 4/14.9.6): the parent's
		// entry and each subdirectory's parent entry name the directory.
		const uint16 linkCount = level.subdirectoryCount >= 0xFFFF
			? 0xFFFF : uint16(1 + level.subdirectoryCount);
		status = fNodes.WriteEntry(node_entry{Udf::kIcbFileTypeDirectory, linkCount,
			level.dataLength, uniqueId, stats, node});
	}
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

void
TreeWalk::_WarnRecordedName(const directory_level& level, const char* path) const
{
	const char* leaf = level.child.Name();
	const uint32 changes = Udf::cs0_changes(leaf, strlen(leaf));
	const char* reason = "";
	if (changes == (Udf::kCs0AboveU16 | Udf::kCs0NotUtf8)) {
		reason = "OSTA CS0 holds no characters above U+FFFF, and bytes that are not "
			"UTF-8 are recorded as their Latin-1 characters";
	} else if (changes == Udf::kCs0AboveU16) {
		reason = "OSTA CS0 holds no characters above U+FFFF";
	} else {
		reason = "bytes that are not UTF-8 are recorded as their Latin-1 characters";
	}
	const Udf::String recorded(reinterpret_cast<const char*>(level.name.bytes),
		level.name.length);
	std::string recordedPath;
	make_child_path(recordedPath, path, recorded.Utf8() != nullptr ? recorded.Utf8() : "");
	fReport.Warning("`%s' is recorded as `%s': %s", level.childPath.c_str(),
		recordedPath.c_str(), reason);
}

void
TreeWalk::_WarnTimes(const char* path, const node_stat& stats) const
{
	static constexpr const char* kFirst = "0001-01-01 00:00:00";
	static constexpr const char* kLast = "9999-12-31 23:59:59";
	switch (fContext.TimesOutsideYears(stats)) {
		case 0:
			return;
		case BuildContext::kTimesBeforeYears:
			fReport.Warning("`%s' has a time outside the years 1 to 9999: recorded as %s", path,
				kFirst);
			return;
		case BuildContext::kTimesAfterYears:
			fReport.Warning("`%s' has a time outside the years 1 to 9999: recorded as %s", path,
				kLast);
			return;
		default:
			fReport.Warning("`%s' has times outside the years 1 to 9999: recorded as %s and %s",
				path, kFirst, kLast);
			return;
	}
}

status_t
TreeWalk::_NameCollision(const char* path, const char* first, const char* second) const
{
	std::string firstPath;
	std::string secondPath;
	make_child_path(firstPath, path, first);
	make_child_path(secondPath, path, second);
	fReport.Error("Names collide: `%s' and `%s' would be recorded under the same name",
		firstPath.c_str(), secondPath.c_str());
	return status_from_errno(EEXIST);
}
