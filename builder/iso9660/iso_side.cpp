/*
 * Finds room in the image for the ISO 9660 structures, has the tree write them, and turns the
 * tree's failures into messages that name a path. The tree builds names and records; this class
 * takes blocks from the context's allocator and hands their locations to the tree. The descriptor
 * sectors are reserved as zeros at the start and filled at the end, because they hold the image's
 * final length. In between, each directory is counted, given its extents, filled with entries and
 * written. Whether there is a boot record must be settled before the reservation, as it shifts the
 * descriptors after it.
 */
#include "builder/iso9660/iso_side.h"

#include <new>

#include "builder/iso9660/iso_names.h"
#include "builder/iso9660/iso_tree.h"
#include "iso9660/records.h"

namespace {

constexpr uint32 kPrimarySector = Iso9660::kFirstVolumeDescriptorSector;
// Primary, Joliet and terminator; the boot record makes four.
constexpr uint32 kDescriptorCount = 3;
// The Joliet volume identifier field holds 32 bytes: 16 UCS-2 characters
// (ECMA-119 8.5.6).
constexpr uint32 kJolietVolumeCharacters = 16;

// The directory that holds path ("/a/b" -> "/a", "/a" -> "/").
std::string
parent_of(const char* path)
{
	std::string parent(path != nullptr ? path : "");
	const size_t slash = parent.rfind('/');
	parent.resize(slash == 0 || slash == std::string::npos ? 1 : slash);
	return parent.empty() ? std::string("/") : parent;
}

}	// namespace

IsoSide::IsoSide(BuildContext& context, const std::string& volumeName,
	const std::string& udfVolumeName)
	:
	fContext(context),
	fReport(context.Report()),
	// A reproducible image records every date in Greenwich time. The
	// primary tree carries Rock Ridge.
	fTree(new (std::nothrow) IsoTree(context.Reproducible(), true,
		context.Options().jolietLong)),
	// A name given is taken for both as it is: install systems look their
	// medium up by it. Without one, the primary identifier is the UDF name
	// in d-characters and Joliet, which can show it as it is, shows the UDF
	// name itself.
	fPrimaryIdentifier(volumeName.empty() ? primary_volume_identifier(udfVolumeName.c_str())
		: volumeName),
	fJolietIdentifier(joliet_text((volumeName.empty() ? udfVolumeName : volumeName).c_str(),
		kJolietVolumeCharacters)),
	fBootRecord(false),
	fReserved(false)
{
}

IsoSide::~IsoSide() = default;

// The tree is allocated without throwing and may be null after construction. The methods that use
// it do not check, so this must succeed before they are called.
status_t
IsoSide::InitCheck() const
{
	return fTree != nullptr ? B_OK : B_NO_MEMORY;
}

void
IsoSide::ExpectDirectories(std::span<const uint64> byLevel)
{
	fTree->ExpectDirectories(byLevel);
}

void
IsoSide::ReserveBootRecord()
{
	// Once the sectors are reserved their number is fixed, and a later request is ignored:
	// BootRecordSector() then still returns what it did before.
	if (!fReserved)
		fBootRecord = true;
}

uint32
IsoSide::BootRecordSector() const
{
	// 0 can stand for none because the descriptors start at sector 16.
	return fBootRecord ? kPrimarySector + 1 : 0;
}

uint32
IsoSide::PrimaryVolumeDescriptorSector() const
{
	return kPrimarySector;
}

status_t
IsoSide::ReserveVolumeDescriptors()
{
	fReserved = true;
	// Three sectors are 16 to 18, four are 16 to 19. WriteVolumeDescriptors() derives its sector
	// numbers from the same flag, so the two must stay in step.
	const uint32 count = kDescriptorCount + (fBootRecord ? 1 : 0);
	fReport.Update(VERBOSITY_MEDIUM, "iso: Writing primary volume descriptor");
	fReport.Update(VERBOSITY_HIGH, "iso: Reserving space for volume descriptors");
	const Udf::extent_address extent(kPrimarySector, count * Iso9660::kSectorSize);
	// Asks for exactly these sectors, unlike the searches for free space below, because the volume
	// descriptors have a fixed place on the medium.
	status_t status = fContext.ImageAllocator().GetExtent(extent);
	if (status == B_OK) {
		fReport.Placed(extent);
		// Zeros until the tree is known; the stream moves on to where the
		// recognition sequence follows.
		FileStream& image = fContext.Image();
		status = image.Seek(fContext.Offset(kPrimarySector), SEEK_SET) < 0 ? B_IO_ERROR : B_OK;
		if (status == B_OK) {
			status = fContext.Flushed(Udf::check_size_error(image.Zero(extent.length()),
				extent.length()));
		}
	}
	if (status != B_OK)
		fReport.StatusError("Error writing iso9660 volume descriptors", nullptr, status);
	return status;
}

// Chooses the message by status and returns that status unchanged, so callers can return the
// result directly. The tree's failed name is used only for EOVERFLOW, which comes from numbering
// the directories after the walk, when path is null.
status_t
IsoSide::_Failed(status_t status, const char* what, const char* path) const
{
	const std::string& name = fTree->FailedName();
	if (status == status_from_errno(EEXIST)) {
		fReport.Error("No unique ISO 9660 names for the entries of `%s': no \"~N\" suffix "
			"up to ~999999 is free", path);
	} else if (status == status_from_errno(EFBIG)) {
		// 4294965248 is 2^32 - 2048, the largest whole number of sectors whose byte length fits in
		// 32 bits.
		fReport.Error("Directory `%s' too large for iso9660: its records would pass one "
			"extent of 4294965248 bytes", path);
	} else if (status == status_from_errno(EAGAIN)) {
		fReport.Error("Directory `%s' changed while it was being read: more directories "
			"lie below level 8 of the tree than were counted before", path);
	} else if (status == status_from_errno(EOVERFLOW)) {
		fReport.Error("Too many directories for the iso9660 path tables: directory `%s' "
			"has subdirectories and is numbered above 65535", name.c_str());
	} else {
		fReport.StatusError(what, path, status);
	}
	return status;
}

// Returns B_ERROR whatever status the tree gave. The message names the holding directory, taken
// from path, and then the entry itself.
status_t
IsoSide::_Changed(const char* path, const char* what) const
{
	fReport.Error("Directory `%s' changed while it was being read: `%s' %s",
		parent_of(path).c_str(), path, what);
	return B_ERROR;
}

status_t
IsoSide::OpenDirectory(const char* path, const char* leaf, time_t modificationTime,
	const rr_attributes& attributes)
{
	status_t status = fTree->OpenDirectory(leaf, modificationTime, attributes);
	if (status == B_ENTRY_NOT_FOUND)
		return _Changed(path, "was no directory when its entries were counted");
	return status == B_OK ? B_OK : _Failed(status, "Error recording directory", path);
}

status_t
IsoSide::CountEntry(const char* path, const char* leaf, iso_entry_type type, uint64 size,
	std::string_view target)
{
	status_t status = fTree->CountEntry(leaf, type, size, target);
	return status == B_OK ? B_OK : _Failed(status, "Error recording", path);
}

// The tree first names the entries and reports the byte length of both record extents; only then
// can blocks be reserved and their locations handed back. A failed step skips the later ones, so
// the tree is never given the location of an extent that was not obtained.
status_t
IsoSide::EndCount(const char* path)
{
	uint32 primaryLength = 0;
	uint32 jolietLength = 0;
	status_t status = fTree->EndCount(primaryLength, jolietLength);
	if (status != B_OK)
		return _Failed(status, "Error naming the entries of", path);
	fReport.Update(VERBOSITY_MEDIUM, "iso: data length: %ld + %ld", long(primaryLength),
		long(jolietLength));

	// Both extents among the partition's blocks, each one run.
	fReport.Update(VERBOSITY_MEDIUM, "iso: Reserving space for directory records");
	uint32 primary = 0;
	uint32 joliet = 0;
	status = _ReserveRecords(primaryLength, primary);
	if (status == B_OK)
		status = _ReserveRecords(jolietLength, joliet);
	if (status == B_OK)
		status = fTree->PlaceDirectory(primary, joliet);
	// The relocation directory, when the root's count made room for it,
	// lies before the directories it takes.
	const uint32 relocationLength = fTree->RelocationLength();
	if (status == B_OK && relocationLength != 0) {
		uint32 relocation = 0;
		status = _ReserveRecords(relocationLength, relocation);
		if (status == B_OK)
			status = fTree->PlaceRelocation(relocation);
	}
	// Catches a full image from the reservations above, whichever one failed, with one message of
	// its own.
	if (status == B_DEVICE_FULL) {
		fReport.Error("No room for the iso9660 records of `%s': the image would pass its "
			"limit of 4294967295 blocks", path);
		return status;
	}
	return status == B_OK ? B_OK : _Failed(status, "Error placing the records of", path);
}

status_t
IsoSide::_ReserveRecords(uint32 length, uint32& block)
{
	Udf::extent_address extent;
	// The records must be one run, since a single location is all the tree is told. The search
	// starts at the partition, where the path tables search from block 0. block is set only on
	// success.
	status_t status = fContext.ImageAllocator().GetNextExtent(length, true, extent,
		kPartitionStart);
	if (status == B_OK) {
		fReport.Placed(extent);
		block = extent.location();
	}
	return status;
}

// Only the first allocation descriptor is looked at, which is enough because the data lies in one
// run. Its block number is converted to one counted from the start of the image.
status_t
IsoSide::AddFile(const char* path, const char* leaf, const node_data& node, uint64 size,
	time_t modificationTime, const rr_attributes& attributes, uint32* serial)
{
	// An empty file has no blocks of its own; its extent names none.
	const uint32 location = size == 0 || node.allocation_descriptors.empty() ? 0
		: BuildContext::ImageBlock(node.allocation_descriptors.front().block());
	status_t status = fTree->AddFile(leaf, location, size, modificationTime, attributes,
		serial);
	if (status == B_ENTRY_NOT_FOUND)
		return _Changed(path, "was no file when its entries were counted");
	// The space for the records was reserved from the counted size, so a size that needs another
	// number of extents cannot be recorded. A change that keeps that number does not end here.
	if (status == B_BAD_VALUE) {
		fReport.Error("File `%s' changed while it was being read: its size is %llu bytes "
			"now, which iso9660 records in another number of extents than when counted",
			path, static_cast<unsigned long long>(size));
		return status;
	}
	return status == B_OK ? B_OK : _Failed(status, "Error recording", path);
}

status_t
IsoSide::AddNode(const char* path, const char* leaf, iso_entry_type type,
	time_t modificationTime, const rr_attributes& attributes, std::string_view target,
	uint32* serial)
{
	status_t status = fTree->AddNode(leaf, type, modificationTime, attributes, target, serial);
	if (status == B_ENTRY_NOT_FOUND)
		return _Changed(path, "was of another kind when its entries were counted");
	// A link's target decides how long its Rock Ridge entries are, and room was reserved for the
	// counted one. For other types the same status gets the general message.
	if (status == B_BAD_VALUE && type == ISO_SYMLINK) {
		fReport.Error("Symlink `%s' changed while it was being read: its target is not the "
			"one counted", path);
		return status;
	}
	return status == B_OK ? B_OK : _Failed(status, "Error recording", path);
}

status_t
IsoSide::CloseDirectory(const char* path)
{
	status_t status = fContext.Flushed(fTree->CloseDirectory(fContext.Image()));
	// B_ERROR alone is not enough to blame a vanished entry: the tree must also have left a name.
	// Without one, the general message below is used.
	if (status == B_ERROR && !fTree->FailedName().empty()) {
		// An entry counted and never added.
		std::string child(path);
		// Avoids a double slash under the root: "/" and "x" give "/x", while "/a" and "x" give
		// "/a/x". path must not be empty, as back() needs a character.
		if (child.back() != '/')
			child += '/';
		child += fTree->FailedName();
		fReport.Error("Directory `%s' changed while it was being read: `%s' was there "
			"when its entries were counted, and is gone", path, child.c_str());
		return status;
	}
	return status == B_OK ? B_OK : _Failed(status, "Error writing the records of", path);
}

status_t
IsoSide::WritePathTables()
{
	fReport.Update(VERBOSITY_MEDIUM, "iso: Writing path tables");
	uint32 primaryLength = 0;
	uint32 jolietLength = 0;
	// This may fail with EOVERFLOW when a parent's number does not fit in 16 bits. _Failed() then
	// names the directory from the tree, as there is no path to give.
	status_t status = fTree->PathTableLengths(primaryLength, jolietLength);
	if (status != B_OK)
		return _Failed(status, "Error writing iso9660 path tables", nullptr);

	// Four tables, each one run, in the lowest free blocks.
	iso_path_table_locations locations{};
	// The order matters: the loop gives the first two slots the primary length and the last two
	// the Joliet length. The L and M tables of one tree differ in byte order, not in length.
	uint32* const slots[] = {&locations.primary_l, &locations.primary_m,
		&locations.joliet_l, &locations.joliet_m};
	for (int i = 0; i < 4 && status == B_OK; i++) {
		Udf::extent_address table;
		fReport.Update(VERBOSITY_HIGH, "iso: Reserving space for path table");
		status = fContext.ImageAllocator().GetNextExtent(i < 2 ? primaryLength : jolietLength,
			true, table, 0);
		if (status == B_OK) {
			fReport.Placed(table);
			*slots[i] = table.location();
		}
	}
	// Nothing is written unless all four tables have a place. The locations reach the tree through
	// this call; WriteVolumeDescriptors() does not pass them again.
	if (status == B_OK)
		status = fContext.Flushed(fTree->WritePathTables(fContext.Image(), locations));
	if (status != B_OK)
		fReport.StatusError("Error writing iso9660 path tables", nullptr, status);
	return status;
}

status_t
IsoSide::WriteVolumeDescriptors()
{
	fReport.Update(VERBOSITY_MEDIUM, "iso: Writing volume descriptors");
	iso_volume volume;
	volume.primary_identifier = fPrimaryIdentifier;
	volume.joliet_identifier = fJolietIdentifier;
	// Every block up to the end of the image, the last anchor included.
	volume.volume_space_size = fContext.ImageAllocator().Length();
	volume.creation_time = fContext.BuildTime();
	volume.universal = fContext.Reproducible();
	// With a boot record Joliet is at sector 18 and the terminator at 19, else at 17 and 18.
	// Sector 17 is not passed to the tree when it is the boot record's, so its content stays the
	// caller's.
	const uint32 joliet = kPrimarySector + (fBootRecord ? 2 : 1);
	status_t status = fContext.Flushed(fTree->WriteVolumeDescriptors(fContext.Image(),
		iso_descriptor_sectors{kPrimarySector, joliet, joliet + 1}, volume));
	if (status != B_OK)
		fReport.StatusError("Error writing iso9660 volume descriptors", nullptr, status);
	return status;
}
