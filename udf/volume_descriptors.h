// The descriptors of the volume structure (ECMA-167 part 3) and the UDF
// records they carry, in their exact on-disk layout.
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

// The records are aggregates without constructors: writers build them in
// zeroed memory. clear() zeroes one in place; a plain memset of a record
// trips -Wclass-memaccess, since some of its members have constructors.

/* Anchor Volume Descriptor Pointer (ECMA 167r3 3/10.2) */
struct anchor_volume_descriptor {
	descriptor_tag tag;
	extent_address main_vds;
	extent_address reserve_vds;
	uint8 reserved[480];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(anchor_volume_descriptor) == 512);
static_assert(offsetof(anchor_volume_descriptor, main_vds) == 16);
static_assert(offsetof(anchor_volume_descriptor, reserve_vds) == 24);
static_assert(offsetof(anchor_volume_descriptor, reserved) == 32);

// Interchange levels of a primary volume descriptor (ECMA 167r3 3/11, UDF
// 2.2.2.1): 2 for a volume set of one volume, 3 as the most that may be met.
constexpr uint16 kVolumeInterchangeLevelSingleVolume = 2;
constexpr uint16 kVolumeInterchangeLevelMaximum = 3;

/* Primary Volume Descriptor (ECMA 167r3 3/10.1) */
struct primary_volume_descriptor {
	descriptor_tag tag;
	le32 volume_descriptor_sequence_number;
	le32 primary_volume_descriptor_number;
	array<char, 32> volume_identifier;			// d-string
	le16 volume_sequence_number;
	le16 maximum_volume_sequence_number;
	le16 interchange_level;
	le16 maximum_interchange_level;
	le32 character_set_list;
	le32 maximum_character_set_list;
	array<char, 128> volume_set_identifier;		// d-string
	charspec descriptor_character_set;
	charspec explanatory_character_set;
	extent_address volume_abstract;
	extent_address volume_copyright_notice;
	entity_id application_identifier;
	timestamp recording_date_and_time;
	entity_id implementation_identifier;
	uint8 implementation_use[64];
	le32 predecessor_volume_descriptor_sequence_location;
	le16 flags;
	uint8 reserved[22];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(primary_volume_descriptor) == 512);
static_assert(offsetof(primary_volume_descriptor, volume_descriptor_sequence_number) == 16);
static_assert(offsetof(primary_volume_descriptor, primary_volume_descriptor_number) == 20);
static_assert(offsetof(primary_volume_descriptor, volume_identifier) == 24);
static_assert(offsetof(primary_volume_descriptor, volume_sequence_number) == 56);
static_assert(offsetof(primary_volume_descriptor, maximum_volume_sequence_number) == 58);
static_assert(offsetof(primary_volume_descriptor, interchange_level) == 60);
static_assert(offsetof(primary_volume_descriptor, maximum_interchange_level) == 62);
static_assert(offsetof(primary_volume_descriptor, character_set_list) == 64);
static_assert(offsetof(primary_volume_descriptor, maximum_character_set_list) == 68);
static_assert(offsetof(primary_volume_descriptor, volume_set_identifier) == 72);
static_assert(offsetof(primary_volume_descriptor, descriptor_character_set) == 200);
static_assert(offsetof(primary_volume_descriptor, explanatory_character_set) == 264);
static_assert(offsetof(primary_volume_descriptor, volume_abstract) == 328);
static_assert(offsetof(primary_volume_descriptor, volume_copyright_notice) == 336);
static_assert(offsetof(primary_volume_descriptor, application_identifier) == 344);
static_assert(offsetof(primary_volume_descriptor, recording_date_and_time) == 376);
static_assert(offsetof(primary_volume_descriptor, implementation_identifier) == 388);
static_assert(offsetof(primary_volume_descriptor, implementation_use) == 420);
static_assert(offsetof(primary_volume_descriptor,
	predecessor_volume_descriptor_sequence_location) == 484);
static_assert(offsetof(primary_volume_descriptor, flags) == 488);
static_assert(offsetof(primary_volume_descriptor, reserved) == 490);

/* Partition Descriptor (ECMA 167r3 3/10.5) */
struct partition_descriptor {
	descriptor_tag tag;
	le32 volume_descriptor_sequence_number;
	le16 partition_flags;
	le16 partition_number;
	entity_id partition_contents;
	uint8 partition_contents_use[128];
	le32 access_type;
	le32 partition_starting_location;
	le32 partition_length;
	entity_id implementation_identifier;
	uint8 implementation_use[128];
	uint8 reserved[156];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(partition_descriptor) == 512);
static_assert(offsetof(partition_descriptor, volume_descriptor_sequence_number) == 16);
static_assert(offsetof(partition_descriptor, partition_flags) == 20);
static_assert(offsetof(partition_descriptor, partition_number) == 22);
static_assert(offsetof(partition_descriptor, partition_contents) == 24);
static_assert(offsetof(partition_descriptor, partition_contents_use) == 56);
static_assert(offsetof(partition_descriptor, access_type) == 184);
static_assert(offsetof(partition_descriptor, partition_starting_location) == 188);
static_assert(offsetof(partition_descriptor, partition_length) == 192);
static_assert(offsetof(partition_descriptor, implementation_identifier) == 196);
static_assert(offsetof(partition_descriptor, implementation_use) == 228);
static_assert(offsetof(partition_descriptor, reserved) == 356);

// Partition Flags bit 0: the volume space of the partition is allocated.
constexpr uint16 kPartitionFlagAllocated = 0x0001;

// Access types of a partition (ECMA 167r3 3/10.5.7).
constexpr uint32 kAccessTypeReadOnly = 1;

/* Unallocated Space Descriptor (ECMA 167r3 3/10.8), without extents */
struct unallocated_space_descriptor {
	descriptor_tag tag;
	le32 volume_descriptor_sequence_number;
	le32 number_of_allocation_descriptors;	// extent_ad records would follow

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(unallocated_space_descriptor) == 24);
static_assert(offsetof(unallocated_space_descriptor, volume_descriptor_sequence_number) == 16);
static_assert(offsetof(unallocated_space_descriptor, number_of_allocation_descriptors) == 20);

/* Type 1 Partition Map (ECMA 167r3 3/10.7.2) */
struct physical_partition_map {
	uint8 partition_map_type;		// 1
	uint8 partition_map_length;		// 6
	le16 volume_sequence_number;
	le16 partition_number;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(physical_partition_map) == 6);
static_assert(offsetof(physical_partition_map, partition_map_length) == 1);
static_assert(offsetof(physical_partition_map, volume_sequence_number) == 2);
static_assert(offsetof(physical_partition_map, partition_number) == 4);

constexpr uint8 kPartitionMapTypePhysical = 1;
constexpr uint8 kPartitionMapTypeOther = 2;

/* Metadata Partition Map (UDF 2.2.10), a type 2 partition map (ECMA 167r3
   3/10.7.3): the metadata partition lies in the data of the metadata file,
   a file of the physical partition of the same partition number; the
   locations are blocks of that partition */
struct metadata_partition_map {
	uint8 partition_map_type;		// 2
	uint8 partition_map_length;		// 64
	uint8 reserved1[2];
	entity_id partition_type_identifier;	// "*UDF Metadata Partition"
	le16 volume_sequence_number;
	le16 partition_number;
	le32 metadata_file_location;
	le32 metadata_mirror_file_location;
	le32 metadata_bitmap_file_location;	// kNoMetadataBitmapFile on read-only media
	le32 allocation_unit_size;		// blocks
	le16 alignment_unit_size;		// blocks
	uint8 flags;
	uint8 reserved2[5];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(metadata_partition_map) == 64);
static_assert(offsetof(metadata_partition_map, partition_type_identifier) == 4);
static_assert(offsetof(metadata_partition_map, volume_sequence_number) == 36);
static_assert(offsetof(metadata_partition_map, partition_number) == 38);
static_assert(offsetof(metadata_partition_map, metadata_file_location) == 40);
static_assert(offsetof(metadata_partition_map, metadata_mirror_file_location) == 44);
static_assert(offsetof(metadata_partition_map, metadata_bitmap_file_location) == 48);
static_assert(offsetof(metadata_partition_map, allocation_unit_size) == 52);
static_assert(offsetof(metadata_partition_map, alignment_unit_size) == 56);
static_assert(offsetof(metadata_partition_map, flags) == 58);
static_assert(offsetof(metadata_partition_map, reserved2) == 59);

// The mirror file holds a copy of the metadata file's data of its own.
constexpr uint8 kMetadataFlagDuplicate = 0x01;
// A volume without a metadata bitmap file: read-only media have none.
constexpr uint32 kNoMetadataBitmapFile = 0xFFFFFFFF;

// The fixed part of a logical volume descriptor, before its partition maps.
constexpr uint32 kLogicalVolumeDescriptorBaseSize = 440;

/* Logical Volume Descriptor (ECMA 167r3 3/10.6) */
struct logical_volume_descriptor {
	descriptor_tag tag;
	le32 volume_descriptor_sequence_number;
	charspec descriptor_character_set;
	array<char, 128> logical_volume_identifier;	// d-string
	le32 logical_block_size;
	entity_id domain_identifier;
	long_address logical_volume_contents_use;	// file set descriptor (UDF 2.2.4.4)
	le32 map_table_length;
	le32 number_of_partition_maps;
	entity_id implementation_identifier;
	uint8 implementation_use[128];
	extent_address integrity_sequence_extent;
	// Room for the partition maps; only the fixed part and the map table
	// length are recorded.
	uint8 partition_maps[72];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(logical_volume_descriptor) == 512);
static_assert(offsetof(logical_volume_descriptor, volume_descriptor_sequence_number) == 16);
static_assert(offsetof(logical_volume_descriptor, descriptor_character_set) == 20);
static_assert(offsetof(logical_volume_descriptor, logical_volume_identifier) == 84);
static_assert(offsetof(logical_volume_descriptor, logical_block_size) == 212);
static_assert(offsetof(logical_volume_descriptor, domain_identifier) == 216);
static_assert(offsetof(logical_volume_descriptor, logical_volume_contents_use) == 248);
static_assert(offsetof(logical_volume_descriptor, map_table_length) == 264);
static_assert(offsetof(logical_volume_descriptor, number_of_partition_maps) == 268);
static_assert(offsetof(logical_volume_descriptor, implementation_identifier) == 272);
static_assert(offsetof(logical_volume_descriptor, implementation_use) == 304);
static_assert(offsetof(logical_volume_descriptor, integrity_sequence_extent) == 432);
static_assert(offsetof(logical_volume_descriptor, partition_maps)
	== kLogicalVolumeDescriptorBaseSize);

/* Logical Volume Information (UDF 2.2.7.2), the implementation use of an
   implementation use volume descriptor */
struct logical_volume_info {
	charspec lvi_charset;
	array<char, 128> logical_volume_identifier;	// d-strings
	array<char, 36> lv_info_1;
	array<char, 36> lv_info_2;
	array<char, 36> lv_info_3;
	entity_id implementation_id;
	uint8 implementation_use[128];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(logical_volume_info) == 460);
static_assert(offsetof(logical_volume_info, logical_volume_identifier) == 64);
static_assert(offsetof(logical_volume_info, lv_info_1) == 192);
static_assert(offsetof(logical_volume_info, lv_info_2) == 228);
static_assert(offsetof(logical_volume_info, lv_info_3) == 264);
static_assert(offsetof(logical_volume_info, implementation_id) == 300);
static_assert(offsetof(logical_volume_info, implementation_use) == 332);

/* Implementation Use Volume Descriptor (ECMA 167r3 3/10.4) */
struct implementation_use_descriptor {
	descriptor_tag tag;
	le32 volume_descriptor_sequence_number;
	entity_id implementation_identifier;
	logical_volume_info implementation_use;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(implementation_use_descriptor) == 512);
static_assert(offsetof(implementation_use_descriptor, volume_descriptor_sequence_number) == 16);
static_assert(offsetof(implementation_use_descriptor, implementation_identifier) == 20);
static_assert(offsetof(implementation_use_descriptor, implementation_use) == 52);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, logical_volume_identifier) == 116);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, lv_info_1) == 244);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, lv_info_2) == 280);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, lv_info_3) == 316);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, implementation_id) == 352);
static_assert(offsetof(implementation_use_descriptor, implementation_use)
	+ offsetof(logical_volume_info, implementation_use) == 384);

/* Terminating Descriptor (ECMA 167r3 3/10.9, 4/14.2) */
struct terminating_descriptor {
	descriptor_tag tag;
	uint8 reserved[496];

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(terminating_descriptor) == 512);
static_assert(offsetof(terminating_descriptor, reserved) == 16);

// Integrity types (ECMA 167r3 3/10.10.3).
constexpr uint32 kIntegrityTypeOpen = 0;
constexpr uint32 kIntegrityTypeClose = 1;

/* Logical Volume Integrity Descriptor (ECMA 167r3 3/10.10, UDF 2.2.6): the
   fixed part; the free space table, the size table (4 bytes per partition
   each) and the implementation use follow it in the same buffer */
struct logical_volume_integrity_descriptor {
	descriptor_tag tag;
	timestamp recording_date_and_time;
	le32 integrity_type;
	extent_address next_integrity_extent;
	uint8 logical_volume_contents_use[32];	// Unique ID first (UDF 3.2.1.1)
	le32 number_of_partitions;
	le32 length_of_implementation_use;

	uint32 partition_count() const { return number_of_partitions; }
	uint32 implementation_use_length() const { return length_of_implementation_use; }

	// The next unique ID to be given out, at offset 40.
	le64* _next_unique_id()
		{ return reinterpret_cast<le64*>(logical_volume_contents_use); }
	const le64* _next_unique_id() const
		{ return reinterpret_cast<const le64*>(logical_volume_contents_use); }

	// The tables and the implementation use lie past the fixed part, so
	// these point into the caller's buffer beyond this record.
	le32* free_space_table() { return reinterpret_cast<le32*>(_bytes() + 80); }
	le32* size_table()
		{ return reinterpret_cast<le32*>(_bytes() + 80 + 4 * partition_count()); }
	uint8* _accessor() { return _bytes() + 80 + 8 * partition_count(); }
	const uint8* _accessor() const
		{ return reinterpret_cast<const uint8*>(this) + 80 + 8 * partition_count(); }

	// The recorded length: fixed part, both tables, implementation use.
	uint32 total_length() const
		{ return 80 + 8 * partition_count() + implementation_use_length(); }

	// Zeroes the fixed part only.
	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

private:
	uint8* _bytes() { return reinterpret_cast<uint8*>(this); }
} __attribute__((packed));

static_assert(sizeof(logical_volume_integrity_descriptor) == 80);
static_assert(offsetof(logical_volume_integrity_descriptor, recording_date_and_time) == 16);
static_assert(offsetof(logical_volume_integrity_descriptor, integrity_type) == 28);
static_assert(offsetof(logical_volume_integrity_descriptor, next_integrity_extent) == 32);
static_assert(offsetof(logical_volume_integrity_descriptor,
	logical_volume_contents_use) == 40);
static_assert(offsetof(logical_volume_integrity_descriptor, number_of_partitions) == 72);
static_assert(offsetof(logical_volume_integrity_descriptor,
	length_of_implementation_use) == 76);

/* Implementation Use of the Logical Volume Integrity Descriptor (UDF 2.2.6.4) */
struct logical_volume_integrity_implementation_use {
	entity_id implementation_id;
	le32 number_of_files;
	le32 number_of_directories;
	le16 minimum_udf_read_revision;
	le16 minimum_udf_write_revision;
	le16 maximum_udf_write_revision;

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(logical_volume_integrity_implementation_use) == 46);
static_assert(offsetof(logical_volume_integrity_implementation_use, number_of_files) == 32);
static_assert(offsetof(logical_volume_integrity_implementation_use,
	number_of_directories) == 36);
static_assert(offsetof(logical_volume_integrity_implementation_use,
	minimum_udf_read_revision) == 40);
static_assert(offsetof(logical_volume_integrity_implementation_use,
	minimum_udf_write_revision) == 42);
static_assert(offsetof(logical_volume_integrity_implementation_use,
	maximum_udf_write_revision) == 44);

}	// namespace Udf
