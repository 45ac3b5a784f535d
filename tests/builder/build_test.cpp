// The volume layout and the descriptors of a build, read back byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"
#include "udf/crc.h"
#include "udf/descriptor_tag.h"

namespace {

// Checks a tag at the start of a block: identifier, version, location,
// checksum and CRC over its recorded CRC length.
void
expect_tag(const ImageBytes& image, uint32 block, uint16 id, uint16 version,
	uint32 location, uint32 offset = 0)
{
	const uint8* tag = image.Block(block) + offset;
	SCOPED_TRACE("tag in block " + std::to_string(block));
	EXPECT_EQ(Records::get_u16(tag + 0), id);
	EXPECT_EQ(Records::get_u16(tag + 2), version);
	EXPECT_EQ(Records::get_u32(tag + 12), location);
	// The sum wraps modulo 256 in a uint8 and skips byte 4, which holds the checksum itself.
	uint8 sum = 0;
	for (int i = 0; i < 16; i++) {
		if (i != 4)
			sum += tag[i];
	}
	EXPECT_EQ(tag[4], sum);
	// The CRC covers what follows the 16-byte tag, over the length the tag records. That length is
	// taken as given here, so tests compare offset 10 separately.
	EXPECT_EQ(Records::get_u16(tag + 8), Udf::calculate_crc(tag + 16, Records::get_u16(tag + 10)));
}

// Builds a new image of an empty source directory for each test at each revision, so no test
// depends on what another one left behind.
class EmptyTreeTest : public ::testing::TestWithParam<uint16> {
protected:
	void SetUp() override
	{
		scratch.MakeDirectory("source");
		// A fatal failure in SetUp makes gtest skip the test body, so no test reads an image whose
		// build failed. The defaulted volume name is the "Test Volume" looked for in the primary
		// volume descriptor.
		ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, GetParam()),
			B_OK);
	}

	uint16 Revision() const { return GetParam(); }
	// The tag version follows the revision: 0x0102 and 0x0150 give 2, 0x0201 gives 3.
	uint16 Version() const { return GetParam() > 0x0150 ? 3 : 2; }

	ScratchDirectory scratch;
	RecordingListener listener;
};

TEST_P(EmptyTreeTest, BlockMap)
{
	ImageBytes image(scratch / "image.udf");
	// 0-15 reserved, 16-18 recognition, 19-34 main sequence, 35-36 integrity,
	// 240-255 reserve sequence, 256 anchor, 257 file set, 258 root ICB,
	// 259 root data, 260 last anchor.
	ASSERT_EQ(image.Size(), 261u * 2048);
	// The size reported on completion must match the file's length, 261 blocks or 534528 bytes.
	EXPECT_EQ(listener.statistics.fImageSize, 261u * 2048);
	for (uint32 block = 0; block < 16; block++)
		EXPECT_TRUE(image.BlockIsZero(block)) << block;

	const char* nsr = Revision() > 0x0150 ? "NSR03" : "NSR02";
	const char* identifiers[] = {"BEA01", nsr, "TEA01"};
	for (uint32 i = 0; i < 3; i++) {
		const uint8* vsd = image.Block(16 + i);
		EXPECT_EQ(vsd[0], 0);
		EXPECT_EQ(memcmp(vsd + 1, identifiers[i], 5), 0) << identifiers[i];
		EXPECT_EQ(vsd[6], 1);
		for (uint32 j = 7; j < 2048; j++)
			ASSERT_EQ(vsd[j], 0);
	}

	// Both anchors name the same two extents, 16 blocks at 19 and 16 blocks at 240. Their tags
	// differ, since each records its own block as the location.
	for (uint32 block : {256u, 260u}) {
		expect_tag(image, block, 2, Version(), block);
		EXPECT_EQ(image.U32(block, 16), 16u * 2048);
		EXPECT_EQ(image.U32(block, 20), 19u);
		EXPECT_EQ(image.U32(block, 24), 16u * 2048);
		EXPECT_EQ(image.U32(block, 28), 240u);
	}
	// These blocks sit at the edges of the gaps: 25 and 246 follow the six descriptors of a
	// sequence, 34 and 255 end the sequences, 37 follows the integrity blocks and 239 precedes the
	// reserve sequence.
	for (uint32 block : {25u, 34u, 37u, 239u, 246u, 255u})
		EXPECT_TRUE(image.BlockIsZero(block)) << block;
}

TEST_P(EmptyTreeTest, VolumeDescriptorSequences)
{
	ImageBytes image(scratch / "image.udf");
	// The two arrays run in parallel in disk order: descriptor i lies at block 19 + i and again at
	// 240 + i.
	const uint16 ids[] = {1, 5, 7, 6, 4, 8};
	const uint32 lengths[] = {512, 512, 24, 446, 512, 512};
	for (uint32 i = 0; i < 6; i++) {
		expect_tag(image, 19 + i, ids[i], Version(), 19 + i);
		expect_tag(image, 240 + i, ids[i], Version(), 240 + i);
		// The lengths include the tag, which the CRC leaves out: a 512-byte descriptor records
		// 496, the 24-byte one 8.
		EXPECT_EQ(image.U16(19 + i, 10), lengths[i] - 16);
		// The copies differ only in the checksum and the location.
		for (uint32 j = 0; j < 2048; j++) {
			// The location in bytes 12 to 15 differs between the copies and changes the tag
			// checksum in byte 4. The CRC stays equal because it starts after the tag.
			if (j == 4 || (j >= 12 && j < 16))
				continue;
			ASSERT_EQ(image.Block(19 + i)[j], image.Block(240 + i)[j]) << i << " " << j;
		}
		for (uint32 j = lengths[i]; j < 2048; j++)
			ASSERT_EQ(image.Block(19 + i)[j], 0) << i;
	}

	// Primary volume descriptor: volume identifier d-string, application id.
	const uint8* primary = image.Block(19);
	// The d-string fills bytes 24 to 55: compression id 8, the characters, and in the last byte
	// the used length. That is 12, the id plus 11 characters.
	EXPECT_EQ(primary[24], 8);
	EXPECT_EQ(memcmp(primary + 25, "Test Volume", 11), 0);
	EXPECT_EQ(primary[55], 12);
	EXPECT_EQ(memcmp(primary + 345, "*Tessaron platterpress", 22), 0);
	EXPECT_EQ(image.U16(19, 56), 1);
	EXPECT_EQ(image.U16(19, 60), 2);
	// The field starts at 72; the compression id and the eight characters after it are stepped
	// over, and those eight are not compared.
	EXPECT_EQ(memcmp(primary + 72 + 1 + 8, "--------(unnamed volume set)", 28), 0);

	// Partition descriptor: starts at 257, three blocks long, read-only.
	const uint8* partition = image.Block(20);
	EXPECT_EQ(image.U16(20, 20), 1);
	EXPECT_EQ(memcmp(partition + 25, Revision() > 0x0150 ? "+NSR03" : "+NSR02", 6), 0);
	EXPECT_EQ(image.U32(20, 184), 1u);
	EXPECT_EQ(image.U32(20, 188), 257u);
	// Blocks 257 to 259 hold the file set, the root ICB and the root data; the last anchor at 260
	// lies outside the partition.
	EXPECT_EQ(image.U32(20, 192), 3u);

	// Logical volume descriptor: block size, domain, file set, integrity, map.
	const uint8* logical = image.Block(22);
	EXPECT_EQ(image.U32(22, 212), 2048u);
	EXPECT_EQ(memcmp(logical + 217, "*OSTA UDF Compliant", 19), 0);
	// The identifier field at 216 has one flag byte and 23 identifier bytes, so its suffix, which
	// starts with the revision, begins 24 bytes in.
	EXPECT_EQ(image.U16(22, 216 + 24), Revision());
	EXPECT_EQ(image.U32(22, 248), 2048u);
	EXPECT_EQ(image.U32(22, 252), 0u);
	EXPECT_EQ(image.U32(22, 264), 6u);
	EXPECT_EQ(image.U32(22, 268), 1u);
	EXPECT_EQ(image.U32(22, 432), 2u * 2048);
	EXPECT_EQ(image.U32(22, 436), 35u);
	// Map type 1, length 6, volume sequence number 1, partition number 0. Its six bytes are the
	// whole table length read at 264.
	const uint8 map[] = {1, 6, 1, 0, 0, 0};
	EXPECT_EQ(memcmp(logical + 440, map, 6), 0);

	// Implementation use descriptor: the logical volume information.
	const uint8* implementationUse = image.Block(23);
	EXPECT_EQ(memcmp(implementationUse + 21, "*UDF LV Info", 12), 0);
	EXPECT_EQ(image.U16(23, 20 + 24), Revision());
	EXPECT_EQ(memcmp(implementationUse + 244 + 1, "Logical Volume Info #1", 22), 0);
}

TEST_P(EmptyTreeTest, IntegrityAndFileSet)
{
	ImageBytes image(scratch / "image.udf");
	expect_tag(image, 35, 9, Version(), 35);
	// The implementation use starts at 88 and is 46 bytes long, so 88 + 46 - 16 bytes of tag gives
	// 118.
	EXPECT_EQ(image.U16(35, 10), 118);
	EXPECT_EQ(image.U32(35, 28), 1u);			// closed
	EXPECT_EQ(image.U64(35, 40), 16u);			// the first unique id handed out
	EXPECT_EQ(image.U32(35, 72), 1u);
	EXPECT_EQ(image.U32(35, 76), 46u);
	EXPECT_EQ(image.U32(35, 84), 3u);			// size table = partition length
	EXPECT_EQ(image.U32(35, 88 + 32), 0u);		// files
	EXPECT_EQ(image.U32(35, 88 + 36), 1u);		// directories
	for (uint32 offset : {40u, 42u, 44u})
		EXPECT_EQ(image.U16(35, 88 + offset), Revision());
	expect_tag(image, 36, 8, Version(), 36);
	EXPECT_EQ(image.U16(36, 8), 0);

	// Tags inside the partition count blocks from its start, so image blocks 257, 258 and 259
	// record 0, 1 and 2.
	expect_tag(image, 257, 256, Version(), 0);
	EXPECT_EQ(image.U32(257, 400), 2048u);		// root ICB: one block at partition block 1
	EXPECT_EQ(image.U32(257, 404), 1u);
	EXPECT_EQ(memcmp(image.Block(257) + 417, "*OSTA UDF Compliant", 19), 0);
}

TEST_P(EmptyTreeTest, RootDirectory)
{
	ImageBytes image(scratch / "image.udf");
	bool extended = Revision() > 0x0150;
	uint32 fixed = extended ? 216 : 176;
	expect_tag(image, 258, extended ? 266 : 261, Version(), 1);
	// The fixed part plus one 16-byte allocation descriptor, less the 16-byte tag.
	EXPECT_EQ(image.U16(258, 10), fixed + 16 - 16);
	EXPECT_EQ(image.Block(258)[16 + 11], 4);			// directory
	EXPECT_EQ(image.U16(258, 16 + 4), 4);				// strategy 4
	// The low three bits are 1, which selects long allocation descriptors of 16 bytes each.
	EXPECT_EQ(image.U16(258, 16 + 18), 0x0021);
	EXPECT_EQ(image.U32(258, 36), 0xFFFFFFFFu);
	// Five bits each for others, group and owner, each set to read and execute (5): 5 + 5 * 32 + 5
	// * 1024 = 0x14A5.
	EXPECT_EQ(image.U32(258, 44), 0x14A5u);
	EXPECT_EQ(image.U16(258, 48), 1);					// link count
	EXPECT_EQ(image.U64(258, 56), 40u);				// information length
	EXPECT_EQ(image.U64(258, extended ? 72 : 64), 1u);	// blocks recorded
	EXPECT_EQ(image.U64(258, extended ? 200 : 160), 0u);	// root unique id
	EXPECT_EQ(image.U32(258, fixed - 4), 16u);		// one allocation descriptor
	EXPECT_EQ(image.U32(258, fixed), 40u);
	EXPECT_EQ(image.U32(258, fixed + 4), 2u);			// data at partition block 2

	// The parent entry names the root itself, with unique id 0.
	expect_tag(image, 259, 257, Version(), 2);
	EXPECT_EQ(image.U16(259, 10), 40 - 16);
	// Directory (0x02) and parent (0x08) together; a parent entry has no name, hence the zero
	// length next.
	EXPECT_EQ(image.Block(259)[18], 0x0A);
	EXPECT_EQ(image.Block(259)[19], 0);
	EXPECT_EQ(image.U32(259, 20), 2048u);
	EXPECT_EQ(image.U32(259, 24), 1u);
	EXPECT_EQ(image.U32(259, 32), 0u);
	for (uint32 j = 40; j < 2048; j++)
		ASSERT_EQ(image.Block(259)[j], 0);
}

TEST_P(EmptyTreeTest, LocationLinesAtHighVerbosity)
{
	std::vector<std::string> expected = {
		"3:udf: (location: 0, length: 32768)",
		"3:udf: (location: 16, length: 2048)",
		"3:udf: (location: 17, length: 2048)",
		"3:udf: (location: 18, length: 2048)",
		"3:udf: (location: 256, length: 2048)",
		"3:udf: (location: 19, length: 32768)",
		"3:udf: (location: 240, length: 32768)",
		"3:udf: (partition: 0, location: 0, length: 2048) => (location: 257, length: 2048)",
	};
	std::vector<std::string> lines;
	for (const std::string& line : listener.Lines("3:udf: ("))
		lines.push_back(line);
	// Without this check, resize would pad a short list with empty strings. Lines after the first
	// eight are dropped from the comparison.
	ASSERT_GE(lines.size(), expected.size());
	lines.resize(expected.size());
	EXPECT_EQ(lines, expected);
	EXPECT_TRUE(listener.Contains("3:udf: (location: 260, length: 2048)"));
	EXPECT_EQ(listener.starts, 1);
	EXPECT_EQ(listener.completions, 1);
}

INSTANTIATE_TEST_SUITE_P(Revisions, EmptyTreeTest, ::testing::Values(0x0102, 0x0150, 0x0201),
	[](const ::testing::TestParamInfo<uint16>& info) {
		// "Udf102" and its like need seven bytes with the terminator. The name must stay
		// alphanumeric for gtest to accept it.
		char name[8];
		snprintf(name, sizeof(name), "Udf%x", unsigned(info.param));
		return std::string(name);
	});

TEST(BuildTest, ExistingLongerImageKeepsItsLengthWithoutTruncation)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	// The old file is longer than the 261 blocks of the new image, and its 'x' bytes cannot pass
	// for zeroed blocks.
	scratch.WriteFile("image.udf", std::string(300 * 2048 + 100, 'x'));
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, 0x0201, "V",
		false), B_OK);
	ImageBytes image(scratch / "image.udf");
	EXPECT_EQ(image.Size(), 301u * 2048);	// padded up to a whole block
	EXPECT_TRUE(image.BlockIsZero(0));		// the reserved area is zeroed
	// The last anchor stays at 260 as in a new file, although this file runs on to block 300.
	expect_tag(image, 260, 2, 3, 260);
}

}	// namespace
