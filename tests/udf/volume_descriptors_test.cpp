/*
 * Fills volume descriptors through their named fields and compares the raw bytes at fixed offsets,
 * which pins down field order, sizes, padding and little-endian storage. Offsets count from the
 * start of the descriptor, whose first 16 bytes are the tag. Many numbers have differing bytes, so
 * a swapped order shows up. Where a tag is checked, the body is filled first, then the tag is set
 * and finished, because finishing computes a CRC over the body.
 */
#include "udf/volume_descriptors.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"
#include "udf/memory_chunk.h"
#include "udf/udf_string.h"

using byte_view::bytes;
using byte_view::bytes_at;
using byte_view::bytes_of;

namespace {

// N comes from the field itself, so text and count byte always match its size. Copying all N bytes
// also replaces the padding.
template<uint32 N>
void
set_dstring(Records::array<char, N>& field, const char* text)
{
	Udf::DString dstring(text, N);
	memcpy(field.data, dstring.Data(), N);
}

// Builds the expected bytes with the same class that fills the field, so a comparison proves where
// the field lies and how long it is, not that its encoding is right.
std::vector<uint8>
dstring_bytes(const char* text, uint8 length)
{
	Udf::DString dstring(text, length);
	return bytes_of(dstring.Data(), dstring.Length());
}

TEST(VolumeDescriptorsTest, AnchorAndTerminatingDescriptor)
{
	Udf::anchor_volume_descriptor anchor;
	// Garbage first, so the zeros expected in the reserved bytes below can come only from clear().
	memset(static_cast<void*>(&anchor), 0xEE, sizeof(anchor));
	anchor.clear();
	// The constructor takes the location first, but the length is stored first: 32768 appears as
	// 00 80 00 00, followed by 19 as 13 00 00 00.
	anchor.main_vds = Udf::extent_address(19, 32768);
	anchor.reserve_vds = Udf::extent_address(240, 32768);
	anchor.tag.set(Udf::TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER, 3, 256);
	// Comes after every change to the body, as a later one would no longer match the CRC. The
	// length leaves out the tag: 512 - 16 = 496.
	anchor.tag.finish(sizeof(anchor) - sizeof(anchor.tag));

	EXPECT_EQ(bytes_at(anchor, 0, 2), bytes({0x02, 0x00}));
	// The CRC length 496 is 1F0, stored as F0 01, and the tag's location 256 follows as 00 01 00
	// 00.
	EXPECT_EQ(bytes_at(anchor, 10, 6), bytes({0xF0, 0x01, 0x00, 0x01, 0x00, 0x00}));
	EXPECT_EQ(bytes_at(anchor, 16, 16), bytes({0x00, 0x80, 0x00, 0x00, 0x13, 0x00,
		0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x00}));
	EXPECT_EQ(bytes_at(anchor, 32, 480), std::vector<uint8>(480, 0));
	// The tag is checked against the location it was set with, so the two numbers must agree.
	EXPECT_EQ(anchor.tag.init_check(256), B_OK);

	// The terminating descriptor is a tag and zeros, so its CRC is 0.
	Udf::terminating_descriptor terminator;
	terminator.clear();
	terminator.tag.set(Udf::TAGID_TERMINATING_DESCRIPTOR, 2, 36);
	terminator.tag.finish(496);
	EXPECT_EQ(uint16(terminator.tag.crc), 0);
	EXPECT_EQ(bytes_at(terminator, 0, 2), bytes({0x08, 0x00}));
}

TEST(VolumeDescriptorsTest, PrimaryVolumeDescriptor)
{
	Udf::primary_volume_descriptor primary;
	primary.clear();
	// Four different bytes, so that any mix-up in their order is visible at offset 16.
	primary.volume_descriptor_sequence_number = 0x11223344;
	set_dstring(primary.volume_identifier, "abc");
	primary.maximum_interchange_level = 3;
	primary.maximum_character_set_list = 1;
	set_dstring(primary.volume_set_identifier, "set");
	primary.explanatory_character_set = Udf::kCs0CharacterSet;
	primary.volume_copyright_notice = Udf::extent_address(7, 9);
	primary.application_identifier = Udf::entity_id(0, "*app");
	// Sets the year alone. It lies two bytes into the timestamp, after the type and time zone, and
	// 2024 is 7E8, hence E8 07 at offset 378.
	primary.recording_date_and_time.set_year(2024);
	primary.implementation_identifier = Udf::kImplementationId;
	primary.predecessor_volume_descriptor_sequence_location = 0x55;
	primary.flags = 0x0102;

	EXPECT_EQ(bytes_at(primary, 16, 4), bytes({0x44, 0x33, 0x22, 0x11}));
	EXPECT_EQ(bytes_at(primary, 24, 32), dstring_bytes("abc", 32));
	EXPECT_EQ(bytes_at(primary, 62, 2), bytes({0x03, 0x00}));
	EXPECT_EQ(bytes_at(primary, 68, 4), bytes({0x01, 0x00, 0x00, 0x00}));
	EXPECT_EQ(bytes_at(primary, 72, 128), dstring_bytes("set", 128));
	EXPECT_EQ(bytes_at(primary, 264, 64), bytes_of(Udf::kCs0CharacterSet));
	// Length 9 comes before location 7, the reverse of the constructor's arguments.
	EXPECT_EQ(bytes_at(primary, 336, 8), bytes({9, 0, 0, 0, 7, 0, 0, 0}));
	// The entity's flags byte precedes its identifier text, so the text starts one byte into the
	// field.
	EXPECT_EQ(bytes_at(primary, 344, 5), bytes({0x00, '*', 'a', 'p', 'p'}));
	EXPECT_EQ(bytes_at(primary, 378, 2), bytes({0xE8, 0x07}));
	EXPECT_EQ(bytes_at(primary, 388, 32), bytes_of(Udf::kImplementationId));
	EXPECT_EQ(bytes_at(primary, 484, 4), bytes({0x55, 0x00, 0x00, 0x00}));
	EXPECT_EQ(bytes_at(primary, 488, 2), bytes({0x02, 0x01}));
}

TEST(VolumeDescriptorsTest, PartitionAndUnallocatedSpaceDescriptors)
{
	Udf::partition_descriptor partition;
	partition.clear();
	partition.volume_descriptor_sequence_number = 1;
	partition.partition_flags = Udf::kPartitionFlagAllocated;
	partition.partition_number = 0x0203;
	partition.partition_contents = Udf::kPartitionContentsId2xx;
	partition.access_type = Udf::kAccessTypeReadOnly;
	partition.partition_starting_location = 257;
	partition.partition_length = 0x01020304;
	partition.implementation_identifier = Udf::kImplementationId;

	// The sequence number takes four bytes, then the flags and the partition number two each: 0203
	// is stored as 03 02.
	EXPECT_EQ(bytes_at(partition, 16, 8), bytes({0x01, 0x00, 0x00, 0x00,
		0x01, 0x00, 0x03, 0x02}));
	EXPECT_EQ(bytes_at(partition, 24, 32), bytes_of(Udf::kPartitionContentsId2xx));
	// Access type, starting location and length, four bytes each. The location 257 is 101, hence
	// 01 01 00 00.
	EXPECT_EQ(bytes_at(partition, 184, 12), bytes({0x01, 0x00, 0x00, 0x00,
		0x01, 0x01, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01}));
	EXPECT_EQ(bytes_at(partition, 196, 32), bytes_of(Udf::kImplementationId));

	Udf::unallocated_space_descriptor unallocated;
	unallocated.clear();
	unallocated.volume_descriptor_sequence_number = 2;
	unallocated.tag.set(Udf::TAGID_UNALLOCATED_SPACE_DESCRIPTOR, 2, 21);
	// The structure is 24 bytes, so the CRC covers 8: the sequence number and a second four-byte
	// field that stays zero.
	unallocated.tag.finish(sizeof(unallocated) - sizeof(unallocated.tag));
	EXPECT_EQ(bytes_at(unallocated, 10, 2), bytes({0x08, 0x00}));
	EXPECT_EQ(bytes_at(unallocated, 16, 8), bytes({0x02, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(unallocated.tag.init_check(21), B_OK);
}

TEST(VolumeDescriptorsTest, LogicalVolumeDescriptorWithPartitionMap)
{
	Udf::logical_volume_descriptor logical;
	logical.clear();
	logical.descriptor_character_set = Udf::kCs0CharacterSet;
	set_dstring(logical.logical_volume_identifier, "volume");
	logical.logical_block_size = 2048;
	logical.domain_identifier = Udf::kDomainId201;
	// The length is the last argument but the first thing stored, so 2048 appears as 00 08 at
	// offset 248 with zeros after it.
	logical.logical_volume_contents_use = Udf::long_address(0, 0, 2048);
	// Table length and map count describe the map copied in below and have to be kept in step with
	// it: one map of 6 bytes.
	logical.map_table_length = sizeof(Udf::physical_partition_map);
	logical.number_of_partition_maps = 1;
	logical.integrity_sequence_extent = Udf::extent_address(35, 4096);

	// Not cleared first, which is fine as long as each field is assigned: 1 + 1 + 2 + 2 bytes fill
	// all 6.
	Udf::physical_partition_map map;
	map.partition_map_type = Udf::kPartitionMapTypePhysical;
	map.partition_map_length = sizeof(map);
	map.volume_sequence_number = 1;
	map.partition_number = 0;
	// The maps follow the fixed part of the descriptor, so the copy must appear at the base size
	// checked at the end.
	memcpy(logical.partition_maps, &map, sizeof(map));

	EXPECT_EQ(bytes_at(logical, 20, 64), bytes_of(Udf::kCs0CharacterSet));
	EXPECT_EQ(bytes_at(logical, 84, 128), dstring_bytes("volume", 128));
	EXPECT_EQ(bytes_at(logical, 212, 4), bytes({0x00, 0x08, 0x00, 0x00}));
	EXPECT_EQ(bytes_at(logical, 216, 32), bytes_of(Udf::kDomainId201));
	EXPECT_EQ(bytes_at(logical, 248, 16), bytes({0x00, 0x08, 0, 0, 0, 0, 0, 0,
		0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(bytes_at(logical, 264, 8), bytes({6, 0, 0, 0, 1, 0, 0, 0}));
	EXPECT_EQ(bytes_at(logical, 432, 8), bytes({0x00, 0x10, 0, 0, 35, 0, 0, 0}));
	EXPECT_EQ(bytes_at(logical, Udf::kLogicalVolumeDescriptorBaseSize, 6),
		bytes({0x01, 0x06, 0x01, 0x00, 0x00, 0x00}));
}

TEST(VolumeDescriptorsTest, ImplementationUseDescriptor)
{
	Udf::implementation_use_descriptor descriptor;
	descriptor.clear();
	descriptor.volume_descriptor_sequence_number = 4;
	descriptor.implementation_identifier = Udf::kLogicalVolumeInfoId150;
	// A reference into the descriptor, so the assignments below land in its bytes and not in a
	// copy.
	Udf::logical_volume_info& info = descriptor.implementation_use;
	info.lvi_charset = Udf::kCs0CharacterSet;
	set_dstring(info.logical_volume_identifier, "volume");
	set_dstring(info.lv_info_1, "one");
	set_dstring(info.lv_info_2, "two");
	set_dstring(info.lv_info_3, "three");
	info.implementation_id = Udf::kImplementationId;
	// Marks the first byte after the named fields. From offset 52 the sizes 64, 128, three times
	// 36, and 32 add up to 384, where this byte is expected.
	info.implementation_use[0] = 0x77;

	EXPECT_EQ(bytes_at(descriptor, 20, 32), bytes_of(Udf::kLogicalVolumeInfoId150));
	EXPECT_EQ(bytes_at(descriptor, 52, 64), bytes_of(Udf::kCs0CharacterSet));
	EXPECT_EQ(bytes_at(descriptor, 116, 128), dstring_bytes("volume", 128));
	EXPECT_EQ(bytes_at(descriptor, 244, 36), dstring_bytes("one", 36));
	EXPECT_EQ(bytes_at(descriptor, 280, 36), dstring_bytes("two", 36));
	EXPECT_EQ(bytes_at(descriptor, 316, 36), dstring_bytes("three", 36));
	EXPECT_EQ(bytes_at(descriptor, 352, 32), bytes_of(Udf::kImplementationId));
	EXPECT_EQ(bytes_at(descriptor, 384, 1), bytes({0x77}));
}

TEST(VolumeDescriptorsTest, IntegrityDescriptorInBlockBuffer)
{
	Udf::MemoryChunk chunk(2048);
	ASSERT_EQ(chunk.InitCheck(), B_OK);
	uint8* buffer = static_cast<uint8*>(chunk.Data());
	// The descriptor is laid over raw memory and nothing else clears it. The zeros also serve the
	// last byte comparison, which shows that no write went past the end.
	memset(buffer, 0, 2048);

	auto* integrity
		= reinterpret_cast<Udf::logical_volume_integrity_descriptor*>(buffer);
	integrity->integrity_type = Udf::kIntegrityTypeClose;
	integrity->next_integrity_extent = Udf::extent_address(0x0A, 0x0B);
	*integrity->_next_unique_id() = 0x0102030405060708ULL;
	// Set before the tables are used, because the layout follows from it: each partition has a
	// four-byte entry in the free space table from offset 80, and the size table comes after those
	// entries. With one partition the sizes start at 84.
	integrity->number_of_partitions = 1;
	integrity->length_of_implementation_use
		= sizeof(Udf::logical_volume_integrity_implementation_use);
	integrity->free_space_table()[0] = 0;
	integrity->size_table()[0] = 0x00ABCDEF;

	// Two tables of one entry each end at 80 + 4 + 4 = 88, where the implementation use begins.
	EXPECT_EQ(integrity->_accessor(), buffer + 88);
	auto* use = reinterpret_cast<Udf::logical_volume_integrity_implementation_use*>(
		integrity->_accessor());
	use->implementation_id = Udf::kImplementationId;
	use->number_of_files = 0x11;
	use->number_of_directories = 0x22;
	use->minimum_udf_read_revision = 0x0201;
	use->minimum_udf_write_revision = 0x0201;
	use->maximum_udf_write_revision = 0x0201;

	EXPECT_EQ(integrity->partition_count(), 1u);
	// An entity of 32 bytes, two four-byte counts and three two-byte revisions: 32 + 8 + 6 = 46.
	// The total is then 88 + 46 = 134.
	EXPECT_EQ(integrity->implementation_use_length(), 46u);
	EXPECT_EQ(integrity->total_length(), 134u);

	EXPECT_EQ(bytes_of(buffer + 28, 12), bytes({0x01, 0, 0, 0, 0x0B, 0, 0, 0,
		0x0A, 0, 0, 0}));
	EXPECT_EQ(bytes_of(buffer + 40, 8), bytes({8, 7, 6, 5, 4, 3, 2, 1}));
	// Partition count, implementation use length, then one entry from each table.
	EXPECT_EQ(bytes_of(buffer + 72, 16), bytes({1, 0, 0, 0, 46, 0, 0, 0,
		0, 0, 0, 0, 0xEF, 0xCD, 0xAB, 0x00}));
	EXPECT_EQ(bytes_of(buffer + 88, 32), bytes_of(Udf::kImplementationId));
	EXPECT_EQ(bytes_of(buffer + 120, 14), bytes({0x11, 0, 0, 0, 0x22, 0, 0, 0,
		0x01, 0x02, 0x01, 0x02, 0x01, 0x02}));
	EXPECT_EQ(bytes_of(buffer + 134, 2048 - 134), std::vector<uint8>(2048 - 134, 0));

	integrity->tag.set(Udf::TAGID_LOGICAL_VOLUME_INTEGRITY_DESCRIPTOR, 3, 35);
	// Only the used part of the block is covered, 134 - 16 = 118 bytes. The total is derived from
	// the partition count and the implementation use length, so both must be set by now.
	integrity->tag.finish(uint16(integrity->total_length() - 16));
	EXPECT_EQ(uint16(integrity->tag.crc_length), 118);
	EXPECT_EQ(integrity->tag.init_check(35), B_OK);
}

}	// namespace
