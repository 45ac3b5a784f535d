// The El Torito side of a build: the boot files the options name, found in
// the source tree and checked before anything is written.
#pragma once

#include <string>

#include "builder/build_options.h"
#include "builder/entry_kind.h"
#include "builder/reporter.h"
#include "platform/support_defs.h"

// One boot entry of the catalog and the file of the tree it loads.
struct boot_file {
	// "BIOS boot file" or "EFI boot image", for messages.
	const char* role = nullptr;
	// The path as the walk names it: "/isolinux/isolinux.bin".
	std::string path;
	uint64 size = 0;
	// Virtual sectors of 512 bytes the entry loads.
	uint16 sectorCount = 0;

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
	status_t Check(const std::string& sourceRoot, const image_node& image);

	const boot_file& Bios() const { return fBios; }
	const boot_file& Efi() const { return fEfi; }
	const std::string& CatalogPath() const { return fCatalogPath; }

private:
	status_t _CheckFile(const std::string& sourceRoot, const image_node& image,
		const std::string& given, boot_file& file);
	status_t _CheckCatalog(const std::string& sourceRoot, const image_node& image);
	// The kind of each component of path below sourceRoot, the last one
	// into *kind; a component before the last that is no directory stops
	// the walk, and *failedAt names it.
	status_t _Resolve(const std::string& sourceRoot, const image_node& image,
		const std::string& path, node_stat& stats, entry_kind& kind,
		std::string& failedAt) const;

	const BuildOptions& fOptions;
	const Reporter& fReport;
	boot_file fBios;
	boot_file fEfi;
	std::string fCatalogPath;
};
