// The partition tables of an image that boots from a disk or a USB stick: an
// isohybrid MBR (the boot program's code, patched with its boot image's
// address) with partition 1 over the image, and a GUID partition table whose
// EFI system partition lies over the EFI image's own data. They live in the
// system area and, for the GPT's backup, in the image's last block, whose
// first 512 bytes are the last UDF anchor's, and in blocks reserved for its
// entries behind the EFI image's data.
#pragma once

#include <string>

#include "partition/gpt.h"
#include "partition/mbr.h"
#include "platform/support_defs.h"

// What the tables describe, in 512-byte sectors.
struct partition_layout {
	// The whole image: a multiple of 4 sectors, its last block the anchor's.
	uint64 imageSectors = 0;
	// With an isohybrid MBR: its code, and where the BIOS boot image lies.
	bool hybridMbr = false;
	uint8 bootCode[Partition::kIsohybridCodeSize] = {};
	uint64 biosImageSector = 0;
	// The EFI image's data; an ESP in the GPT, and a 0xEF partition of the MBR.
	bool efi = false;
	uint64 efiFirstSector = 0;
	uint64 efiSectors = 0;
	bool gpt = false;
	// Where the backup GPT's entries lie.
	uint64 backupEntriesSector = 0;
	// The MBR's disk signature; the GPT's GUIDs are made of it too, so that
	// the same image gets the same tables.
	uint32 diskSignature = 0;
};

// The blocks of 2048 bytes the backup GPT's entries take, which the build
// reserves for them right behind the EFI image's data.
constexpr uint32 kGptBackupEntryBlocks = Partition::kGptEntriesSectors / 4;

// The MBR. Without a GPT: partition 1 (active, type 0x17) over the image
// from sector 0, as isohybrid records it, and with an EFI image a 0xEF
// partition over its data. With a GPT: the protective partition 1 (0xEE)
// from sector 1 to the image's end, and a 0xEF partition 2 over the EFI
// image, active, where the isohybrid code looks for one to boot.
void fill_mbr(Partition::master_boot_record& mbr, const partition_layout& layout);

// The GPT of the layout: both headers and the one entry array (the EFI
// system partition), the primary header at sector 1 and its entries from
// sector 2, the backup header in the image's last sector and its entries at
// layout.backupEntriesSector.
// REQUIRES: layout.gpt and layout.efi.
struct gpt_tables {
	Partition::gpt_header primary;
	Partition::gpt_header backup;
	Partition::gpt_entry entries[Partition::kGptEntryCount];
};
void fill_gpt(gpt_tables& tables, const partition_layout& layout);
