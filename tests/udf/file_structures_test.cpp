/*
 * Verifies the byte layout of the UDF file set descriptor, file identifier descriptor, ICB tag and
 * the two kinds of file entry. Fields are set through the structures and read back as raw bytes at
 * fixed offsets. Both file entry records go through the same pair of templates, fill_entry and
 * check_common_fields, with an entry_layout giving the offsets that differ. Each entry test then
 * checks what its own record adds or lacks.
 */
#include "udf/file_structures.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"
#include "udf/udf_string.h"

using byte_view::bytes;
using byte_view::bytes_at;
using byte_view::bytes_of;

namespace {

// Builds expected bytes with long_address itself, so comparisons against it prove where an address
// is stored, not how it is encoded; the encoding has its own test with the address records.
std::vector<uint8>
long_address_bytes(uint16 partition, uint32 block, uint32 length)
{
	return bytes_of(Udf::long_address(partition, block, length));
}

TEST(FileStructuresTest, FileSetDescriptor)
{
	Udf::file_set_descriptor fileSet;
	// Fields that are not set below must read as zero, which the check of bytes 448 to 463 relies
	// on.
	fileSet.clear();
	fileSet.recording_date_and_time.set_year(1999);
	fileSet.interchange_level = 3;
	fileSet.maximum_character_set_list = 1;
	fileSet.file_set_descriptor_number = 0x0A0B;
	fileSet.logical_volume_identifier_character_set = Udf::kCs0CharacterSet;
	Udf::DString name("disc", 32);
	memcpy(fileSet.file_set_identifier.data, name.Data(), name.Length());
	fileSet.root_directory_icb = Udf::long_address(0, 1, 2048);
	fileSet.domain_identifier = Udf::kDomainId150;
	fileSet.system_stream_directory_icb = Udf::long_address(0, 9, 5);

	// The timestamp starts at 16, right after the tag, and its year lies 2 bytes in: 1999 is
	// 0x07CF.
	EXPECT_EQ(bytes_at(fileSet, 18, 2), bytes({0xCF, 0x07}));
	EXPECT_EQ(bytes_at(fileSet, 28, 2), bytes({0x03, 0x00}));
	EXPECT_EQ(bytes_at(fileSet, 36, 4), bytes({0x01, 0, 0, 0}));
	EXPECT_EQ(bytes_at(fileSet, 44, 4), bytes({0x0B, 0x0A, 0, 0}));
	EXPECT_EQ(bytes_at(fileSet, 48, 64), bytes_of(Udf::kCs0CharacterSet));
	EXPECT_EQ(bytes_at(fileSet, 304, 32), bytes_of(name.Data(), 32));
	EXPECT_EQ(bytes_at(fileSet, 400, 16), long_address_bytes(0, 1, 2048));
	EXPECT_EQ(bytes_at(fileSet, 416, 32), bytes_of(Udf::kDomainId150));
	EXPECT_EQ(bytes_at(fileSet, 448, 16), std::vector<uint8>(16, 0));
	EXPECT_EQ(bytes_at(fileSet, 464, 16), long_address_bytes(0, 9, 5));
}

TEST(FileStructuresTest, FileIdDescriptor)
{
	alignas(4) uint8 buffer[64] = {};
	auto* descriptor = reinterpret_cast<Udf::file_id_descriptor*>(buffer);
	descriptor->version_number = 1;
	descriptor->characteristics = Udf::kFileCharacteristicDirectory
		| Udf::kFileCharacteristicParent;
	descriptor->id_length = 4;
	descriptor->icb = Udf::long_address(0, 0x30, 2048);
	// The name follows the implementation use bytes, so this length has to be set before id() is
	// called: 38 + 2 = 40.
	descriptor->implementation_use_length = 2;
	EXPECT_EQ(descriptor->implementation_use(), buffer + 38);
	EXPECT_EQ(descriptor->id(), buffer + 40);
	memcpy(descriptor->id(), "\x08" "abc", 4);

	EXPECT_EQ(bytes_of(buffer + 16, 4), bytes({0x01, 0x00, 0x0A, 0x04}));
	EXPECT_EQ(bytes_of(buffer + 20, 16), long_address_bytes(0, 0x30, 2048));
	EXPECT_EQ(bytes_of(buffer + 36, 8), bytes({0x02, 0x00, 0, 0, 0x08, 'a', 'b', 'c'}));
	// 38 + 2 + 4 is already a multiple of 4, so no padding is added.
	EXPECT_EQ(descriptor->total_length(), 44);

	// (38 + L_IU + L_FI + 3) rounded down to a multiple of 4.
	const struct {
		uint16 implementationUseLength;
		uint8 idLength;
		uint16 totalLength;
	} kLengths[] = {
		{0, 0, 40}, {0, 1, 40}, {0, 2, 40}, {0, 3, 44}, {0, 6, 44}, {0, 7, 48},
		{0, 255, 296}, {4, 3, 48}, {1, 1, 40},
	};
	for (const auto& length : kLengths) {
		// Only the length fields change here. The case of 255 gives 38 + 255 + 3 = 296, more than
		// the buffer holds, but no name is written for it.
		descriptor->implementation_use_length = length.implementationUseLength;
		descriptor->id_length = length.idLength;
		EXPECT_EQ(descriptor->total_length(), length.totalLength)
			<< length.implementationUseLength << " " << int(length.idLength);
	}
}

TEST(FileStructuresTest, IcbTag)
{
	Udf::icb_entry_tag tag;
	// The 0xEE filling exposes any byte that clear() misses, such as the reserved one at offset
	// 10.
	memset(static_cast<void*>(&tag), 0xEE, sizeof(tag));
	tag.clear();
	tag.strategy_type = Udf::kIcbStrategyType4;
	tag.maximum_number_of_entries = 1;
	tag.file_type = Udf::kIcbFileTypeRegular;
	tag.parent_icb_location = Udf::logical_block_address(2, 0x0304);
	tag.flags = Udf::kIcbFlagsWritten;

	EXPECT_EQ(bytes_of(tag), bytes({0, 0, 0, 0, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00,
		0x00, 0x05, 0x04, 0x03, 0x00, 0x00, 0x02, 0x00, 0x21, 0x00}));
}

// Where the fields of the two entries lie; the rest is common.
struct entry_layout {
	// Byte offsets from the start of the block. The tests fill this struct by position, so the
	// order of the members must match their initialiser lists.
	uint32 logicalBlocksRecorded;
	uint32 accessTime;
	uint32 attributeTime;
	uint32 checkpoint;
	uint32 implementationId;
	uint32 uniqueId;
	uint32 allocationDescriptorsLength;
};

// Fills an entry the way the builder's single writer does for both records.
template<class Record>
void
fill_entry(Record* entry, uint8* block)
{
	// Clears the whole block, not just the record, because the checks expect zeros after the last
	// allocation descriptor.
	memset(block, 0, 2048);
	entry->icb_tag.file_type = Udf::kIcbFileTypeDirectory;
	entry->uid = 0xFFFFFFFF;
	entry->permissions = 0x14A5;
	entry->file_link_count = 3;
	// A value wider than 32 bits shows that all eight bytes are stored, low word first.
	entry->information_length = 0x0000000100000002ULL;
	// Called on both records although only the extended one stores an object size; the shared
	// setters are what lets one template fill either type.
	entry->set_object_size(0x0000000100000002ULL);
	entry->logical_blocks_recorded = 0x0708;
	Udf::timestamp creation;
	creation.set_year(2001);
	Udf::timestamp access;
	// Access gets another year than creation and attribute time, so that swapped fields are
	// noticed. The modification time stays unset.
	access.set_year(2002);
	entry->access_time = access;
	entry->set_creation_time(creation);
	entry->attribute_time = creation;
	entry->checkpoint = 1;
	entry->set_stream_directory_icb(Udf::long_address(0, 0x99, 16));
	entry->implementation_id = Udf::kImplementationId;
	entry->unique_id = 0x1122334455667788ULL;
	entry->allocation_descriptors_length = 32;
	const Udf::long_address extents[2] = {
		Udf::long_address(0, 10, 4096), Udf::long_address(0, 20, 100)};
	memcpy(entry->allocation_descriptors(), extents, sizeof(extents));
	entry->tag.set(Udf::tag_id(Udf::TAGID_FILE_ENTRY), 2, 43);
	// Must come last, since the CRC and checksum cover what was written before. The length is the
	// fixed part plus two 16-byte descriptors, less the 16-byte tag, which the CRC leaves out.
	entry->tag.finish(uint16(Record::kFixedSize + 32 - 16));
}

template<class Record>
void
check_common_fields(const uint8* block, const entry_layout& layout)
{
	// The ICB tag starts at 16, after the descriptor tag, and holds the file type at its offset
	// 11.
	EXPECT_EQ(bytes_of(block + 16 + 11, 1), bytes({0x04}));
	EXPECT_EQ(bytes_of(block + 36, 4), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(bytes_of(block + 44, 6), bytes({0xA5, 0x14, 0x00, 0x00, 0x03, 0x00}));
	EXPECT_EQ(bytes_of(block + 56, 8), bytes({2, 0, 0, 0, 1, 0, 0, 0}));
	EXPECT_EQ(bytes_of(block + layout.logicalBlocksRecorded, 8),
		bytes({0x08, 0x07, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(bytes_of(block + layout.accessTime + 2, 2), bytes({0xD2, 0x07}));
	EXPECT_EQ(bytes_of(block + layout.attributeTime + 2, 2), bytes({0xD1, 0x07}));
	EXPECT_EQ(bytes_of(block + layout.checkpoint, 4), bytes({1, 0, 0, 0}));
	EXPECT_EQ(bytes_of(block + layout.implementationId, 32),
		bytes_of(Udf::kImplementationId));
	EXPECT_EQ(bytes_of(block + layout.uniqueId, 8),
		bytes({0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
	EXPECT_EQ(bytes_of(block + layout.allocationDescriptorsLength, 4),
		bytes({32, 0, 0, 0}));

	// The allocation descriptors follow the fixed part, then zeros.
	const uint8* descriptors = block + Record::kFixedSize;
	EXPECT_EQ(bytes_of(descriptors, 16), bytes_of(Udf::long_address(0, 10, 4096)));
	EXPECT_EQ(bytes_of(descriptors + 16, 16), bytes_of(Udf::long_address(0, 20, 100)));
	EXPECT_EQ(bytes_of(descriptors + 32, 2048 - Record::kFixedSize - 32),
		std::vector<uint8>(2048 - Record::kFixedSize - 32, 0));

	const auto* entry = reinterpret_cast<const Record*>(block);
	// With no extended attributes, the variable part starts directly after the fixed one.
	EXPECT_EQ(entry->_end(), block + Record::kFixedSize);
	EXPECT_EQ(uint16(entry->tag.crc_length), Record::kFixedSize + 32 - 16);
	// The location must equal the 43 given to set() in fill_entry, or the check fails despite a
	// good CRC.
	EXPECT_EQ(entry->tag.init_check(43), B_OK);
}

TEST(FileStructuresTest, FileEntry)
{
	alignas(8) uint8 block[2048];
	// The static outlives a single test, so it is reset first; the block 0x99 found at the end
	// must then come from this fill.
	Udf::file_icb_entry::_dummy_stream_directory_icb = Udf::long_address();
	fill_entry(reinterpret_cast<Udf::file_icb_entry*>(block), block);

	check_common_fields<Udf::file_icb_entry>(block, {64, 72, 96, 108, 128, 160, 172});
	// No object size, creation time or stream directory in a file entry:
	// the stream directory ICB lands in the static instead.
	EXPECT_EQ(bytes_of(block + 84, 12), std::vector<uint8>(12, 0));
	// These 16 bytes sit between the checkpoint and the implementation id, and stay zero because
	// the stream directory address went elsewhere.
	EXPECT_EQ(bytes_of(block + 112, 16), std::vector<uint8>(16, 0));
	EXPECT_EQ(Udf::file_icb_entry::_dummy_stream_directory_icb.block(), 0x99u);
}

TEST(FileStructuresTest, ExtendedFileEntry)
{
	alignas(8) uint8 block[2048];
	fill_entry(reinterpret_cast<Udf::extended_file_icb_entry*>(block), block);

	// Compared with the plain entry, offsets move by 8 after the object size at 64, by 20 after
	// the 12-byte creation time at 104, and by 40 after 4 further bytes and the stream directory
	// ICB: 128 becomes 168.
	check_common_fields<Udf::extended_file_icb_entry>(block,
		{72, 80, 116, 128, 168, 200, 212});
	EXPECT_EQ(bytes_of(block + 64, 8), bytes({2, 0, 0, 0, 1, 0, 0, 0}));
	// Creation and attribute time were filled from the same timestamp, so their 12 bytes must
	// agree.
	EXPECT_EQ(bytes_of(block + 104, 12), bytes_of(block + 116, 12));
	EXPECT_EQ(bytes_of(block + 132, 4), std::vector<uint8>(4, 0));
	EXPECT_EQ(bytes_of(block + 152, 16), long_address_bytes(0, 0x99, 16));
}

}	// namespace
