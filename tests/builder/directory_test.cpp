// The directory walk: identifier descriptors, unique ids, link counts and
// the entries that are left out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "builder/udf/directory_writer.h"
#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

TEST(DirectoryTest, TreeOfFilesAndDirectories)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a", "alpha");
	scratch.WriteFile("source/sub/b", "beta");
	scratch.MakeDirectory("source/sub/deeper");
	scratch.MakeDirectory("source/empty");
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);
	ImageBytes image(scratch / "out.udf");

	// The file set descriptor is the partition's first block, and offset 404 in it holds the block
	// of the root ICB.
	const uint32 root = image.U32(kPartitionStartBlock, 404);
	auto rootEntry = image.ReadEntry(root);
	EXPECT_EQ(rootEntry.fileType, 4);
	EXPECT_EQ(rootEntry.linkCount, 3);		// itself, sub, empty
	EXPECT_EQ(rootEntry.uniqueId, 0u);

	auto ids = image.ReadDirectory(root);
	// The parent entry comes first, then a, sub and empty; the order of those three is left open,
	// so they are looked up by name.
	ASSERT_EQ(ids.size(), 4u);
	EXPECT_EQ(ids[0].characteristics, 0x0A);
	EXPECT_EQ(ids[0].icb, root);
	EXPECT_EQ(ids[0].uniqueId, 0u);
	// The parent entry takes 40 bytes, "a" 38 + 2 = 40, "sub" 42 padded to 44, and "empty" 38 + 6
	// = 44.
	EXPECT_EQ(rootEntry.informationLength, 40u + 40 + 44 + 44);

	const auto* a = find(ids, cs0("a"));
	const auto* sub = find(ids, cs0("sub"));
	const auto* empty = find(ids, cs0("empty"));
	// The pointers are used from here on, so a missing name has to end the test.
	ASSERT_TRUE(a && sub && empty);
	EXPECT_EQ(a->characteristics, 0);
	EXPECT_EQ(sub->characteristics, 0x02);
	EXPECT_EQ(image.ReadData(a->icb), "alpha");
	// Every identifier carries the unique id of the entry it names.
	for (const auto* id : {a, sub, empty})
		EXPECT_EQ(image.ReadEntry(id->icb).uniqueId, id->uniqueId);
	// Unique ids handed out to entries start at 16; the root keeps 0.
	EXPECT_GE(a->uniqueId, 16u);

	auto subIds = image.ReadDirectory(sub->icb);
	ASSERT_EQ(subIds.size(), 3u);
	EXPECT_EQ(subIds[0].icb, root);		// the parent entry names the root
	EXPECT_EQ(subIds[0].uniqueId, 0u);
	// One link for sub itself and one for deeper; the file b adds none to its directory.
	EXPECT_EQ(image.ReadEntry(sub->icb).linkCount, 2);
	const auto* deeper = find(subIds, cs0("deeper"));
	ASSERT_NE(deeper, nullptr);
	auto deeperIds = image.ReadDirectory(deeper->icb);
	ASSERT_EQ(deeperIds.size(), 1u);
	// A parent entry below the first level names the directory above, with that directory's block
	// and unique id, not the root's.
	EXPECT_EQ(deeperIds[0].icb, sub->icb);
	EXPECT_EQ(deeperIds[0].uniqueId, sub->uniqueId);

	// The root counts as a directory beside sub, deeper and empty. The integrity descriptor,
	// checked below, must record the same two totals.
	EXPECT_EQ(listener.statistics.fDirectories, 4);
	EXPECT_EQ(listener.statistics.fFiles, 2);
	EXPECT_TRUE(listener.Contains("1:Adding `/'"));
	EXPECT_TRUE(listener.Contains("1:Adding `/sub/deeper'"));
	EXPECT_TRUE(listener.Contains("1:Adding `/sub/b' (4 bytes)"));
	EXPECT_EQ(image.U32(35, 88 + 32), 2u);
	EXPECT_EQ(image.U32(35, 88 + 36), 4u);
}

TEST(DirectoryTest, FiftyFilesSpanTwoBlocks)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	for (int i = 0; i < 50; i++) {
		char name[16];
		// Each name is ten characters, or 11 CS0 bytes, so its descriptor takes 38 + 11 = 49
		// bytes, padded to 52.
		snprintf(name, sizeof(name), "file%06d", i);
		scratch.WriteFile(std::string("source/") + name, "");
	}
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);
	ImageBytes image(scratch / "out.udf");
	const uint32 root = image.U32(kPartitionStartBlock, 404);
	auto entry = image.ReadEntry(root);
	// That makes 40 + 2600 = 2640 bytes, more than one block of 2048 and less than two.
	EXPECT_EQ(entry.informationLength, 40u + 50 * 52);
	EXPECT_EQ(entry.blocksRecorded, 2u);
	EXPECT_TRUE(listener.Contains("2:children: 50"));
	EXPECT_TRUE(listener.Contains("2:udf: data length: 2640"));

	auto ids = image.ReadDirectory(root);
	ASSERT_EQ(ids.size(), 51u);
	const uint32 dataBlock = entry.extents.at(0).first;
	bool crossed = false;
	for (const auto& id : ids) {
		// The tag names the block in which the descriptor begins.
		EXPECT_EQ(id.tagLocation, dataBlock + id.offset / 2048);
		// The descriptor at 40 + 38 * 52 = 2016 ends at 2068, so it begins in the first block and
		// ends in the second. This makes sure the tag check above has met such a case.
		if (id.offset < 2048 && id.offset + 52 > 2048)
			crossed = true;
	}
	EXPECT_TRUE(crossed);
}

TEST(DirectoryTest, NameEncodings)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/abc", "");
	scratch.WriteFile("source/\xc4\x80", "");			// U+0100
	scratch.WriteFile("source/\xf0\x9f\x98\x80", "");	// U+1F600
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);
	ImageBytes image(scratch / "out.udf");
	auto ids = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	EXPECT_NE(find(ids, cs0("abc")), nullptr);
	// Compression id 16 is followed by two bytes per character, high byte first. The explicit
	// length is needed because the last byte is zero and would otherwise end the string.
	EXPECT_NE(find(ids, std::string("\x10\x01\x00", 3)), nullptr);
	// U+1F600 does not fit in 16 bits and is recorded as an underscore, which then needs only
	// compression id 8.
	EXPECT_NE(find(ids, cs0("_")), nullptr);
	// After the parent's 40 bytes, "abc" takes 42 padded to 44, U+0100 takes 41 padded to 44, and
	// "_" takes exactly 40.
	EXPECT_EQ(image.ReadEntry(image.U32(kPartitionStartBlock, 404)).informationLength,
		40u + 44 + 44 + 40);
}

TEST(DirectoryTest, NameLengthLimit)
{
	ScratchDirectory scratch;
	// The compression id adds one byte, which brings the name to 255, the most that the one-byte
	// length field can hold.
	scratch.WriteFile("source/" + std::string(254, 'n'), "");	// 255 CS0 bytes
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);

	// One character more, and in a subdirectory, so the error message has to show the path from
	// the source root.
	scratch.WriteFile("source/sub/" + std::string(255, 'm'), "");	// 256 CS0 bytes
	RecordingListener failing;
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", failing),
		status_from_errno(ENAMETOOLONG));
	auto errors = failing.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("`/sub/" + std::string(255, 'm') + "'"), std::string::npos);
	EXPECT_NE(errors[0].find("256 bytes"), std::string::npos);
	// Nothing of that directory was reserved: its data pass never started.
	EXPECT_FALSE(failing.Contains("2:udf: Reserving space for directory data")
		&& failing.Lines("1:Adding `/sub'").empty());
}

TEST(DirectoryTest, LinksSpecialFilesAndTheImageItselfAreLeftOut)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/kept", "x");
	ASSERT_EQ(symlink("kept", (scratch / "source/link").c_str()), 0);
	ASSERT_EQ(mkfifo((scratch / "source/fifo").c_str(), 0644), 0);
	// The image is written as a temporary file beside its name, which the
	// walk meets instead; the second build meets the first one's image too,
	// which it is to replace. Either way the image is named once, by its
	// own name, and left out.
	for (const char* build : {"first", "second"}) {
		SCOPED_TRACE(build);
		RecordingListener listener;
		// The output lies inside the source tree, so the walk comes across it.
		ASSERT_EQ(build_image(scratch / "source", scratch / "source/image.udf", listener),
			B_OK);

		EXPECT_TRUE(listener.Contains("W:No symlink support yet; skipping symlink: `/link'"));
		EXPECT_TRUE(listener.Contains(
			"W:Skipping `/fifo': a FIFO is neither a regular file nor a directory"));
		EXPECT_TRUE(listener.Contains("W:Skipping `/image.udf': it is the image being written"));
		// Three in total means that neither the temporary file nor the earlier image causes a
		// warning of its own.
		EXPECT_EQ(listener.Lines("W:").size(), 3u);
		EXPECT_TRUE(listener.Contains("2:children: 1"));
		// The link is counted in the statistics although it is not recorded in the image.
		EXPECT_EQ(listener.statistics.fSymlinks, 1);

		ImageBytes image(scratch / "source/image.udf");
		auto ids = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
		ASSERT_EQ(ids.size(), 2u);
		EXPECT_EQ(ids[1].name, cs0("kept"));
		EXPECT_EQ(hidden_entries(scratch / "source"), std::vector<std::string>{});
	}
}

// Changes the source tree at the moment one given progress line is sent.
class MutatingListener : public RecordingListener {
public:
	MutatingListener(std::string trigger, std::function<void()> action)
		: fTrigger(std::move(trigger)), fAction(std::move(action)) {}

	void OnUpdate(VerbosityLevel level, const char* message) const override
	{
		// The base class records the line first, so the trigger still shows up among the recorded
		// lines.
		RecordingListener::OnUpdate(level, message);
		// The trigger is compared with the bare message, without the level prefix that recorded
		// lines carry.
		if (fAction && fTrigger == message) {
			fAction();
			// Clearing the action makes it run once, even if the same line is sent again. The
			// method is const, which is why fAction is mutable.
			fAction = nullptr;
		}
	}

private:
	std::string fTrigger;
	mutable std::function<void()> fAction;
};

TEST(DirectoryTest, DirectoryThatChangesBetweenItsPassesFails)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/one", "1");
	scratch.WriteFile("source/two", "2");

	// The line with the count is sent once the entries have been counted, so the new file turns up
	// in a later pass that expects two.
	MutatingListener grows("children: 2", [&] { scratch.WriteFile("source/three", "3"); });
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", grows), B_ERROR);
	auto errors = grows.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("Directory `/' changed while it was being read"),
		std::string::npos);
	// The failure must reach OnCompletion as well as the return value.
	EXPECT_EQ(grows.result, B_ERROR);

	// The file added by the first build is still there, so this build counts three before one is
	// removed.
	MutatingListener shrinks("children: 3", [&] { unlink((scratch / "source/one").c_str()); });
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", shrinks), B_ERROR);
	errors = shrinks.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_NE(errors[0].find("Directory `/' changed while it was being read"),
		std::string::npos);
}

TEST(DirectoryTest, BlockForOffset)
{
	// Two extents that do not adjoin: 4096 bytes at block 10, then 2048 bytes at block 50,
	// together covering offsets 0 to 6143.
	std::list<Udf::long_address> extents = {Udf::long_address(0, 10, 4096),
		Udf::long_address(0, 50, 2048)};
	struct {
		off_t offset;
		status_t status;
		uint32 block;
	} cases[] = {{0, B_OK, 10}, {4095, B_OK, 11}, {4096, B_OK, 50}, {6143, B_OK, 50},
		{6144, B_ERROR, 0}, {-1, B_BAD_VALUE, 0}};
	// Offset 4095 is the last byte of the first extent, in block 10 + 1 = 11, and 4096 moves on to
	// block 50. Offset 6144 is just past the end, and a negative offset has a status of its own.
	for (const auto& test : cases) {
		uint32 block = 0;
		EXPECT_EQ(block_for_offset(test.offset, extents, 2048, block), test.status)
			<< test.offset;
		// The block is compared only on success; what a failed call leaves in it is not part of
		// the check.
		if (test.status == B_OK) {
			EXPECT_EQ(block, test.block) << test.offset;
		}
	}
}

}	// namespace

namespace {

TEST(DirectoryTest, NamesRecordedAlikeFailNamingBoth)
{
	struct {
		const char* first;
		const char* second;
	} cases[] = {
		{"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x81"},	// both above U+FFFF: "a_"
		{"\xf0\x9f\x98\x80", "_"},						// changed and unchanged
		{"\xff", "\xc3\xbf"},							// invalid byte 0xFF and U+00FF
	};
	for (const auto& test : cases) {
		// Each case gets its own directory, so the names of one case cannot clash with those of
		// another.
		ScratchDirectory scratch;
		scratch.WriteFile(std::string("source/dir/") + test.first, "1");
		scratch.WriteFile(std::string("source/dir/") + test.second, "2");
		RecordingListener listener;
		EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", listener),
			status_from_errno(EEXIST)) << test.first;
		auto errors = listener.Lines("E:");
		ASSERT_EQ(errors.size(), 1u);
		// The message must give both names as they stand in the source tree, since their recorded
		// forms are identical.
		EXPECT_NE(errors[0].find(std::string("`/dir/") + test.first + "'"), std::string::npos);
		EXPECT_NE(errors[0].find(std::string("`/dir/") + test.second + "'"), std::string::npos);
	}

	// A changed name that meets no other is recorded.
	ScratchDirectory scratch;
	scratch.WriteFile("source/\xff", "1");
	// This is U+00FE, while the lone byte 0xFF above is recorded as U+00FF, so the two names stay
	// distinct and the build succeeds.
	scratch.WriteFile("source/\xc3\xbe", "2");
	RecordingListener listener;
	EXPECT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);
}

}	// namespace
