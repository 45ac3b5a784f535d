// The output file of the real binary: an earlier image survives a build that
// fails or is interrupted, byte for byte, and no temporary file stays behind;
// a complete image replaces it, at the target of a link, with its permission
// bits; a dangling link is refused; -t and devices are written in place; a
// pipe is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/builder/builder_test_helpers.h"
#include "tests/robustness/fault_run_helpers.h"

namespace {

constexpr char kImageName[] = "image.udf";

// A sparse file of length bytes; 0, or -1 with errno.
int
truncate_file(const std::string& path, off_t length)
{
	const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0)
		return -1;
	const int result = ftruncate(fd, length);
	close(fd);
	return result;
}

// A source tree, and an earlier image of another tree to be replaced.
class OutputTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(make_fault_tree(Source()));
		fScratch.MakeDirectory("other");
		fScratch.WriteFile("other/old.txt", "the earlier image");
		fScratch.MakeDirectory("out");
	}

	std::string Source() const { return fScratch / "src"; }
	std::string OutDirectory() const { return fScratch / "out"; }
	std::string Image() const { return OutDirectory() + "/" + kImageName; }

	// Makes the earlier image at Image() and returns its bytes.
	std::string MakeEarlierImage()
	{
		ToolRun run = run_tool({"--quiet", fScratch / "other", kImageName, "Old"},
			OutDirectory());
		EXPECT_EQ(run.exitStatus, 0) << run.Describe();
		return read_file(Image());
	}

	// What a failed or interrupted run must have left: the earlier image as
	// it was, or no output when there was none, and no temporary file.
	void ExpectOutputAsItWas(bool earlier, const std::string& bytes) const
	{
		struct stat stats;
		if (earlier) {
			ASSERT_EQ(stat(Image().c_str(), &stats), 0);
			EXPECT_TRUE(read_file(Image()) == bytes) << "the earlier image changed";
		} else
			EXPECT_NE(stat(Image().c_str(), &stats), 0) << "an output was left behind";
		EXPECT_EQ(hidden_entries(OutDirectory()), std::vector<std::string>{});
	}

	bool TemporaryFileWritten() const
	{
		struct stat stats;
		for (const std::string& name : hidden_entries(OutDirectory())) {
			if (stat((OutDirectory() + "/" + name).c_str(), &stats) == 0 && stats.st_size > 0)
				return true;
		}
		return false;
	}

	ScratchDirectory fScratch;
};

struct Interruption {
	int signal;
	const char* name;
	int exitStatus;
	bool quiet;
};

const Interruption kInterruptions[] = {
	{SIGINT, "SIGINT", 130, false},
	{SIGTERM, "SIGTERM", 143, false},
	{SIGHUP, "SIGHUP", 129, false},
	{SIGINT, "SIGINT", 130, true},
};

// Every write to the image waits, as on a slow device, so that the signal
// meets the build in the middle of a write, which it must cut short.
TEST_F(OutputTest, InterruptedBuildLeavesTheOutputAsItWas)
{
	int cutShort = 0;
	for (const Interruption& c : kInterruptions) {
		for (bool earlier : {true, false}) {
			SCOPED_TRACE(std::string(c.name) + (c.quiet ? " --quiet" : "")
				+ (earlier ? " over an earlier image" : " with no earlier image"));
			unlink(Image().c_str());
			const std::string bytes = earlier ? MakeEarlierImage() : std::string();
			Fault slow{kImageName, "pwrite", 1, "delay", -1};
			std::vector<std::string> arguments = {Source(), kImageName, "Faults"};
			if (c.quiet)
				arguments.insert(arguments.begin(), "--quiet");
			// Signalled a while after the first write reached the temporary
			// file, well within the wait of the next one.
			ToolRun run = run_tool_interrupted(arguments, OutDirectory(), &slow, c.signal, [&] {
				if (!TemporaryFileWritten())
					return false;
				usleep(50000);
				return true;
			});

			ASSERT_TRUE(run.Exited()) << run.Describe();
			EXPECT_EQ(run.exitStatus, c.exitStatus) << run.Describe();
			const std::string line = std::string("Build interrupted by ") + c.name + "\n";
			if (c.quiet) {
				EXPECT_EQ(run.out, "") << run.Describe();
			} else {
				ASSERT_GE(run.out.size(), line.size()) << run.Describe();
				EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line) << run.Describe();
				EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{}) << run.Describe();
				EXPECT_EQ(run.out.find("Build failed"), std::string::npos) << run.Describe();
				EXPECT_EQ(run.out.find("usage: "), std::string::npos) << run.Describe();
			}
			EXPECT_EQ(run.err, "");
			// The write that was waiting, cut short, was the last one. (On a
			// busy machine the signal may come between two writes instead;
			// the build must stop all the same.)
			const int failed = run.FirstFailure();
			if (failed >= 0) {
				EXPECT_EQ(run.calls[size_t(failed)].result, -EINTR) << run.Describe();
				EXPECT_TRUE(run.WritesAfterFailure().empty()) << run.Describe();
				cutShort++;
			}
			ExpectOutputAsItWas(earlier, bytes);
		}
	}
	EXPECT_GT(cutShort, 0) << "no signal met a write that was waiting";
}

struct BuildFault {
	const char* name;
	Fault fault;
	status_t status;
};

const BuildFault kBuildFaults[] = {
	// Half of the fifth write arrives, then the disk is full.
	{"disk_fills", {kImageName, "pwrite", 5, "full", -1}, status_from_errno(ENOSPC)},
	{"final_flush_fails", {kImageName, "fsync", 1, "EIO", -1}, status_from_errno(EIO)},
	{"source_read_fails", {"/src/data.bin", "read", 1, "EIO", -1}, status_from_errno(EIO)},
};

TEST_F(OutputTest, FailedBuildLeavesTheOutputAsItWas)
{
	for (const BuildFault& c : kBuildFaults) {
		for (bool earlier : {true, false}) {
			SCOPED_TRACE(std::string(c.name)
				+ (earlier ? " over an earlier image" : " with no earlier image"));
			unlink(Image().c_str());
			const std::string bytes = earlier ? MakeEarlierImage() : std::string();
			ToolRun run = run_tool({Source(), kImageName, "Faults"}, OutDirectory(), &c.fault);
			EXPECT_EQ(run.exitStatus, 1) << run.Describe();
			EXPECT_TRUE(run.HasFailureSummary(c.status)) << run.Describe();
			ExpectOutputAsItWas(earlier, bytes);
		}
	}
}

TEST_F(OutputTest, CompleteImageReplacesTheTargetOfALinkWithItsPermissions)
{
	// A chain of links, relative to where each lies, to an earlier image
	// whose mode the umask of the run would not give.
	MakeEarlierImage();
	ASSERT_EQ(chmod(Image().c_str(), 0604), 0);
	fScratch.MakeDirectory("links");
	ASSERT_EQ(symlink("../out/image.udf", (fScratch / "links/second").c_str()), 0);
	ASSERT_EQ(symlink("second", (fScratch / "links/first").c_str()), 0);
	const mode_t mask = umask(027);
	ToolRun run = run_tool({Source(), fScratch / "links/first", "Faults"}, OutDirectory());
	ToolRun fresh = run_tool({Source(), "fresh.udf", "Faults"}, OutDirectory());
	umask(mask);
	ASSERT_EQ(run.exitStatus, 0) << run.Describe();
	ASSERT_EQ(fresh.exitStatus, 0) << fresh.Describe();

	struct stat stats;
	ASSERT_EQ(lstat((fScratch / "links/first").c_str(), &stats), 0);
	EXPECT_TRUE(S_ISLNK(stats.st_mode));
	ASSERT_EQ(lstat((fScratch / "links/second").c_str(), &stats), 0);
	EXPECT_TRUE(S_ISLNK(stats.st_mode));
	ASSERT_EQ(lstat(Image().c_str(), &stats), 0);
	EXPECT_TRUE(S_ISREG(stats.st_mode));
	EXPECT_EQ(stats.st_mode & 07777, 0604u);
	bool available;
	EXPECT_EQ(read_back_with_7zip(Image(), OutDirectory(), Source(), available), "");
	if (!available && running_in_ci())
		ADD_FAILURE() << "7zz not installed (package 7zip)";
	EXPECT_EQ(hidden_entries(OutDirectory()), std::vector<std::string>{});
	EXPECT_EQ(hidden_entries(fScratch / "links"), std::vector<std::string>{});
	// A new output gets 0666 less the umask.
	ASSERT_EQ(stat((OutDirectory() + "/fresh.udf").c_str(), &stats), 0);
	EXPECT_EQ(stats.st_mode & 07777, 0640u);
}

TEST_F(OutputTest, NoTruncateWritesInPlaceAndTheDefaultReplaces)
{
	MakeEarlierImage();
	struct stat before;
	ASSERT_EQ(stat(Image().c_str(), &before), 0);
	ToolRun inPlace = run_tool({"-t", Source(), kImageName, "Faults"}, OutDirectory());
	ASSERT_EQ(inPlace.exitStatus, 0) << inPlace.Describe();
	struct stat after;
	ASSERT_EQ(stat(Image().c_str(), &after), 0);
	EXPECT_EQ(after.st_ino, before.st_ino);

	ToolRun replaced = run_tool({Source(), kImageName, "Faults"}, OutDirectory());
	ASSERT_EQ(replaced.exitStatus, 0) << replaced.Describe();
	ASSERT_EQ(stat(Image().c_str(), &after), 0);
	EXPECT_NE(after.st_ino, before.st_ino);
	EXPECT_EQ(hidden_entries(OutDirectory()), std::vector<std::string>{});
}

TEST_F(OutputTest, DevNullIsADryRun)
{
	ToolRun file = run_tool({Source(), kImageName, "Faults"}, OutDirectory());
	ASSERT_EQ(file.exitStatus, 0) << file.Describe();
	ToolRun null = run_tool({Source(), "/dev/null", "Faults"}, OutDirectory());
	EXPECT_EQ(null.exitStatus, 0) << null.Describe();
	EXPECT_TRUE(null.Finished()) << null.Describe();
	EXPECT_EQ(null.err, "");
	// The size is the image's, not that of the device.
	EXPECT_EQ(null.Lines("- Image size:"), file.Lines("- Image size:")) << null.Describe();
}

// An output that no image can be written to, in place or not: the build is
// refused before it starts, naming the output, and leaves it as it was. A
// link to nothing creates nothing where it points.
struct RefusedOutput {
	const char* name;
	const char* output;			// in the output folder
	int (*make)(const std::string& path);
	mode_t type;				// of what stays there
	const char* error;
	const char* notCreated;		// where no output may appear, or nullptr
};

const RefusedOutput kRefusedOutputs[] = {
	{"DanglingLink", "dangling",
		[](const std::string& path) { return symlink("new.udf", path.c_str()); }, S_IFLNK,
		"ERROR: Error opening output file `dangling': `dangling' is a dangling symbolic "
		"link (to `new.udf'), and no output is created through a dangling link", "new.udf"},
	// A FIFO is written in order (tests/e2e/pipe_test.sh); a socket cannot
	// be opened at all.
	{"Socket", "socket", [](const std::string& path) {
			const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
			sockaddr_un address{};
			address.sun_family = AF_UNIX;
			strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
			const int result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
			close(fd);
			return result;
		}, S_IFSOCK, "ERROR: Error opening output file `socket': it is a socket, and an image "
		"needs a seekable output (a file or a block device)", nullptr},
};

// Named in test listings by its name, not its bytes.
void
PrintTo(const RefusedOutput& refused, std::ostream* out)
{
	*out << refused.name;
}

class RefusedOutputTest : public OutputTest,
	public ::testing::WithParamInterface<RefusedOutput> {};

TEST_P(RefusedOutputTest, IsNamedAndLeftAsItWas)
{
	const RefusedOutput& c = GetParam();
	const std::string path = OutDirectory() + "/" + c.output;
	ASSERT_EQ(c.make(path), 0) << strerror(errno);
	for (bool inPlace : {false, true}) {
		SCOPED_TRACE(inPlace ? "-t" : "default");
		std::vector<std::string> arguments = {Source(), c.output, "Faults"};
		if (inPlace)
			arguments.insert(arguments.begin(), "-t");
		ToolRun run = run_tool(arguments, OutDirectory());
		EXPECT_EQ(run.exitStatus, 1) << run.Describe();
		EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{c.error});
		EXPECT_NE(run.out.find("usage: platterpress"), std::string::npos) << run.Describe();
		struct stat stats;
		if (c.notCreated != nullptr) {
			EXPECT_NE(lstat((OutDirectory() + "/" + c.notCreated).c_str(), &stats), 0);
		}
		ASSERT_EQ(lstat(path.c_str(), &stats), 0);
		EXPECT_EQ(stats.st_mode & S_IFMT, c.type);
		EXPECT_EQ(hidden_entries(OutDirectory()), std::vector<std::string>{});
	}
}

INSTANTIATE_TEST_SUITE_P(Output, RefusedOutputTest, ::testing::ValuesIn(kRefusedOutputs),
	[](const ::testing::TestParamInfo<RefusedOutput>& info) {
		return std::string(info.param.name);
	});

// A block device is written in place, from its start, and the size reported
// is the image's, not the device's.
TEST_F(OutputTest, BlockDeviceIsWrittenInPlace)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "SKIPPED: needs root to attach a loop device";
	const std::string backing = OutDirectory() + "/device.img";
	ASSERT_EQ(truncate_file(backing, 8 << 20), 0);
	const std::string attach = "losetup -f --show '" + backing + "' > '" + OutDirectory()
		+ "/device.txt' 2>/dev/null";
	if (system(attach.c_str()) != 0)
		GTEST_SKIP() << "SKIPPED: no loop device can be attached here";
	std::string device = read_file(OutDirectory() + "/device.txt");
	while (!device.empty() && device.back() == '\n')
		device.pop_back();

	ToolRun file = run_tool({Source(), kImageName, "Faults"}, OutDirectory());
	ToolRun run = run_tool({Source(), device, "Faults"}, OutDirectory());
	struct stat stats;
	const bool stillDevice = stat(device.c_str(), &stats) == 0 && S_ISBLK(stats.st_mode);
	EXPECT_EQ(system(("losetup -d '" + device + "'").c_str()), 0);

	ASSERT_EQ(file.exitStatus, 0) << file.Describe();
	ASSERT_EQ(run.exitStatus, 0) << run.Describe();
	EXPECT_TRUE(stillDevice);
	EXPECT_EQ(run.Lines("- Image size:"), file.Lines("- Image size:")) << run.Describe();
	// What lies beyond the image on the device is not the image's.
	ASSERT_EQ(stat(Image().c_str(), &stats), 0);
	ASSERT_EQ(truncate(backing.c_str(), stats.st_size), 0);
	bool available;
	EXPECT_EQ(read_back_with_7zip(backing, OutDirectory(), Source(), available), "");
	if (!available && running_in_ci())
		ADD_FAILURE() << "7zz not installed (package 7zip)";
}

}	// namespace
