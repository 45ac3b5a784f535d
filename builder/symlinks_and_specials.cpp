// What -p records besides directories and regular files: symbolic links,
// with their targets as data, and FIFOs, sockets and devices, with none.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>

#include "builder/readable_size.h"
#include "builder/recorded_name.h"
#include "builder/tree_walk.h"
#include "builder/udf/posix_attributes.h"
#include "builder/udf/symlink_target.h"
#include "storage/extent_stream.h"
#include "udf/file_structures.h"

namespace {

// How the -v1 line names a special file: "FIFO", "socket",
// "character device 1, 3", "block device 8, 0".
std::string
special_description(const node_stat& stats)
{
	std::string text = special_kind(stats.st_mode);
	if (S_ISCHR(stats.st_mode) || S_ISBLK(stats.st_mode)) {
		text += ' ' + std::to_string(major(stats.st_rdev)) + ", "
			+ std::to_string(minor(stats.st_rdev));
	}
	return text;
}

}	// namespace

status_t
TreeWalk::ProcessSymlink(BEntry& entry, const char* path, const node_stat& stats,
	node_data& node)
{
	// The target is read as it is and never followed.
	std::string target;
	status_t status = entry.ReadLink(&target, stats.st_size);
	if (status != B_OK) {
		fReport.StatusError("Error reading symlink", path, status);
		return status;
	}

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

	if (fDoUdf) {
		fReport.Reserving(VERBOSITY_MEDIUM, "icb");
		status = fNodes.ReserveIcb(node);
	}
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "Reserving space for symlink data");
		status = fNodes.ReserveData(path, off_t(length), false, false, node);
	}
	if (status == B_OK) {
		const std::list<Udf::extent_address> extents
			= image_extents(node.allocation_descriptors);
		ExtentStream stream(fContext.Image(), extents, fContext.BlockSize());
		status = Udf::check_size_error(stream.WriteAt(0, data.bytes.data(), length),
			ssize_t(length));
	}
	if (status == B_OK)
		status = fNodes.ZeroBlockTail(node);

	if (status == B_OK && fDoUdf) {
		const uint64 uniqueId = fContext.NextUniqueId();
		node.set_unique_id(uniqueId);
		status = _WriteEntry(node_entry{Udf::kIcbFileTypeSymbolicLink,
			HardLinks::FirstLinkCount(stats), length, uniqueId, stats, node}, path);
	}

	if (status == B_OK) {
		fContext.Counts().fLinks++;
		fContext.Counts().fLinkBytes += length + fContext.BlockSize();
	}
	return status;
}

status_t
TreeWalk::ProcessSpecial(const char* path, const node_stat& stats, node_data& node)
{
	// Known from its status alone: a device is never opened.
	if (fReport.Wants(VERBOSITY_LOW)) {
		fReport.Update(VERBOSITY_LOW, "Adding `%s' (%s)", path,
			special_description(stats).c_str());
	}
	status_t status = B_OK;
	if (fDoUdf) {
		fReport.Reserving(VERBOSITY_MEDIUM, "icb");
		status = fNodes.ReserveIcb(node);
	}
	if (status == B_OK && fDoUdf) {
		// No data, and no allocation descriptor at all.
		const uint64 uniqueId = fContext.NextUniqueId();
		node.set_unique_id(uniqueId);
		status = _WriteEntry(node_entry{icb_file_type(stats.st_mode),
			HardLinks::FirstLinkCount(stats), 0, uniqueId, stats, node}, path);
	}
	if (status == B_OK) {
		fContext.Counts().fRecordedSpecials++;
		fContext.Counts().fSpecialBytes += fContext.BlockSize();
	}
	return status;
}
