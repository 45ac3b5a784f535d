// A source tree that changes while it is being built: files that grow or
// shrink between their status and their copy, entries that vanish, appear,
// are renamed or change their kind between the two passes over their
// directory, or while a sibling directory is walked. Each change is made at
// an exact moment, when a given progress line is sent, and each build ends
// either in one error that says what happened or in an image whose every
// directory holds exactly its recorded length of identifiers and whose
// files hold what the tree held.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "builder/udf_builder.h"
#include "tests/builder/builder_test_helpers.h"
#include "tests/robustness/fault_run_helpers.h"
#include "records/endian.h"

namespace {

namespace fs = std::filesystem;

// Runs an action on the source tree the first time a progress line that
// starts with a given text is sent.
class ChangingListener : public RecordingListener {
public:
	ChangingListener(std::string trigger, std::function<void()> action)
		: fTrigger(std::move(trigger)), fAction(std::move(action)) {}

	void OnUpdate(VerbosityLevel level, const char* message) const override
	{
		RecordingListener::OnUpdate(level, message);
		if (fAction && std::string(message).starts_with(fTrigger)) {
			std::function<void()> action = std::move(fAction);
			fAction = nullptr;
			action();
			fired = true;
		}
	}

	mutable bool fired = false;

private:
	std::string fTrigger;
	mutable std::function<void()> fAction;
};

// What a finished image holds, path by path ("/sub/a"): the contents of each
// file, or no value for a directory. Empty with a description of the first
// inconsistency when the image does not hold together: a directory whose
// identifiers do not fill exactly its recorded length, an identifier that
// is not one, or one whose ICB holds no file entry of its unique id.
struct ImageTree {
	std::map<std::string, std::optional<std::string>> entries;
	std::string problem;
};

void
read_directory(const ImageBytes& image, uint32 icb, const std::string& path, ImageTree& tree,
	int depth)
{
	ImageBytes::Entry entry = image.ReadEntry(icb);
	if (entry.tagId != 261 && entry.tagId != 266) {
		tree.problem = "no file entry for `" + path + "'";
		return;
	}
	std::string data = image.ReadData(icb);
	if (data.size() != entry.informationLength) {
		tree.problem = "the extents of `" + path + "' do not hold its length";
		return;
	}
	const uint8* bytes = reinterpret_cast<const uint8*>(data.data());
	uint64 offset = 0;
	bool first = true;
	while (offset < data.size()) {
		if (data.size() - offset < 38 || Records::get_u16(bytes + offset) != 257) {
			tree.problem = "no identifier at byte " + std::to_string(offset) + " of `" + path
				+ "'";
			return;
		}
		const uint8* fid = bytes + offset;
		uint8 characteristics = fid[18];
		uint8 nameLength = fid[19];
		uint16 useLength = Records::get_u16(fid + 36);
		uint64 length = (38 + useLength + nameLength + 3) & ~3u;
		if (offset + length > data.size()) {
			tree.problem = "an identifier runs past the length of `" + path + "'";
			return;
		}
		uint32 childIcb = Records::get_u32(fid + 24);
		uint32 uniqueId = Records::get_u32(fid + 32);
		offset += length;
		if (first) {
			first = false;
			if ((characteristics & 0x08) == 0)
				tree.problem = "`" + path + "' does not begin with its parent entry";
			continue;
		}
		// Compressed as 8-bit characters: the tests use ASCII names.
		std::string name(reinterpret_cast<const char*>(fid + 38 + useLength + 1),
			nameLength > 0 ? nameLength - 1 : 0);
		std::string childPath = (path == "/" ? "" : path) + "/" + name;
		ImageBytes::Entry child = image.ReadEntry(childIcb);
		if ((child.tagId != 261 && child.tagId != 266) || uint32(child.uniqueId) != uniqueId) {
			tree.problem = "the identifier of `" + childPath + "' names no file entry of its id";
			return;
		}
		if ((characteristics & 0x02) != 0) {
			tree.entries[childPath] = std::nullopt;
			if (depth < 16)
				read_directory(image, childIcb, childPath, tree, depth + 1);
		} else {
			std::string contents = image.ReadData(childIcb);
			if (contents.size() != child.informationLength) {
				tree.problem = "the extents of `" + childPath + "' do not hold its length";
				return;
			}
			tree.entries[childPath] = contents;
		}
		if (!tree.problem.empty())
			return;
	}
	if (first)
		tree.problem = "`" + path + "' holds no identifiers";
}

ImageTree
read_image_tree(const std::string& path)
{
	ImageBytes image(path);
	ImageTree tree;
	if (image.Blocks() < kPartitionStartBlock + 2) {
		tree.problem = "the image is too short";
		return tree;
	}
	// The root directory ICB of the file set descriptor (ECMA 167r3 4/14.1),
	// its logical block at byte 404.
	read_directory(image, image.U32(kPartitionStartBlock, 404), "/", tree, 0);
	return tree;
}

// The same for a tree on disk.
std::map<std::string, std::optional<std::string>>
read_source_tree(const std::string& root)
{
	std::map<std::string, std::optional<std::string>> entries;
	for (const auto& item : fs::recursive_directory_iterator(root)) {
		std::string path = "/" + fs::relative(item.path(), root).string();
		if (item.is_symlink())
			continue;
		if (item.is_directory())
			entries[path] = std::nullopt;
		else if (item.is_regular_file())
			entries[path] = read_file(item.path().string());
	}
	return entries;
}

std::string
describe(const std::map<std::string, std::optional<std::string>>& entries)
{
	std::string text;
	for (const auto& [path, contents] : entries) {
		text += path + (contents ? " (" + std::to_string(contents->size()) + " bytes)" : "/")
			+ "\n";
	}
	return text;
}

constexpr size_t kDataSize = 40000;

// The tree each case starts from.
void
make_tree(const ScratchDirectory& scratch)
{
	ASSERT_TRUE(fs::create_directories(scratch / "src/sub"));
	ASSERT_TRUE(write_pattern_file(scratch / "src/data.bin", kDataSize));
	ASSERT_TRUE(write_pattern_file(scratch / "src/victim.txt", 3000, 1));
	ASSERT_TRUE(write_pattern_file(scratch / "src/aaaa", 10, 2));
	ASSERT_TRUE(write_pattern_file(scratch / "src/sub/inner.txt", 500, 3));
	// Large enough to be copied inside the kernel.
	ASSERT_TRUE(write_pattern_file(scratch / "src/sub/big.bin", 300000, 4));
}

void
append(const std::string& path, size_t length)
{
	std::ofstream(path, std::ios::binary | std::ios::app) << std::string(length, 'x');
}

// No status a build returns.
constexpr status_t kSameOutcome = 1;

// One change: what to do and when, and how the build must end. A build that
// succeeds must hold the tree as it was before the build (the change came
// too late to matter) or as it is after it.
struct TreeChange {
	const char* name;
	const char* trigger;
	std::function<void(const ScratchDirectory&)> change;
	status_t status;				// B_OK: a whole image
	const char* error;				// the text its one error line holds
	bool holdsTreeBefore;			// else the tree after the build
	// With the ISO 9660 side, where its outcome differs: the ISO side names
	// each entry by the name it was counted under, and a file by its kind.
	status_t isoStatus = kSameOutcome;
	const char* isoError = nullptr;
};

// The root of the tree above has four entries.
constexpr char kChildrenOfRoot[] = "children: 4";

const TreeChange kTreeChanges[] = {
	{"file_grows_after_its_status", "Adding `/data.bin'",
		[](const ScratchDirectory& s) { append(s / "src/data.bin", 5000); }, B_OK, nullptr,
		true},
	{"file_grows_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) { append(s / "src/data.bin", 5000); }, B_OK, nullptr,
		false},
	{"file_shrinks_after_its_status", "Adding `/data.bin'",
		[](const ScratchDirectory& s) { truncate((s / "src/data.bin").c_str(), 100); },
		B_IO_ERROR,
		"E:Error reading `/data.bin': it holds fewer bytes than its size of 40000 bytes "
		"(100 copied)", false},
	{"file_emptied_after_its_status", "Adding `/data.bin'",
		[](const ScratchDirectory& s) { truncate((s / "src/data.bin").c_str(), 0); },
		B_IO_ERROR,
		"E:Error reading `/data.bin': it holds fewer bytes than its size of 40000 bytes "
		"(0 copied)", false},
	{"large_file_grows_after_its_status", "Adding `/sub/big.bin'",
		[](const ScratchDirectory& s) { append(s / "src/sub/big.bin", 70000); }, B_OK, nullptr,
		true},
	{"large_file_shrinks_after_its_status", "Adding `/sub/big.bin'",
		[](const ScratchDirectory& s) { truncate((s / "src/sub/big.bin").c_str(), 100000); },
		B_IO_ERROR,
		"E:Error reading `/sub/big.bin': it holds fewer bytes than its size of 300000 bytes "
		"(100000 copied)", false},
	{"file_vanishes_after_its_status", "Adding `/victim.txt'",
		[](const ScratchDirectory& s) { unlink((s / "src/victim.txt").c_str()); },
		status_from_errno(ENOENT),
		"E:Error opening `/victim.txt': 0x90000002, `No such file or directory'", false},
	// A file that is another node when it is opened is never read.
	{"file_becomes_a_fifo_after_its_status", "Adding `/victim.txt'",
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			mkfifo((s / "src/victim.txt").c_str(), 0644);
		}, B_ERROR,
		"E:File `/victim.txt' changed while it was being read: it is now a FIFO", false},
	{"file_replaced_after_its_status", "Adding `/victim.txt'",
		[](const ScratchDirectory& s) {
			rename((s / "src/data.bin").c_str(), (s / "src/victim.txt").c_str());
		}, B_ERROR,
		"E:File `/victim.txt' changed while it was being read: it is another file now", false},
	{"file_becomes_a_link_after_its_status", "Adding `/victim.txt'",
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			symlink("aaaa", (s / "src/victim.txt").c_str());
		}, B_ERROR,
		"E:File `/victim.txt' changed while it was being read: it is now a symbolic link",
		false},
	{"file_becomes_a_directory_after_its_status", "Adding `/victim.txt'",
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			mkdir((s / "src/victim.txt").c_str(), 0755);
		}, B_ERROR,
		"E:File `/victim.txt' changed while it was being read: it is now a directory", false},
	{"directory_vanishes_after_its_status", "Adding `/sub'",
		[](const ScratchDirectory& s) { fs::remove_all(s / "src/sub"); },
		status_from_errno(ENOENT),
		"E:Error opening directory `/sub': 0x90000002, `No such file or directory'", false},
	{"entry_vanishes_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) { unlink((s / "src/victim.txt").c_str()); }, B_ERROR,
		"E:Directory `/' changed while it was being read", false},
	{"entry_appears_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) { write_pattern_file(s / "src/newcomer", 10); }, B_ERROR,
		"E:Directory `/' changed while it was being read", false},
	{"entry_renamed_alike_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) { rename((s / "src/aaaa").c_str(), (s / "src/bbbb").c_str()); },
		B_OK, nullptr, false, B_ERROR,
		"E:Directory `/' changed while it was being read: `/bbbb' was no file when its "
		"entries were counted"},
	{"entry_renamed_longer_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) {
			rename((s / "src/aaaa").c_str(), (s / "src/a_much_longer_name").c_str());
		}, B_ERROR, "E:Directory `/' changed while it was being read", false},
	{"file_becomes_a_link_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			symlink("aaaa", (s / "src/victim.txt").c_str());
		}, B_ERROR, "E:Directory `/' changed while it was being read", false},
	{"file_becomes_a_directory_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			mkdir((s / "src/victim.txt").c_str(), 0755);
		}, B_OK, nullptr, false, B_ERROR,
		"E:Directory `/' changed while it was being read: `/victim.txt' was no directory when "
		"its entries were counted"},
	{"file_becomes_a_fifo_between_passes", kChildrenOfRoot,
		[](const ScratchDirectory& s) {
			unlink((s / "src/victim.txt").c_str());
			mkfifo((s / "src/victim.txt").c_str(), 0644);
		}, B_ERROR, "E:Directory `/' changed while it was being read", false},
};

void
PrintTo(const TreeChange& change, std::ostream* out)
{
	*out << change.name;
}

// Builds the image of the changing tree, plain or with the ISO 9660 side,
// and judges how the build ended.
void
check_tree_change(const TreeChange& c, bool iso, uint16 revision = 0x0201)
{
	ScratchDirectory scratch;
	make_tree(scratch);
	auto before = read_source_tree(scratch / "src");
	fs::copy(scratch / "src", scratch / "before", fs::copy_options::recursive);

	ChangingListener listener(c.trigger, [&] { c.change(scratch); });
	status_t status;
	if (iso) {
		UdfBuilder builder((scratch / "image.udf").c_str(), 2048, true, "Test Volume", 0x0201,
			true, "", (scratch / "src").c_str(), listener, true);
		status = builder.InitCheck();
		if (status == B_OK)
			status = builder.Build();
	} else {
		status = build_image(scratch / "src", scratch / "image.udf", listener, revision);
	}
	ASSERT_TRUE(listener.fired) << "no progress line `" << c.trigger << "'";
	EXPECT_EQ(listener.completions, 1);
	EXPECT_EQ(listener.result, status);
	std::vector<std::string> errors = listener.Lines("E:");

	const bool isoDiffers = iso && c.isoStatus != kSameOutcome;
	const status_t wantStatus = isoDiffers ? c.isoStatus : c.status;
	if (wantStatus != B_OK) {
		const char* wantError = isoDiffers ? c.isoError : c.error;
		EXPECT_EQ(status, wantStatus);
		ASSERT_EQ(errors.size(), 1u);
		EXPECT_TRUE(errors[0].starts_with(wantError)) << errors[0];
		return;
	}

	ASSERT_EQ(status, B_OK) << (errors.empty() ? "" : errors[0]);
	EXPECT_TRUE(errors.empty());
	ImageTree image = read_image_tree(scratch / "image.udf");
	ASSERT_EQ(image.problem, "");
	auto expected = c.holdsTreeBefore ? before : read_source_tree(scratch / "src");
	EXPECT_EQ(describe(image.entries), describe(expected));
	EXPECT_TRUE(image.entries == expected) << "the contents differ";
	// 7-Zip reads no metadata partition.
	if (revision >= 0x0250)
		return;

	bool available;
	const std::string& tree = c.holdsTreeBefore ? scratch / "before" : scratch / "src";
	std::string problems = read_back_with_7zip(scratch / "image.udf", scratch.Path(), tree,
		available);
	if (!available) {
		if (running_in_ci())
			FAIL() << "7zz not installed (package 7zip)";
		GTEST_SKIP() << "SKIPPED: 7zz not installed (package 7zip): the image is not read back";
	}
	EXPECT_EQ(problems, "");
	// The ISO 9660 side (its Joliet tree) holds the same.
	if (iso) {
		EXPECT_EQ(read_back_with_7zip(scratch / "image.udf", scratch.Path(), tree, available,
			"iso"), "");
	}
}

class TreeChangeTest : public ::testing::TestWithParam<TreeChange> {};

TEST_P(TreeChangeTest, EndsInOneErrorOrAWholeImage)
{
	check_tree_change(GetParam(), false);
}

TEST_P(TreeChangeTest, WithTheIsoSideEndsInOneErrorOrAWholeImage)
{
	check_tree_change(GetParam(), true);
}

TEST_P(TreeChangeTest, WithAMetadataPartitionEndsInOneErrorOrAWholeImage)
{
	check_tree_change(GetParam(), false, 0x0250);
}

INSTANTIATE_TEST_SUITE_P(Source, TreeChangeTest, ::testing::ValuesIn(kTreeChanges),
	[](const ::testing::TestParamInfo<TreeChange>& info) {
		return std::string(info.param.name);
	});

// A file of the root that vanishes while a subdirectory listed before it is
// walked: its parent already counted it, and its adding pass may still list
// it from what it read ahead. Either way the build fails with one error.
TEST(TreeChange, SiblingVanishesWhileASubdirectoryIsWalked)
{
	ScratchDirectory scratch;
	make_tree(scratch);
	for (int i = 0; i < 8; i++)
		ASSERT_TRUE(write_pattern_file(scratch / ("src/late" + std::to_string(i)), 100, 4));

	// The first file that the walk has not announced when it enters /sub.
	std::string victim;
	class Listener : public ChangingListener {
	public:
		using ChangingListener::ChangingListener;
		void OnUpdate(VerbosityLevel level, const char* message) const override
		{
			std::string text(message);
			if (text.starts_with("Adding `/"))
				announced.insert(text.substr(8, text.find('\'', 8) - 8));
			ChangingListener::OnUpdate(level, message);
		}
		mutable std::set<std::string> announced;
	};
	const Listener* self = nullptr;
	Listener listener("Adding `/sub'", [&] {
		for (const auto& item : fs::directory_iterator(scratch / "src")) {
			std::string path = "/" + item.path().filename().string();
			if (item.is_regular_file() && self->announced.count(path) == 0) {
				victim = path;
				fs::remove(item.path());
				return;
			}
		}
	});
	self = &listener;
	status_t status = build_image(scratch / "src", scratch / "image.udf", listener);
	ASSERT_TRUE(listener.fired);
	if (victim.empty())
		GTEST_SKIP() << "SKIPPED: this file system lists /sub after every file";

	EXPECT_NE(status, B_OK);
	std::vector<std::string> errors = listener.Lines("E:");
	ASSERT_EQ(errors.size(), 1u);
	bool named = errors[0].find("`" + victim + "'") != std::string::npos
		|| errors[0].starts_with("E:Directory `/' changed while it was being read");
	EXPECT_TRUE(named) << errors[0];
}

// With -p, a file's second name that is renamed between the two passes of
// its directory: a longer name is not there when the entries are added, and
// the build fails as for any other entry; a name of the same length is
// recorded under its new name, pointing at the one file entry.
TEST(TreeChange, HardLinkRenamedBetweenPassesWithPosix)
{
	struct {
		const char* newName;
		status_t status;
	} const cases[] = {{"a_much_longer_name", B_ERROR}, {"bbbb", B_OK}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.newName);
		ScratchDirectory scratch;
		make_tree(scratch);
		ASSERT_EQ(link((scratch / "src/data.bin").c_str(), (scratch / "src/zzzz").c_str()), 0);
		// The walk may reach the renamed name first or second: either way its
		// descriptor must name the one file entry.
		const std::string renamedPath = scratch / ("src/" + std::string(c.newName));
		ChangingListener listener("children: 5", [&] {
			rename((scratch / "src/zzzz").c_str(), renamedPath.c_str());
		});
		status_t status = build_posix_image(scratch / "src", scratch / "image.udf", listener);
		ASSERT_TRUE(listener.fired);
		std::vector<std::string> errors = listener.Lines("E:");
		if (c.status != B_OK) {
			EXPECT_NE(status, B_OK);
			ASSERT_EQ(errors.size(), 1u);
			EXPECT_TRUE(errors[0].starts_with("E:Directory `/' changed while it was being read"))
				<< errors[0];
			continue;
		}
		ASSERT_EQ(status, B_OK) << (errors.empty() ? "" : errors[0]);
		ImageTree image = read_image_tree(scratch / "image.udf");
		ASSERT_EQ(image.problem, "");
		EXPECT_TRUE(image.entries == read_source_tree(scratch / "src"));
		ImageBytes bytes(scratch / "image.udf");
		auto ids = bytes.ReadDirectory(bytes.U32(kPartitionStartBlock, 404));
		const auto* data = find(ids, cs0("data.bin"));
		const auto* renamed = find(ids, cs0(c.newName));
		ASSERT_TRUE(data != nullptr && renamed != nullptr);
		EXPECT_EQ(data->icb, renamed->icb);
		EXPECT_EQ(bytes.ReadEntry(data->icb).linkCount, 2);
	}
}

}	// namespace
