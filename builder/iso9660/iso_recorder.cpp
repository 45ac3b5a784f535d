#include "builder/iso9660/iso_recorder.h"

#include <sys/stat.h>

#include <new>

#include "builder/build_context.h"
#include "builder/iso9660/iso_side.h"

namespace {

// The permissions the UDF side records without -p (read and execute for
// everyone), as its readers show them.
constexpr uint32 kModeWithoutPosix = 0555;

iso_entry_type
type_of(const walk_entry& entry)
{
	switch (entry.kind) {
		case ENTRY_DIRECTORY:
			return ISO_DIRECTORY;
		case ENTRY_SYMLINK:
			return ISO_SYMLINK;
		case ENTRY_SPECIAL:
			return entry.stats != nullptr && (S_ISCHR(entry.stats->st_mode)
				|| S_ISBLK(entry.stats->st_mode)) ? ISO_DEVICE : ISO_OTHER_SPECIAL;
		default:
			return ISO_FILE;
	}
}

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

bool
IsoRecorder::CountsLinks() const
{
	return fContext.Posix();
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
			// The device number's upper and lower 32 bits, as the readers
			// here (isofs, libarchive, libisofs) take PN.
			attributes.device_high = uint32(uint64(stats.st_rdev) >> 32);
			attributes.device_low = uint32(stats.st_rdev);
		}
	} else {
		attributes.attributes = Iso9660::make_directory_date(times.creation.tv_sec,
			universal);
		attributes.mode = (isDirectory ? S_IFDIR : S_IFREG) | kModeWithoutPosix;
	}
	return attributes;
}

void
IsoRecorder::Surveyed(const tree_totals& totals)
{
	fSide.ExpectDirectories(totals.directoriesByLevel);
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
	const iso_entry_type type = type_of(entry);
	if (type == ISO_SYMLINK && entry.target == nullptr)
		return B_BAD_VALUE;
	return fSide.CountEntry(entry.path, entry.leaf, type,
		type == ISO_FILE ? uint64(entry.stats->st_size) : 0,
		type == ISO_SYMLINK ? std::string_view(*entry.target) : std::string_view());
}

status_t
IsoRecorder::EndCount(const char* path, status_t status)
{
	return status == B_OK ? fSide.EndCount(path) : status;
}

status_t
IsoRecorder::EntryAdded(const walk_entry& entry, const node_data& node)
{
	// A directory is recorded by its own sequence.
	if (entry.kind == ENTRY_DIRECTORY)
		return B_OK;
	const node_stat& stats = *entry.stats;
	rr_attributes attributes = _Attributes(stats, false);
	// Every name of a node of several names records one serial number.
	const bool shared = fContext.Posix() && may_have_other_names(stats);
	if (shared) {
		auto found = fSerials.find(node_key::Of(stats));
		if (found != fSerials.end())
			attributes.serial = found->second;
	}
	uint32 serial = 0;
	const time_t time = fContext.TimesOf(stats).modification.tv_sec;
	status_t status;
	if (entry.kind == ENTRY_FILE) {
		// Every name of a file points at its one copy of the data.
		status = fSide.AddFile(entry.path, entry.leaf, node, uint64(stats.st_size), time,
			attributes, &serial);
	} else {
		status = fSide.AddNode(entry.path, entry.leaf, type_of(entry), time, attributes,
			entry.target != nullptr ? std::string_view(*entry.target) : std::string_view(),
			&serial);
	}
	if (status == B_OK && shared && attributes.serial == 0) {
		try {
			fSerials.emplace(node_key::Of(stats), serial);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
	}
	return status;
}

status_t
IsoRecorder::CloseDirectory(const char* path)
{
	return fSide.CloseDirectory(path);
}
