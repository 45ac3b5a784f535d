// --one-file-system: a tree whose owner has mounted other file systems in
// it (a tmpfs on a folder, a file of another one bound over a file) is
// recorded without them, the mount point as an empty folder that is never
// opened; without the option the walk crosses into them as before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

// 2001-09-09, 2002-01-01, 2030-01-01 and 2031-01-01, in UTC.
constexpr long kTreeTime = 1000000000;
constexpr long kMountPointTime = 1009843200;
constexpr long kHiddenTime = 1893456000;
constexpr long kBoundTime = 1924992000;

class OneFileSystemTest : public testing::Test {
protected:
	void SetUp() override
	{
		fSource = fScratch / "src";
		fScratch.WriteFile("src/a", "a");
		fScratch.WriteFile("src/sub/b", "b");
		fScratch.WriteFile("src/sub/skip", "skip");
		fScratch.WriteFile("src/bound", "");
		fScratch.MakeDirectory("src/mnt");
		fScratch.MakeDirectory("other");
		for (const char* path : {"src/a", "src/sub/b", "src/sub/skip", "src/bound", "src/sub",
				"src/mnt", "src"}) {
			const std::string full = fScratch / path;
			const timespec times[2] = {{kTreeTime, 0}, {kTreeTime, 0}};
			ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), times, 0), 0) << full;
		}
	}

	// Runs the command in a mount namespace where src/mnt is a tmpfs that
	// holds hidden and deep/x, and src/bound is a file of another tmpfs;
	// the mount point's access time afterwards goes into atime.
	Outcome Run(const std::vector<std::string>& command)
	{
		const std::string script =
			"set -e\n"
			"mount -o remount,strictatime \"$0\"\n"
			"echo hidden > \"$0/hidden\" && mkdir \"$0/deep\" && echo x > \"$0/deep/x\"\n"
			"touch -d @" + std::to_string(kHiddenTime) + " \"$0/hidden\"\n"
			"touch -d @" + std::to_string(kMountPointTime) + " \"$0\"\n"
			"mount -t tmpfs tmpfs \"$1\" && echo bound > \"$1/file\"\n"
			"touch -d @" + std::to_string(kBoundTime) + " \"$1/file\"\n"
			"mount --bind \"$1/file\" \"$2\"\n"
			"atime=$3; shift 3; set +e\n"
			"\"$@\"; status=$?\n"
			"stat -c %X \"$0\" > \"$atime\"\n"
			"exit $status\n";
		std::vector<std::string> arguments = {fScratch / "other", fSource + "/bound",
			fScratch / "atime", "env", "TZ=UTC0", PLATTERPRESS_BINARY};
		arguments.insert(arguments.end(), command.begin(), command.end());
		return run_with_tmpfs(fSource + "/mnt", script, arguments);
	}

	// The access time of the mount point at the end of the last run.
	long MountPointAccessTime()
	{
		const std::string text = read_file(fScratch / "atime");
		return text.empty() ? -1 : std::stol(text);
	}

	ScratchDirectory fScratch;
	std::string fSource;
};

TEST_F(OneFileSystemTest, OtherFileSystemsAreLeftOutAndTheMountPointIsNotOpened)
{
	REQUIRE_MOUNT_NAMESPACE();
	REQUIRE_PROGRAM("7zz", "7zip");
	const std::string image = fScratch / "one.udf";
	const Outcome build = Run({"-v2", "--iso", "--one-file-system", "-x", "sub/skip", fSource,
		image, "One"});
	ASSERT_TRUE(build.Exited(0)) << build.Describe();
	EXPECT_EQ(build.Lines("  Leaving out"), std::vector<std::string>{
		"  Leaving out the contents of `/mnt' (another file system)"});
	std::vector<std::string> excluded = build.Lines("  Excluding");
	std::sort(excluded.begin(), excluded.end());
	EXPECT_EQ(excluded, (std::vector<std::string>{
		"  Excluding `/bound' (on another file system)",
		"  Excluding `/sub/skip' (matches `sub/skip')"}));
	EXPECT_EQ(build.Lines("- Excluded"), std::vector<std::string>{
		"- Excluded:    3 entries left out by the exclusions"});
	EXPECT_EQ(build.Lines("WARNING"), std::vector<std::string>{});
	// Its listing was never read.
	EXPECT_EQ(MountPointAccessTime(), kMountPointTime);

	// Both sides hold the mount point as an empty folder with its own time.
	const TreeListing expected = {{"a", "a"}, {"sub", kDirectoryMark}, {"sub/b", "b"},
		{"mnt", kDirectoryMark}};
	const SevenZipView view = read_with_7zip(image, fScratch / "out");
	EXPECT_EQ(view.problems, "");
	EXPECT_EQ(view.extracted, expected);
	const Outcome udf = run_command({"env", "TZ=UTC0", "7zz", "l", "-slt", image});
	EXPECT_NE(udf.output.find("Path = mnt\nFolder = +\nSize = \nPacked Size = \n"
		"Modified = 2002-01-01 00:00:00"), std::string::npos) << udf.output;
	const Outcome iso = run_command({"7zz", "l", "-tiso", "-slt", image});
	std::vector<std::string> isoPaths = iso.Lines("Path = ");
	std::sort(isoPaths.begin(), isoPaths.end());
	EXPECT_EQ(isoPaths, (std::vector<std::string>{"Path = " + image, "Path = a", "Path = mnt",
		"Path = sub", "Path = sub/b"}));

	// Without the option the walk crosses into both, as it always has.
	const std::string crossing = fScratch / "crossing.udf";
	const Outcome across = Run({fSource, crossing, "Across"});
	ASSERT_TRUE(across.Exited(0)) << across.Describe();
	EXPECT_EQ(read_with_7zip(crossing, fScratch / "across").extracted, (TreeListing{
		{"a", "a"}, {"sub", kDirectoryMark}, {"sub/b", "b"}, {"sub/skip", "skip"},
		{"mnt", kDirectoryMark}, {"mnt/hidden", "hidden\n"}, {"mnt/deep", kDirectoryMark},
		{"mnt/deep/x", "x\n"}, {"bound", "bound\n"}}));
}

// The first walk, which --progress and a reproducible build's time need,
// leaves out what the real walk leaves out: the build time of a reproducible
// image is the newest time it records, the mount point's, and none of the
// newer ones beyond it; with --progress the image is the same.
TEST_F(OneFileSystemTest, TheFirstWalkLeavesOutWhatTheBuildLeavesOut)
{
	REQUIRE_MOUNT_NAMESPACE();
	std::string reference;
	for (const bool progress : {false, true}) {
		SCOPED_TRACE(progress ? "--progress" : "plain");
		const std::string image = fScratch / "reproducible.udf";
		std::vector<std::string> command = {"--reproducible", "--one-file-system", "--iso",
			fSource, image, "Same"};
		if (progress)
			command.insert(command.begin(), "--progress");
		const Outcome build = Run(command);
		ASSERT_TRUE(build.Exited(0)) << build.Describe();
		EXPECT_EQ(MountPointAccessTime(), kMountPointTime);
		const std::string bytes = read_file(image);
		// The recording time of the primary volume descriptors: 2002-01-01
		// 00:00:00 in UTC.
		int descriptors = 0;
		for (const ImageDescriptor& descriptor : descriptors_of(bytes)) {
			if (descriptor.tag != 1)
				continue;
			descriptors++;
			EXPECT_EQ(descriptor.block.substr(376, 12),
				std::string("\x00\x10\xD2\x07\x01\x01\x00\x00\x00\x00\x00\x00", 12));
		}
		EXPECT_EQ(descriptors, 2);
		if (reference.empty())
			reference = bytes;
		else
			EXPECT_TRUE(bytes == reference) << "--progress changed the image";
	}
}

TEST_F(OneFileSystemTest, BootFilesOnAnotherFileSystemFailBeforeTheBuild)
{
	REQUIRE_MOUNT_NAMESPACE();
	const struct {
		std::vector<std::string> options;
		std::string error;
	} kCases[] = {
		{{"--boot", "mnt/hidden"}, "ERROR: BIOS boot file `/mnt/hidden' is left out: `/mnt' "
			"lies on another file system than the source (--one-file-system)"},
		{{"--efi-boot", "bound"}, "ERROR: EFI boot image `/bound' is left out: `/bound' lies "
			"on another file system than the source (--one-file-system)"},
		{{"--boot", "a", "--boot-catalog", "mnt/deep/boot.cat"}, "ERROR: Boot catalog "
			"`/mnt/deep/boot.cat' cannot be recorded: `/mnt' lies on another file system "
			"than the source (--one-file-system)"},
	};
	const std::string image = fScratch / "boot.udf";
	for (const auto& c : kCases) {
		SCOPED_TRACE(c.error);
		std::vector<std::string> command = c.options;
		command.insert(command.end(), {"--one-file-system", fSource, image, "Boot"});
		const Outcome build = Run(command);
		EXPECT_TRUE(build.Exited(1)) << build.Describe();
		EXPECT_EQ(build.Lines("ERROR"), std::vector<std::string>{c.error});
		EXPECT_NE(access(image.c_str(), F_OK), 0) << "an image was written";
	}
}

}	// namespace
