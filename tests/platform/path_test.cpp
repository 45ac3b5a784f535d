#include "platform/path.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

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

TEST(PathTest, FinalLinkTarget)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeDirectory("sub"));
	ASSERT_TRUE(dir.MakeFile("sub/file", "x"));
	// Relative targets are taken from the directory of the link holding them.
	ASSERT_TRUE(dir.MakeSymlink("sub/to-file", "file"));
	ASSERT_TRUE(dir.MakeSymlink("chain", "sub/to-file"));
	ASSERT_TRUE(dir.MakeSymlink("absolute", dir.Child("sub/file").c_str()));
	ASSERT_TRUE(dir.MakeSymlink("dangling", "sub/missing"));
	ASSERT_TRUE(dir.MakeSymlink("loop-a", "loop-b"));
	ASSERT_TRUE(dir.MakeSymlink("loop-b", "loop-a"));
	struct Case {
		const char* given;
		std::string target;
		status_t status;
	} const cases[] = {
		{"sub/file", dir.Child("sub/file"), B_OK},
		{"missing", dir.Child("missing"), B_OK},
		{"chain", dir.Child("sub/file"), B_OK},
		{"absolute", dir.Child("sub/file"), B_OK},
		{"dangling", dir.Child("sub/missing"), B_OK},
		{"loop-a", "", status_from_errno(ELOOP)},
	};
	for (const Case& c : cases) {
		std::string target;
		EXPECT_EQ(final_link_target(dir.Child(c.given).c_str(), target), c.status) << c.given;
		if (c.status == B_OK) {
			EXPECT_EQ(target, c.target) << c.given;
		}
	}
}
