// The records of El Torito 1.0 bootable CD-ROMs: the boot record volume
// descriptor that names the boot catalog (2.0), and the 32-byte entries of
// that catalog: a checksummed validation entry (2.1) and the initial/default
// entry (2.2), then section headers (2.3), each followed by its section
// entries (2.4).
#pragma once

#include <cstddef>
#include <cstring>

#include "iso9660/fields.h"
#include "iso9660/records.h"
#include "platform/support_defs.h"

// El Torito extends ISO 9660: its boot record is one of the volume
// descriptors of the set that starts at sector 16.
namespace Iso9660::ElTorito {

// The boot record sits at this sector of 2048 bytes, right after the primary
// volume descriptor of ISO 9660 at sector 16 (El Torito 1.0, 2.0).
constexpr uint32 kBootRecordSector = 17;
constexpr uint32 kSectorSize = 2048;

// Load RBA counts sectors of 2048 bytes; Sector Count counts virtual sectors
// of 512 bytes (2.2).
constexpr uint32 kVirtualSectorSize = 512;
// The largest Sector Count a 16-bit field holds.
constexpr uint32 kMaxSectorCount = 65535;

constexpr uint32 kCatalogEntrySize = 32;
constexpr uint32 kCatalogEntriesPerSector = kSectorSize / kCatalogEntrySize;

// Platform IDs of the validation entry and of section headers (2.1, 2.3);
// 0xEF for UEFI is the value UEFI firmware looks for in the field.
constexpr uint8 kPlatformX86 = 0x00;
constexpr uint8 kPlatformPowerPc = 0x01;
constexpr uint8 kPlatformMac = 0x02;
constexpr uint8 kPlatformEfi = 0xEF;

// Boot Indicator of the initial/default entry and of section entries (2.2).
constexpr uint8 kBootable = 0x88;
constexpr uint8 kNotBootable = 0x00;

// Boot Media Type, bits 0 to 3 (2.2).
constexpr uint8 kMediaNoEmulation = 0;
constexpr uint8 kMedia12MFloppy = 1;
constexpr uint8 kMedia144MFloppy = 2;
constexpr uint8 kMedia288MFloppy = 3;
constexpr uint8 kMediaHardDisk = 4;
// Section entries only: an extension entry follows this one (2.4).
constexpr uint8 kMediaContinuationFollows = 0x20;

// Load Segment 0 stands for the traditional segment 0x7C0 (2.2).
constexpr uint16 kDefaultLoadSegment = 0;

// Header Indicator of a section header: more headers follow, or this one is
// the last (2.3).
constexpr uint8 kSectionHeaderMore = 0x90;
constexpr uint8 kSectionHeaderFinal = 0x91;

/* Boot Record Volume Descriptor (El Torito 1.0, 2.0) */
struct boot_record_volume_descriptor {
	static constexpr char kBootSystemIdentifier[] = "EL TORITO SPECIFICATION";

	// Boot record indicator 0, "CD001", version 1.
	volume_descriptor_header header;
	array<char, 32> boot_system_identifier;	// padded with zeros
	uint8 unused_1[32];
	le32 boot_catalog_pointer;		// absolute sector of the catalog
	uint8 unused_2[1973];

	// Zeroes the descriptor and fills every field, pointing at the catalog.
	void set(uint32 catalogSector);

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(boot_record_volume_descriptor) == kSectorSize);
static_assert(offsetof(boot_record_volume_descriptor, boot_system_identifier) == 7);
static_assert(offsetof(boot_record_volume_descriptor, unused_1) == 0x27);
static_assert(offsetof(boot_record_volume_descriptor, boot_catalog_pointer) == 0x47);
static_assert(offsetof(boot_record_volume_descriptor, unused_2) == 0x4B);

/* Validation Entry (El Torito 1.0, 2.1) */
struct validation_entry {
	static constexpr uint8 kHeaderId = 0x01;
	static constexpr uint8 kKeyByte1 = 0x55;
	static constexpr uint8 kKeyByte2 = 0xAA;

	uint8 header_id;
	uint8 platform_id;
	uint8 reserved[2];
	array<char, 24> id_string;		// manufacturer or developer
	le16 checksum;
	uint8 key_byte_1;
	uint8 key_byte_2;

	// Zeroes the entry and fills it for platformId, with the checksum that
	// makes its sixteen little-endian words add up to zero.
	void set(uint8 platformId);

	// Whether the header ID and key bytes are in place and the words add up
	// to zero.
	bool valid() const;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(validation_entry) == kCatalogEntrySize);
static_assert(offsetof(validation_entry, platform_id) == 1);
static_assert(offsetof(validation_entry, reserved) == 2);
static_assert(offsetof(validation_entry, id_string) == 4);
static_assert(offsetof(validation_entry, checksum) == 0x1C);
static_assert(offsetof(validation_entry, key_byte_1) == 0x1E);
static_assert(offsetof(validation_entry, key_byte_2) == 0x1F);

/* Initial/Default Entry (El Torito 1.0, 2.2) */
struct initial_entry {
	uint8 boot_indicator;
	uint8 boot_media_type;
	le16 load_segment;
	uint8 system_type;				// partition type of the boot image
	uint8 unused_1;
	le16 sector_count;				// virtual sectors loaded
	le32 load_rba;					// first sector of the image
	uint8 unused_2[20];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(initial_entry) == kCatalogEntrySize);
static_assert(offsetof(initial_entry, boot_media_type) == 1);
static_assert(offsetof(initial_entry, load_segment) == 2);
static_assert(offsetof(initial_entry, system_type) == 4);
static_assert(offsetof(initial_entry, unused_1) == 5);
static_assert(offsetof(initial_entry, sector_count) == 6);
static_assert(offsetof(initial_entry, load_rba) == 8);
static_assert(offsetof(initial_entry, unused_2) == 0x0C);

/* Section Header Entry (El Torito 1.0, 2.3) */
struct section_header_entry {
	uint8 header_indicator;
	uint8 platform_id;
	le16 section_entry_count;	// entries that follow this header
	array<char, 28> id_string;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(section_header_entry) == kCatalogEntrySize);
static_assert(offsetof(section_header_entry, platform_id) == 1);
static_assert(offsetof(section_header_entry, section_entry_count) == 2);
static_assert(offsetof(section_header_entry, id_string) == 4);

/* Section Entry (El Torito 1.0, 2.4) */
struct section_entry {
	uint8 boot_indicator;
	uint8 boot_media_type;			// media type and flag bits
	le16 load_segment;
	uint8 system_type;
	uint8 unused_1;
	le16 sector_count;
	le32 load_rba;
	uint8 selection_criteria_type;	// 0: none
	uint8 selection_criteria[19];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(section_entry) == kCatalogEntrySize);
static_assert(offsetof(section_entry, boot_media_type) == 1);
static_assert(offsetof(section_entry, load_segment) == 2);
static_assert(offsetof(section_entry, system_type) == 4);
static_assert(offsetof(section_entry, unused_1) == 5);
static_assert(offsetof(section_entry, sector_count) == 6);
static_assert(offsetof(section_entry, load_rba) == 8);
static_assert(offsetof(section_entry, selection_criteria_type) == 0x0C);
static_assert(offsetof(section_entry, selection_criteria) == 0x0D);

// Virtual sectors of 512 bytes that hold length bytes, rounded up.
constexpr uint64
virtual_sectors(uint64 length)
{
	return (length + kVirtualSectorSize - 1) / kVirtualSectorSize;
}

}	// namespace Iso9660::ElTorito
