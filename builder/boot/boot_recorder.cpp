#include "builder/boot/boot_recorder.h"

#include <optional>
#include <vector>

#include "builder/boot/boot_images.h"
#include "builder/build_context.h"
#include "builder/source_file.h"
#include "iso9660/boot_info_table.h"
#include "iso9660/el_torito.h"

namespace {

// Adds the file's bytes to checksum, read again from its start: the copy
// may have taken them inside the kernel, past this process. A file that
// holds fewer bytes than size gives B_IO_ERROR.
status_t
sum_boot_file(BFile& file, uint64 size, Iso9660::ElTorito::BootInfoChecksum& checksum)
{
	// On the heap: the walk may stand deep in its stack here.
	std::vector<uint8> buffer(64 * 1024);
	for (uint64 position = 0; position < size;) {
		const size_t wanted = size - position < buffer.size()
			? size_t(size - position) : buffer.size();
		const ssize_t count = file.ReadAt(off_t(position), buffer.data(), wanted);
		if (count < 0)
			return status_t(count);
		if (count == 0)
			return B_IO_ERROR;
		checksum.Add(buffer.data(), size_t(count));
		position += uint64(count);
	}
	return B_OK;
}

}	// namespace

BootRecorder::BootRecorder(BuildContext& context, BootImages& boot, uint32 pvdSector)
	:
	fContext(context),
	fBoot(boot),
	fPvdSector(pvdSector),
	// A file of one sector whose contents come at the end.
	fCatalog{boot.CatalogName(), Iso9660::ElTorito::kSectorSize, "boot catalog"}
{
}

const built_entry*
BootRecorder::BuiltEntry(const char* directoryPath) const
{
	return fBoot.HoldsCatalog(directoryPath) ? &fCatalog : nullptr;
}

status_t
BootRecorder::DataPlaced(const walk_entry& entry, const node_data& node, BFile* file)
{
	if (entry.built == &fCatalog) {
		// Its contents are written once every boot file has its place.
		fBoot.CatalogRecorded(fContext.Offset(
			image_extents(node.allocation_descriptors).front().location()));
		return B_OK;
	}
	// A boot file may be any name of its node: the entry loads the data
	// they share.
	if (entry.built == nullptr && fBoot.BootFile(entry.path) != nullptr)
		return _BootFilePlaced(entry, node, file);
	return B_OK;
}

status_t
BootRecorder::_BootFilePlaced(const walk_entry& entry, const node_data& node, BFile* file)
{
	const char* path = entry.path;
	const uint64 fileSize = uint64(entry.stats->st_size);
	// The BIOS boot file may take a boot information table, which needs the
	// checksum of its bytes. A measuring build writes nothing and reads no
	// file: the table it would patch does not matter.
	Iso9660::ElTorito::BootInfoChecksum checksum;
	status_t status = B_OK;
	if (fBoot.TakesInfoTable(path) && fileSize > 0 && !fContext.Image().MeasuresOnly()) {
		std::optional<BFile> opened;
		if (file == nullptr) {
			status = open_source_file(opened, *entry.source, path, *entry.stats,
				fContext.Report(), "Error reading");
			if (status != B_OK)
				return status;
			file = &*opened;
		}
		status = sum_boot_file(*file, fileSize, checksum);
		if (status != B_OK) {
			fContext.Report().StatusError("Error reading", path, status);
			return status;
		}
	}
	// What the catalog entry loads: the data as placed, the same on both sides.
	const off_t offset = node.allocation_descriptors.empty() ? 0
		: fContext.Offset(image_extents(node.allocation_descriptors).front().location());
	status = fBoot.FileRecorded(fContext.Image(), path, offset, fileSize, checksum, fPvdSector);
	if (status == B_OK && fBoot.WritesGpt() && fBoot.BootFile(path) == &fBoot.Efi())
		status = _ReserveGptBackupEntries();
	return status;
}

status_t
BootRecorder::_ReserveGptBackupEntries()
{
	// Right behind the EFI system partition's data, so that the partition
	// lies in the GPT's usable space and the entries within the tree's
	// data: readers of the UDF side take what lies between the data and the
	// last anchor for zeros.
	const uint32 length = kGptBackupEntryBlocks * fContext.BlockSize();
	fContext.Report().Reserving(VERBOSITY_HIGH, "backup GPT entries");
	Udf::extent_address extent;
	status_t status;
	if (fContext.Options().doUdf) {
		Udf::long_address address;
		status = fContext.Partition().GetNextExtent(length, true, address, extent);
	} else
		status = fContext.ImageAllocator().GetNextExtent(length, true, extent, 0);
	if (status != B_OK)
		return status;
	fContext.Report().Placed(extent);
	fBoot.SetGptBackupEntries(extent.location());
	return fContext.Flushed(Udf::check_size_error(fContext.Image().ZeroAt(
		fContext.Offset(extent.location()), length), ssize_t(length)));
}
