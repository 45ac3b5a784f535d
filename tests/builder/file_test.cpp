// File contents and the file entries that describe them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

std::string
pattern(size_t length)
{
	std::string data(length, '\0');
	for (size_t i = 0; i < length; i++)
		data[i] = char((i * 7 + i / 251) & 0xFF);
	return data;
}

class FileTest : public ::testing::TestWithParam<uint16> {};

TEST_P(FileTest, SizesAroundABlock)
{
	const bool extended = GetParam() > 0x0150;
	ScratchDirectory scratch;
	scratch.WriteFile("source/empty", "");
	scratch.WriteFile("source/block", pattern(2048));
	scratch.WriteFile("source/five", pattern(5000));
	chmod((scratch / "source/five").c_str(), 0600);
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener, GetParam()), B_OK);
	ImageBytes image(scratch / "out.udf");
	auto ids = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	ASSERT_EQ(ids.size(), 4u);

	struct {
		std::string name;
		size_t size;
		uint64 blocks;
	} expected[] = {{"empty", 0, 0}, {"block", 2048, 1}, {"five", 5000, 3}};
	for (const auto& file : expected) {
		SCOPED_TRACE(file.name);
		const ImageBytes::Identifier* id = nullptr;
		for (const auto& candidate : ids) {
			if (candidate.name == std::string(1, '\x08') + file.name)
				id = &candidate;
		}
		ASSERT_NE(id, nullptr);
		auto entry = image.ReadEntry(id->icb);
		EXPECT_EQ(entry.tagId, extended ? 266 : 261);
		EXPECT_EQ(entry.fileType, 5);
		EXPECT_EQ(entry.linkCount, 1);
		EXPECT_EQ(entry.informationLength, file.size);
		EXPECT_EQ(entry.blocksRecorded, file.blocks);
		ASSERT_EQ(entry.extents.size(), 1u);	// also an empty file: one extent of 0
		EXPECT_EQ(entry.extents[0].second, file.size);
		EXPECT_EQ(image.ReadData(id->icb), pattern(file.size));
		const uint32 block = image.IcbImageBlock(id->icb);
		EXPECT_EQ(image.U32(block, 36), 0xFFFFFFFFu);
		EXPECT_EQ(image.U32(block, 44), 0x14A5u);	// whatever the source's mode
		if (extended) {
			EXPECT_EQ(image.U64(block, 64), file.size);	// object size
			EXPECT_EQ(memcmp(image.Block(block) + 104, image.Block(block) + 116, 12), 0);
		}
		EXPECT_EQ(image.U16(block, 10), (extended ? 200 : 160) + 16);
	}
	EXPECT_TRUE(listener.Contains("1:Adding `/five' (4.9 KB)"));
	EXPECT_TRUE(listener.Contains("1:Adding `/empty' (0 bytes)"));
	EXPECT_EQ(listener.statistics.fFiles, 3);
	EXPECT_EQ(listener.statistics.fFileBytes, 7048u + 3 * 2048);
}

INSTANTIATE_TEST_SUITE_P(Revisions, FileTest,
	::testing::Values(0x0102, 0x0150, 0x0201, 0x0250, 0x0260));

TEST(FileTest, UnreadableFileFailsTheBuildNamingIt)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source/dir");
	// A directory where a file is expected cannot be read as one: simulate an
	// unreadable regular file with a file that shrinks after its status.
	scratch.WriteFile("source/dir/file", pattern(10000));
	class Truncating : public RecordingListener {
	public:
		explicit Truncating(std::string path) : fPath(std::move(path)) {}
		void OnUpdate(VerbosityLevel level, const char* message) const override
		{
			RecordingListener::OnUpdate(level, message);
			if (std::string(message) == "Reserving space for file data")
				truncate(fPath.c_str(), 100);
		}
		std::string fPath;
	} listener(scratch / "source/dir/file");
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_IO_ERROR);
	auto errors = listener.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("`/dir/file'"), std::string::npos);
	EXPECT_EQ(listener.result, B_IO_ERROR);
}

}	// namespace

namespace {

TEST(FileTest, DataNeedingMoreDescriptorsThanTheEntryHoldsFails)
{
	// Pieces are below 1 GiB and one block holds 114 long allocation
	// descriptors in an extended file entry (117 in a file entry): a sparse
	// file of 118 GiB needs more, and is refused before any byte is copied.
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	const std::string big = scratch / "source/big";
	scratch.WriteFile("source/big", "");
	if (truncate(big.c_str(), off_t(118) << 30) != 0)
		GTEST_SKIP() << "SKIPPED: the file system refuses a sparse file of 118 GiB";
	for (uint16 revision : {uint16(0x0150), uint16(0x0201)}) {
		RecordingListener listener;
		EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", listener, revision),
			status_from_errno(EFBIG));
		auto errors = listener.Lines("E:");
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_EQ(errors[0], std::string("E:Too many extents for `/big': its data needs 119 "
			"allocation descriptors, its file entry holds at most ")
			+ (revision == 0x0150 ? "117" : "114"));
		EXPECT_FALSE(listener.Contains("2:Writing file data"));
		// The failed build leaves nothing: no image, no temporary file.
		struct stat image;
		EXPECT_NE(stat((scratch / "out.udf").c_str(), &image), 0);
		EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>{});
	}
}

TEST(FileTest, DataBeyondTheImageLimitFailsNamingTheFile)
{
	// An image holds at most 2^32 - 1 blocks: 8 TiB with 2048-byte blocks.
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	const std::string huge = scratch / "source/huge";
	scratch.WriteFile("source/huge", "");
	if (truncate(huge.c_str(), off_t(9) << 40) != 0)
		GTEST_SKIP() << "SKIPPED: the file system refuses a sparse file of 9 TiB";
	RecordingListener listener;
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_DEVICE_FULL);
	auto errors = listener.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0], "E:No room for `/huge' (9895604649984 bytes): the image would pass "
		"its limit of 4294967295 blocks of 2048 bytes");
}

TEST(FileTest, IsoSideTakesLargeFilesInOneRun)
{
	// With the ISO 9660 side a file's data is one run of blocks, which both
	// trees name; above the 1 GiB a long address holds, the run is recorded
	// as several UDF extents.
	for (off_t size : {off_t(4096), (off_t(1) << 30) + 1}) {
		ScratchDirectory scratch;
		scratch.WriteFile("source/f", "");
		ASSERT_EQ(truncate((scratch / "source/f").c_str(), size), 0);
		RecordingListener listener;
		UdfBuilder builder((scratch / "out.udf").c_str(), 2048, true, "V", 0x0201, true,
			"ISO", (scratch / "source").c_str(), listener, true);
		ASSERT_EQ(builder.InitCheck(), B_OK);
		EXPECT_EQ(builder.Build(), B_OK) << size;
		EXPECT_TRUE(listener.Contains("2:iso: Writing primary volume descriptor"));
		EXPECT_TRUE(listener.Lines("E:").empty()) << size;
	}
}

TEST(FileTest, IsoSideFailsAFileThatNoRunOfBlocksHolds)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/huge", "");
	if (truncate((scratch / "source/huge").c_str(), off_t(9) << 40) != 0)
		GTEST_SKIP() << "SKIPPED: the file system refuses a sparse file of 9 TiB";
	RecordingListener listener;
	UdfBuilder builder((scratch / "out.udf").c_str(), 2048, true, "V", 0x0201, true, "",
		(scratch / "source").c_str(), listener, true);
	ASSERT_EQ(builder.InitCheck(), B_OK);
	EXPECT_EQ(builder.Build(), B_DEVICE_FULL);
	auto errors = listener.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_EQ(errors[0], "E:No room for `/huge' (9895604649984 bytes): the image would pass "
		"its limit of 4294967295 blocks of 2048 bytes");
}

}	// namespace

namespace {

// Data of 64 KiB or more starts at an even image block (a multiple of 4096
// bytes), so that a file system can share it with the source; the block
// skipped for it is zeroed, even over an existing image kept without
// truncation. Smaller data follows its ICB as before.
TEST(FileTest, LargeDataStartsAtAnEvenBlock)
{
	ScratchDirectory scratch;
	// Two files of 32 blocks: whichever comes first, the second needs a
	// skipped block.
	scratch.WriteFile("source/a", pattern(65536));
	scratch.WriteFile("source/b", pattern(65536));
	scratch.WriteFile("source/c", pattern(65535));
	scratch.WriteFile("image.udf", std::string(400 * 2048, 'x'));
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "image.udf", listener, 0x0201, "V",
		false), B_OK);

	ImageBytes image(scratch / "image.udf");
	auto ids = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	int skipped = 0;
	for (const auto& id : ids) {
		if (id.name.empty() || (id.characteristics & 0x08) != 0)
			continue;
		const std::string name = id.name.substr(1);
		SCOPED_TRACE(name);
		auto entry = image.ReadEntry(id.icb);
		ASSERT_EQ(entry.extents.size(), 1u);
		const uint32 data = entry.extents[0].first;
		EXPECT_EQ(image.ReadData(id.icb), pattern(name == "c" ? 65535 : 65536));
		if (name == "c") {
			EXPECT_EQ(data, id.icb + 1);
			continue;
		}
		EXPECT_EQ((kPartitionStartBlock + data) % 2, 0u);
		EXPECT_LE(data, id.icb + 2);
		if (data == id.icb + 2) {
			skipped++;
			EXPECT_TRUE(image.BlockIsZero(kPartitionStartBlock + id.icb + 1));
		}
	}
	EXPECT_GE(skipped, 1);
}

}	// namespace
