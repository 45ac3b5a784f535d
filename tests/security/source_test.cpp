// The tree's files, opened by root while their owner, an unprivileged user,
// swaps other nodes in for them: a FIFO that would hold the open forever,
// a device whose bytes would end up in the image; and opens and reads that
// wait (on a file system that does not answer, on a FIFO that no one
// writes to), which one signal must end. The pattern file is looked at the
// same way.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

// Builds per race, and how long any one build may take: a build ends in
// milliseconds, one held by an open or a read never does.
constexpr int kAttempts = 100;
constexpr double kBound = 10;
// After this long a build is sent SIGTERM, as `timeout' would.
constexpr double kTermAfter = 2;

// Bytes no image holds by chance, nor a device's zeros.
std::string
pattern_bytes(size_t size, unsigned seed)
{
	std::string bytes(size, '\0');
	uint32_t state = seed * 2654435761u + 1;
	for (char& byte : bytes) {
		state = state * 1103515245u + 12345u;
		byte = char((state >> 16) | 1);
	}
	return bytes;
}

// A tree that the attacker owns, in a scratch folder root can build from:
// src/ holds a.txt, victim.bin and boot.img; the image goes to out/; own/
// is the attacker's too.
class AttackedTree {
public:
	explicit AttackedTree(const Account& attacker)
	{
		EXPECT_EQ(chmod(fScratch.Path().c_str(), 0755), 0);
		fScratch.WriteFile("src/a.txt", "a small file\n");
		fScratch.WriteFile("src/victim.bin", Victim());
		fScratch.WriteFile("src/boot.img", pattern_bytes(2048, 2));
		fScratch.MakeDirectory("out");
		fScratch.MakeDirectory("own");
		for (const char* name : {"src", "src/a.txt", "src/victim.bin", "src/boot.img", "own"})
			give_to(attacker, fScratch / name);
	}

	std::string Source() const { return fScratch / "src"; }
	std::string In(const char* name) const { return fScratch / ("src/" + std::string(name)); }
	std::string Image() const { return fScratch / "out/image.udf"; }
	// The attacker's own folder beside the tree.
	std::string Own(const char* name) const { return fScratch / ("own/" + std::string(name)); }
	static std::string Victim() { return pattern_bytes(12000, 1); }

	// A build of the tree with these options first.
	std::vector<std::string> Arguments(const std::vector<std::string>& options) const
	{
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.end(), {Source(), Image(), "Attacked"});
		return arguments;
	}

private:
	ScratchDirectory fScratch;
};

struct OptionSet {
	const char* name;
	std::vector<std::string> options;
	bool hasBootFile = false;
};

// Builds the tree over and over while the attacker swaps each pair of
// names (swap_in), each build sent SIGTERM after a while. No build may
// outlive the bound; each ends in an image or in an error. Each build that
// ends is handed to check; returns how many said raceText.
int
race_builds(const Account& attacker, const AttackedTree& tree, const OptionSet& set,
	const std::vector<std::vector<std::string>>& swaps, const std::string& raceText,
	const std::function<void(const Outcome&)>& check = nullptr)
{
	int raced = 0;
	std::vector<std::unique_ptr<AttackerProcess>> swappers;
	for (const std::vector<std::string>& swap : swaps) {
		std::vector<std::string> argv = {attacker_program("swap_in")};
		argv.insert(argv.end(), swap.begin(), swap.end());
		swappers.push_back(std::make_unique<AttackerProcess>(attacker, argv));
	}
	int hung = 0;
	for (int attempt = 0; attempt < kAttempts && hung < 3; attempt++) {
		Outcome build = run_platterpress_within(kBound, tree.Arguments(set.options),
			SignalLater{SIGTERM, kTermAfter});
		if (build.timedOut) {
			hung++;
			ADD_FAILURE() << set.name << ": build " << attempt << " still ran after "
				<< kBound << " seconds, " << (build.signalled ? "SIGTERM did not end it" : "")
				<< "\n" << build.Describe();
		} else {
			EXPECT_TRUE(build.Exited(0) || build.Exited(1))
				<< set.name << ": build " << attempt << ": " << build.Describe();
			if (check)
				check(build);
		}
		if (build.output.find(raceText) != std::string::npos)
			raced++;
	}
	for (const auto& swapper : swappers)
		EXPECT_TRUE(swapper->Running()) << "an attacker program gave up";
	return raced;
}

TEST(SourceFiles, AFifoSwappedInForAFileNeverHoldsTheBuild)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	const OptionSet sets[] = {
		{"plain", {}},
		{"-p --iso with a boot file", {"-p", "--iso", "--boot", "boot.img",
			"--boot-info-table"}, true},
	};
	int raced = 0;
	for (const OptionSet& set : sets) {
		SCOPED_TRACE(set.name);
		AttackedTree tree(attacker);
		std::vector<std::vector<std::string>> swaps = {{tree.In("victim.bin"), tree.In(".fifo")}};
		if (set.hasBootFile)
			swaps.push_back({tree.In("boot.img"), tree.In(".boot-fifo")});
		raced += race_builds(attacker, tree, set, swaps,
			"changed while it was being read: it is now a FIFO");
		if (HasFailure())
			return;
	}
	// Else nothing above showed what it must.
	EXPECT_GT(raced, 0) << "no build met a FIFO where it had found a file";
}

TEST(SourceFiles, ADeviceSwappedInForAFileIsNeverRead)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	const OptionSet sets[] = {{"plain", {}}, {"-p", {"-p"}}};
	int raced = 0;
	for (const OptionSet& set : sets) {
		SCOPED_TRACE(set.name);
		AttackedTree tree(attacker);
		// /dev/zero's twin, made by root where the attacker can rename it.
		const std::string device = tree.In(".zero");
		ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << strerror(errno);
		struct statvfs volume;
		ASSERT_EQ(statvfs(device.c_str(), &volume), 0);
		if ((volume.f_flag & ST_NODEV) != 0)
			GTEST_SKIP() << "SKIPPED: the scratch folder's file system opens no devices";

		// What a build says when it adds the file itself.
		const Outcome clean = run_platterpress_within(kBound, tree.Arguments(set.options));
		ASSERT_TRUE(clean.Exited(0)) << clean.Describe();
		const size_t at = clean.output.find("Adding `/victim.bin' (");
		ASSERT_NE(at, std::string::npos) << clean.output;
		const std::string addsTheFile = clean.output.substr(at,
			clean.output.find('\n', at) - at);

		// An image that holds the file holds its bytes, and no device's.
		const auto holdsTheFile = [&](const Outcome& build) {
			if (!build.Exited(0)
					|| build.output.find(addsTheFile) == std::string::npos)
				return;
			EXPECT_NE(read_file(tree.Image()).find(AttackedTree::Victim()), std::string::npos)
				<< "an image without the file's bytes:\n" << build.output;
		};
		raced += race_builds(attacker, tree, set, {{tree.In("victim.bin"), device}},
			"changed while it was being read: it is now a character device", holdsTheFile);
		if (HasFailure())
			return;
	}
	EXPECT_GT(raced, 0) << "no build met the device where it had found a file";
}

// A FUSE file system mounted at a folder, whose server (stalling_fs) the
// attacker runs: the descriptor of the connection goes to the attacker's
// program, and the mount goes with this object.
class StallingMount {
public:
	StallingMount(const std::string& directory, const Account& attacker, const char* mode,
		size_t fileSize)
		:
		fDirectory(directory)
	{
		// Inherited by the attacker's program only: closed here once it runs.
		const int fd = open("/dev/fuse", O_RDWR);
		if (fd < 0) {
			fProblem = std::string("/dev/fuse: ") + strerror(errno);
			return;
		}
		const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id="
			+ std::to_string(attacker.uid) + ",group_id=" + std::to_string(attacker.gid)
			+ ",allow_other";
		if (mount("stalling_fs", directory.c_str(), "fuse.stalling_fs", MS_NOSUID | MS_NODEV,
				options.c_str()) != 0) {
			fProblem = std::string("mount: ") + strerror(errno);
			close(fd);
			return;
		}
		fMounted = true;
		fServer = std::make_unique<AttackerProcess>(attacker, std::vector<std::string>{
			attacker_program("stalling_fs"), std::to_string(fd), mode,
			std::to_string(fileSize)});
		close(fd);
	}

	~StallingMount()
	{
		fServer.reset();
		if (fMounted)
			umount2(fDirectory.c_str(), MNT_DETACH);
	}

	// Empty when the file system is served.
	const std::string& Problem() const { return fProblem; }

private:
	std::string fDirectory;
	bool fMounted = false;
	std::string fProblem;
	std::unique_ptr<AttackerProcess> fServer;
};

// A file on a file system that never answers its open, or its reads: the
// build waits there until one SIGINT or SIGTERM ends it, and then leaves
// no image behind.
TEST(SourceFiles, OneSignalEndsABuildThatWaitsToOpenOrReadAFile)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	const struct {
		const char* mode;
		int signal;
		const char* name;
	} cases[] = {{"open", SIGINT, "SIGINT"}, {"read", SIGTERM, "SIGTERM"}};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.mode);
		AttackedTree tree(attacker);
		const std::string mountPoint = tree.In("mnt");
		ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
		StallingMount mount(mountPoint, attacker, c.mode, 10000);
		if (!mount.Problem().empty()) {
			if (getenv("CI") != nullptr)
				FAIL() << "no FUSE file system: " << mount.Problem();
			GTEST_SKIP() << "SKIPPED: no FUSE file system (" << mount.Problem() << ")";
		}
		const Outcome build = run_platterpress_within(kBound, tree.Arguments({}),
			SignalLater{c.signal, 1});
		ASSERT_TRUE(build.signalled) << "the build did not wait at the file:\n"
			<< build.Describe();
		ASSERT_FALSE(build.timedOut) << "one " << c.name << " did not end it";
		EXPECT_TRUE(build.Exited(128 + c.signal)) << build.Describe();
		EXPECT_NE(build.output.find("Adding `/mnt/stall'"), std::string::npos)
			<< build.output;
		EXPECT_NE(build.output.find(std::string("Build interrupted by ") + c.name),
			std::string::npos) << build.output;
		EXPECT_NE(access(tree.Image().c_str(), F_OK), 0) << "an image was left behind";
	}
}

// The pattern file may lie in the attacker's tree: a device swapped in for
// it is refused unread.
TEST(PatternFile, ADeviceSwappedInIsNeverRead)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	AttackedTree tree(attacker);
	const std::string patterns = tree.Own("patterns");
	{
		std::ofstream(patterns) << "*.txt\n";
	}
	give_to(attacker, patterns);
	const std::string device = tree.Own("zero");
	ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0) << strerror(errno);
	AttackerProcess swapper(attacker, {attacker_program("swap_in"), patterns, device});
	int refused = 0;
	for (int attempt = 0; attempt < kAttempts; attempt++) {
		const Outcome build = run_platterpress_within(kBound,
			tree.Arguments({"--print-size", "--exclude-from", patterns}));
		ASSERT_FALSE(build.timedOut) << build.Describe();
		if (build.Exited(0))
			continue;
		ASSERT_TRUE(build.Exited(2)) << build.Describe();
		ASSERT_NE(build.output.find("': it is a character device, not a regular file "
			"or a pipe\n"), std::string::npos) << build.output;
		refused++;
	}
	EXPECT_GT(refused, 0) << "no build met the device";
}

// A FIFO as the pattern file that no one writes to, or whose writer never
// writes: no build waits forever, and one SIGINT ends the wait.
TEST(PatternFile, NoFifoHoldsTheBuildForever)
{
	REQUIRE_ROOT();
	Account attacker;
	ASSERT_NO_FATAL_FAILURE(attacker_account(attacker));
	const struct {
		const char* what;
		bool writerHoldsIt;
		int signal;
	} cases[] = {
		{"no writer, no signal", false, 0},
		{"no writer, SIGINT", false, SIGINT},
		{"a writer that never writes, SIGINT", true, SIGINT},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		AttackedTree tree(attacker);
		const std::string fifo = tree.Own("patterns");
		std::unique_ptr<AttackerProcess> writer;
		if (c.writerHoldsIt) {
			writer = std::make_unique<AttackerProcess>(attacker, std::vector<std::string>{
				attacker_program("hold_fifo"), fifo});
		} else {
			ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
			give_to(attacker, fifo);
		}
		for (int i = 0; i < 500 && access(fifo.c_str(), F_OK) != 0; i++)
			usleep(10000);
		const double bound = 10 + 2 * kBound;
		const Outcome build = run_platterpress_within(bound,
			tree.Arguments({"--exclude-from", fifo}),
			SignalLater{c.signal, 0.5});
		EXPECT_FALSE(build.timedOut) << "still waiting after " << bound << " seconds";
		EXPECT_FALSE(build.Exited(0)) << build.Describe();
		if (c.signal == 0) {
			EXPECT_TRUE(build.Exited(2)) << build.Describe();
			EXPECT_NE(build.output.find("': it is a FIFO that no process opened for "
				"writing within 10 seconds\n"), std::string::npos) << build.output;
		}
		EXPECT_NE(access(tree.Image().c_str(), F_OK), 0) << "an image was made";
	}
}

}	// namespace
