// Runs the real program with the everyday controls: exclusions, reproducible
// images, the size before the build, the media limit and the progress line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_contents.h"
#include "common/scratch_directory.h"
#include "program_helpers.h"

namespace {

// Where the program's standard error goes: a pipe, a pseudo-terminal of 100
// columns, or that terminal shared with standard output (whose text is then
// collected with standard error's).
enum error_stream { ERR_ON_PIPE, ERR_ON_TERMINAL, BOTH_ON_TERMINAL };

// Runs the program (through wrapper, when given) with standard output and
// standard error collected apart.
Outcome
run_streams(const std::vector<std::string>& arguments, error_stream where,
	const std::vector<std::string>& wrapper = {})
{
	RunOptions options;
	options.apart = true;
	options.output = where == BOTH_ON_TERMINAL ? Stream::kTerminal : Stream::kCaptured;
	options.error = where == ERR_ON_PIPE ? Stream::kCaptured : Stream::kTerminal;
	// As run_program: SOURCE_DATE_EPOCH only where a test gives it.
	options.unset = {"SOURCE_DATE_EPOCH"};
	return run_child(platterpress_argv(arguments, wrapper), options);
}

bool
exists(const std::string& path)
{
	struct stat status;
	return lstat(path.c_str(), &status) == 0;
}

off_t
size_of(const std::string& path)
{
	struct stat status;
	return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// The paths of the "Adding" lines, in the order the build printed them.
std::vector<std::string>
added_paths(const std::string& output)
{
	std::vector<std::string> paths;
	std::istringstream lines(output);
	std::string line;
	const std::string prefix = "Adding `";
	while (std::getline(lines, line)) {
		if (line.compare(0, prefix.size(), prefix) != 0)
			continue;
		const size_t end = line.find('\'', prefix.size());
		paths.push_back(line.substr(prefix.size(), end - prefix.size()));
	}
	return paths;
}

// Whether 7-Zip is there to read images back; in CI it must be.
bool
have_seven_zip()
{
	if (system("command -v 7zz >/dev/null 2>&1") == 0)
		return true;
	if (getenv("CI") != nullptr)
		ADD_FAILURE() << "7zz not installed (package 7zip)";
	return false;
}

// What 7-Zip reads in an image: "path modified-time" lines (the time in
// UTC), sorted by path, the image's own line left out.
std::vector<std::string>
seven_zip_listing(const std::string& image)
{
	std::vector<std::string> entries;
	FILE* pipe = popen(("TZ=UTC 7zz l -slt '" + image + "'").c_str(), "r");
	if (pipe == nullptr)
		return entries;
	std::string text;
	char buffer[4096];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		text.append(buffer, count);
	EXPECT_EQ(pclose(pipe), 0) << text;
	// Entries follow the "----------" line; each is a block of "Key = value".
	std::istringstream lines(text.substr(std::min(text.find("\n----------\n"), text.size())));
	std::string line;
	std::string path;
	while (std::getline(lines, line)) {
		if (line.rfind("Path = ", 0) == 0)
			path = line.substr(7);
		else if (line.rfind("Modified = ", 0) == 0 && !path.empty())
			entries.push_back(path + " " + line.substr(11, 19));
	}
	std::sort(entries.begin(), entries.end());
	return entries;
}

// The output with the elapsed time, the one clock-dependent line, fixed.
std::string
without_elapsed_time(const std::string& output)
{
	return std::regex_replace(output, std::regex("- Build time:  [^\n]*\n"),
		"- Build time:  <elapsed>\n");
}

// The wrapper that runs the program with these environment variables and,
// when time is given, with its clock started at that time by faketime.
std::vector<std::string>
with_environment(const std::vector<std::string>& variables, const char* time = nullptr)
{
	std::vector<std::string> wrapper = { "env" };
	if (time != nullptr) {
		// faketime preloads itself; the sanitizer runtime would object to
		// not coming first.
		const char* options = getenv("ASAN_OPTIONS");
		std::string asanOptions = "ASAN_OPTIONS=";
		if (options != nullptr && options[0] != '\0')
			asanOptions += std::string(options) + ":";
		wrapper.push_back(asanOptions + "verify_asan_link_order=0");
	}
	wrapper.insert(wrapper.end(), variables.begin(), variables.end());
	if (time != nullptr)
		wrapper.insert(wrapper.end(), { "faketime", time });
	return wrapper;
}

void
set_mtime(const std::string& path, time_t time)
{
	struct timespec times[2] = {{time, 0}, {time, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A small tree for the exclusion cases.
class Controls : public testing::Test {
protected:
	void SetUp() override
	{
		fSource = fScratch / "src";
		fScratch.WriteFile("src/keep.txt", "keep");
		fScratch.WriteFile("src/notes.tmp", "tmp");
		fScratch.WriteFile("src/build/out.o", "o");
		fScratch.WriteFile("src/docs/a.tmp", "a");
		fScratch.WriteFile("src/docs/b.txt", "b");
		fScratch.WriteFile("src/docs/build/deep.txt", "deep");
		fScratch.WriteFile("src/cache", "a file named cache");
		fScratch.WriteFile("src/docs/cache/c.bin", "c");
		fOutput = fScratch / "out.udf";
	}

	ScratchDirectory fScratch;
	std::string fSource;
	std::string fOutput;
};

TEST_F(Controls, ExclusionsByNameByPathAndFromAFile)
{
	fScratch.WriteFile("patterns",
		"# build products\n"
		"\n"
		"/build\r\n"
		"*.tmp");
	struct Case {
		std::vector<std::string> options;
		std::vector<std::string> added;
		int excluded;
	};
	const Case cases[] = {
		// A name at any depth: both directories named build, their contents
		// never entered.
		{ { "-x", "build" }, { "/", "/cache", "/docs", "/docs/a.tmp", "/docs/b.txt",
			"/docs/cache", "/docs/cache/c.bin", "/keep.txt", "/notes.tmp" }, 2 },
		// A path from the root: only the top-level build.
		{ { "--exclude", "/build" }, { "/", "/cache", "/docs", "/docs/a.tmp", "/docs/b.txt",
			"/docs/build", "/docs/build/deep.txt", "/docs/cache", "/docs/cache/c.bin",
			"/keep.txt", "/notes.tmp" }, 1 },
		// Wildcards do not cross a `/'; a path without the leading `/' is
		// from the root all the same.
		{ { "-x", "docs/*.tmp", "-x", "/*/b.txt" }, { "/", "/build", "/build/out.o",
			"/cache", "/docs", "/docs/build", "/docs/build/deep.txt", "/docs/cache",
			"/docs/cache/c.bin", "/keep.txt", "/notes.tmp" }, 2 },
		{ { "-x", "/*.tmp" }, { "/", "/build", "/build/out.o", "/cache", "/docs",
			"/docs/a.tmp", "/docs/b.txt", "/docs/build", "/docs/build/deep.txt",
			"/docs/cache", "/docs/cache/c.bin", "/keep.txt" }, 1 },
		// A trailing `/' takes directories only: the file named cache stays.
		{ { "-x", "cache/" }, { "/", "/build", "/build/out.o", "/cache", "/docs",
			"/docs/a.tmp", "/docs/b.txt", "/docs/build", "/docs/build/deep.txt",
			"/keep.txt", "/notes.tmp" }, 1 },
		// Comments, an empty line and a CR LF line end in the file.
		{ { "--exclude-from", fScratch / "patterns", "-x", "[bc]?che" }, { "/", "/docs",
			"/docs/b.txt", "/docs/build", "/docs/build/deep.txt", "/keep.txt" }, 5 },
	};
	for (const Case& c : cases) {
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), { "-v2", "--reproducible", fSource, fOutput, "V" });
		const Outcome outcome = run_program(arguments);
		SCOPED_TRACE(c.options[1]);
		ASSERT_EQ(outcome.exitStatus, 0) << outcome.output;
		EXPECT_EQ(added_paths(outcome.output), c.added);
		const std::string summary = "- Excluded:    " + std::to_string(c.excluded)
			+ (c.excluded == 1 ? " entry" : " entries") + " left out by the exclusions\n";
		EXPECT_NE(outcome.output.find(summary), std::string::npos) << outcome.output;
		const std::regex excludingLine("  Excluding `[^']*' \\(matches `[^']*'\\)");
		int excludingLines = 0;
		std::istringstream lines(outcome.output);
		std::string line;
		while (std::getline(lines, line))
			excludingLines += std::regex_match(line, excludingLine);
		EXPECT_EQ(excludingLines, c.excluded);
		// A reader finds what was added and nothing else.
		if (have_seven_zip()) {
			std::vector<std::string> read;
			for (const std::string& entry : seven_zip_listing(fOutput))
				read.push_back(std::string("/").append(entry, 0, entry.size() - 20));
			std::vector<std::string> added(c.added.begin() + 1, c.added.end());
			std::sort(added.begin(), added.end());
			EXPECT_EQ(read, added);
		}
	}
}

TEST_F(Controls, AnExcludedDirectoryThatCannotBeReadIsNeverEntered)
{
	// Root reads every directory: the build runs as nobody, for whom the
	// directory is closed.
	if (getuid() != 0)
		GTEST_SKIP() << "needs root to run the build as another user";
	fScratch.WriteFile("src/locked/secret", "s");
	ASSERT_EQ(chmod(fScratch.Path().c_str(), 0777), 0);
	ASSERT_EQ(chmod((fScratch / "src/locked").c_str(), 0), 0);
	const std::vector<std::string> asNobody = { "setpriv", "--reuid=nobody", "--regid=nogroup",
		"--clear-groups" };

	Outcome outcome = run_program({ fSource, fOutput, "V" }, asNobody);
	EXPECT_EQ(outcome.exitStatus, 1) << outcome.output;
	EXPECT_NE(outcome.output.find("/locked"), std::string::npos) << outcome.output;

	outcome = run_program({ "-x", "locked", fSource, fOutput, "V" }, asNobody);
	EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
	const std::vector<std::string> added = added_paths(outcome.output);
	EXPECT_EQ(std::count(added.begin(), added.end(), "/locked"), 0);
	chmod((fScratch / "src/locked").c_str(), 0755);
}

TEST_F(Controls, ExcludingEverythingLeavesAnEmptyImageWithAWarning)
{
	const std::string warning = "WARNING: The exclusions leave out everything in `" + fSource
		+ "': the image holds an empty root directory\n";
	for (const char* pattern : { "/", "*", "/*" }) {
		SCOPED_TRACE(pattern);
		const Outcome outcome = run_program({ "-x", pattern, fSource, fOutput, "V" });
		EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
		EXPECT_NE(outcome.output.find(warning), std::string::npos) << outcome.output;
		EXPECT_EQ(added_paths(outcome.output), std::vector<std::string>{ "/" });
	}
	// A pattern that leaves something is not warned about.
	const Outcome outcome = run_program({ "-x", "*.tmp", fSource, fOutput, "V" });
	EXPECT_EQ(outcome.output.find("WARNING"), std::string::npos) << outcome.output;
}

TEST_F(Controls, CommandLineErrors)
{
	const std::string help = kHelpText;
	fScratch.WriteFile("long", std::string(70000, 'a') + "\n");
	struct Case {
		std::vector<std::string> options;
		std::string message;
	};
	const Case cases[] = {
		{ { "-x", "a[b" }, "ERROR: invalid pattern `a[b': a `[' is never closed\n" },
		{ { "--exclude", "[!]" }, "ERROR: invalid pattern `[!]': a `[' is never closed\n" },
		{ { "--exclude-from", fScratch / "missing" }, "ERROR: cannot read the pattern file `"
			+ fScratch / "missing" + "': No such file or directory\n" },
		{ { "--exclude-from", fSource }, "ERROR: cannot read the pattern file `" + fSource
			+ "': Is a directory\n" },
		{ { "--exclude-from", "/dev/zero" }, "ERROR: cannot read the pattern file `/dev/zero': "
			"it is a character device, not a regular file or a pipe\n" },
		{ { "--exclude-from", fScratch / "long" }, "ERROR: cannot read the pattern file `"
			+ fScratch / "long" + "': a line is longer than 65536 bytes\n" },
		{ { "--media", "floppy" }, "ERROR: unknown medium `floppy'; please specify one of "
			"dvd, dvd-dl, bd, bd-dl, bd-tl, bd-ql, cd\n" },
	};
	for (const Case& c : cases) {
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), { fSource, fOutput, "V" });
		const Outcome outcome = run_program(arguments);
		EXPECT_EQ(outcome.exitStatus, 2) << c.options[1];
		EXPECT_EQ(outcome.output, c.message + help);
		EXPECT_FALSE(exists(fOutput));
	}
	// A pattern file with a bad pattern names that pattern.
	fScratch.WriteFile("bad", "ok\n[x\n");
	Outcome outcome = run_program({ "--exclude-from", fScratch / "bad", fSource, fOutput, "V" });
	EXPECT_EQ(outcome.exitStatus, 2);
	EXPECT_EQ(outcome.output, "ERROR: invalid pattern `[x': a `[' is never closed\n" + help);
	// Values that are missing.
	for (const char* option : { "-x", "--exclude", "--exclude-from", "--media" }) {
		outcome = run_program({ fSource, fOutput, "V", option });
		EXPECT_EQ(outcome.exitStatus, 2) << option;
	}
}

TEST_F(Controls, SourceDateEpochMustBeAWholeNumberOfSecondsUpToTheYear9999)
{
	const std::string hint = "'; it must be a whole number of seconds since 1970-01-01 "
		"00:00:00 UTC, from 0 to 253402300799 (the end of the year 9999)\n";
	for (const char* value : { "", "abc", "12x", " 12", "12 ", "-1", "+5", "0x10", "1.5",
			"253402300800", "99999999999999999999999" }) {
		const Outcome outcome = run_program({ fSource, fOutput, "V" },
			with_environment({ std::string("SOURCE_DATE_EPOCH=") + value }));
		EXPECT_EQ(outcome.exitStatus, 2) << "`" << value << "'";
		EXPECT_EQ(outcome.output, "ERROR: invalid SOURCE_DATE_EPOCH `" + std::string(value)
			+ hint + kHelpText);
		EXPECT_FALSE(exists(fOutput));
	}
	for (const char* value : { "0", "253402300799" }) {
		const Outcome outcome = run_program({ fSource, fOutput, "V" },
			with_environment({ std::string("SOURCE_DATE_EPOCH=") + value }));
		EXPECT_EQ(outcome.exitStatus, 0) << value << outcome.output;
	}
}

// Builds the tree at root: names whose byte order differs from the order
// they are made in, times before and after the epoch used below, a file
// entry tree two levels deep. reverse makes every directory's entries in
// the opposite order.
void
make_reproducible_tree(const ScratchDirectory& scratch, const std::string& root, bool reverse)
{
	std::vector<std::string> names = { "Zeta", "alpha", "b.txt", "caf\xc3\xa9", "dir1",
		"dir2", "m\xc3\xbcnze", "Alpha", "0", "~tilde", "x.bin" };
	if (reverse)
		std::reverse(names.begin(), names.end());
	for (const std::string& name : names) {
		if (name.rfind("dir", 0) == 0) {
			std::vector<std::string> inner = { "one", "two", "three" };
			if (reverse)
				std::reverse(inner.begin(), inner.end());
			for (const std::string& leaf : inner)
				scratch.WriteFile(root + "/" + name + "/" + leaf, name + leaf);
		} else {
			scratch.WriteFile(root + "/" + name, std::string(3000, name[0]));
		}
	}
	// Before the epoch, recorded as they are; after it, clamped.
	for (const std::string& name : names) {
		const bool late = name == "b.txt" || name == "dir2";
		set_mtime(scratch / (root + "/" + name), late ? 1900000000 : 1600000000);
	}
	for (const char* leaf : { "one", "two", "three" }) {
		set_mtime(scratch / (root + "/dir1/" + leaf), 1650000000);
		set_mtime(scratch / (root + "/dir2/" + leaf), 2000000000);
	}
	set_mtime(scratch / root, 1600000000);
}

// The names of a directory in the order the file system lists them.
std::vector<std::string>
listing_of(const std::string& path)
{
	std::vector<std::string> names;
	if (DIR* directory = opendir(path.c_str())) {
		while (const struct dirent* entry = readdir(directory))
			names.push_back(entry->d_name);
		closedir(directory);
	}
	return names;
}

// A scratch folder on another file system where there is one: tmpfs lists
// a directory newest first, where ext4 lists it in hash order.
std::unique_ptr<ScratchDirectory>
scratch_on_tmpfs()
{
	const char* saved = getenv("TMPDIR");
	const std::string previous = saved != nullptr ? saved : "";
	struct stat shm;
	if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
		setenv("TMPDIR", "/dev/shm", 1);
	auto scratch = std::make_unique<ScratchDirectory>();
	if (saved != nullptr)
		setenv("TMPDIR", previous.c_str(), 1);
	else
		unsetenv("TMPDIR");
	return scratch;
}

// Two copies of one tree, a/ in the scratch folder and b/, made in the
// opposite order, in another one; the builds run under faketime.
class Reproducible : public testing::Test {
protected:
	void SetUp() override
	{
		if (system("command -v faketime >/dev/null 2>&1") != 0) {
			if (getenv("CI") != nullptr)
				FAIL() << "faketime not installed (package faketime)";
			GTEST_SKIP() << "SKIPPED: faketime not installed (package faketime)";
		}
	}

	void MakeTrees(void (*make)(const ScratchDirectory&, const std::string&, bool))
	{
		fOther = scratch_on_tmpfs();
		make(fScratch, "a", false);
		make(*fOther, "b", true);
		fA = fScratch / "a";
		fB = *fOther / "b";
		if (listing_of(fA) == listing_of(fB))
			printf("note: both copies are listed in the same order here\n");
	}

	ScratchDirectory fScratch;
	std::unique_ptr<ScratchDirectory> fOther;
	std::string fA;
	std::string fB;
};

TEST_F(Reproducible, SameTreeSameImageWhateverTheZoneTheListingOrAndTheClock)
{
	MakeTrees(make_reproducible_tree);
	const ScratchDirectory& scratch = fScratch;
	const std::string& a = fA;
	const std::string& b = fB;
	const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
	// The revisions, and a bridge image, whose ISO 9660 dates are in
	// Greenwich time then; 2.50 with its metadata mirror.
	for (const char* options : { "2.01", "1.50", "2.50", "--iso" }) {
		SCOPED_TRACE(options);
		std::vector<std::string> first_arguments = { a, scratch / "a.udf", "Same" };
		std::vector<std::string> second_arguments = { b, scratch / "b.udf", "Same" };
		const std::vector<std::string> prefix = options[0] == '-'
			? std::vector<std::string>{ options } : std::vector<std::string>{ "-r", options };
		first_arguments.insert(first_arguments.begin(), prefix.begin(), prefix.end());
		second_arguments.insert(second_arguments.begin(), prefix.begin(), prefix.end());
		const Outcome first = run_program(first_arguments,
			with_environment({ epoch, "TZ=America/New_York" }, "2031-02-03 04:05:06"));
		const Outcome second = run_program(second_arguments,
			with_environment({ epoch, "TZ=Asia/Kolkata" }, "2024-09-10 11:12:13"));
		ASSERT_EQ(first.exitStatus, 0) << first.output;
		ASSERT_EQ(second.exitStatus, 0) << second.output;
		const std::string image = read_file(scratch / "a.udf");
		EXPECT_TRUE(image == read_file(scratch / "b.udf")) << "the images differ";
		// Entries in byte order of their names.
		const std::vector<std::string> expected = { "/", "/0", "/Alpha", "/Zeta", "/alpha",
			"/b.txt", "/caf\xc3\xa9", "/dir1", "/dir1/one", "/dir1/three", "/dir1/two",
			"/dir2", "/dir2/one", "/dir2/three", "/dir2/two", "/m\xc3\xbcnze", "/x.bin",
			"/~tilde" };
		EXPECT_EQ(added_paths(first.output), expected);
		EXPECT_EQ(added_paths(second.output), expected);
		// The volume set identifier starts with the epoch, 0x6553F100.
		EXPECT_NE(image.find("6553F100"), std::string::npos);
	}
	// Read back: times before the epoch as they were, later ones clamped to
	// it (2023-11-14 22:13:20 UTC).
	if (have_seven_zip()) {
		const std::vector<std::string> listing = seven_zip_listing(scratch / "a.udf");
		const std::string early = "2020-09-13 12:26:40";
		const std::string epochTime = "2023-11-14 22:13:20";
		const std::string dir1 = "2022-04-15 05:20:00";
		EXPECT_EQ(listing, (std::vector<std::string>{ "0 " + early, "Alpha " + early,
			"Zeta " + early, "alpha " + early, "b.txt " + epochTime, "caf\xc3\xa9 " + early,
			"dir1 " + early, "dir1/one " + dir1, "dir1/three " + dir1, "dir1/two " + dir1,
			"dir2 " + epochTime, "dir2/one " + epochTime, "dir2/three " + epochTime,
			"dir2/two " + epochTime, "m\xc3\xbcnze " + early, "x.bin " + early,
			"~tilde " + early }));
	}

	// The same two trees without the epoch but with --reproducible: the
	// newest modification time (after clamping nothing) is the build time.
	const Outcome first = run_program({ "--reproducible", a, scratch / "a.udf", "S" },
		with_environment({ "TZ=Europe/Berlin" }));
	const Outcome second = run_program({ "--reproducible", b, scratch / "b.udf", "S" },
		with_environment({ "TZ=Pacific/Auckland" }, "2029-01-01 00:00:00"));
	ASSERT_EQ(first.exitStatus, 0) << first.output;
	ASSERT_EQ(second.exitStatus, 0) << second.output;
	const std::string image = read_file(scratch / "a.udf");
	EXPECT_TRUE(image == read_file(scratch / "b.udf")) << "the images differ";
	// 2000000000 is 0x77359400: the newest file.
	EXPECT_NE(image.find("77359400"), std::string::npos);

	// Without either, the zone shows in the image: the comparison above can
	// tell.
	run_program({ a, scratch / "a.udf", "S" },
		with_environment({ "TZ=Europe/Berlin" }, "2024-01-01 00:00:00"));
	run_program({ a, scratch / "b.udf", "S" },
		with_environment({ "TZ=Asia/Kolkata" }, "2024-01-01 00:00:00"));
	EXPECT_FALSE(read_file(scratch / "a.udf") == read_file(scratch / "b.udf"));
}

// The reproducible tree with what -p records besides: a symbolic link
// (the newest entry of all, at 2100000000.25), a second name of x.bin, and
// times with fractions of a second.
void
make_posix_reproducible_tree(const ScratchDirectory& scratch, const std::string& root,
	bool reverse)
{
	make_reproducible_tree(scratch, root, reverse);
	const std::string top = scratch / root;
	ASSERT_EQ(symlink("dir1/one", (top + "/link").c_str()), 0);
	ASSERT_EQ(link((top + "/x.bin").c_str(), (top + "/hard").c_str()), 0);
	const struct {
		const char* name;
		struct timespec time;
	} times[] = {
		{ "/x.bin", { 1600000000, 123456789 } },
		{ "/link", { 2100000000, 250000000 } },
		{ "/dir1/two", { 1650000000, 987654321 } },
		{ "", { 1600000000, 0 } },
	};
	for (const auto& entry : times) {
		const struct timespec both[2] = { entry.time, entry.time };
		ASSERT_EQ(utimensat(AT_FDCWD, (top + entry.name).c_str(), both,
			AT_SYMLINK_NOFOLLOW), 0) << entry.name;
	}
}

// Gives every entry of the tree at root another access time, which moves
// its status change time to now as well.
void
touch_access_times(const std::string& root)
{
	for (const char* name : { "", "/x.bin", "/hard", "/link", "/dir1", "/dir1/two", "/0" }) {
		const struct timespec times[2] = { { 1234567890, 5 }, { 0, UTIME_OMIT } };
		ASSERT_EQ(utimensat(AT_FDCWD, (root + name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0)
			<< name;
	}
}

TEST_F(Reproducible, PosixImageSameWhateverTheZoneTheListingTheClockAndTheAccessTimes)
{
	MakeTrees(make_posix_reproducible_tree);
	const ScratchDirectory& scratch = fScratch;
	const std::string& a = fA;
	const std::string& b = fB;
	touch_access_times(b);

	// Each time as the three (1.50) or four (2.01) times of an entry, in
	// UTC: x.bin's before the epoch with its microseconds, the link's
	// clamped to the epoch (2023-11-14 22:13:20) or, without one, whole.
	const std::string xTimes("\x00\x10\xE4\x07\x09\x0D\x0C\x1A\x28\x0C\x22\x38", 12);
	const std::string epochTime("\x00\x10\xE7\x07\x0B\x0E\x16\x0D\x14\x00\x00\x00", 12);
	const std::string linkTime("\x00\x10\xF4\x07\x07\x12\x0D\x14\x00\x19\x00\x00", 12);
	auto thrice = [](const std::string& stamp) { return stamp + stamp + stamp; };

	const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
	for (const char* revision : { "2.01", "1.50", "2.60" }) {
		SCOPED_TRACE(revision);
		const Outcome first = run_program({ "-p", "-r", revision, a, scratch / "a.udf", "P" },
			with_environment({ epoch, "TZ=America/New_York" }, "2031-02-03 04:05:06"));
		// Read in between: access and status change times move again.
		touch_access_times(a);
		const Outcome second = run_program({ "-p", "-r", revision, b, scratch / "b.udf", "P" },
			with_environment({ epoch, "TZ=Asia/Kolkata" }, "2024-09-10 11:12:13"));
		ASSERT_EQ(first.exitStatus, 0) << first.output;
		ASSERT_EQ(second.exitStatus, 0) << second.output;
		const std::string image = read_file(scratch / "a.udf");
		EXPECT_TRUE(image == read_file(scratch / "b.udf")) << "the images differ";
		EXPECT_NE(first.output.find("Adding `/link' -> `dir1/one'"), std::string::npos)
			<< first.output;
		EXPECT_NE(first.output.find("- Hard links:  1 more name of files already added"),
			std::string::npos) << first.output;
		EXPECT_NE(image.find(thrice(xTimes)), std::string::npos);
		EXPECT_NE(image.find(thrice(epochTime)), std::string::npos);
		EXPECT_EQ(image.find(linkTime), std::string::npos);
	}

	// Without the epoch: the link is the newest entry, so the build time,
	// and its time is recorded whole, to its fraction of a second.
	const Outcome first = run_program({ "-p", "--reproducible", a, scratch / "a.udf", "S" },
		with_environment({ "TZ=Europe/Berlin" }));
	const Outcome second = run_program({ "-p", "--reproducible", b, scratch / "b.udf", "S" },
		with_environment({ "TZ=Pacific/Auckland" }, "2029-01-01 00:00:00"));
	ASSERT_EQ(first.exitStatus, 0) << first.output;
	ASSERT_EQ(second.exitStatus, 0) << second.output;
	const std::string image = read_file(scratch / "a.udf");
	EXPECT_TRUE(image == read_file(scratch / "b.udf")) << "the images differ";
	EXPECT_NE(image.find("7D2B7500"), std::string::npos);	// 2100000000
	EXPECT_NE(image.find(thrice(linkTime)), std::string::npos);
	EXPECT_NE(image.find(thrice(xTimes)), std::string::npos);
}

TEST_F(Controls, PrintSizeIsTheSizeOfTheRealImageAndTouchesNoOutput)
{
	fScratch.WriteFile("src/docs/big.bin", std::string(70000, 'x'));
	// The -p sets come last: before them the tree gets a link, a FIFO and
	// two more names of big.bin (warned about, without -p).
	const std::vector<std::vector<std::string>> optionSets = {
		{},
		{ "-r", "1.50" },
		{ "-x", "*.tmp", "-x", "/docs/cache" },
		{ "--reproducible", "-x", "build" },
		{ "--iso", "-r", "1.50" },
		{ "-r", "2.50" },
		{ "--iso", "-r", "2.60" },
		{ "-p", "-r", "1.50" },
		{ "-p", "-r", "2.50" },
		{ "-p", "-x", "again", "-x", "fifo" },
		{ "-p", "--reproducible" },
		// Links and the FIFO are left out of the ISO 9660 side; the names of
		// big.bin all point at its one copy there too.
		{ "-p", "--iso" },
	};
	for (const std::vector<std::string>& options : optionSets) {
		SCOPED_TRACE(options.empty() ? "defaults" : options[0] + " " + options[1]);
		if (!options.empty() && options[0] == "-p" && !exists(fSource + "/fifo")) {
			ASSERT_EQ(symlink("docs/big.bin", (fSource + "/link").c_str()), 0);
			ASSERT_EQ(mkfifo((fSource + "/fifo").c_str(), 0644), 0);
			ASSERT_EQ(link((fSource + "/docs/big.bin").c_str(),
				(fSource + "/big.bin").c_str()), 0);
			ASSERT_EQ(link((fSource + "/docs/big.bin").c_str(),
				(fSource + "/docs/again").c_str()), 0);
		}
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.end(), { fSource, fOutput, "V" });
		std::vector<std::string> sizing = arguments;
		sizing.insert(sizing.begin(), "--print-size");

		unlink(fOutput.c_str());
		const Outcome printed = run_program(sizing);
		ASSERT_EQ(printed.exitStatus, 0) << printed.output;
		EXPECT_FALSE(exists(fOutput));

		const Outcome built = run_program(arguments);
		ASSERT_EQ(built.exitStatus, 0) << built.output;
		const off_t size = size_of(fOutput);
		EXPECT_EQ(printed.output, "Image size: " + std::to_string(size / 2048)
			+ " blocks of 2048 bytes (" + std::to_string(size) + " bytes)\n");

		// An existing output stays as it was, to its times.
		const std::string before = read_file(fOutput);
		struct stat was;
		ASSERT_EQ(stat(fOutput.c_str(), &was), 0);
		EXPECT_EQ(run_program(sizing).output, printed.output);
		struct stat now;
		ASSERT_EQ(stat(fOutput.c_str(), &now), 0);
		EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
		EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
		EXPECT_TRUE(read_file(fOutput) == before);
	}
	// With --quiet the size is still printed: it is what was asked for.
	EXPECT_EQ(run_program({ "--quiet", "--print-size", fSource, fOutput, "V" }).output
		.rfind("Image size: ", 0), 0u);
}

TEST_F(Controls, MediaRefuseAnImageThatDoesNotFitBeforeWritingAnything)
{
	// 800 MB in a sparse file: more than a CD's 737,280,000 bytes.
	{
		std::ofstream create(fScratch / "src/large.bin");
	}
	ASSERT_EQ(truncate((fScratch / "src/large.bin").c_str(), 800ll * 1000 * 1000), 0);
	Outcome outcome = run_program({ "--media", "cd", fSource, fOutput, "V" });
	EXPECT_EQ(outcome.exitStatus, 1);
	EXPECT_FALSE(exists(fOutput));
	const std::regex message("ERROR: The image does not fit on a cd: it takes ([0-9,]+) bytes "
		"\\(([0-9,]+) blocks of 2048 bytes\\), the medium holds 737,280,000 bytes\n");
	std::smatch match;
	ASSERT_TRUE(std::regex_search(outcome.output, match, message)) << outcome.output;
	std::string bytes = match[1];
	// Nothing of a build was printed before the refusal.
	EXPECT_EQ(outcome.output.find("Adding"), std::string::npos);

	// The same with --print-size; on a DVD it fits, and the sizes agree.
	outcome = run_program({ "--print-size", "--media", "cd", fSource, fOutput, "V" });
	EXPECT_EQ(outcome.exitStatus, 1);
	EXPECT_TRUE(std::regex_search(outcome.output, message)) << outcome.output;
	outcome = run_program({ "--print-size", "--media", "dvd", fSource, fOutput, "V" });
	EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
	bytes.erase(std::remove(bytes.begin(), bytes.end(), ','), bytes.end());
	EXPECT_NE(outcome.output.find("(" + bytes + " bytes)"), std::string::npos) << outcome.output;
	EXPECT_FALSE(exists(fOutput));
}

// A tree of a few megabytes to copy, and the standard output of its build
// without progress.
class Progress : public Controls {
protected:
	void SetUp() override
	{
		Controls::SetUp();
		for (const char* name : { "src/one.bin", "src/docs/two.bin", "src/three.bin" }) {
			std::ofstream file(fScratch / name, std::ios::binary);
			file << std::string(3 * 1024 * 1024, 'p');
		}
		const Outcome plain = run_program({ fSource, fOutput, "V" });
		ASSERT_EQ(plain.exitStatus, 0);
		fPlainOutput = without_elapsed_time(plain.output);
	}

	std::string fPlainOutput;
};

TEST_F(Progress, PlainLinesEveryFivePercentOnAPipe)
{
	const Outcome run = run_streams({ "--progress", fSource, fOutput, "V" }, ERR_ON_PIPE);
	ASSERT_EQ(run.exitStatus, 0) << run.out;
	EXPECT_EQ(without_elapsed_time(run.out), fPlainOutput);
	// Lines only, no terminal controls; each percent a step of 5 more.
	EXPECT_EQ(run.err.find('\r'), std::string::npos);
	EXPECT_EQ(run.err.find('\033'), std::string::npos);
	const std::regex line(" *([0-9]+)%  [0-9.]+ [A-Za-z]+ of 9\\.0 MB  (--|[0-9.]+ [A-Za-z]+/s)"
		"  [0-9:-]+ left"
		"(  /[^\n]*)?\n");
	std::vector<int> percents;
	for (auto it = std::sregex_iterator(run.err.begin(), run.err.end(), line);
			it != std::sregex_iterator(); ++it)
		percents.push_back(std::stoi((*it)[1]));
	ASSERT_FALSE(percents.empty()) << run.err;
	EXPECT_EQ(percents.back(), 100) << run.err;
	for (size_t i = 1; i < percents.size(); i++)
		EXPECT_GE(percents[i] / 5, percents[i - 1] / 5 + 1) << run.err;
	// Every line was one of those.
	EXPECT_EQ(size_t(std::count(run.err.begin(), run.err.end(), '\n')), percents.size())
		<< run.err;
	EXPECT_NE(run.err.find("  /docs/two.bin\n"), std::string::npos) << run.err;
}

TEST_F(Progress, WithPosixTheDataOfAFileWithSeveralNamesCountsOnce)
{
	// Copied once, so counted once: without that the total would be 12 MB
	// and the copying would end at 75%.
	ASSERT_EQ(link((fScratch / "src/one.bin").c_str(), (fScratch / "src/again.bin").c_str()),
		0);
	ASSERT_EQ(symlink("one.bin", (fScratch / "src/link").c_str()), 0);
	// An excluded file is not counted either.
	fScratch.WriteFile("src/left_out.bin", std::string(1024 * 1024, 'x'));
	const Outcome run = run_streams({ "-p", "--progress", "-x", "left_out.bin", fSource,
		fOutput, "V" }, ERR_ON_PIPE);
	ASSERT_EQ(run.exitStatus, 0) << run.out;
	EXPECT_NE(run.out.find("(hard link to `"), std::string::npos) << run.out;
	const std::regex last("100%  9\\.0 MB of 9\\.0 MB  [^\n]*\n$");
	EXPECT_TRUE(std::regex_search(run.err, last)) << run.err;
	EXPECT_EQ(run.err.find(" of 1"), std::string::npos) << run.err;
}

TEST_F(Progress, OneRedrawnLineOnATerminalClearedAroundOutputAndBeforeTheSummary)
{
	const Outcome run = run_streams({ "--progress", fSource, fOutput, "V" }, ERR_ON_TERMINAL);
	ASSERT_EQ(run.exitStatus, 0) << run.out;
	EXPECT_EQ(without_elapsed_time(run.out), fPlainOutput);
	// Drawn with a carriage return, never with a new line, and cleared last.
	EXPECT_NE(run.err.find("\r  "), std::string::npos) << run.err;
	EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
	const std::string clear = "\r\033[K";
	ASSERT_GE(run.err.size(), clear.size());
	EXPECT_EQ(run.err.substr(run.err.size() - clear.size()), clear);
	// No drawn line is wider than the terminal's 100 columns.
	std::string drawn;
	std::istringstream pieces(run.err);
	while (std::getline(pieces, drawn, '\r'))
		EXPECT_LE(drawn.size(), size_t(100) + 3) << drawn;

	// --quiet --progress: the progress alone.
	const Outcome quiet = run_streams({ "--quiet", "--progress", fSource, fOutput, "V" },
		ERR_ON_TERMINAL);
	EXPECT_EQ(quiet.exitStatus, 0);
	EXPECT_EQ(quiet.out, "");
	EXPECT_NE(quiet.err.find("100%  9.0 MB of 9.0 MB"), std::string::npos) << quiet.err;

	// Both on one terminal: the status line is cleared before each line of
	// standard output and drawn again below it, and the summary comes after
	// it has gone. The terminal ends lines in CR LF.
	const Outcome both = run_streams({ "--progress", fSource, fOutput, "V" },
		BOTH_ON_TERMINAL);
	EXPECT_EQ(both.exitStatus, 0);
	const std::string& text = both.err;
	int draws = 0;
	for (size_t at = text.find("\r  "); at != std::string::npos; at = text.find("\r  ", at + 1)) {
		draws++;
		// What follows a drawn line starts over at its first column: the
		// clearing, or the line drawn anew.
		const size_t end = text.find("\033[K", at);
		ASSERT_NE(end, std::string::npos);
		const size_t next = end + 3;
		if (next < text.size()) {
			EXPECT_EQ(text[next], '\r') << text.substr(at, 200);
		}
	}
	EXPECT_GT(draws, 2) << text;
	const size_t finished = text.find("Finished\r\n");
	ASSERT_NE(finished, std::string::npos) << text;
	EXPECT_EQ(text.find("\r  ", finished), std::string::npos);
	EXPECT_EQ(text.rfind(clear, finished), finished - clear.size());
}

}	// namespace
