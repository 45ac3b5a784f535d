// The entries of an El Torito boot catalog (El Torito 1.0, 2.1 to 2.4): one
// sector of 32-byte entries that the boot record names, opening with a
// checksummed validation entry and the initial/default entry, then section
// headers, each followed by its section entries.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/support_defs.h"
#include "udf/array.h"
#include "udf/endian.h"

namespace Iso9660 {

constexpr uint32 kBootCatalogEntrySize = 32;

// Platform IDs of the validation entry and of the section headers.
constexpr uint8 kPlatformX86 = 0x00;
constexpr uint8 kPlatformPowerPc = 0x01;
constexpr uint8 kPlatformMac = 0x02;
constexpr uint8 kPlatformEfi = 0xEF;

// Boot Indicator of the initial/default entry and of section entries.
constexpr uint8 kBootIndicatorBootable = 0x88;
constexpr uint8 kBootIndicatorNotBootable = 0x00;

// Boot Media Types, in bits 0 to 3 of the field.
constexpr uint8 kBootMediaNoEmulation = 0;
constexpr uint8 kBootMedia12MFloppy = 1;
constexpr uint8 kBootMedia144MFloppy = 2;
constexpr uint8 kBootMedia288MFloppy = 3;
constexpr uint8 kBootMediaHardDisk = 4;
// Section entries only: an extension entry follows this one.
constexpr uint8 kBootMediaContinuationFollows = 0x20;

// Section Header Indicator: more headers follow, or this one is the last.
constexpr uint8 kSectionHeaderMore = 0x90;
constexpr uint8 kSectionHeaderFinal = 0x91;

// Load RBA and Sector Count count in units of 512-byte virtual sectors.
constexpr uint32 kVirtualSectorSize = 512;

/* Validation Entry (El Torito 1.0, 2.1) */
struct validation_entry {
	static constexpr uint8 kHeaderId = 0x01;
	static constexpr uint8 kKeyByte1 = 0x55;
	static constexpr uint8 kKeyByte2 = 0xAA;

	uint8 header_id;
	uint8 platform_id;
	uint8 reserved[2];
	Udf::array<char, 24> id_string;		// manufacturer or developer
	Udf::le16 checksum;
	uint8 key_byte_1;
	uint8 key_byte_2;

	// Sets the header ID and the key bytes, then the checksum so that the
	// sixteen little-endian words of the entry add up to zero.
	void finish();

	// Whether the header ID and key bytes are in place and the words add up
	// to zero.
	bool valid() const;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(validation_entry) == kBootCatalogEntrySize);
static_assert(offsetof(validation_entry, platform_id) == 1);
static_assert(offsetof(validation_entry, reserved) == 2);
static_assert(offsetof(validation_entry, id_string) == 4);
static_assert(offsetof(validation_entry, checksum) == 28);
static_assert(offsetof(validation_entry, key_byte_1) == 30);
static_assert(offsetof(validation_entry, key_byte_2) == 31);

/* Initial/Default Entry (El Torito 1.0, 2.2) */
struct initial_entry {
	uint8 boot_indicator;
	uint8 boot_media_type;
	Udf::le16 load_segment;			// 0: the traditional 0x7C0
	uint8 system_type;				// partition type of the boot image
	uint8 unused_1;
	Udf::le16 sector_count;			// virtual sectors loaded
	Udf::le32 load_rba;				// first sector of the image
	uint8 unused_2[20];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(initial_entry) == kBootCatalogEntrySize);
static_assert(offsetof(initial_entry, boot_media_type) == 1);
static_assert(offsetof(initial_entry, load_segment) == 2);
static_assert(offsetof(initial_entry, system_type) == 4);
static_assert(offsetof(initial_entry, unused_1) == 5);
static_assert(offsetof(initial_entry, sector_count) == 6);
static_assert(offsetof(initial_entry, load_rba) == 8);
static_assert(offsetof(initial_entry, unused_2) == 12);

/* Section Header Entry (El Torito 1.0, 2.3) */
struct section_header_entry {
	uint8 header_indicator;
	uint8 platform_id;
	Udf::le16 section_entry_count;	// entries that follow this header
	Udf::array<char, 28> id_string;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(section_header_entry) == kBootCatalogEntrySize);
static_assert(offsetof(section_header_entry, platform_id) == 1);
static_assert(offsetof(section_header_entry, section_entry_count) == 2);
static_assert(offsetof(section_header_entry, id_string) == 4);

/* Section Entry (El Torito 1.0, 2.4) */
struct section_entry {
	uint8 boot_indicator;
	uint8 boot_media_type;			// media type and flag bits
	Udf::le16 load_segment;
	uint8 system_type;
	uint8 unused_1;
	Udf::le16 sector_count;
	Udf::le32 load_rba;
	uint8 selection_criteria_type;	// 0: none
	uint8 selection_criteria[19];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(section_entry) == kBootCatalogEntrySize);
static_assert(offsetof(section_entry, boot_media_type) == 1);
static_assert(offsetof(section_entry, load_segment) == 2);
static_assert(offsetof(section_entry, system_type) == 4);
static_assert(offsetof(section_entry, sector_count) == 6);
static_assert(offsetof(section_entry, load_rba) == 8);
static_assert(offsetof(section_entry, selection_criteria_type) == 12);
static_assert(offsetof(section_entry, selection_criteria) == 13);

}	// namespace Iso9660
