// The El Torito boot catalog of a build: one sector naming the BIOS entry
// and the UEFI entry, either or both.
#pragma once

#include "iso9660/el_torito.h"
#include "platform/support_defs.h"

// Where one boot image lies and how much of it its entry loads.
struct boot_entry {
	uint32 loadRba;			// first sector of 2048 bytes
	uint16 sectorCount;		// sectors of 512 bytes
};

// Fills the catalog sector. The validation entry names x86 when there is a
// BIOS entry, which is then the initial/default entry; the UEFI entry has a
// section of its own (platform 0xEF), the last one. Without a BIOS entry
// the validation entry names EFI and the default entry is marked not
// bootable, so that a BIOS never runs an EFI system partition as a program.
// REQUIRES: bios or efi is not null.
void fill_boot_catalog(uint8 (&sector)[Iso9660::ElTorito::kSectorSize], const boot_entry* bios,
	const boot_entry* efi);
