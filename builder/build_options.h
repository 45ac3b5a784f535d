// Every setting of one build, with its default.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/support_defs.h"

// The volume name of a build that gives none.
inline constexpr const char* kUnnamedUdfVolume = "(Unnamed UDF Volume)";

// The UDF revisions a build can record, by the names the command line
// gives them: one BCD digit each for major and two minor.
struct udf_revision_name {
	const char* name;
	uint16 revision;
};
inline constexpr udf_revision_name kUdfRevisions[] = {
	{ "1.02", 0x0102 },
	{ "1.50", 0x0150 },
	{ "2.01", 0x0201 },
	{ "2.50", 0x0250 },
	{ "2.60", 0x0260 },
};

constexpr bool
is_supported_udf_revision(uint16 revision)
{
	for (const udf_revision_name& known : kUdfRevisions) {
		if (known.revision == revision)
			return true;
	}
	return false;
}

// The 512-byte sectors a BIOS boot entry may load: its Sector Count is a
// 16-bit field, and an entry that loads nothing boots nothing.
inline constexpr unsigned kMaxBootLoadSectors = 65535;

constexpr bool
is_valid_boot_load_size(unsigned long sectors)
{
	return sectors >= 1 && sectors <= kMaxBootLoadSectors;
}

// The ISO 9660 volume name a build records as it is given: at most the 32
// bytes of the primary volume identifier (ECMA-119 8.4.6), printable ASCII
// (0x20 to 0x7E), which every reader shows as it is.
inline constexpr size_t kMaxIsoVolumeNameLength = 32;

constexpr bool
is_iso_volume_name_character(char c)
{
	return c >= 0x20 && c <= 0x7E;
}

struct BuildOptions {
	// The image file. Opened (and created) when the builder is constructed.
	std::string outputFile;
	// The root of the tree to record.
	std::string sourceDirectory;

	// Bytes per logical block: a power of two of at least 512; 2048 with
	// the ISO 9660 side, whose sectors are image blocks.
	uint32 blockSize = 2048;
	// Write the UDF side (the command line always does).
	bool doUdf = true;
	// Empty: kUnnamedUdfVolume.
	std::string udfVolumeName;
	// One of kUdfRevisions.
	uint16 udfRevision = 0x0201;

	// Add the ISO 9660 side: a primary tree of level-1 names and a Joliet
	// tree beside the UDF one, over the same file data (a bridge image).
	bool doIso = false;
	// At most kMaxIsoVolumeNameLength bytes of printable ASCII
	// (is_iso_volume_name_character), the primary volume identifier as it
	// is; the Joliet one is the name cut to 16 characters. Empty: both are
	// made of the UDF volume name, the primary one in d-characters (upper
	// case, any other character as "_"), the Joliet one the name itself
	// (what Joliet refuses mapped) cut to 16 characters.
	std::string isoVolumeName;
	// Joliet names of up to 103 characters, as Windows reads them, and
	// Joliet paths of any length; without it, names of up to 64 characters
	// and paths of up to 240.
	bool jolietLong = false;

	// El Torito boot entries (they need the ISO 9660 side). Files are named
	// by their paths relative to the source root; empty: no such entry.
	// The BIOS entry, no emulation, and the 512-byte sectors it loads (see
	// is_valid_boot_load_size).
	std::string biosBootFile;
	uint16 biosLoadSectors = 4;
	// Patch the boot information table into the image's copy of the BIOS
	// boot file.
	bool bootInfoTable = false;
	// The UEFI entry: an EFI system partition image, loaded whole.
	std::string efiBootFile;
	// Where the boot catalog is recorded, relative to the source root.
	std::string bootCatalog = "boot.catalog";
	// Partition tables for booting from a disk or a USB stick. A file of the
	// machine (not of the tree) whose first 432 bytes are an isohybrid MBR
	// boot program, which is given the BIOS boot file's address; empty: no
	// MBR. It needs the BIOS entry.
	std::string hybridMbrFile;
	// A GPT whose EFI system partition lies over the EFI entry's image (which
	// it needs); implied by an MBR file together with the EFI entry.
	bool gpt = false;

	// Replace the output file: a regular file (or a missing one) is written
	// under a temporary name beside it and renamed over it once complete; a
	// device is emptied where it can be and written in place. Without it,
	// the output is written in place and keeps what lies beyond the image.
	bool truncate = true;

	// When not -1, an open descriptor that the image is streamed to, in
	// order and never seeking (standard output, for an output of "-"):
	// outputFile then only names it. See FileStream::streamed_output.
	int outputDescriptor = -1;

	// Entries left out of the image: shell-style patterns, as the command
	// line takes them (see Exclusions).
	// REQUIRES: each is well-formed (path_pattern_is_well_formed).
	std::vector<std::string> excludePatterns;

	// The same tree makes the same image byte for byte: entries in byte
	// order of their names, every timestamp in UTC, the build time fixed and
	// file times clamped to it.
	bool reproducible = false;
	// The build time of a reproducible image; unset: the newest modification
	// time of what the image records.
	std::optional<time_t> sourceDateEpoch;

	// Walk the tree and count the image's bytes without writing them: the
	// output is neither opened nor created, and no file is read. The
	// statistics' image size is then exactly what a build would make.
	bool measureOnly = false;

	// Report the copying of file data (OnProgress), against the total that a
	// quick first walk finds.
	bool progress = false;

	// Record symbolic links, hard links, owners, permissions, special files
	// and the fractions of seconds of times.
	bool posix = false;

	// Leave out what lies on other file systems than the source directory:
	// a directory there (a mount point) is recorded without its contents,
	// which are never opened; anything else there is left out. Each counts
	// with the exclusions.
	bool oneFileSystem = false;
};
