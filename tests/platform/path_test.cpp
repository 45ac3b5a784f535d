#include "platform/path.h"

#include <gtest/gtest.h>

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
