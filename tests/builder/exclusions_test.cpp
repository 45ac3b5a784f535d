/*
 * Checks which pattern of an exclusion list Match() reports for a path, null meaning the entry is
 * kept, and which bracket expressions path_pattern_is_well_formed() accepts.
 */
#include "builder/exclusions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/path_pattern.h"

namespace {

TEST(ExclusionsTest, NamesAnywherePathsFromTheRootDirectoriesWithASlash)
{
	const Exclusions exclusions({"*.o", "/build", "docs/*.tmp", "cache/", "/"});
	struct Case {
		const char* path;
		const char* name;
		// Alone decides between the two "/cache" cases: "cache/" takes the directory and leaves
		// the file.
		bool isDirectory;
		const char* pattern;	// null: kept
	} cases[] = {
		{"/a.o", "a.o", false, "*.o"},
		{"/deep/down/a.o", "a.o", false, "*.o"},
		{"/build", "build", true, "/build"},
		{"/src/build", "build", true, nullptr},
		{"/docs/x.tmp", "x.tmp", false, "docs/*.tmp"},
		// `*' never crosses a `/'.
		{"/docs/sub/x.tmp", "x.tmp", false, nullptr},
		{"/cache", "cache", true, "cache/"},
		{"/a/cache", "cache", true, "cache/"},
		{"/cache", "cache", false, nullptr},
		// The root has no name: only path patterns are tried on it.
		{"/", nullptr, true, "/"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.path);
		const char* pattern = exclusions.Match(c.path, c.name, c.isDirectory);
		// The message is streamed only on failure, when pattern is not null; EXPECT_STREQ compares
		// text and takes a null as a mismatch.
		if (c.pattern == nullptr)
			EXPECT_EQ(pattern, nullptr) << pattern;
		else
			EXPECT_STREQ(pattern, c.pattern);
	}
	EXPECT_TRUE(exclusions.HasDirectoryPatterns());
	// Even `*' needs a name to match, so the null name keeps the root.
	EXPECT_EQ(Exclusions({"*"}).Match("/", nullptr, true), nullptr);
	EXPECT_TRUE(Exclusions({}).Empty());
}

TEST(PathPatternTest, AnUnclosedBracketIsNotWellFormed)
{
	for (const char* pattern : {"*.o", "[abc]", "[]]", "[!]x]", "[[:alpha:]]", "a\\[", "[a-z]*",
			"\\", "[\\]]"})
		EXPECT_TRUE(path_pattern_is_well_formed(pattern)) << pattern;
	// A `]' right after "[", "[!" or "[^" is a member, so "[]" stays open where "[]]" closes; in
	// "[[:alpha:]" the one `]' ends the class, and in the last pattern it is escaped.
	for (const char* pattern : {"[", "a[b", "[]", "[!]", "[^]", "[[:alpha:]", "x[a-\\]"})
		EXPECT_FALSE(path_pattern_is_well_formed(pattern)) << pattern;
}

}	// namespace
