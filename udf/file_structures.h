// The descriptors of the file structure (ECMA-167 part 4) that the image
// holds: file set descriptor, file identifier descriptor, ICB tag, file
// entry and extended file entry, in their exact on-disk layout.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/support_defs.h"
#include "udf/addresses.h"
#include "udf/descriptor_tag.h"
#include "udf/fields.h"
#include "udf/identifiers.h"
#include "udf/timestamp.h"

namespace Udf {

// Like the volume descriptors these are aggregates built in zeroed memory;
// clear() zeroes the fixed part of one in place.

// Interchange level of a file set (ECMA 167r3 4/15, UDF 2.3.2.1): 3.
constexpr uint16 kFileSetInterchangeLevel = 3;

/* File Set Descriptor (ECMA 167r3 4/14.1) */
struct file_set_descriptor {
	descriptor_tag tag;
	timestamp recording_date_and_time;
	le16 interchange_level;
	le16 maximum_interchange_level;
	le32 character_set_list;
	le32 maximum_character_set_list;
	le32 file_set_number;
	le32 file_set_descriptor_number;
	charspec logical_volume_identifier_character_set;
	array<char, 128> logical_volume_identifier;	// d-strings
	charspec file_set_character_set;
	array<char, 32> file_set_identifier;
	array<char, 32> copyright_file_identifier;
	array<char, 32> abstract_file_identifier;
	long_address root_directory_icb;
	entity_id domain_identifier;
	long_address next_extent;
	long_address system_stream_directory_icb;
	uint8 reserved[32];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(file_set_descriptor) == 512);
static_assert(offsetof(file_set_descriptor, recording_date_and_time) == 16);
static_assert(offsetof(file_set_descriptor, interchange_level) == 28);
static_assert(offsetof(file_set_descriptor, maximum_interchange_level) == 30);
static_assert(offsetof(file_set_descriptor, character_set_list) == 32);
static_assert(offsetof(file_set_descriptor, maximum_character_set_list) == 36);
static_assert(offsetof(file_set_descriptor, file_set_number) == 40);
static_assert(offsetof(file_set_descriptor, file_set_descriptor_number) == 44);
static_assert(offsetof(file_set_descriptor, logical_volume_identifier_character_set) == 48);
static_assert(offsetof(file_set_descriptor, logical_volume_identifier) == 112);
static_assert(offsetof(file_set_descriptor, file_set_character_set) == 240);
static_assert(offsetof(file_set_descriptor, file_set_identifier) == 304);
static_assert(offsetof(file_set_descriptor, copyright_file_identifier) == 336);
static_assert(offsetof(file_set_descriptor, abstract_file_identifier) == 368);
static_assert(offsetof(file_set_descriptor, root_directory_icb) == 400);
static_assert(offsetof(file_set_descriptor, domain_identifier) == 416);
static_assert(offsetof(file_set_descriptor, next_extent) == 448);
static_assert(offsetof(file_set_descriptor, system_stream_directory_icb) == 464);
static_assert(offsetof(file_set_descriptor, reserved) == 480);

// File Characteristics bits (ECMA 167r3 4/14.4.3).
constexpr uint8 kFileCharacteristicHidden = 0x01;		// "Existence"
constexpr uint8 kFileCharacteristicDirectory = 0x02;
constexpr uint8 kFileCharacteristicDeleted = 0x04;
constexpr uint8 kFileCharacteristicParent = 0x08;
constexpr uint8 kFileCharacteristicMetadata = 0x10;

/* File Identifier Descriptor (ECMA 167r3 4/14.4): the fixed part; the
   implementation use, the file identifier and the padding follow it */
struct file_id_descriptor {
	static constexpr uint32 kFixedSize = 38;

	descriptor_tag tag;
	le16 version_number;
	uint8 characteristics;
	uint8 id_length;					// L_FI
	long_address icb;
	le16 implementation_use_length;		// L_IU

	// The recorded length: fixed part, implementation use and identifier,
	// padded to a multiple of 4 bytes.
	uint16 total_length() const
	{
		return uint16((kFixedSize + implementation_use_length + id_length + 3)
			& ~uint32(3));
	}

	// These point past the fixed part, into the caller's buffer.
	uint8* implementation_use() { return _bytes() + kFixedSize; }
	const uint8* implementation_use() const { return _bytes() + kFixedSize; }
	uint8* id() { return implementation_use() + implementation_use_length; }
	const uint8* id() const
		{ return implementation_use() + implementation_use_length; }

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

private:
	uint8* _bytes() { return reinterpret_cast<uint8*>(this); }
	const uint8* _bytes() const { return reinterpret_cast<const uint8*>(this); }
} __attribute__((packed));

static_assert(sizeof(file_id_descriptor) == 38);
static_assert(offsetof(file_id_descriptor, version_number) == 16);
static_assert(offsetof(file_id_descriptor, characteristics) == 18);
static_assert(offsetof(file_id_descriptor, id_length) == 19);
static_assert(offsetof(file_id_descriptor, icb) == 20);
static_assert(offsetof(file_id_descriptor, implementation_use_length) == 36);

/* ICB Tag (ECMA 167r3 4/14.6) */
struct icb_entry_tag {
	le32 prior_recorded_number_of_direct_entries;
	le16 strategy_type;
	le16 strategy_parameter;
	le16 maximum_number_of_entries;
	uint8 reserved;
	uint8 file_type;
	logical_block_address parent_icb_location;
	le16 flags;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(icb_entry_tag) == 20);
static_assert(offsetof(icb_entry_tag, strategy_type) == 4);
static_assert(offsetof(icb_entry_tag, strategy_parameter) == 6);
static_assert(offsetof(icb_entry_tag, maximum_number_of_entries) == 8);
static_assert(offsetof(icb_entry_tag, reserved) == 10);
static_assert(offsetof(icb_entry_tag, file_type) == 11);
static_assert(offsetof(icb_entry_tag, parent_icb_location) == 12);
static_assert(offsetof(icb_entry_tag, flags) == 18);

// Strategy 4: a single direct entry (ECMA 167r3 4/14.6.2, 6.6).
constexpr uint16 kIcbStrategyType4 = 4;

// File types (ECMA 167r3 4/14.6.6).
constexpr uint8 kIcbFileTypeDirectory = 4;
constexpr uint8 kIcbFileTypeRegular = 5;
constexpr uint8 kIcbFileTypeBlockDevice = 6;
constexpr uint8 kIcbFileTypeCharacterDevice = 7;
constexpr uint8 kIcbFileTypeFifo = 9;
constexpr uint8 kIcbFileTypeSocket = 10;
constexpr uint8 kIcbFileTypeSymbolicLink = 12;
// The metadata file and its mirror (UDF 2.2.13): the data of the metadata
// partition.
constexpr uint8 kIcbFileTypeMetadata = 250;
constexpr uint8 kIcbFileTypeMetadataMirror = 251;

// ICB tag flags (ECMA 167r3 4/14.6.8): allocation descriptor type in bits 0-2.
constexpr uint16 kIcbFlagsAllocationDescriptorMask = 0x0007;
constexpr uint16 kIcbFlagsShortAllocationDescriptors = 0x0000;
constexpr uint16 kIcbFlagsLongAllocationDescriptors = 0x0001;
constexpr uint16 kIcbFlagSorted = 0x0008;
constexpr uint16 kIcbFlagArchive = 0x0020;
constexpr uint16 kIcbFlagSetuid = 0x0040;
constexpr uint16 kIcbFlagSetgid = 0x0080;
constexpr uint16 kIcbFlagSticky = 0x0100;
// What every entry of the image carries: long allocation descriptors, Archive.
constexpr uint16 kIcbFlagsWritten = kIcbFlagsLongAllocationDescriptors | kIcbFlagArchive;
static_assert(kIcbFlagsWritten == 0x0021);

// Permissions (ECMA 167r3 4/14.9.5): five bits for others, five for the
// group, five for the owner, each group execute, write, read, change
// attributes, delete from its lowest bit.
constexpr uint32 kPermissionOtherExecute = 0x00000001;
constexpr uint32 kPermissionOtherWrite = 0x00000002;
constexpr uint32 kPermissionOtherRead = 0x00000004;
constexpr uint32 kPermissionOtherChangeAttributes = 0x00000008;
constexpr uint32 kPermissionOtherDelete = 0x00000010;
constexpr uint32 kPermissionGroupExecute = 0x00000020;
constexpr uint32 kPermissionGroupWrite = 0x00000040;
constexpr uint32 kPermissionGroupRead = 0x00000080;
constexpr uint32 kPermissionGroupChangeAttributes = 0x00000100;
constexpr uint32 kPermissionGroupDelete = 0x00000200;
constexpr uint32 kPermissionOwnerExecute = 0x00000400;
constexpr uint32 kPermissionOwnerWrite = 0x00000800;
constexpr uint32 kPermissionOwnerRead = 0x00001000;
constexpr uint32 kPermissionOwnerChangeAttributes = 0x00002000;
constexpr uint32 kPermissionOwnerDelete = 0x00004000;

/* File Entry (ECMA 167r3 4/14.9): the fixed part; the extended attributes
   and the allocation descriptors follow it */
struct file_icb_entry {
	static constexpr uint32 kFixedSize = 176;

	descriptor_tag tag;
	icb_entry_tag icb_tag;
	le32 uid;
	le32 gid;
	le32 permissions;
	le16 file_link_count;
	uint8 record_format;
	uint8 record_display_attributes;
	le32 record_length;
	le64 information_length;
	le64 logical_blocks_recorded;
	timestamp access_time;
	timestamp modification_time;
	timestamp attribute_time;
	le32 checkpoint;
	long_address extended_attribute_icb;
	entity_id implementation_id;
	le64 unique_id;
	le32 extended_attributes_length;
	le32 allocation_descriptors_length;

	// The fields an extended file entry has and a file entry lacks, so that
	// one writer serves both: object size and creation time go nowhere, the
	// stream directory ICB into a static nobody reads.
	void set_object_size(uint64) {}
	void set_creation_time(const timestamp&) {}
	void set_stream_directory_icb(const long_address& icb)
		{ _dummy_stream_directory_icb = icb; }

	static long_address _dummy_stream_directory_icb;

	// Just past the fixed part: the extended attributes, then the
	// allocation descriptors.
	uint8* _end() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
	const uint8* _end() const
		{ return reinterpret_cast<const uint8*>(this) + kFixedSize; }
	uint8* allocation_descriptors() { return _end() + extended_attributes_length; }

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(file_icb_entry) == file_icb_entry::kFixedSize);
static_assert(offsetof(file_icb_entry, icb_tag) == 16);
static_assert(offsetof(file_icb_entry, uid) == 36);
static_assert(offsetof(file_icb_entry, gid) == 40);
static_assert(offsetof(file_icb_entry, permissions) == 44);
static_assert(offsetof(file_icb_entry, file_link_count) == 48);
static_assert(offsetof(file_icb_entry, record_format) == 50);
static_assert(offsetof(file_icb_entry, record_display_attributes) == 51);
static_assert(offsetof(file_icb_entry, record_length) == 52);
static_assert(offsetof(file_icb_entry, information_length) == 56);
static_assert(offsetof(file_icb_entry, logical_blocks_recorded) == 64);
static_assert(offsetof(file_icb_entry, access_time) == 72);
static_assert(offsetof(file_icb_entry, modification_time) == 84);
static_assert(offsetof(file_icb_entry, attribute_time) == 96);
static_assert(offsetof(file_icb_entry, checkpoint) == 108);
static_assert(offsetof(file_icb_entry, extended_attribute_icb) == 112);
static_assert(offsetof(file_icb_entry, implementation_id) == 128);
static_assert(offsetof(file_icb_entry, unique_id) == 160);
static_assert(offsetof(file_icb_entry, extended_attributes_length) == 168);
static_assert(offsetof(file_icb_entry, allocation_descriptors_length) == 172);

/* Extended File Entry (ECMA 167r3 4/14.17): the fixed part; the extended
   attributes and the allocation descriptors follow it */
struct extended_file_icb_entry {
	static constexpr uint32 kFixedSize = 216;

	descriptor_tag tag;
	icb_entry_tag icb_tag;
	le32 uid;
	le32 gid;
	le32 permissions;
	le16 file_link_count;
	uint8 record_format;
	uint8 record_display_attributes;
	le32 record_length;
	le64 information_length;
	le64 object_size;
	le64 logical_blocks_recorded;
	timestamp access_time;
	timestamp modification_time;
	timestamp creation_time;
	timestamp attribute_time;
	le32 checkpoint;
	uint8 reserved[4];
	long_address extended_attribute_icb;
	long_address stream_directory_icb;
	entity_id implementation_id;
	le64 unique_id;
	le32 extended_attributes_length;
	le32 allocation_descriptors_length;

	// The same setters as on the file entry; here the fields exist.
	void set_object_size(uint64 size) { object_size = size; }
	void set_creation_time(const timestamp& time) { creation_time = time; }
	void set_stream_directory_icb(const long_address& icb)
		{ stream_directory_icb = icb; }

	uint8* _end() { return reinterpret_cast<uint8*>(this) + kFixedSize; }
	const uint8* _end() const
		{ return reinterpret_cast<const uint8*>(this) + kFixedSize; }
	uint8* allocation_descriptors() { return _end() + extended_attributes_length; }

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(extended_file_icb_entry) == extended_file_icb_entry::kFixedSize);
static_assert(offsetof(extended_file_icb_entry, icb_tag) == 16);
static_assert(offsetof(extended_file_icb_entry, uid) == 36);
static_assert(offsetof(extended_file_icb_entry, gid) == 40);
static_assert(offsetof(extended_file_icb_entry, permissions) == 44);
static_assert(offsetof(extended_file_icb_entry, file_link_count) == 48);
static_assert(offsetof(extended_file_icb_entry, record_format) == 50);
static_assert(offsetof(extended_file_icb_entry, record_display_attributes) == 51);
static_assert(offsetof(extended_file_icb_entry, record_length) == 52);
static_assert(offsetof(extended_file_icb_entry, information_length) == 56);
static_assert(offsetof(extended_file_icb_entry, object_size) == 64);
static_assert(offsetof(extended_file_icb_entry, logical_blocks_recorded) == 72);
static_assert(offsetof(extended_file_icb_entry, access_time) == 80);
static_assert(offsetof(extended_file_icb_entry, modification_time) == 92);
static_assert(offsetof(extended_file_icb_entry, creation_time) == 104);
static_assert(offsetof(extended_file_icb_entry, attribute_time) == 116);
static_assert(offsetof(extended_file_icb_entry, checkpoint) == 128);
static_assert(offsetof(extended_file_icb_entry, reserved) == 132);
static_assert(offsetof(extended_file_icb_entry, extended_attribute_icb) == 136);
static_assert(offsetof(extended_file_icb_entry, stream_directory_icb) == 152);
static_assert(offsetof(extended_file_icb_entry, implementation_id) == 168);
static_assert(offsetof(extended_file_icb_entry, unique_id) == 200);
static_assert(offsetof(extended_file_icb_entry, extended_attributes_length) == 208);
static_assert(offsetof(extended_file_icb_entry, allocation_descriptors_length) == 212);

}	// namespace Udf
