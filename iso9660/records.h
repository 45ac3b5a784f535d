// The records of the ECMA-119 volume and file structure that an image with
// an ISO 9660 side holds: dates, the volume descriptors of the set that
// starts at sector 16 (primary, supplementary with the Joliet escape
// sequences, set terminator; the El Torito boot record is in el_torito.h),
// directory records and path table records, in their exact on-disk layout.
#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>

#include "iso9660/fields.h"
#include "platform/support_defs.h"

namespace Iso9660 {

// Logical sectors and logical blocks are both 2048 bytes (6.1.2, 6.2.2).
constexpr uint32 kSectorSize = 2048;
constexpr uint32 kLogicalBlockSize = 2048;

// Sectors 0 to 15 are the system area; the volume descriptor set begins at
// sector 16 (6.2.1, 6.7.1).
constexpr uint32 kSystemAreaSectors = 16;
constexpr uint32 kFirstVolumeDescriptorSector = 16;

// Standard Identifier and version of every volume descriptor (8.1.2, 8.1.3),
// and the File Structure Version of the primary and supplementary ones
// (8.4.30, and the same field of 8.5).
inline constexpr char kStandardIdentifier[] = "CD001";
constexpr uint8 kVolumeDescriptorVersion = 1;
constexpr uint8 kFileStructureVersion = 1;

// Volume Descriptor Types (8.1.1).
constexpr uint8 kVolumeDescriptorTypeBootRecord = 0;
constexpr uint8 kVolumeDescriptorTypePrimary = 1;
constexpr uint8 kVolumeDescriptorTypeSupplementary = 2;
constexpr uint8 kVolumeDescriptorTypePartition = 3;
constexpr uint8 kVolumeDescriptorTypeSetTerminator = 255;

// Offsets from Greenwich Mean Time are counted in 15-minute intervals, from
// -48 (west) to +52 (east) (8.4.26.1, 9.1.5).
constexpr int32 kGmtOffsetInterval = 15 * 60;		// seconds
constexpr int8 kMinimumGmtOffset = -48;
constexpr int8 kMaximumGmtOffset = 52;

/* Recording Date and Time of a directory record (ECMA-119 9.1.5) */
struct directory_date {
	uint8 years_since_1900;
	uint8 month;			// 1 to 12
	uint8 day;				// 1 to 31
	uint8 hour;
	uint8 minute;
	uint8 second;
	int8 gmt_offset;		// 15-minute intervals

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(directory_date) == 7);
static_assert(offsetof(directory_date, month) == 1);
static_assert(offsetof(directory_date, second) == 5);
static_assert(offsetof(directory_date, gmt_offset) == 6);

// The local time of time with the zone's offset, or with universal true
// Greenwich time and offset 0 (an image that must not depend on the zone).
// Times before 1900 or after 2155, which the one-byte year cannot hold,
// become the first or the last second it can; an offset that cannot be
// expressed becomes 0 (the time is then given in Greenwich time).
directory_date make_directory_date(time_t time, bool universal = false);

/* Date and Time of a volume descriptor (ECMA-119 8.4.26.1): digits */
struct volume_date {
	char year[4];			// "0001" to "9999"
	char month[2];
	char day[2];
	char hour[2];
	char minute[2];
	char second[2];
	char hundredths[2];
	int8 gmt_offset;		// 15-minute intervals

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(volume_date) == 17);
static_assert(offsetof(volume_date, month) == 4);
static_assert(offsetof(volume_date, day) == 6);
static_assert(offsetof(volume_date, hour) == 8);
static_assert(offsetof(volume_date, minute) == 10);
static_assert(offsetof(volume_date, second) == 12);
static_assert(offsetof(volume_date, hundredths) == 14);
static_assert(offsetof(volume_date, gmt_offset) == 16);

// The local time of time with the zone's offset (with universal true,
// Greenwich time and offset 0), hundredths 0; "not specified" when it cannot
// be converted or falls outside years 1 to 9999.
volume_date make_volume_date(time_t time, bool universal = false);

// "Not specified": sixteen "0" digits and offset 0 (8.4.26.1).
volume_date unspecified_volume_date();

// File Flags of a directory record (9.1.6).
constexpr uint8 kFileFlagExistence = 0x01;		// hidden from the user
constexpr uint8 kFileFlagDirectory = 0x02;
constexpr uint8 kFileFlagAssociatedFile = 0x04;
constexpr uint8 kFileFlagRecord = 0x08;
constexpr uint8 kFileFlagProtection = 0x10;
constexpr uint8 kFileFlagMultiExtent = 0x80;	// not the file's final record

// The identifiers of the first two records of every directory: the
// directory itself and its parent (6.8.2.2).
constexpr uint8 kCurrentDirectoryIdentifier = 0x00;
constexpr uint8 kParentDirectoryIdentifier = 0x01;

// File Identifier separators and the only version number written (7.5.1).
constexpr char kSeparator1 = '.';
constexpr char kSeparator2 = ';';

// The deepest a directory may lie, the root at level 1, and the longest
// path of a directory or file, separators included (6.8.2.1).
constexpr uint32 kMaxDirectoryLevel = 8;
constexpr uint32 kMaxPathLength = 255;

// A directory record is at most 255 bytes: its length is one byte (9.1.1).
constexpr uint32 kMaxDirectoryRecordLength = 255;

/* Directory Record (ECMA-119 9.1): the fixed part; the file identifier, a
   padding byte when its length is even, and the system use follow it */
struct directory_record {
	static constexpr uint32 kFixedSize = 33;

	uint8 length;
	uint8 extended_attribute_record_length;
	both32 location_of_extent;
	both32 data_length;
	directory_date recording_date_and_time;
	uint8 file_flags;
	uint8 file_unit_size;
	uint8 interleave_gap_size;
	both16 volume_sequence_number;
	uint8 file_identifier_length;	// LEN_FI

	// The recorded length with an identifier of identifierLength bytes and
	// no system use: the fixed part, the identifier, and the padding byte
	// that keeps the record length even (9.1.12).
	static constexpr uint32 length_for(uint32 identifierLength)
	{
		return kFixedSize + identifierLength + ((identifierLength & 1) == 0 ? 1 : 0);
	}

	// Points past the fixed part, into the caller's buffer.
	uint8* file_identifier() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
	const uint8* file_identifier() const
		{ return reinterpret_cast<const uint8*>(this) + kFixedSize; }

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(directory_record) == directory_record::kFixedSize);
static_assert(offsetof(directory_record, extended_attribute_record_length) == 1);
static_assert(offsetof(directory_record, location_of_extent) == 2);
static_assert(offsetof(directory_record, data_length) == 10);
static_assert(offsetof(directory_record, recording_date_and_time) == 18);
static_assert(offsetof(directory_record, file_flags) == 25);
static_assert(offsetof(directory_record, file_unit_size) == 26);
static_assert(offsetof(directory_record, interleave_gap_size) == 27);
static_assert(offsetof(directory_record, volume_sequence_number) == 28);
static_assert(offsetof(directory_record, file_identifier_length) == 32);
static_assert(directory_record::length_for(1) == 34);
static_assert(directory_record::length_for(221) == 254);
static_assert(directory_record::length_for(222) > kMaxDirectoryRecordLength);

/* The Directory Record for Root Directory of a primary or supplementary
   volume descriptor (8.4.18): a record with the one-byte identifier 0x00 */
struct root_directory_record {
	directory_record record;
	uint8 file_identifier;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(root_directory_record) == directory_record::length_for(1));
static_assert(offsetof(root_directory_record, file_identifier) == 33);

/* Path Table Record (ECMA-119 9.4): the fixed part, in the byte order of
   its table; the directory identifier and a padding byte when its length
   is odd follow it */
template<typename U16, typename U32>
struct path_table_record {
	static constexpr uint32 kFixedSize = 8;

	uint8 length_of_directory_identifier;	// LEN_DI
	uint8 extended_attribute_record_length;
	U32 location_of_extent;
	U16 parent_directory_number;

	// The recorded length with an identifier of identifierLength bytes:
	// records begin at even bytes (9.4.6).
	static constexpr uint32 length_for(uint32 identifierLength)
	{
		return kFixedSize + identifierLength + (identifierLength & 1);
	}

	uint8* directory_identifier() { return reinterpret_cast<uint8*>(this) + kFixedSize; }

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

// Type L path table: least significant byte first (9.4.3, 9.4.4 with
// 7.3.1, 7.2.1); type M: most significant byte first (7.3.2, 7.2.2).
typedef path_table_record<le16, le32> l_path_table_record;
typedef path_table_record<be16, be32> m_path_table_record;

static_assert(sizeof(l_path_table_record) == 8 && sizeof(m_path_table_record) == 8);
static_assert(offsetof(l_path_table_record, extended_attribute_record_length) == 1);
static_assert(offsetof(l_path_table_record, location_of_extent) == 2);
static_assert(offsetof(l_path_table_record, parent_directory_number) == 6);
static_assert(offsetof(m_path_table_record, location_of_extent) == 2);
static_assert(offsetof(m_path_table_record, parent_directory_number) == 6);
static_assert(l_path_table_record::length_for(1) == 10);

// Path table parent numbers are 16 bits: the directories numbered above
// this cannot be parents (9.4.4).
constexpr uint32 kMaxParentDirectoryNumber = 0xFFFF;

/* The first 7 bytes of every volume descriptor (ECMA-119 8.1) */
struct volume_descriptor_header {
	uint8 volume_descriptor_type;
	char standard_identifier[5];	// "CD001", no terminator
	uint8 volume_descriptor_version;

	// Type, "CD001" and version 1.
	void set(uint8 type)
	{
		volume_descriptor_type = type;
		memcpy(standard_identifier, kStandardIdentifier, sizeof(standard_identifier));
		volume_descriptor_version = kVolumeDescriptorVersion;
	}
} __attribute__((packed));

static_assert(sizeof(volume_descriptor_header) == 7);
static_assert(offsetof(volume_descriptor_header, standard_identifier) == 1);
static_assert(offsetof(volume_descriptor_header, volume_descriptor_version) == 6);

/* Primary Volume Descriptor (ECMA-119 8.4). The text fields hold
   a-characters or d-characters padded with spaces (8.4.5 and on) */
struct primary_volume_descriptor {
	volume_descriptor_header header;
	uint8 unused_1;
	array<char, 32> system_identifier;			// a-characters
	array<char, 32> volume_identifier;			// d-characters
	uint8 unused_2[8];
	both32 volume_space_size;					// logical blocks
	uint8 unused_3[32];
	both16 volume_set_size;
	both16 volume_sequence_number;
	both16 logical_block_size;
	both32 path_table_size;						// bytes
	le32 location_of_type_l_path_table;
	le32 location_of_optional_type_l_path_table;
	be32 location_of_type_m_path_table;
	be32 location_of_optional_type_m_path_table;
	root_directory_record root_directory;
	array<char, 128> volume_set_identifier;		// d-characters
	array<char, 128> publisher_identifier;		// a-characters
	array<char, 128> data_preparer_identifier;	// a-characters
	array<char, 128> application_identifier;	// a-characters
	array<char, 37> copyright_file_identifier;	// d-characters, separators
	array<char, 37> abstract_file_identifier;
	array<char, 37> bibliographic_file_identifier;
	volume_date volume_creation_date;
	volume_date volume_modification_date;
	volume_date volume_expiration_date;
	volume_date volume_effective_date;
	uint8 file_structure_version;
	uint8 reserved_1;
	uint8 application_use[512];
	uint8 reserved_2[653];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(primary_volume_descriptor) == kSectorSize);
static_assert(offsetof(primary_volume_descriptor, unused_1) == 7);
static_assert(offsetof(primary_volume_descriptor, system_identifier) == 8);
static_assert(offsetof(primary_volume_descriptor, volume_identifier) == 40);
static_assert(offsetof(primary_volume_descriptor, unused_2) == 72);
static_assert(offsetof(primary_volume_descriptor, volume_space_size) == 80);
static_assert(offsetof(primary_volume_descriptor, unused_3) == 88);
static_assert(offsetof(primary_volume_descriptor, volume_set_size) == 120);
static_assert(offsetof(primary_volume_descriptor, volume_sequence_number) == 124);
static_assert(offsetof(primary_volume_descriptor, logical_block_size) == 128);
static_assert(offsetof(primary_volume_descriptor, path_table_size) == 132);
static_assert(offsetof(primary_volume_descriptor, location_of_type_l_path_table) == 140);
static_assert(offsetof(primary_volume_descriptor,
	location_of_optional_type_l_path_table) == 144);
static_assert(offsetof(primary_volume_descriptor, location_of_type_m_path_table) == 148);
static_assert(offsetof(primary_volume_descriptor,
	location_of_optional_type_m_path_table) == 152);
static_assert(offsetof(primary_volume_descriptor, root_directory) == 156);
static_assert(offsetof(primary_volume_descriptor, volume_set_identifier) == 190);
static_assert(offsetof(primary_volume_descriptor, publisher_identifier) == 318);
static_assert(offsetof(primary_volume_descriptor, data_preparer_identifier) == 446);
static_assert(offsetof(primary_volume_descriptor, application_identifier) == 574);
static_assert(offsetof(primary_volume_descriptor, copyright_file_identifier) == 702);
static_assert(offsetof(primary_volume_descriptor, abstract_file_identifier) == 739);
static_assert(offsetof(primary_volume_descriptor, bibliographic_file_identifier) == 776);
static_assert(offsetof(primary_volume_descriptor, volume_creation_date) == 813);
static_assert(offsetof(primary_volume_descriptor, volume_modification_date) == 830);
static_assert(offsetof(primary_volume_descriptor, volume_expiration_date) == 847);
static_assert(offsetof(primary_volume_descriptor, volume_effective_date) == 864);
static_assert(offsetof(primary_volume_descriptor, file_structure_version) == 881);
static_assert(offsetof(primary_volume_descriptor, reserved_1) == 882);
static_assert(offsetof(primary_volume_descriptor, application_use) == 883);
static_assert(offsetof(primary_volume_descriptor, reserved_2) == 1395);

// The escape sequences that mark a supplementary volume descriptor as
// Joliet, for UCS-2 levels 1, 2 and 3 (ISO 2022 designations of ISO/IEC
// 10646 in the Escape Sequences field of 8.5). Level 3 has no restriction
// on the characters used; it is the one written.
inline constexpr char kJolietEscapeLevel1[] = "%/@";
inline constexpr char kJolietEscapeLevel2[] = "%/C";
inline constexpr char kJolietEscapeLevel3[] = "%/E";

// Joliet identifiers: UCS-2 big-endian, at most 64 characters (128 bytes)
// in a file or directory identifier; the volume identifier holds 16.
constexpr uint32 kJolietMaxIdentifierCharacters = 64;

/* Supplementary Volume Descriptor (ECMA-119 8.5): the layout of the primary
   one, with Volume Flags at byte 7 and Escape Sequences at byte 88. With
   the Joliet escape sequences, every text field holds UCS-2 big-endian
   characters padded with U+0020 */
struct supplementary_volume_descriptor {
	volume_descriptor_header header;
	uint8 volume_flags;
	array<char, 32> system_identifier;
	array<char, 32> volume_identifier;
	uint8 unused_1[8];
	both32 volume_space_size;
	array<char, 32> escape_sequences;
	both16 volume_set_size;
	both16 volume_sequence_number;
	both16 logical_block_size;
	both32 path_table_size;
	le32 location_of_type_l_path_table;
	le32 location_of_optional_type_l_path_table;
	be32 location_of_type_m_path_table;
	be32 location_of_optional_type_m_path_table;
	root_directory_record root_directory;
	array<char, 128> volume_set_identifier;
	array<char, 128> publisher_identifier;
	array<char, 128> data_preparer_identifier;
	array<char, 128> application_identifier;
	array<char, 37> copyright_file_identifier;
	array<char, 37> abstract_file_identifier;
	array<char, 37> bibliographic_file_identifier;
	volume_date volume_creation_date;
	volume_date volume_modification_date;
	volume_date volume_expiration_date;
	volume_date volume_effective_date;
	uint8 file_structure_version;
	uint8 reserved_1;
	uint8 application_use[512];
	uint8 reserved_2[653];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(supplementary_volume_descriptor) == kSectorSize);
static_assert(offsetof(supplementary_volume_descriptor, volume_flags) == 7);
static_assert(offsetof(supplementary_volume_descriptor, system_identifier) == 8);
static_assert(offsetof(supplementary_volume_descriptor, volume_identifier) == 40);
static_assert(offsetof(supplementary_volume_descriptor, volume_space_size) == 80);
static_assert(offsetof(supplementary_volume_descriptor, escape_sequences) == 88);
static_assert(offsetof(supplementary_volume_descriptor, volume_set_size) == 120);
static_assert(offsetof(supplementary_volume_descriptor, path_table_size) == 132);
static_assert(offsetof(supplementary_volume_descriptor,
	location_of_type_l_path_table) == 140);
static_assert(offsetof(supplementary_volume_descriptor,
	location_of_type_m_path_table) == 148);
static_assert(offsetof(supplementary_volume_descriptor, root_directory) == 156);
static_assert(offsetof(supplementary_volume_descriptor, volume_set_identifier) == 190);
static_assert(offsetof(supplementary_volume_descriptor, application_identifier) == 574);
static_assert(offsetof(supplementary_volume_descriptor, volume_creation_date) == 813);
static_assert(offsetof(supplementary_volume_descriptor, file_structure_version) == 881);
static_assert(offsetof(supplementary_volume_descriptor, application_use) == 883);
static_assert(offsetof(supplementary_volume_descriptor, reserved_2) == 1395);

/* Volume Descriptor Set Terminator (ECMA-119 8.3) */
struct volume_descriptor_set_terminator {
	volume_descriptor_header header;
	uint8 reserved[2041];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(volume_descriptor_set_terminator) == kSectorSize);
static_assert(offsetof(volume_descriptor_set_terminator, reserved) == 7);

}	// namespace Iso9660
