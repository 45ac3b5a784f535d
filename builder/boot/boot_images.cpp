/*
 * Checks the boot files against the source tree, notes where the walk puts them, and at the end
 * writes the catalog, the boot record and the partition tables into the image. Check() comes
 * first, as it fills the paths that the walk's questions are compared with. FileRecorded() and
 * CatalogRecorded() then store the places, which WriteCatalog() and WritePartitionTables() turn
 * into sector numbers. Paths are kept in the form tree_path() gives, so plain string comparison
 * identifies an entry. Problems go to the reporter, and the status returned ends the step.
 */
#include "builder/boot/boot_images.h"

#include <string_view>

#include "builder/boot/boot_catalog.h"
#include "iso9660/el_torito.h"
#include "platform/entry.h"
#include "platform/file.h"

namespace {

constexpr const char* kBiosRole = "BIOS boot file";
constexpr const char* kEfiRole = "EFI boot image";

// Each boot file is recorded as one extent of the ISO 9660 side, whose
// length field holds 32 bits, and so does the boot information table's.
constexpr uint64 kMaxBiosBootFileSize = 0xFFFFFFFFull;
constexpr uint64 kMaxEfiBootImageSize = 0xFFFFFFFFull;

// The EFI entry's Sector Count: the whole image, or 0 where the field cannot
// hold it. Firmware then reads the FAT image's own size, or finds the image
// through a partition table, as it does for the images the peers make.
uint16
efi_sector_count(uint64 size)
{
	// The comparison uses the 64-bit count, before the cast: 65537 sectors narrowed first would
	// become 1 and look like a valid count.
	const uint64 sectors = Iso9660::ElTorito::virtual_sectors(size);
	return sectors > Iso9660::ElTorito::kMaxSectorCount ? 0 : uint16(sectors);
}

// "a directory", "a symbolic link", "a FIFO", ..., "the image being written".
std::string
kind_text(entry_kind kind, mode_t mode)
{
	switch (kind) {
		case ENTRY_DIRECTORY:
			return "a directory";
		case ENTRY_SYMLINK:
			return "a symbolic link";
		case ENTRY_OUTPUT:
		case ENTRY_TEMPORARY:
			return "the image being written";
		case ENTRY_FILE:
			return "a regular file";
		case ENTRY_SPECIAL:
		case ENTRY_UNKNOWN:
			break;
	}
	// The kinds left over are named from the mode bits, so mode must come from a successful stat.
	std::string text = "a ";
	text.append(special_kind(mode));
	return text;
}

}	// namespace

// Splits at each slash and appends the components that count: "boot//./efi.img" becomes
// "/boot/efi.img".
bool
tree_path(const std::string& relative, std::string& result)
{
	result.clear();
	size_t start = 0;
	while (start <= relative.size()) {
		size_t end = relative.find('/', start);
		if (end == std::string::npos)
			end = relative.size();
		const std::string_view component(relative.data() + start, end - start);
		// Only a component that is exactly ".." is refused; a name such as "..a" passes. After a
		// refusal, result holds the components gathered so far and must not be used.
		if (component == "..")
			return false;
		if (!component.empty() && component != ".") {
			result += '/';
			result.append(component);
		}
		start = end + 1;
	}
	// An empty string, "." and "/" all leave no component and mean the source root itself.
	if (result.empty())
		result.push_back('/');
	return true;
}

BootImages::BootImages(const BuildOptions& options, const Reporter& report)
	:
	fOptions(options),
	fReport(report)
{
	// Setting the role is what makes a boot_file count as present, since empty() tests nothing
	// else. The BIOS sector count is taken from the options and stays as given, whereas the EFI
	// count is derived from the file's size.
	if (!options.biosBootFile.empty()) {
		fBios.role = kBiosRole;
		fBios.sectorCount = options.biosLoadSectors;
	}
	if (!options.efiBootFile.empty())
		fEfi.role = kEfiRole;
	// This must be set before the GPT flag, which reads it: a hybrid MBR together with an EFI
	// image turns the GPT on even when the options do not ask for one.
	fLayout.hybridMbr = !options.hybridMbrFile.empty();
	// As distributions ship: firmware that boots from a disk finds the EFI
	// image through the partition table only.
	fLayout.gpt = options.gpt || (fLayout.hybridMbr && !options.efiBootFile.empty());
}

// Each step runs only while the status is B_OK, so the first problem found ends the checks. The
// boot files come before the catalog because _CheckCatalog() compares its path with theirs.
status_t
BootImages::Check(const std::string& sourceRoot, const image_node& image,
	const Exclusions& exclusions)
{
	status_t status = B_OK;
	if (!fBios.empty())
		status = _CheckFile(sourceRoot, image, exclusions, fOptions.biosBootFile, fBios);
	if (status == B_OK && !fEfi.empty())
		status = _CheckFile(sourceRoot, image, exclusions, fOptions.efiBootFile, fEfi);
	// A present BIOS file has a path that starts with a slash, while an absent EFI image has an
	// empty one, so the two can only be equal when both are given.
	if (status == B_OK && !fBios.empty() && fBios.path == fEfi.path) {
		fReport.Error("The BIOS boot file and the EFI boot image are one file `%s': a "
			"no-emulation boot program is no EFI system partition", fBios.path.c_str());
		status = B_BAD_VALUE;
	}
	if (status == B_OK && Wanted())
		status = _CheckCatalog(sourceRoot, image, exclusions);
	if (status == B_OK && fLayout.hybridMbr && fBios.empty()) {
		fReport.Error("A hybrid MBR loads the BIOS boot file, which is not given");
		status = B_BAD_VALUE;
	}
	// Only the GPT option itself can lead here, since the constructor derives a GPT from a hybrid
	// MBR just when an EFI image is given.
	if (status == B_OK && fLayout.gpt && fEfi.empty()) {
		fReport.Error("A GPT lays its EFI system partition over the EFI boot image, which "
			"is not given");
		status = B_BAD_VALUE;
	}
	if (status == B_OK && fLayout.hybridMbr)
		status = _ReadBootCode();
	return status;
}

status_t
BootImages::_ReadBootCode()
{
	const char* path = fOptions.hybridMbrFile.c_str();
	BFile file(path, B_READ_ONLY);
	status_t status = file.InitCheck();
	if (status != B_OK) {
		fReport.StatusError("Error opening hybrid MBR file", path, status);
		return status;
	}
	size_t done = 0;
	// A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
	// or the file ends. Whatever a longer file holds past the boot code is not read.
	while (done < sizeof(fLayout.bootCode)) {
		const ssize_t read = file.Read(fLayout.bootCode + done, sizeof(fLayout.bootCode) - done);
		if (read < 0) {
			fReport.StatusError("Error reading hybrid MBR file", path, status_t(read));
			return status_t(read);
		}
		if (read == 0)
			break;
		done += size_t(read);
	}
	if (done < sizeof(fLayout.bootCode)) {
		fReport.Error("Hybrid MBR file `%s' holds %lu bytes, fewer than the %u of boot code "
			"an MBR takes", path, static_cast<unsigned long>(done),
			Partition::kIsohybridCodeSize);
		return B_BAD_VALUE;
	}
	return B_OK;
}

status_t
BootImages::_CheckFile(const std::string& sourceRoot, const image_node& image,
	const Exclusions& exclusions, const std::string& given, boot_file& file)
{
	if (!tree_path(given, file.path)) {
		fReport.Error("%s `%s' is not in the source tree: its path holds `..'", file.role,
			given.c_str());
		return B_BAD_VALUE;
	}
	const char* path = file.path.c_str();

	node_stat stats;
	entry_kind kind;
	std::string failedAt;
	status_t status = _Resolve(sourceRoot, image, file.path, stats, kind, failedAt);
	if (status != B_OK) {
		// ENTRY_UNKNOWN means the entry could not be examined, so the system's status is reported.
		// Otherwise a component before the last is no directory and stats describes it: for
		// "/boot/efi.img" with "/boot" a link, the message names "/boot" and calls it a symbolic
		// link.
		if (failedAt == file.path || kind == ENTRY_UNKNOWN) {
			fReport.StatusError((std::string("Error finding ") + file.role).c_str(), path,
				status);
		} else {
			fReport.Error("%s `%s' is not in the source tree: `%s' is %s, not a directory",
				file.role, path, failedAt.c_str(), kind_text(kind, stats.st_mode).c_str());
		}
		return status;
	}
	if (kind != ENTRY_FILE) {
		fReport.Error("%s `%s' is not a regular file: it is %s", file.role, path,
			kind_text(kind, stats.st_mode).c_str());
		return B_BAD_VALUE;
	}
	std::string excludedPath;
	if (const char* pattern = _Excluded(exclusions, file.path, false, excludedPath)) {
		fReport.Error("%s `%s' is excluded: `%s' matches the pattern `%s'", file.role, path,
			excludedPath.c_str(), pattern);
		return B_BAD_VALUE;
	}
	if (_OnOtherFileSystem(sourceRoot, file.path, excludedPath)) {
		fReport.Error("%s `%s' is left out: `%s' lies on another file system than the "
			"source (--one-file-system)", file.role, path, excludedPath.c_str());
		return B_BAD_VALUE;
	}

	file.size = uint64(stats.st_size);
	// The file is told apart by its address, so callers must pass the member itself and not a
	// copy.
	const bool bios = &file == &fBios;
	const uint64 maxSize = bios ? kMaxBiosBootFileSize : kMaxEfiBootImageSize;
	if (file.size == 0) {
		fReport.Error("%s `%s' is empty: its entry must load at least one sector",
			file.role, path);
		return B_BAD_VALUE;
	}
	if (file.size > maxSize) {
		fReport.Error("%s `%s' too large for its boot entry (filesize: %Lu bytes, max: %Lu "
			"bytes)", file.role, path, static_cast<unsigned long long>(file.size),
			static_cast<unsigned long long>(maxSize));
		return B_BAD_VALUE;
	}
	// The table is later patched over bytes of the file's copy in the image, so the file must
	// reach at least to where the checksummed part starts. A file of exactly that size passes.
	if (bios && fOptions.bootInfoTable && file.size < Iso9660::ElTorito::kBootInfoChecksumStart) {
		fReport.Error("%s `%s' too small for a boot information table (filesize: %Lu "
			"bytes, min: %u bytes)", file.role, path,
			static_cast<unsigned long long>(file.size), Iso9660::ElTorito::kBootInfoChecksumStart);
		return B_BAD_VALUE;
	}
	if (!bios) {
		file.sectorCount = efi_sector_count(file.size);
		// A count of 0 is only a warning, and the build goes on with it. WritePartitionTables()
		// works from the size instead, so the partition still covers the whole image.
		if (file.sectorCount == 0) {
			fReport.Warning("%s `%s' holds %Lu bytes, more than a boot entry counts (%u "
				"sectors of 512 bytes): its entry is recorded with a sector count of 0",
				file.role, path, static_cast<unsigned long long>(file.size),
				Iso9660::ElTorito::kMaxSectorCount);
		}
	}
	return B_OK;
}

status_t
BootImages::_CheckCatalog(const std::string& sourceRoot, const image_node& image,
	const Exclusions& exclusions)
{
	if (!tree_path(fOptions.bootCatalog, fCatalogPath) || fCatalogPath == "/") {
		fReport.Error("Boot catalog `%s' is no file path in the source tree",
			fOptions.bootCatalog.c_str());
		return B_BAD_VALUE;
	}
	// The path begins with a slash, so one is found. "/boot/boot.cat" splits into "/boot" and
	// "boot.cat"; for "/boot.cat" the part before the slash would be empty, so the root is spelled
	// "/", the form HoldsCatalog() compares with.
	const size_t slash = fCatalogPath.rfind('/');
	fCatalogDirectory = slash == 0 ? "/" : fCatalogPath.substr(0, slash);
	fCatalogName = fCatalogPath.substr(slash + 1);
	const char* path = fCatalogPath.c_str();
	if (fCatalogPath == fBios.path || fCatalogPath == fEfi.path) {
		fReport.Error("Boot catalog `%s' would replace a boot file", path);
		return B_BAD_VALUE;
	}

	node_stat stats;
	entry_kind kind;
	std::string failedAt;
	const status_t status = _Resolve(sourceRoot, image, fCatalogPath, stats, kind,
		failedAt);
	// The catalog is added to its directory, or replaces a file of that name
	// there (a tree unpacked from a bootable image holds the old catalog).
	if (status == B_OK && kind == ENTRY_DIRECTORY) {
		fReport.Error("Boot catalog `%s' would replace a directory of the source tree",
			path);
		return B_BAD_VALUE;
	}
	// A failure at the catalog's own name passes, since the file need not exist beforehand. For
	// "/boot/boot.cat", failing at "/boot" is an error and failing at "/boot/boot.cat" is not.
	if (status != B_OK && failedAt != fCatalogPath) {
		if (kind == ENTRY_UNKNOWN) {
			fReport.StatusError("Error finding the directory of boot catalog", path, status);
		} else {
			fReport.Error("Boot catalog `%s' has no directory in the source tree: `%s' is "
				"%s", path, failedAt.c_str(), kind_text(kind, stats.st_mode).c_str());
		}
		return status;
	}
	// The catalog is no source entry: only its directory can be left out.
	std::string excludedPath;
	if (const char* pattern = _Excluded(exclusions, fCatalogDirectory, true, excludedPath)) {
		fReport.Error("Boot catalog `%s' has no directory in the image: `%s' is excluded by "
			"the pattern `%s'", path, excludedPath.c_str(), pattern);
		return B_BAD_VALUE;
	}
	if (_OnOtherFileSystem(sourceRoot, fCatalogDirectory, excludedPath)) {
		fReport.Error("Boot catalog `%s' cannot be recorded: `%s' lies on another file "
			"system than the source (--one-file-system)", path, excludedPath.c_str());
		return B_BAD_VALUE;
	}
	return B_OK;
}

const char*
BootImages::_Excluded(const Exclusions& exclusions, const std::string& path,
	bool isDirectory, std::string& excludedPath)
{
	// From the root down, as the walk meets them.
	excludedPath.assign(1, '/');
	// The root has no name of its own, so it is matched with a null name before the loop takes the
	// components below it.
	if (const char* pattern = exclusions.Match("/", nullptr, true))
		return pattern;
	size_t end = 0;
	while (end < path.size()) {
		const size_t start = end + 1;
		end = path.find('/', start);
		if (end == std::string::npos)
			end = path.size();
		excludedPath = path.substr(0, end);
		const std::string name = path.substr(start, end - start);
		// A component with more path behind it must be a directory; only the last one depends on
		// what the caller says. For "/a/b" the loop tries "/a" as a directory, then "/a/b" as
		// isDirectory tells.
		const bool directory = end < path.size() || isDirectory;
		if (const char* pattern = exclusions.Match(excludedPath.c_str(), name.c_str(),
				directory)) {
			return pattern;
		}
	}
	return nullptr;
}

status_t
BootImages::_Resolve(const std::string& sourceRoot, const image_node& image,
	const std::string& path, node_stat& stats, entry_kind& kind,
	std::string& failedAt) const
{
	// Component by component, never through a symbolic link: the walk
	// records none, so nothing below one is in the image.
	kind = ENTRY_DIRECTORY;
	size_t end = 0;
	while (end < path.size()) {
		end = path.find('/', end + 1);
		if (end == std::string::npos)
			end = path.size();
		failedAt = path.substr(0, end);
		// The entry is opened without following links, so a symbolic link is reported as a link
		// and stops the walk when it is not the last component.
		BEntry entry((sourceRoot + failedAt).c_str());
		status_t status = entry.InitCheck();
		if (status == B_OK)
			status = entry.GetStat(&stats);
		if (status != B_OK) {
			// This tells callers that stats holds nothing usable for the failed component.
			kind = ENTRY_UNKNOWN;
			return status;
		}
		kind = kind_of(stats, image);
		// Here kind and stats are left describing the component in the way, for the caller's
		// message. After a success they describe the last component, whose size _CheckFile()
		// takes.
		if (end < path.size() && kind != ENTRY_DIRECTORY)
			return B_BAD_VALUE;
	}
	return B_OK;
}

bool
BootImages::_OnOtherFileSystem(const std::string& sourceRoot, const std::string& path,
	std::string& at) const
{
	// The source is followed through a link, as the walk follows it.
	node_stat root;
	// If the source root itself cannot be examined, the answer is false and no file is refused on
	// this ground.
	if (!fOptions.oneFileSystem || BEntry(sourceRoot.c_str(), true).GetStat(&root) != B_OK)
		return false;
	size_t end = 0;
	// The root path is the source itself and cannot differ from it, so it skips the loop.
	while (end < path.size() && path != "/") {
		end = path.find('/', end + 1);
		if (end == std::string::npos)
			end = path.size();
		at = path.substr(0, end);
		node_stat stats;
		// A component that cannot be examined is passed over; only a device number that was read
		// and differs counts.
		if (BEntry((sourceRoot + at).c_str()).GetStat(&stats) == B_OK
				&& stats.st_dev != root.st_dev)
			return true;
	}
	return false;
}

bool
BootImages::HoldsCatalog(const char* directoryPath) const
{
	return Wanted() && fCatalogDirectory == directoryPath;
}

// The result points at the member itself, so callers can compare it with the address of Bios() or
// Efi() to learn which file it is.
const boot_file*
BootImages::BootFile(const char* path) const
{
	if (!fBios.empty() && fBios.path == path)
		return &fBios;
	if (!fEfi.empty() && fEfi.path == path)
		return &fEfi;
	return nullptr;
}

bool
BootImages::TakesInfoTable(const char* path) const
{
	return fOptions.bootInfoTable && !fBios.empty() && fBios.path == path;
}

status_t
BootImages::FileRecorded(FileStream& image, const char* path, off_t offset, uint64 size,
	const Iso9660::ElTorito::BootInfoChecksum& checksum, uint32 pvdSector)
{
	// Whatever is not the BIOS file is treated as the EFI image, which is why the path must belong
	// to one of the two.
	boot_file& file = BootFile(path) == &fBios ? fBios : fEfi;
	file.sector = uint32(offset / Iso9660::ElTorito::kSectorSize);
	file.recorded = true;
	// The size checked before the build may have changed since.
	const uint64 maxSize = &file == &fBios ? kMaxBiosBootFileSize : kMaxEfiBootImageSize;
	if (size == 0 || size > maxSize) {
		fReport.Error("%s `%s' changed during the build: it now holds %Lu bytes", file.role,
			path, static_cast<unsigned long long>(size));
		return B_ERROR;
	}
	// From here on the recorded size replaces the checked one, and the EFI count is derived again
	// from it, so the catalog and the partition tables describe the data actually placed.
	file.size = size;
	if (&file == &fEfi)
		file.sectorCount = efi_sector_count(size);
	if (!TakesInfoTable(path))
		return B_OK;
	if (size < Iso9660::ElTorito::kBootInfoChecksumStart) {
		fReport.Error("%s `%s' changed during the build: it now holds %Lu bytes, too few for "
			"a boot information table", file.role, path, static_cast<unsigned long long>(size));
		return B_ERROR;
	}

	Iso9660::ElTorito::boot_info_table table;
	// The size check above keeps the size within 32 bits, so this cast loses nothing. The table
	// goes into the image's copy only, and must be written after the file's data, which would
	// otherwise overwrite it.
	table.set(pvdSector, file.sector, uint32(size), checksum.Value());
	fReport.Update(VERBOSITY_MEDIUM, "Writing boot information table");
	const ssize_t written = image.WriteAt(offset + Iso9660::ElTorito::kBootInfoTableOffset, &table,
		sizeof(table));
	return Udf::check_size_error(written, ssize_t(sizeof(table)));
}

void
BootImages::CatalogRecorded(off_t offset)
{
	fCatalogOffset = offset;
}

status_t
BootImages::WriteCatalog(FileStream& image, uint32 recordSector)
{
	// A file that was not recorded still has sector 0, and its catalog entry would point at the
	// start of the image.
	for (const boot_file* file : {&fBios, &fEfi}) {
		if (!file->empty() && !file->recorded) {
			fReport.Error("%s `%s' was not met in the tree: did it change during the build?",
				file->role, file->path.c_str());
			return B_ERROR;
		}
	}
	// The offset starts at -1 and stays negative until CatalogRecorded() is called.
	if (fCatalogOffset < 0) {
		fReport.Error("Boot catalog `%s' was not recorded: did its directory change during "
			"the build?", fCatalogPath.c_str());
		return B_ERROR;
	}

	const boot_entry bios{fBios.sector, fBios.sectorCount};
	const boot_entry efi{fEfi.sector, fEfi.sectorCount};
	uint8 sector[Iso9660::ElTorito::kSectorSize];
	fill_boot_catalog(sector, fBios.empty() ? nullptr : &bios, fEfi.empty() ? nullptr : &efi);
	fReport.Update(VERBOSITY_MEDIUM, "Writing boot catalog");
	status_t status = Udf::check_size_error(image.WriteAt(fCatalogOffset, sector,
		sizeof(sector)), ssize_t(sizeof(sector)));

	Iso9660::ElTorito::boot_record_volume_descriptor record;
	record.set(uint32(fCatalogOffset / Iso9660::ElTorito::kSectorSize));
	// The boot record is written only after the catalog succeeded, so it does not name a sector
	// whose write failed.
	if (status == B_OK) {
		fReport.Update(VERBOSITY_MEDIUM, "iso: Writing boot record volume descriptor");
		// The sector number is widened before the multiplication: sector 2097152 times 2048 is 4
		// GiB, one more than 32 bits can hold.
		status = Udf::check_size_error(image.WriteAt(off_t(recordSector)
			* Iso9660::ElTorito::kSectorSize, &record, sizeof(record)), ssize_t(sizeof(record)));
	}
	return status;
}

status_t
BootImages::WritePartitionTables(FileStream& image, uint32 imageBlocks, uint32 diskSignature)
{
	// The image is counted in blocks of 2048 bytes but partition tables in sectors of 512, so
	// block 100 becomes sector 400. The boot code and the backup entries' sector are already in
	// fLayout, from Check() and SetGptBackupEntries().
	constexpr uint32 sectorsPerBlock = Iso9660::ElTorito::kSectorSize / Partition::kSectorSize;
	fLayout.imageSectors = uint64(imageBlocks) * sectorsPerBlock;
	fLayout.biosImageSector = uint64(fBios.sector) * sectorsPerBlock;
	fLayout.efi = !fEfi.empty();
	fLayout.efiFirstSector = uint64(fEfi.sector) * sectorsPerBlock;
	// The length comes from the size and not from the entry's sectorCount, which is 0 for an image
	// too large for that field.
	fLayout.efiSectors = Iso9660::ElTorito::virtual_sectors(fEfi.size);
	fLayout.diskSignature = diskSignature;

	Partition::master_boot_record mbr;
	fill_mbr(mbr, fLayout);
	fReport.Update(VERBOSITY_MEDIUM, "Writing master boot record");
	status_t status = Udf::check_size_error(image.WriteAt(0, &mbr, sizeof(mbr)),
		ssize_t(sizeof(mbr)));
	if (status != B_OK || !fLayout.gpt)
		return status;

	gpt_tables tables;
	fill_gpt(tables, fLayout);
	// One array of entries serves both tables and is written twice, at the sector each header
	// names. After a failed write the remaining parts are skipped and that status is returned.
	const struct {
		uint64 sector;
		const void* data;
		size_t length;
	} parts[] = {
		{tables.primary.my_lba, &tables.primary, sizeof(tables.primary)},
		{tables.primary.partition_entry_lba, tables.entries, sizeof(tables.entries)},
		{tables.backup.partition_entry_lba, tables.entries, sizeof(tables.entries)},
		{tables.backup.my_lba, &tables.backup, sizeof(tables.backup)},
	};
	fReport.Update(VERBOSITY_MEDIUM, "Writing GUID partition table");
	for (const auto& part : parts) {
		if (status == B_OK) {
			status = Udf::check_size_error(image.WriteAt(off_t(part.sector)
				* Partition::kSectorSize, part.data, part.length), ssize_t(part.length));
		}
	}
	return status;
}
