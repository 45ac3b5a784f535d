/*
 * Tests how an entry is built from a path and what it then reports. The status is settled at
 * construction and read through InitCheck(). By default a link in the last component is kept as a
 * link, even with a slash after it; passing true as the second argument resolves it instead. The
 * remaining tests cover the entry's name, the text of a link and the absolute path.
 */
#include "platform/entry.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "temp_dir_helpers.h"

TEST(EntryTest, MissingPathFailsWithItsErrnoStatus)
{
	TempDir dir;
	BEntry entry(dir.Child("missing").c_str());
	EXPECT_EQ(status_from_errno(ENOENT), entry.InitCheck());
	EXPECT_STREQ("No such file or directory", status_text(entry.InitCheck()));
	node_stat stats;
	// The failure from construction is also what later calls return.
	EXPECT_EQ(status_from_errno(ENOENT), entry.GetStat(&stats));

	EXPECT_EQ(B_NO_INIT, BEntry().InitCheck());
	EXPECT_NE(B_OK, BEntry("").InitCheck());
}

TEST(EntryTest, NameIsTheLastComponent)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("sub"));
	ASSERT_TRUE(dir.MakeFile("sub/leaf", "x"));
	// Trailing slashes are dropped before the name is taken, however many there are, but the root
	// keeps its single slash as its name.
	struct Case {
		std::string path;
		const char* name;
	} cases[] = {
		{dir.Child("sub/leaf"), "leaf"},
		{dir.Child("sub") + "/", "sub"},
		{dir.Child("sub") + "//", "sub"},
		{"/", "/"},
	};
	for (const Case& c : cases) {
		BEntry entry(c.path.c_str());
		ASSERT_EQ(B_OK, entry.InitCheck()) << c.path;
		EXPECT_STREQ(c.name, entry.Name()) << c.path;
	}
}

TEST(EntryTest, FinalSymlinkIsNotFollowed)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("target"));
	ASSERT_TRUE(dir.MakeSymlink("link", "target"));
	ASSERT_TRUE(dir.MakeSymlink("dangling", "nowhere"));

	node_stat stats;
	BEntry link(dir.Child("link").c_str());
	ASSERT_EQ(B_OK, link.GetStat(&stats));
	EXPECT_EQ(S_IFLNK, stats.st_mode & S_IFMT);
	// A trailing slash would resolve the link; the entry drops it.
	BEntry slashed((dir.Child("link") + "/").c_str());
	ASSERT_EQ(B_OK, slashed.GetStat(&stats));
	EXPECT_EQ(S_IFLNK, stats.st_mode & S_IFMT);

	BEntry dangling(dir.Child("dangling").c_str());
	// The link itself exists, so the entry is valid although its target does not.
	EXPECT_EQ(B_OK, dangling.InitCheck());
}

TEST(EntryTest, ReadLinkGivesTheTargetAsItIs)
{
	TempDir dir;
	// Around the first buffer of 256 bytes, and a size hint that is too
	// small, as for a link that grew since its status was taken.
	const std::string targets[] = {"/absolute/x", "../up", std::string(255, 'a'),
		std::string(256, 'b'), std::string(4000, 'c')};
	int index = 0;
	for (const std::string& target : targets) {
		SCOPED_TRACE(target.size());
		const std::string name = "link" + std::to_string(index++);
		ASSERT_TRUE(dir.MakeSymlink(name.c_str(), target.c_str()));
		BEntry entry(dir.Child(name.c_str()).c_str());
		// The hint is only a starting size: none, the exact length, and 3, which is too short for
		// each of these targets. All must give the whole text.
		for (off_t hint : {off_t(0), off_t(target.size()), off_t(3)}) {
			// Starts with old text to show that ReadLink() replaces the string and does not append
			// to it.
			std::string read = "stale";
			ASSERT_EQ(B_OK, entry.ReadLink(&read, hint));
			EXPECT_EQ(target, read);
		}
	}
	ASSERT_TRUE(dir.MakeFile("file", "x"));
	std::string read;
	// EINVAL is what readlink() gives for a node that is not a symbolic link.
	EXPECT_EQ(status_from_errno(EINVAL), BEntry(dir.Child("file").c_str()).ReadLink(&read));
	EXPECT_EQ(B_BAD_VALUE, BEntry(dir.Child("file").c_str()).ReadLink(nullptr));
	EXPECT_EQ(B_NO_INIT, BEntry().ReadLink(&read));
}

TEST(EntryTest, TraverseResolvesAFinalChainOfLinksOnce)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("target"));
	ASSERT_TRUE(dir.MakeSymlink("target/inner", "."));
	ASSERT_TRUE(dir.MakeSymlink("link", "target"));
	ASSERT_TRUE(dir.MakeSymlink("chain", "link"));
	ASSERT_TRUE(dir.MakeSymlink("dangling", "nowhere"));
	node_stat real;
	// The inode of the real directory is the reference that the resolved entries are compared
	// with.
	ASSERT_EQ(B_OK, BEntry(dir.Child("target").c_str()).GetStat(&real));

	// "chain" leads to "link" and that to "target", so two links are resolved. The plain directory
	// shows that resolving changes nothing where there is no link.
	for (const std::string& path : {dir.Child("link"), dir.Child("link") + "/",
			dir.Child("chain"), dir.Child("target")}) {
		BEntry entry(path.c_str(), true);
		node_stat stats;
		ASSERT_EQ(B_OK, entry.GetStat(&stats)) << path;
		EXPECT_EQ(real.st_ino, stats.st_ino) << path;
		// The name is that of the resolved node, not of the link in the path given.
		EXPECT_STREQ("target", entry.Name()) << path;
	}
	// Only the final component is resolved: a link below stays a link.
	BEntry inner((dir.Child("link") + "/inner").c_str(), false);
	node_stat stats;
	// "link" in the middle of the path is followed as in any path lookup, while "inner" at its end
	// is reported as the link it is.
	ASSERT_EQ(B_OK, inner.GetStat(&stats));
	EXPECT_EQ(S_IFLNK, stats.st_mode & S_IFMT);

	// Unlike the plain entry in the test above, a resolved one needs the target to exist.
	EXPECT_EQ(status_from_errno(ENOENT), BEntry(dir.Child("dangling").c_str(), true).InitCheck());
}

TEST(EntryTest, GetPathIsAbsolute)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("file", ""));
	char real[PATH_MAX];
	// The temporary directory may itself lie behind a symbolic link, so the expected path is built
	// from its resolved form.
	ASSERT_NE(nullptr, realpath(dir.Path().c_str(), real));
	std::string expected = std::string(real) + "/file";

	BEntry entry(expected.c_str());
	BPath path;
	ASSERT_EQ(B_OK, entry.GetPath(&path));
	EXPECT_EQ(expected, path.Path());
	EXPECT_STREQ("file", path.Leaf());
	EXPECT_EQ(B_BAD_VALUE, entry.GetPath(nullptr));
}
