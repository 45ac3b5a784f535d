// The UDF side's directories: their ICBs and data, the names their file
// identifier descriptors record, and the checks that the tree did not
// change between the walk's two passes.
#include "builder/udf/udf_recorder.h"

#include <new>
#include <string>
#include <utility>

#include "builder/child_path.h"
#include "builder/udf/udf_directory.h"
#include "udf/file_structures.h"

namespace {

constexpr uint8 kParentCharacteristics
	= Udf::kFileCharacteristicDirectory | Udf::kFileCharacteristicParent;

}	// namespace

UdfRecorder::UdfRecorder(BuildContext& context, DataPlacement& placement)
	:
	fContext(context),
	fReport(context.Report()),
	fPlacement(placement),
	fNodes(context)
{
}

// Defined here, where directory is a complete type: the header only declares it, and destroying
// the pointers in fOpen needs its definition.
UdfRecorder::~UdfRecorder()
{
}

status_t
UdfRecorder::InitCheck() const
{
	return fNodes.InitCheck();
}

uint32
UdfRecorder::MaxDataPieces() const
{
	return fNodes.MaxAllocationDescriptors();
}

// Opens a level that later calls reach as fOpen.back(). For one directory the order is
// OpenDirectory, CountEntry for its entries, EndCount, EntryAdded, then CloseDirectory; a
// subdirectory goes through all of this between its parent's EndCount and the EntryAdded that
// names it.
status_t
UdfRecorder::OpenDirectory(const walk_entry& directory)
{
	std::unique_ptr<UdfRecorder::directory> level(new (std::nothrow) UdfRecorder::directory);
	if (level == nullptr)
		return B_NO_MEMORY;
	// Every directory but the root takes its id before anything else.
	if (directory.leaf != nullptr)
		level->uniqueId = fContext.NextUniqueId();
	level->path = directory.path;
	level->stats = *directory.stats;
	_WarnTimes(directory.path, *directory.stats);
	fOpen.push_back(std::move(level));
	return B_OK;
}

status_t
UdfRecorder::CountEntry(const walk_entry& entry)
{
	directory& level = *fOpen.back();
	if (entry.built != nullptr) {
		level.dataLength += file_id_descriptor_length(record_name(entry.built->name).length);
		return B_OK;
	}
	level.name = record_name(entry.leaf);
	if (level.name.TooLong()) {
		fReport.Error("Name too long: `%s' takes %ld bytes in OSTA CS0, at most %ld can be "
			"recorded", entry.path, long(level.name.length), long(kMaxRecordedNameLength));
		return status_from_errno(ENAMETOOLONG);
	}
	if (level.name.changed) {
		// Only names the conversion changed can meet another name: remember
		// those, and check every other name against them.
		auto [other, inserted] = level.renamed.emplace(level.name.Key(), entry.leaf);
		if (!inserted)
			return _NameCollision(level, other->second.c_str(), entry.leaf);
	}
	level.dataLength += file_id_descriptor_length(level.name.length);
	return B_OK;
}

// Turns the count into reserved space and starts the directory's data with its parent entry. A
// failed count is handed back before anything is reserved. Subdirectories name the ICB reserved
// here in their own parent entries, before CloseDirectory writes it.
status_t
UdfRecorder::EndCount(const char* path, status_t status)
{
	directory& level = *fOpen.back();
	if (status == B_OK)
		level.dataLength += file_id_descriptor_length(0);	// the parent entry
	fReport.Update(VERBOSITY_MEDIUM, "udf: data length: %ld", long(level.dataLength));
	if (status != B_OK)
		return status;

	// The ICB block, then the data space.
	fReport.Reserving(VERBOSITY_MEDIUM, "icb");
	status = fNodes.ReserveIcb(level.node);
	if (status == B_OK) {
		// Set as soon as ReserveIcb has recorded the address, since the parent entries of
		// subdirectories and fClosed take the address together with this id.
		level.node.set_unique_id(level.uniqueId);
		fReport.Reserving(VERBOSITY_MEDIUM, "directory data");
		status = fPlacement.ReserveDirectory(path, off_t(level.dataLength), MaxDataPieces(),
			level.node);
	}
	std::list<Udf::extent_address> imageExtents;
	if (status == B_OK)
		status = fContext.ImageExtents(level.node.allocation_descriptors, imageExtents);
	if (status != B_OK)
		return status;

	// The writer is given the exact length and the extents, so it can exist only now. _Name and
	// CloseDirectory dereference level.writer without a test and so need an EndCount that
	// succeeded.
	DirectoryWriter& writer = level.writer.emplace(fContext.Image(),
		level.node.allocation_descriptors, std::move(imageExtents), fContext.BlockSize(),
		level.dataLength, fContext.DescriptorVersion());
	status = writer.InitCheck();
	// The root's parent entry names the root itself.
	const Udf::long_address& parentIcb = fOpen.size() > 1
		? fOpen[fOpen.size() - 2]->node.icb_address : level.node.icb_address;
	if (status == B_OK)
		status = writer.Add(kParentCharacteristics, parentIcb, nullptr, 0);
	return status;
}

status_t
UdfRecorder::CloseDirectory(const char* path)
{
	directory& level = *fOpen.back();
	DirectoryWriter& writer = *level.writer;
	status_t status = writer.Finish();
	if (status == B_OK)
		status = fPlacement.ZeroBlockTail(level.node);
	// Entries gone since the count show here as a position short of dataLength; ones too many for
	// the space are refused by Fits in _Name.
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
		// Written at the close because subdirectoryCount is final only now: 3 subdirectories give
		// a link count of 4, and from 65534 on it stays at 65535.
		status = fNodes.WriteEntry(node_entry{Udf::kIcbFileTypeDirectory, linkCount,
			level.dataLength, level.uniqueId, level.stats, level.node});
	}
	if (status != B_OK)
		return status;
	fContext.Counts().fDirectoryBytes += level.dataLength + fContext.BlockSize();
	// Copied before pop_back destroys level. EntryAdded reads it next to name this directory in
	// its parent.
	fClosed = level.node.icb_address;
	fOpen.pop_back();
	return B_OK;
}

status_t
UdfRecorder::Finish()
{
	// Has to wait for the end of the walk, as further names of a node can turn up until then.
	return fHardLinks.Finish(fNodes);
}

status_t
UdfRecorder::_Name(directory& level, const walk_entry& entry, uint8 characteristics,
	const Udf::long_address& icb)
{
	DirectoryWriter& writer = *level.writer;
	// The second pass converts the name anew: level.name may still hold the last one counted, and
	// _WarnRecordedName reads it from level.
	level.name = record_name(entry.leaf);
	const recorded_name& name = level.name;
	if (entry.built != nullptr) {
		// TooLong is tested first because the cast would wrap: a length of 300 would reach Fits as
		// 44. Fits keeps Add within the space reserved from the count.
		if (name.TooLong() || !writer.Fits(uint8(name.length))) {
			fReport.Error("Directory `%s' changed while it was being read: it holds more "
				"entries than when they were counted", level.path.c_str());
			return B_ERROR;
		}
		return writer.Add(characteristics, icb, name.bytes, uint8(name.length));
	}
	if (name.changed && !name.TooLong())
		_WarnRecordedName(level, entry);
	if (!name.changed && !level.renamed.empty()) {
		// Finds an unchanged name that equals the recorded form of a changed one, in whichever
		// order the directory listed them. Two unchanged names need no test: each reads back as
		// its own bytes, so their recorded forms differ.
		auto other = level.renamed.find(name.Key());
		if (other != level.renamed.end())
			return _NameCollision(level, other->second.c_str(), entry.leaf);
	}
	if (name.TooLong() || !writer.Fits(uint8(name.length))) {
		fReport.Error("Directory `%s' changed while it was being read: `%s' was not there "
			"when its entries were counted", level.path.c_str(), entry.path);
		return B_ERROR;
	}
	return writer.Add(characteristics, icb, name.bytes, uint8(name.length));
}

void
UdfRecorder::_WarnRecordedName(const directory& level, const walk_entry& entry) const
{
	// Relies on the name having been changed: with neither flag set, the last branch would still
	// blame bytes that are not UTF-8.
	const uint32 changes = Udf::cs0_changes(entry.leaf, strlen(entry.leaf));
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
	make_child_path(recordedPath, level.path.c_str(),
		recorded.Utf8() != nullptr ? recorded.Utf8() : "");
	fReport.Warning("`%s' is recorded as `%s': %s", entry.path, recordedPath.c_str(), reason);
}

void
UdfRecorder::_WarnTimes(const char* path, const node_stat& stats) const
{
	static constexpr const char* kFirst = "0001-01-01 00:00:00";
	static constexpr const char* kLast = "9999-12-31 23:59:59";
	// One flag alone selects one limit; the default case serves a node with times on both sides,
	// so a single warning covers them.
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

// Callers return the result directly, so a collision ends their work on the entry with EEXIST.
// Both leaves are joined to level.path because the two names belong to the same directory.
status_t
UdfRecorder::_NameCollision(const directory& level, const char* first,
	const char* second) const
{
	std::string firstPath;
	std::string secondPath;
	make_child_path(firstPath, level.path.c_str(), first);
	make_child_path(secondPath, level.path.c_str(), second);
	fReport.Error("Names collide: `%s' and `%s' would be recorded under the same name",
		firstPath.c_str(), secondPath.c_str());
	return status_from_errno(EEXIST);
}
