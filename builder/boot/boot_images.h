// The El Torito side of a build: the boot files the options name, found in
// the source tree and checked before anything is written; where the walk
// records them and the catalog; the boot information table; and at the end
// the catalog's contents and the boot record that names it.
#pragma once

#include <string>

#include "builder/boot/partition_tables.h"
#include "builder/build_options.h"
#include "builder/entry_kind.h"
#include "builder/exclusions.h"
#include "builder/reporter.h"
#include "iso9660/boot_info_table.h"
#include "platform/support_defs.h"
#include "storage/file_stream.h"

// One boot entry of the catalog and the file of the tree it loads.
struct boot_file {
	// "BIOS boot file" or "EFI boot image", for messages.
	const char* role = nullptr;
	// The path as the walk names it: "/isolinux/isolinux.bin".
	std::string path;
	uint64 size = 0;
	// Virtual sectors of 512 bytes the entry loads.
	uint16 sectorCount = 0;
	// Its first sector of 2048 bytes in the image, once the walk recorded it.
	uint32 sector = 0;
	bool recorded = false;

	bool empty() const { return role == nullptr; }
};

// A path relative to the source root, as the options give it, in the form
// the walk names entries: "/" and the components, with empty and "."
// components dropped. False for a path with a ".." component, which could
// leave the tree.
bool tree_path(const std::string& relative, std::string& result);

class BootImages {
public:
	BootImages(const BuildOptions& options, const Reporter& report);

	// Whether the options ask for any boot entry.
	bool Wanted() const { return !fBios.empty() || !fEfi.empty(); }

	// Looks up each boot file below sourceRoot and checks it against what
	// its entry can hold; says what is wrong, naming the file and the limit.
	// The catalog's path must have a directory of the tree for its parent.
	// Neither may lie where exclusions leave the tree out.
	status_t Check(const std::string& sourceRoot, const image_node& image,
		const Exclusions& exclusions);

	const boot_file& Bios() const { return fBios; }
	const boot_file& Efi() const { return fEfi; }
	const std::string& CatalogPath() const { return fCatalogPath; }

	// The walk's questions, with paths as it names them.
	// Whether the directory at path is where the catalog is recorded.
	bool HoldsCatalog(const char* directoryPath) const;
	// The catalog's own name, the last component of its path.
	const char* CatalogName() const { return fCatalogName.c_str(); }
	// The BIOS or EFI boot file at path, or null for any other file.
	const boot_file* BootFile(const char* path) const;
	// Whether the file at path gets a boot information table.
	bool TakesInfoTable(const char* path) const;

	// The walk has put the boot file at path, of size bytes, at image byte
	// offset; with a table, checksum is that of its bytes. Patches the table
	// into the image's copy when it takes one, naming the primary volume
	// descriptor at pvdSector.
	// REQUIRES: BootFile(path) is not null; offset is a sector's start.
	status_t FileRecorded(FileStream& image, const char* path, off_t offset, uint64 size,
		const Iso9660::ElTorito::BootInfoChecksum& checksum, uint32 pvdSector);
	// The walk has reserved the catalog's sector of 2048 bytes at offset.
	void CatalogRecorded(off_t offset);

	// Writes the catalog's sector and the boot record at recordSector that
	// names it; says so when a boot file or the catalog was not met by the
	// walk (the tree changed during the build).
	status_t WriteCatalog(FileStream& image, uint32 recordSector);

	// Whether the options ask for partition tables, and for a GPT among them,
	// whose backup entries need kGptBackupEntryBlocks of their own, from
	// block on (SetGptBackupEntries, once the EFI image is placed).
	bool WritesPartitionTables() const { return fLayout.hybridMbr || fLayout.gpt; }
	bool WritesGpt() const { return fLayout.gpt; }
	void SetGptBackupEntries(uint32 block) { fLayout.backupEntriesSector = uint64(block) * 4; }
	// Writes the MBR and, when asked for, the GPT of an image of imageBlocks
	// blocks of 2048 bytes, its last block the last anchor's.
	// REQUIRES: WriteCatalog succeeded; the system area and the backup
	// entries' blocks are zeros.
	status_t WritePartitionTables(FileStream& image, uint32 imageBlocks,
		uint32 diskSignature);

private:
	status_t _CheckFile(const std::string& sourceRoot, const image_node& image,
		const Exclusions& exclusions, const std::string& given, boot_file& file);
	status_t _CheckCatalog(const std::string& sourceRoot, const image_node& image,
		const Exclusions& exclusions);
	// Reads the boot code of the hybrid MBR's file.
	status_t _ReadBootCode();
	// The pattern that leaves out the entry at path or a directory above it
	// (that one's path into *excludedPath), or null; the entry counts as a
	// directory when isDirectory is true.
	static const char* _Excluded(const Exclusions& exclusions, const std::string& path,
		bool isDirectory, std::string& excludedPath);
	// The kind of each component of path below sourceRoot, the last one
	// into *kind; a component before the last that is no directory stops
	// the walk, and *failedAt names it.
	status_t _Resolve(const std::string& sourceRoot, const image_node& image,
		const std::string& path, node_stat& stats, entry_kind& kind,
		std::string& failedAt) const;
	// With --one-file-system, whether path or a directory above it lies on
	// another file system than sourceRoot (that one's path into *at), which
	// leaves it out of the image, or a mount point's contents.
	bool _OnOtherFileSystem(const std::string& sourceRoot, const std::string& path,
		std::string& at) const;

	const BuildOptions& fOptions;
	const Reporter& fReport;
	boot_file fBios;
	boot_file fEfi;
	std::string fCatalogPath;
	std::string fCatalogDirectory;
	std::string fCatalogName;
	off_t fCatalogOffset = -1;
	partition_layout fLayout;
};
