// The master boot record of a disk's first 512-byte sector: boot code, the
// four primary partition entries and the boot signature, with the fields an
// isohybrid boot program reads in the tail of its code area.
#pragma once

#include <cstddef>
#include <cstring>

#include "records/endian.h"

namespace Partition {

using Records::le16;
using Records::le32;
using Records::le64;

constexpr uint32 kSectorSize = 512;

// The bytes of boot code an isohybrid boot program brings; the bytes behind
// them are the fields below.
constexpr uint32 kIsohybridCodeSize = 432;

// Partition types.
constexpr uint8 kTypeEmpty = 0x00;
// What isohybrid records over a whole image: a type no system claims, so that
// none of them mounts partition 1 by its type.
constexpr uint8 kTypeIsohybrid = 0x17;
constexpr uint8 kTypeEfiSystem = 0xEF;
// The protective partition of a GPT disk (UEFI 2.10 5.2.3).
constexpr uint8 kTypeGptProtective = 0xEE;

constexpr uint8 kStatusActive = 0x80;
constexpr uint8 kStatusInactive = 0x00;
constexpr uint16 kBootSignature = 0xAA55;

/* One partition entry (UEFI 2.10 table 5.2): status, CHS of the first and
   the last sector, type, and the first sector and sector count by LBA */
struct mbr_partition_entry {
	uint8 status;
	uint8 first_chs[3];
	uint8 type;
	uint8 last_chs[3];
	le32 first_lba;
	le32 sector_count;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(mbr_partition_entry) == 16);
static_assert(offsetof(mbr_partition_entry, first_chs) == 1);
static_assert(offsetof(mbr_partition_entry, type) == 4);
static_assert(offsetof(mbr_partition_entry, last_chs) == 5);
static_assert(offsetof(mbr_partition_entry, first_lba) == 8);
static_assert(offsetof(mbr_partition_entry, sector_count) == 12);

/* The master boot record (UEFI 2.10 table 5.1). An isohybrid boot program
   reads its boot image's address, in 512-byte sectors, at byte 432; bytes
   440 to 443 are the disk signature */
struct master_boot_record {
	uint8 boot_code[kIsohybridCodeSize];
	le64 boot_image_sector;
	le32 disk_signature;
	le16 unknown;
	mbr_partition_entry partitions[4];
	le16 signature;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(master_boot_record) == kSectorSize);
static_assert(offsetof(master_boot_record, boot_image_sector) == 432);
static_assert(offsetof(master_boot_record, disk_signature) == 440);
static_assert(offsetof(master_boot_record, unknown) == 444);
static_assert(offsetof(master_boot_record, partitions) == 446);
static_assert(offsetof(master_boot_record, signature) == 510);

// The CHS address of lba on the geometry isohybrid gives an image (64 heads,
// 32 sectors a track), or the largest one it holds where lba lies beyond.
void lba_to_chs(uint64 lba, uint8 (&chs)[3]);

// An entry over sectors [first, first + count), its CHS fields filled.
// REQUIRES: count > 0, and first + count fits the 32-bit fields.
void set_partition(mbr_partition_entry& entry, uint8 status, uint8 type, uint32 first,
	uint32 count);

}	// namespace Partition
