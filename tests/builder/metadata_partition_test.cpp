// The metadata partition of 2.50 and 2.60, read back byte by byte: the
// partition maps, the metadata file and its mirror, the file set and the
// nodes in it, the file data outside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

std::string
name_of(const char* prefix, int number)
{
	std::string name(prefix);
	name.append(std::to_string(number));
	return name;
}

class MetadataPartitionTest : public ::testing::TestWithParam<uint16> {
protected:
	void SetUp() override
	{
		scratch.WriteFile("source/a.txt", "hello");
		scratch.WriteFile("source/BDMV/STREAM/00000.m2ts", std::string(5000, 'm'));
		scratch.WriteFile("source/BDMV/index.bdmv", "INDX0200");
		ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, GetParam()),
			B_OK);
	}

	ScratchDirectory scratch;
	RecordingListener listener;
};

TEST_P(MetadataPartitionTest, MapsAndTheMetadataFiles)
{
	ImageBytes image(scratch / "image.udf");
	const uint16 revision = GetParam();
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Block(17)) + 1, 5), "NSR03");

	const uint32 logical = image.U32(256, 20) + 3;
	ASSERT_EQ(image.U16(logical, 0), 6u);
	EXPECT_EQ(image.U32(logical, 264), 6u + 64);		// map table length
	EXPECT_EQ(image.U32(logical, 268), 2u);
	EXPECT_EQ(image.U16(logical, 216 + 24), revision);	// domain suffix
	EXPECT_EQ(image.U16(logical, 248 + 8), 1u);		// file set: metadata partition
	EXPECT_EQ(image.U32(logical, 248), 2u * 2048);		// with its terminator
	const uint8* map = image.Block(logical) + 440 + 6;
	EXPECT_EQ(map[0], 2);
	EXPECT_EQ(map[1], 64);
	EXPECT_EQ(memcmp(map + 5, "*UDF Metadata Partition", 23), 0);
	EXPECT_EQ(Records::get_u16(map + 4 + 24), revision);
	EXPECT_EQ(Records::get_u16(map + 36), 1u);		// volume sequence number
	EXPECT_EQ(Records::get_u16(map + 38), 0u);		// the physical partition's number
	const uint32 mainFile = Records::get_u32(map + 40);
	const uint32 mirrorFile = Records::get_u32(map + 44);
	EXPECT_EQ(Records::get_u32(map + 48), 0xFFFFFFFFu);	// no bitmap
	EXPECT_EQ(Records::get_u32(map + 52), 32u);
	EXPECT_EQ(Records::get_u16(map + 56), 32u);
	EXPECT_EQ(map[58], 1);								// duplicated

	// Both files: extended entries of short descriptors, of the same length
	// in whole units, the main one at the partition's start and the mirror
	// at its end, with the same bytes.
	const auto main = image.ImageBlock(0, mainFile);
	const auto mirror = image.ImageBlock(0, mirrorFile);
	EXPECT_EQ(image.U16(main, 0), 266u);
	EXPECT_EQ(image.U32(main, 12), mainFile);
	EXPECT_EQ(image.Block(main)[16 + 11], 250);
	EXPECT_EQ(image.Block(mirror)[16 + 11], 251);
	EXPECT_EQ(image.U16(main, 16 + 18) & 7, 0);
	EXPECT_EQ(image.U16(mirror, 16 + 18) & 7, 0);
	const uint64 length = image.U64(main, 56);
	EXPECT_EQ(image.U64(mirror, 56), length);
	EXPECT_EQ(length % (32 * 2048), 0u);
	EXPECT_EQ(image.U32(main, 216), length);			// one extent each
	EXPECT_EQ(image.U32(main, 220), 0u);
	EXPECT_EQ(image.U32(mirror, 216), length);
	const uint32 mirrorData = image.U32(mirror, 220);
	EXPECT_EQ(mirrorData % 32, 0u);
	EXPECT_EQ(mirrorFile, mirrorData + length / 2048);	// the partition's last block
	const uint32 partition = image.U32(256, 20) + 1;
	EXPECT_EQ(image.U32(partition, 192), mirrorFile + 1);
	EXPECT_EQ(memcmp(image.Block(kPartitionStartBlock), image.Block(kPartitionStartBlock
		+ mirrorData), length), 0);

	// The integrity descriptor's tables hold both partitions; the metadata
	// partition is as long as its file.
	ASSERT_EQ(image.U32(35, 72), 2u);
	EXPECT_EQ(image.U32(35, 88), mirrorFile + 1);
	EXPECT_EQ(image.U32(35, 92), length / 2048);
	EXPECT_EQ(image.U16(35, 96 + 40), 0x0250u);		// minimum read revision
	EXPECT_EQ(image.U16(35, 96 + 42), revision);
	EXPECT_EQ(image.U16(35, 96 + 44), revision);
}

TEST_P(MetadataPartitionTest, NodesInTheMetadataPartitionAndDataOutside)
{
	ImageBytes image(scratch / "image.udf");
	ASSERT_FALSE(image.MetadataBlocks().empty());
	// The file set descriptor and its terminator come first.
	const uint32 fileSet = image.ImageBlock(1, 0);
	EXPECT_EQ(image.U16(fileSet, 0), 256u);
	EXPECT_EQ(image.U32(fileSet, 12), 0u);
	EXPECT_EQ(image.U16(image.ImageBlock(1, 1), 0), 8u);
	EXPECT_EQ(image.U32(image.ImageBlock(1, 1), 12), 1u);
	EXPECT_EQ(image.U16(fileSet, 400 + 8), 1u);			// the root in it

	const auto root = image.ReadDirectory(image.U32(fileSet, 404));
	const auto* bdmv = find(root, cs0("BDMV"));
	const auto* text = find(root, cs0("a.txt"));
	ASSERT_NE(bdmv, nullptr);
	ASSERT_NE(text, nullptr);
	// Directories' data in the metadata partition, files' in the physical
	// one, each entry's tag naming its metadata block.
	const auto directory = image.ReadEntry(bdmv->icb);
	ASSERT_EQ(directory.partitions.size(), 1u);
	EXPECT_EQ(directory.partitions[0], 1u);
	EXPECT_EQ(image.U32(image.IcbImageBlock(bdmv->icb), 12), bdmv->icb);
	const auto file = image.ReadEntry(text->icb);
	ASSERT_EQ(file.partitions.size(), 1u);
	EXPECT_EQ(file.partitions[0], 0u);
	EXPECT_EQ(image.ReadData(text->icb), "hello");
	const auto stream = image.ReadDirectory(find(image.ReadDirectory(bdmv->icb),
		cs0("STREAM"))->icb);
	const auto* movie = find(stream, cs0("00000.m2ts"));
	ASSERT_NE(movie, nullptr);
	EXPECT_EQ(image.ReadData(movie->icb), std::string(5000, 'm'));
}

// Files that come after the survey sized the metadata file: it grows by
// runs of its own behind their data, and every entry is still found.
TEST(MetadataPartitionGrowth, EntriesAddedAfterTheSurveyGoIntoAFurtherRun)
{
	class GrowingListener : public RecordingListener {
	public:
		explicit GrowingListener(const ScratchDirectory& scratch) : fScratch(scratch) {}

		void OnUpdate(VerbosityLevel level, const char* message) const override
		{
			RecordingListener::OnUpdate(level, message);
			if (fGrown || std::string(message) != "Initializing volume")
				return;
			fGrown = true;
			for (int i = 0; i < 100; i++)
				fScratch.WriteFile(name_of("source/many/f", i), std::to_string(i));
		}

	private:
		const ScratchDirectory& fScratch;
		mutable bool fGrown = false;
	};

	ScratchDirectory scratch;
	scratch.WriteFile("source/a.txt", "hello");
	scratch.MakeDirectory("source/many");
	GrowingListener listener(scratch);
	ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, 0x0250), B_OK);

	ImageBytes image(scratch / "image.udf");
	const uint32 logical = image.U32(256, 20) + 3;
	const uint32 mainFile = image.U32(logical, 440 + 6 + 40);
	const uint32 main = image.ImageBlock(0, mainFile);
	EXPECT_GE(image.U32(main, 212), 2u * 8);		// short descriptors of several runs
	// The mirror, one extent, holds both runs' bytes.
	EXPECT_EQ(image.MetadataBlocks().size() * 2048, image.U64(main, 56));
	const uint32 mirror = image.ImageBlock(0, image.U32(logical, 440 + 6 + 44));
	EXPECT_EQ(image.U32(mirror, 212), 8u);
	const uint32 mirrorData = kPartitionStartBlock + image.U32(mirror, 220);
	for (uint32 i = 0; i < image.MetadataBlocks().size(); i++) {
		ASSERT_EQ(memcmp(image.Block(image.MetadataBlocks()[i]), image.Block(mirrorData + i),
			2048), 0) << i;
	}
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	const auto many = image.ReadDirectory(find(root, cs0("many"))->icb);
	ASSERT_EQ(many.size(), 101u);
	for (int i = 0; i < 100; i++) {
		const auto* id = find(many, cs0(name_of("f", i)));
		ASSERT_NE(id, nullptr) << i;
		EXPECT_EQ(image.ReadData(id->icb), std::to_string(i));
	}
}

// The survey that sizes the metadata file lists every directory before the
// walk records its times: the image holds the access times the tree had,
// not those of the survey's reading.
TEST(MetadataPartitionSurvey, LeavesTheAccessTimesTheWalkRecords)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/sub/a.txt", "a");
	const timespec times[2] = { { 1577836800, 0 }, { 0, UTIME_OMIT } };	// 2020-01-01
	ASSERT_EQ(utimensat(AT_FDCWD, (scratch / "source/sub").c_str(), times, 0), 0);
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, 0x0250), B_OK);
	ImageBytes image(scratch / "image.udf");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	const auto* sub = find(root, cs0("sub"));
	ASSERT_NE(sub, nullptr);
	// The access time of the extended file entry, its year.
	EXPECT_EQ(image.U16(image.IcbImageBlock(sub->icb), 80 + 2), 2020u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, MetadataPartitionTest, ::testing::Values(0x0250, 0x0260),
	[](const ::testing::TestParamInfo<uint16>& info) {
		char name[8];
		snprintf(name, sizeof(name), "Udf%x", unsigned(info.param));
		return std::string(name);
	});

}	// namespace
