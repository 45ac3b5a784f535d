#include "builder/iso9660/iso_recorder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "builder/build_context.h"
#include "builder/iso9660/iso_side.h"

namespace {

// The permissions the UDF side records without -p (read and execute for
// everyone), as its readers show them.
constexpr uint32 kModeWithoutPosix = 0555;

// An owner of none (-1) as Rock Ridge readers take no owner: 0.
uint32
owner_id(uint32 id)
{
	return id == UINT32_MAX ? 0 : id;
}

}	// namespace

IsoRecorder::IsoRecorder(BuildContext& context, IsoSide& side)
	:
	fContext(context),
	fSide(side)
{
}

rr_attributes
IsoRecorder::_Attributes(const node_stat& stats, bool isDirectory) const
{
	rr_attributes attributes;
	const BuildContext::node_times times = fContext.TimesOf(stats);
	const bool universal = fContext.Reproducible();
	// The times the UDF side records: without -p its attribute time is the
	// creation time.
	attributes.modification = Iso9660::make_directory_date(times.modification.tv_sec,
		universal);
	attributes.access = Iso9660::make_directory_date(times.access.tv_sec, universal);
	if (fContext.Posix()) {
		attributes.attributes = Iso9660::make_directory_date(times.attribute.tv_sec,
			universal);
		attributes.mode = uint32(stats.st_mode);
		attributes.links = may_have_other_names(stats) ? uint32(stats.st_nlink) : 1;
		attributes.uid = owner_id(uint32(stats.st_uid));
		attributes.gid = owner_id(uint32(stats.st_gid));
		if (S_ISCHR(stats.st_mode) || S_ISBLK(stats.st_mode)) {
			attributes.device_major = uint32(major(stats.st_rdev));
			attributes.device_minor = uint32(minor(stats.st_rdev));
		}
	} else {
		attributes.attributes = Iso9660::make_directory_date(times.creation.tv_sec,
			universal);
		attributes.mode = (isDirectory ? S_IFDIR : S_IFREG) | kModeWithoutPosix;
	}
	return attributes;
}

status_t
IsoRecorder::OpenDirectory(const walk_entry& directory)
{
	return fSide.OpenDirectory(directory.path, directory.leaf,
		fContext.TimesOf(*directory.stats).modification.tv_sec,
		_Attributes(*directory.stats, true));
}

status_t
IsoRecorder::CountEntry(const walk_entry& entry)
{
	if (entry.kind != ENTRY_FILE && entry.kind != ENTRY_DIRECTORY)
		return B_OK;
	const bool isDirectory = entry.kind == ENTRY_DIRECTORY;
	return fSide.CountEntry(entry.path, entry.leaf, isDirectory ? ISO_DIRECTORY : ISO_FILE,
		isDirectory ? 0 : uint64(entry.stats->st_size), {});
}

status_t
IsoRecorder::EndCount(const char* path, status_t status)
{
	return status == B_OK ? fSide.EndCount(path) : status;
}

status_t
IsoRecorder::EntryAdded(const walk_entry& entry, const node_data& node)
{
	// Every name of a file points at its one copy of the data; a directory
	// is recorded by its own sequence.
	if (entry.kind != ENTRY_FILE)
		return B_OK;
	const node_stat& stats = *entry.stats;
	return fSide.AddFile(entry.path, entry.leaf, node, uint64(stats.st_size),
		fContext.TimesOf(stats).modification.tv_sec, _Attributes(stats, false), nullptr);
}

status_t
IsoRecorder::CloseDirectory(const char* path)
{
	return fSide.CloseDirectory(path);
}
