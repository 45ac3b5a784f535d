// Trees of extreme shape through the real program: thousands of levels under
// a low open-file limit, and one directory of 200,000 entries whose build
// must take no more memory than one of 20,000.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#if defined(PLATTERPRESS_HAVE_UDFREAD)
#include <udfread/udfread.h>
#endif

#include "program_helpers.h"

namespace {

constexpr int kDepth = 3000;
constexpr const char* kLevelName = "d";
constexpr const char* kLeafName = "leaf";
constexpr const char* kLeafContent = "at the bottom";

// The tree is made and entered relative to each level's descriptor: its
// paths are far longer than PATH_MAX, and only two descriptors are open at
// any time.
void
make_deep_tree(const std::string& root, int depth)
{
	ASSERT_EQ(mkdir(root.c_str(), 0755), 0) << strerror(errno);
	int level = open(root.c_str(), O_RDONLY | O_DIRECTORY);
	ASSERT_GE(level, 0) << strerror(errno);
	for (int i = 0; i < depth; i++) {
		int next = -1;
		if (mkdirat(level, kLevelName, 0755) == 0)
			next = openat(level, kLevelName, O_RDONLY | O_DIRECTORY);
		int error = errno;
		close(level);
		ASSERT_GE(next, 0) << "level " << i << ": " << strerror(error);
		level = next;
	}
	int leaf = openat(level, kLeafName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int error = errno;
	close(level);
	ASSERT_GE(leaf, 0) << strerror(error);
	ssize_t written = write(leaf, kLeafContent, strlen(kLeafContent));
	close(leaf);
	ASSERT_EQ(written, ssize_t(strlen(kLeafContent)));
}

#if defined(PLATTERPRESS_HAVE_UDFREAD)
// Walks the chain of directories down with libudfread, each level opened
// from its parent's handle, and reads the file at the bottom. Returns the
// number of levels found below the root.
int
walk_deep_image(const std::string& image, std::string& leafContent)
{
	udfread* reader = udfread_init();
	if (reader == nullptr || udfread_open(reader, image.c_str()) < 0) {
		ADD_FAILURE() << "libudfread cannot open " << image;
		if (reader != nullptr)
			udfread_close(reader);
		return -1;
	}
	int levels = 0;
	UDFDIR* directory = udfread_opendir(reader, "/");
	while (directory != nullptr) {
		// Each level holds exactly one entry: the next level, or the leaf.
		int entries = 0;
		bool hasLevel = false;
		bool hasLeaf = false;
		struct udfread_dirent entry;
		while (udfread_readdir(directory, &entry) != nullptr) {
			if (strcmp(entry.d_name, ".") == 0 || strcmp(entry.d_name, "..") == 0)
				continue;
			entries++;
			hasLevel |= entry.d_type == UDF_DT_DIR && strcmp(entry.d_name, kLevelName) == 0;
			hasLeaf |= entry.d_type == UDF_DT_REG && strcmp(entry.d_name, kLeafName) == 0;
		}
		if (entries != 1 || !(hasLevel || hasLeaf)) {
			ADD_FAILURE() << "level " << levels << " holds " << entries << " entries";
			break;
		}
		if (hasLeaf) {
			UDFFILE* file = udfread_file_openat(directory, kLeafName);
			if (file != nullptr) {
				char buffer[256];
				ssize_t count = udfread_file_read(file, buffer, sizeof(buffer));
				if (count > 0)
					leafContent.assign(buffer, size_t(count));
				udfread_file_close(file);
			}
			break;
		}
		UDFDIR* next = udfread_opendir_at(directory, kLevelName);
		udfread_closedir(directory);
		directory = next;
		if (directory == nullptr)
			ADD_FAILURE() << "libudfread cannot open level " << levels + 1;
		else
			levels++;
	}
	if (directory != nullptr)
		udfread_closedir(directory);
	udfread_close(reader);
	return levels;
}
#endif

TEST(TreeShapeTest, DeepTreeBuildsUnderALowOpenFileLimit)
{
	// The walk holds one directory open per level; the program raises its
	// soft limit to the hard one. A hard limit below what the depth needs is
	// raised here, for the child to inherit, which takes root.
	struct rlimit files;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
	constexpr rlim_t kNeeded = kDepth + 64;
	if (files.rlim_max != RLIM_INFINITY && files.rlim_max < kNeeded) {
		struct rlimit raised = {files.rlim_cur, kNeeded};
		if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
			GTEST_SKIP() << "SKIPPED: the hard limit on open files is " << files.rlim_max
				<< ", below the " << kNeeded << " a walk " << kDepth << " levels deep holds, "
				"and raising it failed: " << strerror(errno);
		}
		files.rlim_max = kNeeded;
	}
	// The default stack of 8 MiB, whatever the shell running the tests set.
	struct rlimit stack;
	ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
	constexpr rlim_t kStack = 8 << 20;
	if (stack.rlim_max != RLIM_INFINITY && stack.rlim_max < kStack)
		GTEST_SKIP() << "SKIPPED: the hard stack limit is below 8 MiB";

	ScratchDirectory scratch;
	std::string source = scratch / "deep";
	make_deep_tree(source, kDepth);
	ASSERT_FALSE(HasFatalFailure());

	// Quiet: every level's progress line holds its whole path.
	std::string image = scratch / "deep.udf";
	Outcome build = run_platterpress({"--quiet", source, image, "Deep"},
		{{RLIMIT_NOFILE, 1024, files.rlim_max}, {RLIMIT_STACK, kStack, stack.rlim_max}});
	ASSERT_TRUE(build.Exited(0)) << build.Describe();

	if (have_program("udfinfo") || getenv("CI") != nullptr) {
		std::map<std::string, std::string> info = read_with_udfinfo(image);
		EXPECT_EQ(info["numdirs"], std::to_string(kDepth + 1));
		EXPECT_EQ(info["numfiles"], "1");
	}
#if defined(PLATTERPRESS_HAVE_UDFREAD)
	std::string leafContent;
	EXPECT_EQ(walk_deep_image(image, leafContent), kDepth);
	EXPECT_EQ(leafContent, kLeafContent);
#else
	// 7-Zip refuses trees this deep and udfclient's paths overflow: only
	// libudfread, descending handle by handle, reads the whole chain.
	if (getenv("CI") != nullptr)
		FAIL() << "built without libudfread (package libudfread-dev)";
	GTEST_SKIP() << "SKIPPED: walking the image needs libudfread (package libudfread-dev)";
#endif
}

// The peak resident set of a build of one directory of count empty files.
long
wide_build_rss(const ScratchDirectory& scratch, int count)
{
	std::string source = scratch / ("wide-" + std::to_string(count));
	if (mkdir(source.c_str(), 0755) != 0) {
		ADD_FAILURE() << source << ": " << strerror(errno);
		return -1;
	}
	int directory = open(source.c_str(), O_RDONLY | O_DIRECTORY);
	for (int i = 0; i < count && directory >= 0; i++) {
		char name[32];
		snprintf(name, sizeof(name), "file_%06d", i);
		int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
		if (fd < 0) {
			ADD_FAILURE() << name << ": " << strerror(errno);
			break;
		}
		close(fd);
	}
	if (directory >= 0)
		close(directory);

	std::string image = source + ".udf";
	Outcome build = run_platterpress({"--quiet", source, image, "Wide"});
	EXPECT_TRUE(build.Exited(0)) << build.Describe();
	if (have_program("udfinfo")) {
		EXPECT_EQ(read_with_udfinfo(image)["numfiles"], std::to_string(count));
	}
	// Every empty file still takes a block for its file entry.
	unlink(image.c_str());
	return build.maxRssKiB;
}

// The resident memory of this process that a forked child starts with: the
// kernel counts it in the child's peak even after exec.
long
own_anonymous_rss_kib()
{
	std::ifstream status("/proc/self/status");
	std::string line;
	while (std::getline(status, line)) {
		if (line.compare(0, 8, "RssAnon:") == 0)
			return std::stol(line.substr(8));
	}
	return 0;
}

// Past the depth its stack holds, the walk fails with a message instead of
// overflowing the stack: with 1 MiB, a tree of 1000 levels is too deep.
TEST(TreeShapeTest, TreeDeeperThanTheStackHoldsFailsCleanly)
{
	ScratchDirectory scratch;
	std::string source = scratch / "deep";
	make_deep_tree(source, 1000);
	ASSERT_FALSE(HasFatalFailure());
	struct rlimit stack;
	ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
	Outcome build = run_platterpress({source, scratch / "deep.udf", "Deep"},
		{{RLIMIT_STACK, 1 << 20, stack.rlim_max}});
	ASSERT_TRUE(build.Exited(1)) << build.Describe();
	std::vector<std::string> errors = build.Lines("ERROR: ");
	ASSERT_EQ(errors.size(), 1u) << build.Describe();
	EXPECT_EQ(errors[0].rfind("ERROR: Tree too deep: at most 613 levels fit in the stack of "
		"this process, and this directory lies 614 levels deep: `/d/d/", 0), 0u) << errors[0];
}

TEST(TreeShapeTest, WideDirectoryMemoryDoesNotGrowWithItsEntries)
{
#if defined(__SANITIZE_ADDRESS__)
	GTEST_SKIP() << "SKIPPED: AddressSanitizer's allocator distorts the resident set";
#endif
	ScratchDirectory scratch;
	long small = wide_build_rss(scratch, 20000);
	long large = wide_build_rss(scratch, 200000);
	ASSERT_GT(small, 0);
	ASSERT_GT(large, 0);
	RecordProperty("rss_kib_20000", std::to_string(small));
	RecordProperty("rss_kib_200000", std::to_string(large));
	// Otherwise both peaks would be this process's, and say nothing.
	EXPECT_GT(small, own_anonymous_rss_kib());
	// Ten times the entries: a few bytes kept per entry would show as
	// megabytes; what a busy machine adds stays well below.
	constexpr long kMarginKiB = 4 << 10;
	EXPECT_LT(large - small, kMarginKiB) << "peak resident set " << small << " KiB for 20,000 "
		"entries, " << large << " KiB for 200,000";
}

}	// namespace
