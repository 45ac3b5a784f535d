// Runs the real program on small source trees: what each verbosity prints
// during a build, the closing summary, and how a failed build ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_contents.h"
#include "program_helpers.h"

namespace {

const std::string kSeparator = std::string(70, '-') + "\n";

// The elapsed time is the one line that depends on the clock; it is checked
// for its form and then replaced by this text.
const std::string kElapsedLine = "- Build time:  <elapsed>\n";

std::string
banner(const std::string& source, const std::string& output, const std::string& volume,
	const char* revision)
{
	return kSeparator
		+ "Source directory: `" + source + "'\n"
		+ "Output file:      `" + output + "'\n"
		+ "UDF Volume Name:  `" + volume + "'\n"
		+ "UDF Revision:     " + revision + "\n"
		+ kSeparator;
}

// "0x%lx, `%s'" for the status the platform layer gives an OS error.
std::string
os_status(int error)
{
	char text[256];
	snprintf(text, sizeof(text), "0x%lx, `%s'", 0x90000000ul + static_cast<unsigned long>(error),
		strerror(error));
	return text;
}

std::string
failure_summary(int error)
{
	return kSeparator + "Build failed with error: " + os_status(error) + "\n" + kSeparator;
}

// A partition reservation as the level-3 lines show it: partition block and
// length, then the same space as image block (partition start 257) and length.
std::string
reservation(unsigned long block, unsigned long length)
{
	char line[160];
	snprintf(line, sizeof(line), "    udf: (partition: 0, location: %lu, length: %lu) => "
		"(location: %lu, length: %lu)\n", block, length, block + 257, length);
	return line;
}

// Output with the elapsed-time line replaced by kElapsedLine, after checking
// that it reads as a whole number of seconds.
std::string
with_fixed_elapsed_time(const std::string& output)
{
	const std::string label = "- Build time:  ";
	size_t start = output.rfind("\n" + label);
	if (start == std::string::npos)
		return output;
	start++;
	size_t end = output.find('\n', start);
	if (end == std::string::npos)
		return output;
	const std::string elapsed = output.substr(start + label.size(), end - start - label.size());
	EXPECT_TRUE(std::regex_match(elapsed, std::regex("1 second|(0|[2-9]|[1-5][0-9]) seconds")))
		<< elapsed;
	return output.substr(0, start) + kElapsedLine + output.substr(end + 1);
}

// The lines a listener at this verbosity shows of a level-3 text: lines
// indented by two spaces are level-2 lines, by four spaces level-3 lines,
// and every other line is shown from level 1 up.
std::string
at_verbosity(const std::string& text, int verbosity)
{
	std::istringstream lines(text);
	std::string line;
	std::string shown;
	while (std::getline(lines, line)) {
		int level = 1 + int(line.find_first_not_of(' ')) / 2;
		if (verbosity >= level)
			shown += line + "\n";
	}
	return shown;
}

// The names of a folder in the order the file system lists them: the order
// in which the build counts and adds them.
std::vector<std::string>
listing(const std::string& directory)
{
	std::vector<std::string> names;
	DIR* dir = opendir(directory.c_str());
	if (dir == nullptr) {
		ADD_FAILURE() << "opendir " << directory << ": " << strerror(errno);
		return names;
	}
	while (struct dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	closedir(dir);
	return names;
}

// Everything a build of the small tree prints at verbosity 3: a root holding
// the 5-byte file a and the empty folder sub, walked in the given order.
// Image blocks: 19-34 and 240-255 the volume descriptor sequences, 256 the
// first anchor, 257 the file set descriptor (partition block 0), 258 and 259
// the root's ICB and data; each child takes an ICB and one data block from
// 260 on; 264 is the last anchor, and the image is 265 blocks.
std::string
small_tree_steps(const std::string& start, const std::vector<std::string>& order)
{
	std::string text = start
		+ "Initializing volume\n"
		"  udf: Writing reserved area\n"
		"    udf: Reserving space for reserved area\n"
		"    udf: (location: 0, length: 32768)\n"
		"  udf: Writing bea descriptor\n"
		"    udf: Reserving space for bea descriptor\n"
		"    udf: (location: 16, length: 2048)\n"
		"  udf: Writing nsr descriptor\n"
		"    udf: Reserving space for nsr descriptor\n"
		"    udf: (location: 17, length: 2048)\n"
		"  udf: Writing tea descriptor\n"
		"    udf: Reserving space for tea descriptor\n"
		"    udf: (location: 18, length: 2048)\n"
		"  udf: Writing anchor256\n"
		"    udf: Reserving space for anchor256\n"
		"    udf: (location: 256, length: 2048)\n"
		"    udf: Reserving space for primary vds\n"
		"    udf: (location: 19, length: 32768)\n"
		"    udf: Reserving space for reserve vds\n"
		"    udf: (location: 240, length: 32768)\n"
		"  udf: Writing primary volume descriptor\n"
		"  udf: Writing partition descriptor\n"
		"  udf: Writing unallocated space descriptor\n"
		"  udf: Writing logical volume descriptor\n"
		"    udf: Reserving space for file set descriptor\n"
		+ reservation(0, 2048)
		+ "  udf: Writing implementation use descriptor\n"
		"  udf: Writing file set descriptor\n"
		"Adding `/'\n"
		"  Gathering statistics\n";
	for (const std::string& name : order)
		text += "  found child: `" + name + "'\n";
	// The parent entry (40 bytes), a (L_FI 2: 40 bytes), sub (L_FI 4: 44 bytes).
	text += "  children: 2\n"
		"  udf: data length: 124\n"
		"  udf: Reserving space for icb\n"
		+ reservation(1, 2048)
		+ "  udf: Reserving space for directory data\n"
		+ reservation(2, 124);

	unsigned long block = 3;
	for (const std::string& name : order) {
		if (name == "a") {
			text += "Adding `/a' (5 bytes)\n"
				"  udf: Reserving space for icb\n"
				+ reservation(block, 2048)
				+ "  Reserving space for file data\n"
				+ reservation(block + 1, 5)
				+ "  Writing file data\n"
				"  udf: Writing icb\n";
		} else {
			text += "Adding `/sub'\n"
				"  Gathering statistics\n"
				"  children: 0\n"
				"  udf: data length: 40\n"
				"  udf: Reserving space for icb\n"
				+ reservation(block, 2048)
				+ "  udf: Reserving space for directory data\n"
				+ reservation(block + 1, 40)
				+ "  udf: Writing icb\n";
		}
		block += 2;
	}

	// Directories: (124 + 2048) + (40 + 2048) bytes; files: 5 + 2048 bytes.
	text += "  udf: Writing icb\n"
		"Finalizing volume\n"
		"  udf: Finalizing file set descriptor\n"
		"  udf: Finalizing partition descriptor\n"
		"  udf: Writing logical volume integrity sequence\n"
		"  udf: Writing anchorN\n"
		"    udf: Reserving space for anchorN\n"
		"    udf: (location: 264, length: 2048)\n"
		"Flushing image data\n"
		"Finished\n"
		+ kElapsedLine
		+ "- Directories: 2 directories in 4.2 KB\n"
		"- Files:       1 file in 2.0 KB\n"
		"- Image size:  530.0 KB\n";
	return text;
}

// Sets the access time of every entry of the tree at root to one instant:
// each build reads the tree and may move them, and images record them.
void
fix_access_times(const std::string& root)
{
	// Listing the tree moves its directories' times: list first, then set.
	std::vector<std::string> paths = { root };
	for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
		paths.push_back(entry.path());
	const timespec times[2] = { { 1700000000, 0 }, { 0, UTIME_OMIT } };
	for (const std::string& path : paths)
		EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The wrapper that runs the program with its clock stopped at one instant,
// so that two builds of one tree make the same bytes.
std::vector<std::string>
fixed_clock()
{
	// faketime preloads itself; the sanitizer runtime would object to not
	// coming first.
	const char* options = getenv("ASAN_OPTIONS");
	std::string asanOptions = "ASAN_OPTIONS=";
	if (options != nullptr && options[0] != '\0')
		asanOptions += std::string(options) + ":";
	asanOptions += "verify_asan_link_order=0";
	return { "env", asanOptions, "faketime", "-f", "2024-03-05 10:20:30" };
}

// One entry of a source tree, its path relative to the tree's root.
struct Node {
	enum Kind { kDirectory, kFile, kSymlink, kFifo };

	static Node Directory(const char* path) { return { kDirectory, path, 0, "" }; }
	static Node File(const char* path, size_t size) { return { kFile, path, size, "" }; }
	static Node Symlink(const char* path, const char* target)
		{ return { kSymlink, path, 0, target }; }
	static Node Fifo(const char* path) { return { kFifo, path, 0, "" }; }

	Kind kind;
	std::string path;
	size_t size;
	std::string target;
};

// A scratch folder for source trees and the image, next to each other.
class RealBuild : public testing::Test {
protected:
	void SetUp() override
	{
		std::string pattern = testing::TempDir() + "platterpress-run-XXXXXX";
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		fRoot = pattern;
		fOutput = fRoot + "/out.udf";
	}

	void TearDown() override
	{
		std::error_code error;
		std::filesystem::remove_all(fRoot, error);
	}

	// Creates a tree in the folder name of the scratch folder; returns its path.
	std::string MakeTree(const std::string& name, const std::vector<Node>& nodes) const
	{
		const std::string root = fRoot + "/" + name;
		EXPECT_EQ(mkdir(root.c_str(), 0755), 0) << root;
		for (const Node& node : nodes) {
			const std::string path = root + "/" + node.path;
			switch (node.kind) {
				case Node::kDirectory:
					EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
					break;
				case Node::kFile:
					EXPECT_TRUE(WriteFile(path, std::string(node.size, 'x'))) << path;
					break;
				case Node::kSymlink:
					EXPECT_EQ(symlink(node.target.c_str(), path.c_str()), 0) << path;
					break;
				case Node::kFifo:
					EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
					break;
			}
		}
		return root;
	}

	static bool WriteFile(const std::string& path, const std::string& contents)
	{
		FILE* file = fopen(path.c_str(), "wb");
		if (file == nullptr)
			return false;
		bool written = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
		return fclose(file) == 0 && written;
	}

	// The image's size, or -1 when there is none.
	off_t OutputSize() const
	{
		struct stat status;
		return stat(fOutput.c_str(), &status) == 0 ? status.st_size : -1;
	}

	std::string fRoot;
	std::string fOutput;
};

TEST_F(RealBuild, EachVerbosityShowsItsLevelsOfTheBuild)
{
	const std::string source = MakeTree("src",
		{ Node::Directory("sub"), Node::File("a", 5) });
	const std::string volume = "Small Tree";
	const std::string steps = small_tree_steps(banner(source, fOutput, volume, "2.01"),
		listing(source));

	struct Case {
		std::vector<std::string> options;
		int verbosity;
	};
	const Case cases[] = {
		{ {}, 1 },
		{ { "-v0" }, 0 },
		{ { "--quiet" }, 0 },
		{ { "-v1" }, 1 },
		{ { "-v2" }, 2 },
		{ { "-v3" }, 3 },
	};
	for (const Case& c : cases) {
		const std::string label = c.options.empty() ? "(no option)" : c.options.front();
		unlink(fOutput.c_str());
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), { source, fOutput, volume });
		Outcome outcome = run_program(arguments);
		EXPECT_EQ(with_fixed_elapsed_time(outcome.output), at_verbosity(steps, c.verbosity))
			<< label;
		EXPECT_EQ(outcome.exitStatus, 0) << label;
		// Also the silent runs built the whole image.
		EXPECT_EQ(OutputSize(), off_t(265 * 2048)) << label;
	}
}

TEST_F(RealBuild, SummaryCountsWhatTheTreeHolds)
{
	struct Case {
		const char* label;
		std::vector<std::string> options;
		std::vector<Node> tree;
		const char* revision;
		std::vector<std::string> messages;	// the ERROR and WARNING lines, sorted
		std::string summary;
	};
	const Case cases[] = {
		// The root alone: its ICB, 40 bytes of data and the last anchor
		// after the file set descriptor, 261 blocks in all.
		{ "empty root, revision 1.50", { "-r", "1.50" }, {}, "1.50", {},
			"- Directories: 1 directory in 2.0 KB\n"
			"- Files:       0 files in 0 bytes\n"
			"- Image size:  522.0 KB\n" },
		{ "empty root, revision 1.02", { "-r", "1.02" }, {}, "1.02", {},
			"- Directories: 1 directory in 2.0 KB\n"
			"- Files:       0 files in 0 bytes\n"
			"- Image size:  522.0 KB\n" },
		// The metadata file's unit of 32 blocks from 257 on, its entry, the
		// mirror's unit at partition block 64 and its entry: 355 blocks.
		{ "empty root, revision 2.50", { "-r", "2.50" }, {}, "2.50", {},
			"- Directories: 1 directory in 2.0 KB\n"
			"- Files:       0 files in 0 bytes\n"
			"- Image size:  710.0 KB\n" },
		// Root data 40 + 40 bytes; the link takes no room.
		{ "one file, one symlink", {},
			{ Node::File("f", 1), Node::Symlink("link", "nowhere") }, "2.01",
			{ "WARNING: No symlink support yet; skipping symlink: `/link'" },
			"- Directories: 1 directory in 2.1 KB\n"
			"- Files:       1 file in 2.0 KB\n"
			"- Symlinks:    No symlink support yet; 1 symlink ommitted\n"
			"- Image size:  526.0 KB\n" },
		// Directories (128 + 2048) + (124 + 2048) + (40 + 2048) bytes, files
		// (5000 + 2048) + (0 + 2048) bytes; 11 blocks from 258 on, the last
		// anchor at 269.
		{ "nested folders", { "--revision", "2.01" },
			{ Node::Directory("d1"), Node::File("d1/big", 5000), Node::File("d1/x", 0),
				Node::Directory("d2"), Node::Symlink("d2/l1", "../d1"),
				Node::Symlink("d2/l2", "nowhere") },
			"2.01",
			{ "WARNING: No symlink support yet; skipping symlink: `/d2/l1'",
				"WARNING: No symlink support yet; skipping symlink: `/d2/l2'" },
			"- Directories: 3 directories in 6.3 KB\n"
			"- Files:       2 files in 8.9 KB\n"
			"- Symlinks:    No symlink support yet; 2 symlinks ommitted\n"
			"- Image size:  540.0 KB\n" },
		// Names recorded as other characters are warned about once each; a
		// FIFO is left out and counted. Root data 40 + 44 + 44 bytes.
		{ "special file, names recorded otherwise", {},
			{ Node::File("a\xF0\x9F\x98\x80", 0), Node::File("b\xFF", 0),
				Node::Fifo("pipe") },
			"2.01",
			{ "WARNING: Skipping `/pipe': a FIFO is neither a regular file nor a directory",
				"WARNING: `/a\xF0\x9F\x98\x80' is recorded as `/a_': OSTA CS0 holds no "
					"characters above U+FFFF",
				"WARNING: `/b\xFF' is recorded as `/b\xC3\xBF': bytes that are not UTF-8 "
					"are recorded as their Latin-1 characters" },
			"- Directories: 1 directory in 2.1 KB\n"
			"- Files:       2 files in 4.0 KB\n"
			"- Special:     1 special file (FIFOs, sockets, devices) omitted\n"
			"- Image size:  526.0 KB\n" },
		// With -p the link and the FIFO are recorded: five blocks past the
		// root alone, an ICB and a data block each for the file and the link
		// (12 bytes of path components), an ICB for the FIFO.
		{ "-p: a link and a FIFO recorded", { "-p" },
			{ Node::File("f", 1), Node::Symlink("link", "nowhere"), Node::Fifo("pipe") },
			"2.01", {},
			"- Directories: 1 directory in 2.2 KB\n"
			"- Files:       1 file in 2.0 KB\n"
			"- Symlinks:    1 symlink in 2.0 KB\n"
			"- Special:     1 special file in 2.0 KB\n"
			"- Image size:  532.0 KB\n" },
	};
	int index = 0;
	for (const Case& c : cases) {
		const std::string source = MakeTree("tree" + std::to_string(index++), c.tree);
		std::vector<std::string> arguments = c.options;
		arguments.insert(arguments.end(), { source, fOutput, "vol" });
		Outcome outcome = run_program(arguments);
		EXPECT_EQ(outcome.exitStatus, 0) << c.label;

		const std::string output = with_fixed_elapsed_time(outcome.output);
		const std::string start = banner(source, fOutput, "vol", c.revision);
		EXPECT_EQ(output.substr(0, start.size()), start) << c.label;
		const std::string end = "Finished\n" + kElapsedLine + c.summary;
		ASSERT_GE(output.size(), end.size()) << c.label;
		EXPECT_EQ(output.substr(output.size() - end.size()), end) << c.label;

		std::vector<std::string> messages;
		std::istringstream lines(output);
		for (std::string line; std::getline(lines, line);) {
			if (line.rfind("WARNING: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0)
				messages.push_back(line);
		}
		std::sort(messages.begin(), messages.end());
		EXPECT_EQ(messages, c.messages) << c.label;
	}
}

TEST_F(RealBuild, FailedBuildEndsWithFailureSummaryAndHelp)
{
	const std::string plainFile = fRoot + "/plain";
	ASSERT_TRUE(WriteFile(plainFile, "text"));
	// 255 ASCII characters take 256 bytes in OSTA CS0: one too many for L_FI.
	const std::string longName(255, 'n');
	const std::string longNames = MakeTree("long",
		{ Node::Directory("sub"), Node::File(("sub/" + longName).c_str(), 0) });

	struct Case {
		const char* label;
		std::string source;
		std::string walk;	// the lines after "Initializing volume"
		int error;
	};
	const Case cases[] = {
		{ "source is a regular file", plainFile,
			"Adding `/'\n"
			"ERROR: Error opening directory `/': " + os_status(ENOTDIR) + "\n"
			"ERROR: Source directory `" + plainFile + "' is a regular file, not a directory\n",
			ENOTDIR },
		{ "name of 256 CS0 bytes", longNames,
			"Adding `/'\n"
			"Adding `/sub'\n"
			"ERROR: Name too long: `/sub/" + longName + "' takes 256 bytes in OSTA CS0, "
				"at most 255 can be recorded\n", ENAMETOOLONG },
	};
	for (const Case& c : cases) {
		Outcome outcome = run_program({ c.source, fOutput, "vol" });
		EXPECT_EQ(outcome.output, banner(c.source, fOutput, "vol", "2.01")
			+ "Initializing volume\n" + c.walk + failure_summary(c.error) + kHelpText)
			<< c.label;
		EXPECT_EQ(outcome.exitStatus, 1) << c.label;
	}
}

TEST_F(RealBuild, SourceReachedThroughLinksMakesTheSameImage)
{
	if (system("command -v faketime >/dev/null 2>&1") != 0) {
		if (getenv("CI") != nullptr)
			FAIL() << "faketime not installed (package faketime)";
		GTEST_SKIP() << "SKIPPED: faketime not installed (package faketime)";
	}
	const std::string source = MakeTree("src",
		{ Node::Directory("sub"), Node::File("sub/a", 3000), Node::File("b", 5),
			Node::Symlink("sub/up", "..") });
	ASSERT_EQ(symlink("src", (fRoot + "/link").c_str()), 0);
	ASSERT_EQ(symlink("link", (fRoot + "/chain").c_str()), 0);
	ASSERT_EQ(symlink(".", (fRoot + "/here").c_str()), 0);

	for (const char* revision : { "2.01", "1.50", "2.60" }) {
		std::string reference;
		for (const std::string& given : { source, fRoot + "/link", fRoot + "/link/",
				fRoot + "/chain", fRoot + "/here/src" }) {
			fix_access_times(source);
			unlink(fOutput.c_str());
			Outcome outcome = run_program({ "-r", revision, given, fOutput, "vol" },
				fixed_clock());
			ASSERT_EQ(outcome.exitStatus, 0) << given << "\n" << outcome.output;
			// Links inside the tree are still left out, not followed.
			EXPECT_NE(outcome.output.find(
				"WARNING: No symlink support yet; skipping symlink: `/sub/up'"),
				std::string::npos) << given;
			const std::string image = read_file(fOutput);
			if (reference.empty())
				reference = image;
			else
				EXPECT_TRUE(image == reference) << given << ", revision " << revision;
		}
	}
}

// The banner names the source as given, and, on the line after it, the
// folder the build reads when a symbolic link lies on the way: the source
// itself, a chain of links, or a folder before it.
TEST_F(RealBuild, SourceGivenThroughALinkNamesWhereItLed)
{
	const std::string source = MakeTree("src", { Node::File("a", 5) });
	char* real = realpath(source.c_str(), nullptr);
	ASSERT_NE(real, nullptr);
	const std::string realSource = real;
	free(real);
	ASSERT_EQ(symlink("src", (fRoot + "/link").c_str()), 0);
	ASSERT_EQ(symlink("link", (fRoot + "/chain").c_str()), 0);
	ASSERT_EQ(symlink(".", (fRoot + "/here").c_str()), 0);

	const struct {
		std::string given;
		bool throughLink;
	} cases[] = {
		{ source, false }, { source + "/", false }, { fRoot + "/./src", false },
		{ fRoot + "/link", true }, { fRoot + "/link/", true }, { fRoot + "/chain", true },
		{ fRoot + "/here/src", true }, { fRoot + "/link/../src", true },
	};
	for (const auto& c : cases) {
		Outcome outcome = run_program({ c.given, fOutput, "vol" });
		ASSERT_EQ(outcome.exitStatus, 0) << c.given << "\n" << outcome.output;
		std::string expected = kSeparator + "Source directory: `" + c.given + "'\n";
		if (c.throughLink)
			expected += "                  -> `" + realSource + "'\n";
		expected += "Output file:      `" + fOutput + "'\n";
		EXPECT_EQ(outcome.output.substr(0, expected.size()), expected) << c.given;
	}
	// Quiet, it prints nothing, and a link that leads nowhere fails as before.
	Outcome quiet = run_program({ "--quiet", fRoot + "/link", fOutput, "vol" });
	EXPECT_EQ(quiet.exitStatus, 0);
	EXPECT_EQ(quiet.output, "");
	ASSERT_EQ(symlink("missing", (fRoot + "/dangling").c_str()), 0);
	Outcome dangling = run_program({ fRoot + "/dangling", fOutput, "vol" });
	EXPECT_EQ(dangling.exitStatus, 1);
	EXPECT_NE(dangling.output.find("ERROR: Source directory `" + fRoot + "/dangling' is a "
		"symbolic link to nothing\n"), std::string::npos) << dangling.output;
	EXPECT_EQ(dangling.output.find("->"), std::string::npos) << dangling.output;
}

TEST_F(RealBuild, ImageInsideASourceReachedThroughALinkIsLeftOut)
{
	MakeTree("src", { Node::File("a", 5) });
	const std::string link = fRoot + "/link";
	ASSERT_EQ(symlink("src", link.c_str()), 0);
	Outcome outcome = run_program({ link, link + "/out.udf", "vol" });
	EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
	EXPECT_NE(outcome.output.find(
		"WARNING: Skipping `/out.udf': it is the image being written\n"), std::string::npos)
		<< outcome.output;
}

TEST_F(RealBuild, UnreadableSourceIsNamed)
{
	const std::string source = MakeTree("locked", { Node::File("f", 1) });
	std::string output = fOutput;
	std::vector<std::string> wrapper;
	if (geteuid() == 0) {
		// Root reads every directory: the program runs as nobody, and writes
		// where nobody may.
		ASSERT_EQ(chmod(fRoot.c_str(), 0755), 0);
		ASSERT_EQ(mkdir((fRoot + "/out").c_str(), 0777), 0);
		ASSERT_EQ(chmod((fRoot + "/out").c_str(), 0777), 0);
		output = fRoot + "/out/out.udf";
		wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
	}
	ASSERT_EQ(chmod(source.c_str(), 0), 0);
	Outcome outcome = run_program({ source, output, "vol" }, wrapper);
	chmod(source.c_str(), 0755);
	EXPECT_EQ(outcome.exitStatus, 1);
	EXPECT_NE(outcome.output.find("ERROR: Error opening directory `/': " + os_status(EACCES)
		+ "\nERROR: Source directory `" + source + "' is not readable: permission denied\n"),
		std::string::npos) << outcome.output;
}

// A temporary file that cannot be made beside the output, and an existing
// output that may not be written, fail at the open as an output that cannot
// be opened did when the image was written in place; nothing is touched.
TEST_F(RealBuild, OutputThatCannotBeWrittenFailsAtTheOpen)
{
	const std::string source = MakeTree("src", { Node::File("a", 5) });
	std::vector<std::string> wrapper;
	if (geteuid() == 0) {
		// Root writes everywhere: the program runs as nobody.
		ASSERT_EQ(chmod(fRoot.c_str(), 0755), 0);
		wrapper = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
	}
	const std::string locked = fRoot + "/locked";
	const std::string open = fRoot + "/open";
	ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
	auto existing = [](const std::string& path, mode_t mode) {
		std::ofstream(path) << "earlier";
		EXPECT_EQ(chmod(path.c_str(), mode), 0);
		return path;
	};
	struct Case {
		const char* name;
		std::string output;
		bool exists;
	} const cases[] = {
		{ "missing, in a directory that may not be written", locked + "/new.udf", false },
		{ "writable, in a directory that may not be written",
			existing(locked + "/writable.udf", 0666), true },
		{ "read-only, in a directory that may be written", existing(open + "/ro.udf", 0444),
			true },
	};
	ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
	ASSERT_EQ(chmod(open.c_str(), 0777), 0);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Outcome outcome = run_program({ source, c.output, "vol" }, wrapper);
		EXPECT_EQ(outcome.exitStatus, 1);
		EXPECT_EQ(outcome.output, "ERROR: Error opening output file: " + os_status(EACCES) + "\n"
			+ kHelpText);
		if (c.exists)
			EXPECT_EQ(read_file(c.output), "earlier");
		else
			EXPECT_FALSE(std::filesystem::exists(c.output));
	}
	std::vector<std::string> left;
	for (const std::string& directory : { locked, open }) {
		for (const auto& entry : std::filesystem::directory_iterator(directory))
			left.push_back(entry.path().filename());
	}
	std::sort(left.begin(), left.end());
	EXPECT_EQ(left, (std::vector<std::string>{ "ro.udf", "writable.udf" }));
}

}	// namespace
