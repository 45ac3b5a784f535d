#include "platform/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "temp_dir_helpers.h"

TEST(PathTest, PathAndLeaf)
{
	struct Case {
		const char* given;
		const char* path;
		const char* leaf;
	} cases[] = {
		{"/a/b/c", "/a/b/c", "c"},
		{"/a/b/", "/a/b", "b"},
		{"name", "name", "name"},
		{"/", "/", "/"},
	};
	for (const Case& c : cases) {
		BPath path(c.given);
		ASSERT_EQ(B_OK, path.InitCheck()) << c.given;
		EXPECT_STREQ(c.path, path.Path()) << c.given;
		EXPECT_STREQ(c.leaf, path.Leaf()) << c.given;
	}
}

TEST(PathTest, UnsetAndInvalid)
{
	BPath path;
	EXPECT_EQ(B_NO_INIT, path.InitCheck());
	EXPECT_EQ(nullptr, path.Path());
	EXPECT_EQ(nullptr, path.Leaf());
	EXPECT_EQ(B_BAD_VALUE, path.SetTo(nullptr));
	EXPECT_EQ(B_BAD_VALUE, path.SetTo(""));
	EXPECT_EQ(B_BAD_VALUE, path.InitCheck());
}

// Where a path leads: the folder that holds the leaf (as its inode), the
// leaf, and whether it exists; or the status of the failed look-up.
struct Resolved {
	status_t status;
	std::string folder;		// a path whose node the folder must be
	std::string leaf;
	bool exists;
};

Resolved
resolve(const std::string& path, uid_t caller, BResolvedPath& resolved)
{
	Resolved result{resolved.SetTo(path.c_str(), caller), "", "", false};
	if (result.status != B_OK)
		return result;
	result.leaf = resolved.Leaf();
	result.exists = resolved.Exists();
	return result;
}

bool
same_node(int fd, const std::string& path)
{
	struct stat a;
	struct stat b;
	return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev
		&& a.st_ino == b.st_ino;
}

TEST(ResolvedPathTest, FollowsLinksByHandToTheFolderOfTheLeaf)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("sub"));
	ASSERT_TRUE(dir.MakeFile("sub/file", "x"));
	ASSERT_TRUE(dir.MakeFifo("fifo"));
	// Relative targets are taken from the folder of the link holding them.
	ASSERT_TRUE(dir.MakeSymlink("sub/to-file", "file"));
	ASSERT_TRUE(dir.MakeSymlink("chain", "sub/to-file"));
	ASSERT_TRUE(dir.MakeSymlink("absolute", dir.Child("sub/file").c_str()));
	ASSERT_TRUE(dir.MakeSymlink("to-sub", "sub"));
	ASSERT_TRUE(dir.MakeSymlink("sub/up", ".."));
	ASSERT_TRUE(dir.MakeSymlink("loop-a", "loop-b"));
	ASSERT_TRUE(dir.MakeSymlink("loop-b", "loop-a"));
	const uid_t me = geteuid();
	struct Case {
		const char* given;
		Resolved expected;
	} const cases[] = {
		{"sub/file", {B_OK, "sub", "file", true}},
		{"missing", {B_OK, "", "missing", false}},
		{"chain", {B_OK, "sub", "file", true}},
		{"absolute", {B_OK, "sub", "file", true}},
		{"to-sub/file", {B_OK, "sub", "file", true}},
		{"sub/up/sub/to-file", {B_OK, "sub", "file", true}},
		{"sub/up/to-sub/../chain", {B_OK, "sub", "file", true}},
		// A missing leaf through a folder's link is no dangling link.
		{"to-sub/missing", {B_OK, "sub", "missing", false}},
		{"to-sub/", {B_OK, "", "sub", true}},
		{"fifo", {B_OK, "", "fifo", true}},
		{"sub/..", {B_OK, "sub", "..", true}},
		{"missing-folder/x", {status_from_errno(ENOENT), "", "", false}},
		{"sub/file/x", {status_from_errno(ENOTDIR), "", "", false}},
		{"loop-a", {status_from_errno(ELOOP), "", "", false}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.given);
		BResolvedPath resolved;
		const Resolved got = resolve(dir.Child(c.given), me, resolved);
		EXPECT_EQ(got.status, c.expected.status);
		EXPECT_EQ(resolved.Refused(), BResolvedPath::NOT_REFUSED);
		if (c.expected.status != B_OK) {
			EXPECT_EQ(resolved.Directory(), -1);
			continue;
		}
		EXPECT_EQ(got.leaf, c.expected.leaf);
		EXPECT_EQ(got.exists, c.expected.exists);
		EXPECT_TRUE(same_node(resolved.Directory(), c.expected.folder.empty() ? dir.Path()
			: dir.Child(c.expected.folder.c_str())));
		EXPECT_FALSE(resolved.KernelLink());
		if (got.exists) {
			EXPECT_FALSE(S_ISLNK(resolved.LeafStat().st_mode));
		}
	}
	// From the working folder too.
	BResolvedPath relative;
	ASSERT_EQ(relative.SetTo("no-such-entry", me), B_OK);
	EXPECT_TRUE(same_node(relative.Directory(), "."));
	EXPECT_EQ(BResolvedPath().InitCheck(), B_NO_INIT);
	EXPECT_EQ(relative.SetTo("", me), status_from_errno(ENOENT));
}

// Links of another user are refused wherever they are met, before anything
// they lead to is looked at; a dangling link at the leaf is refused, naming
// the link that dangles and its target.
TEST(ResolvedPathTest, RefusesOthersLinksAndDanglingOnes)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("sub"));
	ASSERT_TRUE(dir.MakeFile("sub/file", "x"));
	ASSERT_TRUE(dir.MakeSymlink("foreign", "sub/file"));
	ASSERT_TRUE(dir.MakeSymlink("foreign-folder", "sub"));
	ASSERT_TRUE(dir.MakeSymlink("to-foreign", "foreign"));
	ASSERT_TRUE(dir.MakeSymlink("dangling", "sub/missing"));
	ASSERT_TRUE(dir.MakeSymlink("to-dangling", "dangling"));
	ASSERT_TRUE(dir.MakeSymlink("into-nothing", "nowhere/missing"));
	// Owned by someone who is not the caller: as root, a user the links are
	// given to; otherwise the links are the test's, and the caller another.
	uid_t owner = geteuid();
	uid_t stranger = owner + 1;
	if (owner == 0) {
		owner = 12345;
		stranger = 0;
		for (const char* name : {"foreign", "foreign-folder"})
			ASSERT_EQ(lchown(dir.Child(name).c_str(), owner, gid_t(-1)), 0) << name;
	}
	struct Case {
		const char* given;
		BResolvedPath::refusal refused;
		uid_t caller;
		const char* link;
		const char* target;
	} const cases[] = {
		{"foreign", BResolvedPath::FOREIGN_LINK, stranger, "foreign", ""},
		{"foreign-folder/file", BResolvedPath::FOREIGN_LINK, stranger, "foreign-folder", ""},
		{"to-foreign", BResolvedPath::FOREIGN_LINK, stranger, "foreign", ""},
		{"dangling", BResolvedPath::DANGLING_LINK, owner, "dangling", "sub/missing"},
		{"to-dangling", BResolvedPath::DANGLING_LINK, owner, "dangling", "sub/missing"},
		{"into-nothing", BResolvedPath::DANGLING_LINK, owner, "into-nothing",
			"nowhere/missing"},
		// The owner's own links are followed.
		{"foreign", BResolvedPath::NOT_REFUSED, owner, "", ""},
		{"foreign-folder/file", BResolvedPath::NOT_REFUSED, owner, "", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.given) + " for user " + std::to_string(c.caller));
		// A link to another's link needs a link of the caller's or root's
		// that is not the other's: as root, the test's own.
		if (std::string(c.given) == "to-foreign" && geteuid() != 0)
			continue;
		BResolvedPath resolved;
		const status_t status = resolved.SetTo(dir.Child(c.given).c_str(), c.caller);
		EXPECT_EQ(resolved.Refused(), c.refused);
		if (c.refused == BResolvedPath::NOT_REFUSED) {
			EXPECT_EQ(status, B_OK);
			EXPECT_TRUE(same_node(resolved.Directory(), dir.Child("sub")));
			EXPECT_EQ(resolved.Leaf(), "file");
			continue;
		}
		EXPECT_EQ(status, status_from_errno(c.refused == BResolvedPath::FOREIGN_LINK
			? EPERM : ENOENT));
		EXPECT_EQ(resolved.Directory(), -1);
		EXPECT_EQ(resolved.Link(), dir.Child(c.link));
		EXPECT_EQ(resolved.LinkTarget(), c.target);
		if (c.refused == BResolvedPath::FOREIGN_LINK) {
			EXPECT_EQ(resolved.LinkOwner(), owner);
		}
	}
}

// The leaf is opened where it was found, and a link that took its name
// since is not followed; a descriptor's link of the kernel's, which no path
// names, is the kernel's to follow.
TEST(ResolvedPathTest, OpensTheLeafWithoutFollowingALinkPutInItsPlace)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("target", "untouched"));
	BResolvedPath resolved;
	ASSERT_EQ(resolved.SetTo(dir.Child("leaf").c_str(), geteuid()), B_OK);
	ASSERT_FALSE(resolved.Exists());
	ASSERT_TRUE(dir.MakeSymlink("leaf", "target"));
	errno = 0;
	EXPECT_LT(resolved.OpenLeaf(B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE), 0);
	EXPECT_EQ(errno, ELOOP);
	ASSERT_EQ(unlink(dir.Child("leaf").c_str()), 0);
	const int fd = resolved.OpenLeaf(B_READ_WRITE | B_CREATE_FILE);
	ASSERT_GE(fd, 0) << strerror(errno);
	close(fd);
	struct stat stats;
	ASSERT_EQ(lstat(dir.Child("leaf").c_str(), &stats), 0);
	EXPECT_TRUE(S_ISREG(stats.st_mode));
	ASSERT_EQ(stat(dir.Child("target").c_str(), &stats), 0);
	EXPECT_EQ(stats.st_size, 9);

	int ends[2];
	ASSERT_EQ(pipe(ends), 0);
	BResolvedPath pipeEnd;
	EXPECT_EQ(pipeEnd.SetTo(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), geteuid()),
		B_OK);
	EXPECT_TRUE(pipeEnd.KernelLink());
	EXPECT_TRUE(pipeEnd.Exists());
	EXPECT_TRUE(S_ISFIFO(pipeEnd.LeafStat().st_mode));
	close(ends[0]);
	close(ends[1]);
}
