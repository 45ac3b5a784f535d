// The GUID partition table (UEFI 2.10 5.3): its header, its partition
// entries, and the CRC-32 both are checked with.
#pragma once

#include <cstddef>
#include <cstring>

#include "partition/mbr.h"

namespace Partition {

// "EFI PART"
inline constexpr char kGptSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};
constexpr uint32 kGptRevision = 0x00010000;
constexpr uint32 kGptHeaderSize = 92;
// The entries the array holds, as every partitioning tool writes it: 16 KiB.
constexpr uint32 kGptEntryCount = 128;
constexpr uint32 kGptEntrySize = 128;
constexpr uint32 kGptEntriesSectors = kGptEntryCount * kGptEntrySize / kSectorSize;

// A GUID as recorded: its first three fields little-endian (UEFI 2.10
// appendix A).
struct guid {
	uint8 bytes[16];
} __attribute__((packed));

// C12A7328-F81F-11D2-BA4B-00A0C93EC93B: an EFI system partition.
inline constexpr guid kEfiSystemPartitionType = {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8,
	0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

/* The header (UEFI 2.10 table 5.5), in a sector of its own */
struct gpt_header {
	char signature[8];
	le32 revision;
	le32 header_size;
	le32 header_crc32;			// of header_size bytes, this field 0
	le32 reserved;
	le64 my_lba;
	le64 alternate_lba;
	le64 first_usable_lba;
	le64 last_usable_lba;
	guid disk_guid;
	le64 partition_entry_lba;
	le32 number_of_partition_entries;
	le32 size_of_partition_entry;
	le32 partition_entry_array_crc32;
	uint8 reserved_2[kSectorSize - kGptHeaderSize];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(gpt_header) == kSectorSize);
static_assert(offsetof(gpt_header, revision) == 8);
static_assert(offsetof(gpt_header, header_size) == 12);
static_assert(offsetof(gpt_header, header_crc32) == 16);
static_assert(offsetof(gpt_header, reserved) == 20);
static_assert(offsetof(gpt_header, my_lba) == 24);
static_assert(offsetof(gpt_header, alternate_lba) == 32);
static_assert(offsetof(gpt_header, first_usable_lba) == 40);
static_assert(offsetof(gpt_header, last_usable_lba) == 48);
static_assert(offsetof(gpt_header, disk_guid) == 56);
static_assert(offsetof(gpt_header, partition_entry_lba) == 72);
static_assert(offsetof(gpt_header, number_of_partition_entries) == 80);
static_assert(offsetof(gpt_header, size_of_partition_entry) == 84);
static_assert(offsetof(gpt_header, partition_entry_array_crc32) == 88);
static_assert(offsetof(gpt_header, reserved_2) == kGptHeaderSize);

/* One partition entry (UEFI 2.10 table 5.6); the name in UTF-16LE */
struct gpt_entry {
	guid partition_type;
	guid unique_partition;
	le64 starting_lba;
	le64 ending_lba;			// inclusive
	le64 attributes;
	le16 partition_name[36];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(gpt_entry) == kGptEntrySize);
static_assert(offsetof(gpt_entry, unique_partition) == 16);
static_assert(offsetof(gpt_entry, starting_lba) == 32);
static_assert(offsetof(gpt_entry, ending_lba) == 40);
static_assert(offsetof(gpt_entry, attributes) == 48);
static_assert(offsetof(gpt_entry, partition_name) == 56);

// The CRC-32 of the header and the entry array: polynomial 0x04C11DB7,
// reflected, initial value and final xor 0xFFFFFFFF (UEFI 2.10 5.3.2).
// Continues from crc, the CRC of the bytes before.
uint32 crc32(const void* data, size_t length, uint32 crc = 0);

// Sets the header's CRC over its header_size bytes.
void finish_header(gpt_header& header);

}	// namespace Partition
