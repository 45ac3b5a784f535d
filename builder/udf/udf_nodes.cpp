// The UDF side's nodes that are no directory: the file entries of regular
// files, of files the build adds, and with -p of symbolic links (their
// targets as path components, their data) and of FIFOs, sockets and
// devices (no data); and the other names of nodes recorded before.
#include <string>

#include "builder/udf/posix_attributes.h"
#include "builder/udf/symlink_target.h"
#include "builder/udf/udf_directory.h"
#include "builder/udf/udf_recorder.h"
#include "storage/extent_stream.h"
#include "udf/file_structures.h"

// The address put in node is where _AddFile and _AddBuilt later write the file entry. Symbolic
// links and special nodes reserve their own ICB in _AddSymlink and _AddSpecial.
status_t
UdfRecorder::ReserveNode(const walk_entry&, node_data& node)
{
	fReport.Reserving(VERBOSITY_MEDIUM, "icb");
	return fNodes.ReserveIcb(node);
}

status_t
UdfRecorder::EntryAdded(const walk_entry& entry, const node_data& node)
{
	// A directory's own level was popped by CloseDirectory before this call, so the last open
	// level is the one that holds the entry, whatever its kind.
	directory& level = *fOpen.back();
	// Tested before the kind, as a further name of a node must get only an identifier descriptor
	// and no second file entry.
	if (entry.firstPath != nullptr)
		return _AddName(level, entry);
	switch (entry.kind) {
		case ENTRY_DIRECTORY:
			// Closed just now; the directory's link count counts it.
			level.subdirectoryCount++;
			// fClosed still holds the child's ICB address; it must be used before another
			// directory closes and overwrites it.
			return _Name(level, entry, Udf::kFileCharacteristicDirectory, fClosed);
		case ENTRY_FILE:
			return entry.built != nullptr ? _AddBuilt(level, entry, node)
				: _AddFile(level, entry, node);
		case ENTRY_SYMLINK:
			return _AddSymlink(level, entry);
		case ENTRY_SPECIAL:
			return _AddSpecial(level, entry);
		default:
			return B_BAD_VALUE;
	}
}

status_t
UdfRecorder::_AddFile(directory& level, const walk_entry& entry, const node_data& node)
{
	// The file's unique id is taken only once its data is in place.
	const node_stat& stats = *entry.stats;
	const uint64 uniqueId = fContext.NextUniqueId();
	const uint16 linkCount = fContext.Posix() ? HardLinks::FirstLinkCount(stats) : 1;
	// Written through _WriteEntry rather than fNodes.WriteEntry, so that with -p a file that may
	// have other names is remembered and _AddName can find it.
	status_t status = _WriteEntry(node_entry{Udf::kIcbFileTypeRegular, linkCount,
		uint64(stats.st_size), uniqueId, stats, node}, entry.path);
	if (status != B_OK)
		return status;
	// Just the ICB block is added: st_size is not counted here.
	fContext.Counts().fFileBytes += fContext.BlockSize();
	// node is const and its address is not given the id here, so the descriptor gets an address
	// combined with it.
	return _Name(level, entry, 0, with_unique_id(node.icb_address, uniqueId));
}

status_t
UdfRecorder::_AddBuilt(directory& level, const walk_entry& entry, const node_data& node)
{
	const uint64 uniqueId = fContext.NextUniqueId();
	// Goes past _WriteEntry: a file the build adds is recorded with one link, is not remembered
	// for other names and gets no warning about its times.
	status_t status = fNodes.WriteEntry(node_entry{Udf::kIcbFileTypeRegular, 1,
		entry.built->size, uniqueId, *entry.stats, node});
	if (status != B_OK)
		return status;
	fContext.Counts().fFileBytes += fContext.BlockSize();
	return _Name(level, entry, 0, with_unique_id(node.icb_address, uniqueId));
}

status_t
UdfRecorder::_AddSymlink(directory& level, const walk_entry& entry)
{
	const char* path = entry.path;
	const std::string& target = *entry.target;
	// Converted before anything is reserved, so a target that is refused takes no block and no
	// unique id.
	const symlink_data data = record_symlink_target(target);
	switch (data.problem) {
		case symlink_data::FITS:
			break;
		case symlink_data::EMPTY_TARGET:
			fReport.Error("Symlink `%s' cannot be recorded: its target is empty", path);
			return B_BAD_VALUE;
		case symlink_data::EMPTY_COMPONENT:
			fReport.Error("Symlink `%s' cannot be recorded: its target `%s' holds an empty "
				"name (two slashes in a row, or one at its end), which path components "
				"cannot record", path, target.c_str());
			return B_BAD_VALUE;
		case symlink_data::COMPONENT_TOO_LONG:
			fReport.Error("Symlink `%s' cannot be recorded: the name `%s' in its target takes "
				"%ld bytes in OSTA CS0, at most %ld can be recorded", path,
				data.component.c_str(), long(data.componentLength),
				long(kMaxRecordedNameLength));
			return status_from_errno(ENAMETOOLONG);
		case symlink_data::COMPONENT_CHANGED:
			fReport.Error("Symlink `%s' cannot be recorded: the name `%s' in its target is no "
				"valid UTF-8 or holds characters above U+FFFF, which OSTA CS0 cannot record as "
				"they are", path, data.component.c_str());
			return B_BAD_VALUE;
	}

	fReport.Update(VERBOSITY_LOW, "Adding `%s' -> `%s'", path, target.c_str());
	const uint64 length = data.bytes.size();
	// Recorded all the same: other readers take it, and the tree it came
	// from is kept whole.
	if (length > fContext.BlockSize()) {
		fReport.Warning("Symlink `%s' takes %ld bytes as path components: the Linux udf "
			"driver reads no symlink of more than one block (%ld bytes)", path,
			long(length), long(fContext.BlockSize()));
	}

	node_data node;
	fReport.Reserving(VERBOSITY_MEDIUM, "icb");
	status_t status = fNodes.ReserveIcb(node);
	// Each step below runs only if those before it succeeded. The order matters: the bytes need
	// the reserved extents, and the file entry records those extents, the length and an id taken
	// only once the data is written.
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "Reserving space for symlink data");
		// MaxDataPieces limits the extents to the descriptors that fit in the one ICB block.
		status = fPlacement.Reserve(path, off_t(length), false, false, MaxDataPieces(), node);
	}
	if (status == B_OK) {
		const std::list<Udf::extent_address> extents
			= image_extents(node.allocation_descriptors);
		ExtentStream stream(fContext.Image(), extents, fContext.BlockSize());
		status = Udf::check_size_error(stream.WriteAt(0, data.bytes.data(), length),
			ssize_t(length));
	}
	if (status == B_OK)
		status = fPlacement.ZeroBlockTail(node);
	if (status == B_OK) {
		const uint64 uniqueId = fContext.NextUniqueId();
		// Set before _WriteEntry, which may hand the node to fHardLinks, and before _Name, which
		// records this address.
		node.set_unique_id(uniqueId);
		status = _WriteEntry(node_entry{Udf::kIcbFileTypeSymbolicLink,
			HardLinks::FirstLinkCount(*entry.stats), length, uniqueId, *entry.stats, node},
			path);
	}
	if (status != B_OK)
		return status;
	// With blocks of 2048 bytes, 30 bytes of path components count as 2078: the exact data length
	// and one ICB block.
	fContext.Counts().fLinkBytes += length + fContext.BlockSize();
	return _Name(level, entry, 0, node.icb_address);
}

status_t
UdfRecorder::_AddSpecial(directory& level, const walk_entry& entry)
{
	node_data node;
	fReport.Reserving(VERBOSITY_MEDIUM, "icb");
	status_t status = fNodes.ReserveIcb(node);
	if (status == B_OK) {
		// No data, and no allocation descriptor at all.
		const uint64 uniqueId = fContext.NextUniqueId();
		node.set_unique_id(uniqueId);
		status = _WriteEntry(node_entry{icb_file_type(entry.stats->st_mode),
			HardLinks::FirstLinkCount(*entry.stats), 0, uniqueId, *entry.stats, node},
			entry.path);
	}
	if (status != B_OK)
		return status;
	fContext.Counts().fSpecialBytes += fContext.BlockSize();
	return _Name(level, entry, 0, node.icb_address);
}

status_t
UdfRecorder::_AddName(directory& level, const walk_entry& entry)
{
	// Another name of a node recorded before: its identifier descriptor
	// names that node's ICB, with the unique id it carries.
	const HardLinks::recorded* first = fHardLinks.Find(*entry.stats);
	// The first name must have gone through _WriteEntry, which remembers nodes only with -p.
	// Without that record there is no ICB to name, so the entry fails.
	if (first == nullptr)
		return B_BAD_VALUE;
	fHardLinks.AddName(*entry.stats);
	return _Name(level, entry, 0, first->node.icb_address);
}

status_t
UdfRecorder::_WriteEntry(const node_entry& entry, const char* path)
{
	_WarnTimes(path, entry.stats);
	status_t status = fNodes.WriteEntry(entry);
	// Remembered only once the entry is written, so that a later name does not refer to an ICB
	// whose write failed.
	if (status == B_OK && fContext.Posix() && HardLinks::MayHaveOthers(entry.stats))
		status = fHardLinks.Add(entry);
	return status;
}
