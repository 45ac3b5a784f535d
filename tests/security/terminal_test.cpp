// The names of a tree are its owner's to choose: through the real program, no
// control character of theirs reaches the terminal or the log, in any kind
// of line, and a newline in one forges no line. A deep path's error keeps
// its reason however long the path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/hostile_names.h"
#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

constexpr double kDeadline = 60;

// A description of the first control character in text that is no line end
// of the program's own: a C0 control but the newline, DEL, U+0080 to U+009F
// in UTF-8, or a byte 0x80 to 0x9F straight after an ASCII one (which no
// well-formed sequence holds). Empty when there is none.
std::string
raw_control_in(const std::string& text)
{
	for (size_t at = 0; at < text.size(); at++) {
		const unsigned char byte = static_cast<unsigned char>(text[at]);
		const unsigned char before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : 0;
		const bool control = (byte < 0x20 && byte != '\n') || byte == 0x7F
			|| (before == 0xC2 && byte >= 0x80 && byte <= 0x9F)
			|| (before < 0x80 && byte >= 0x80 && byte <= 0x9F);
		if (control) {
			const size_t from = at > 40 ? at - 40 : 0;
			return "byte " + std::to_string(byte) + " at " + std::to_string(at) + ", after "
				+ testing::PrintToString(text.substr(from, at - from));
		}
	}
	return "";
}

// Besides the generic check, the names whose control follows a byte above
// 0x7F: their raw forms must not show.
void
expect_no_raw_names(const std::string& output)
{
	EXPECT_EQ(raw_control_in(output), "");
	for (const HostileName& name : kHostileNames) {
		if (strcmp(name.raw, name.printed) != 0) {
			EXPECT_EQ(output.find(name.raw), std::string::npos) << name.printed;
		}
	}
}

bool
has_line(const std::string& output, const std::string& line)
{
	std::istringstream lines(output);
	std::string each;
	while (std::getline(lines, each)) {
		if (each == line)
			return true;
	}
	return false;
}

// A tree whose every entry has a hostile name: a file of each in the root,
// a directory with one inside it, and a symlink, which builds without -p
// skip with a warning.
class HostileTree : public testing::Test {
protected:
	void SetUp() override
	{
		fSource = fScratch / (std::string("tree ") + kHostileNames[2].raw);
		fSourcePrinted = fScratch.Path() + "/tree " + kHostileNames[2].printed;
		fOutput = fScratch / (std::string("image ") + kHostileNames[3].raw + ".udf");
		fOutputPrinted = fScratch.Path() + "/image " + kHostileNames[3].printed + ".udf";
		ASSERT_EQ(mkdir(fSource.c_str(), 0755), 0) << strerror(errno);
		for (const HostileName& name : kHostileNames)
			write_file(fSource + "/" + name.raw, "x");
		write_file(fSource + "/" + kForgedLine.raw, "x");
		fDirectory = std::string("dir ") + kHostileNames[0].raw;
		fDirectoryPrinted = std::string("dir ") + kHostileNames[0].printed;
		ASSERT_EQ(mkdir((fSource + "/" + fDirectory).c_str(), 0755), 0);
		write_file(fSource + "/" + fDirectory + "/" + kHostileNames[7].raw, "x");
		ASSERT_EQ(symlink("x", (fSource + "/link " + kHostileNames[4].raw).c_str()), 0);
	}

	// Every file of the tree with its path as printed.
	std::vector<std::string> PrintedFiles() const
	{
		std::vector<std::string> files;
		for (const HostileName& name : kHostileNames)
			files.push_back(std::string("/") + name.printed);
		files.push_back(std::string("/") + kForgedLine.printed);
		files.push_back("/" + fDirectoryPrinted + "/" + kHostileNames[7].printed);
		return files;
	}

	ScratchDirectory fScratch;
	std::string fSource, fSourcePrinted;
	std::string fOutput, fOutputPrinted;
	std::string fDirectory, fDirectoryPrinted;
};

TEST_F(HostileTree, NamesPrintEscapedAtEveryVerbosityAndInThePlainProgress)
{
	const char* volume = kHostileNames[1].raw;
	for (const char* verbosity : { "-v1", "-v2", "-v3" }) {
		SCOPED_TRACE(verbosity);
		// Standard output reaches the pipe in blocks of 4 KiB, the progress
		// line by line: only the short output of -v1 leaves its lines whole
		// between the progress lines.
		const bool progress = strcmp(verbosity, "-v1") == 0;
		std::vector<std::string> arguments = { verbosity, fSource, fOutput, volume };
		if (progress)
			arguments.insert(arguments.begin(), "--progress");
		const Outcome run = run_platterpress_within(kDeadline, arguments);
		const std::string& output = run.output;
		ASSERT_TRUE(run.Exited(0)) << run.Describe();
		expect_no_raw_names(output);
		EXPECT_TRUE(run.Lines("ERROR").empty()) << output;
		EXPECT_EQ(run.Lines("Finished").size(), 1u) << output;
		EXPECT_TRUE(has_line(output, "Source directory: `" + fSourcePrinted + "'")) << output;
		EXPECT_TRUE(has_line(output, "Output file:      `" + fOutputPrinted + "'")) << output;
		EXPECT_TRUE(has_line(output, std::string("UDF Volume Name:  `")
			+ kHostileNames[1].printed + "'")) << output;
		for (const std::string& file : PrintedFiles()) {
			EXPECT_TRUE(has_line(output, "Adding `" + file + "' (1 bytes)")) << file;
			// The plain progress names each file it copies: a 1-byte file of
			// 18 bytes is more than a step of 5 %.
			if (progress) {
				EXPECT_NE(output.find("left  " + file + "\n"), std::string::npos) << file;
			}
		}
		EXPECT_TRUE(has_line(output, "Adding `/" + fDirectoryPrinted + "'")) << output;
		EXPECT_TRUE(has_line(output, std::string("WARNING: No symlink support yet; skipping "
			"symlink: `/link ") + kHostileNames[4].printed + "'")) << output;
		if (!progress) {
			EXPECT_TRUE(has_line(output, std::string("  found child: `") + kForgedLine.printed
				+ "'")) << output;
		}
	}
}

TEST_F(HostileTree, OnATerminalOnlyTheProgramsOwnControlsReachIt)
{
	const Outcome run = run_platterpress_within(kDeadline,
		{ "--progress", fSource, fOutput, "Vol" }, RunOutput::terminal);
	ASSERT_TRUE(run.Exited(0)) << run.Describe();
	// The status line is drawn as "\r<line>\033[K" and cleared as "\r\033[K":
	// the lines drawn and the lines of standard output between them hold no
	// other control.
	const std::string& text = run.output;
	const std::string clearToEnd = "\033[K";
	std::string plain;
	std::vector<std::string> drawn;
	for (size_t at = 0; at < text.size();) {
		if (text[at] != '\r') {
			plain += text[at++];
			continue;
		}
		const size_t end = text.find(clearToEnd, at);
		ASSERT_NE(end, std::string::npos) << testing::PrintToString(text.substr(at));
		if (end > at + 1)
			drawn.push_back(text.substr(at + 1, end - at - 1));
		at = end + clearToEnd.size();
	}
	expect_no_raw_names(plain);
	ASSERT_FALSE(drawn.empty()) << text;
	for (const std::string& line : drawn) {
		expect_no_raw_names(line);
		EXPECT_LT(line.size(), size_t(kTerminalColumns)) << line;
	}
	for (const std::string& file : PrintedFiles())
		EXPECT_TRUE(has_line(plain, "Adding `" + file + "' (1 bytes)")) << file;
	EXPECT_TRUE(plain.find("\nFinished\n") != std::string::npos) << plain;
	// The last draw comes when every byte is copied.
	EXPECT_EQ(drawn.back().rfind("100%  18 bytes of 18 bytes", 0), 0u) << drawn.back();
}

TEST_F(HostileTree, ErrorsNameTheirPathsEscaped)
{
	// A byte 0x9b of a name that is no UTF-8 stands for U+009B, as the
	// encoded one does: the two collide.
	write_file(fSource + "/a\x9b", "x");
	write_file(fSource + "/a\xc2\x9b", "x");
	const Outcome collide = run_platterpress_within(kDeadline,
		{ fSource, fOutput, "Vol" });
	EXPECT_TRUE(collide.Exited(1)) << collide.Describe();
	expect_no_raw_names(collide.output);
	EXPECT_TRUE(has_line(collide.output, "ERROR: Names collide: `/a\\x9b' and "
		"`/a\\xc2\\x9b' would be recorded under the same name")
		|| has_line(collide.output, "ERROR: Names collide: `/a\\xc2\\x9b' and "
		"`/a\\x9b' would be recorded under the same name")) << collide.output;

	const Outcome missing = run_platterpress_within(kDeadline,
		{ fSource + "/none " + kForgedLine.raw, fOutput, "Vol" });
	EXPECT_TRUE(missing.Exited(1)) << missing.Describe();
	expect_no_raw_names(missing.output);
	EXPECT_TRUE(missing.Lines("ERROR: forged").empty()) << missing.output;
	EXPECT_TRUE(has_line(missing.output, "ERROR: Source directory `" + fSourcePrinted
		+ "/none " + kForgedLine.printed + "' does not exist")) << missing.output;
}

TEST(TerminalCommandLine, ArgumentsEchoedInErrorsAreEscaped)
{
	ScratchDirectory scratch;
	const std::string patterns = scratch / "patterns";
	write_file(patterns, "ok\n[\007\n");
	struct Case {
		std::vector<std::string> arguments;
		std::string line;
	};
	const Case cases[] = {
		{ { "one\033[2J", "src", "out", "vol" }, "ERROR: invalid argument `one\\033[2J'" },
		{ { "-r", "2.01\n", "src", "out", "vol" },
			"ERROR: invalid UDF revision `2.01\\n'; please specify `1.50' or `2.01'" },
		{ { "--media", "cd\x9b" "2J", "src", "out", "vol" },
			"ERROR: unknown medium `cd\\x9b2J'; please specify one of dvd, dvd-dl, bd, bd-dl, "
			"bd-tl, bd-ql, cd" },
		{ { "-x", "[\033[2J\007", "src", "out", "vol" },
			"ERROR: invalid pattern `[\\033[2J\\x07': a `[' is never closed" },
		{ { "--exclude-from", patterns, "src", "out", "vol" },
			"ERROR: invalid pattern `[\\x07': a `[' is never closed" },
		{ { "--exclude-from", scratch / "no\tsuch\xc2\x85", "src", "out", "vol" },
			"ERROR: cannot read the pattern file `" + scratch.Path()
				+ "/no\\tsuch\\xc2\\x85': No such file or directory" },
		{ { "--boot", "b", "--boot-load-size", "4\r", "src", "out", "vol" },
			"ERROR: invalid boot load size `4\\r'; please specify 1 to 65535 sectors of 512 "
			"bytes" },
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.line);
		const Outcome run = run_platterpress_within(kDeadline, c.arguments);
		EXPECT_TRUE(run.Exited(2)) << run.Describe();
		EXPECT_EQ(raw_control_in(run.output), "");
		EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.line);
	}
	// From the environment too.
	const Outcome epoch = run_command({ "env", "SOURCE_DATE_EPOCH=1\033[2J", PLATTERPRESS_BINARY,
		scratch.Path(), scratch / "out.udf", "vol" });
	EXPECT_TRUE(epoch.Exited(2)) << epoch.Describe();
	EXPECT_EQ(raw_control_in(epoch.output), "");
	EXPECT_EQ(epoch.output.rfind("ERROR: invalid SOURCE_DATE_EPOCH `1\\033[2J'; it must be", 0),
		0u) << epoch.output;
}

// Entered level by level: the path is longer than PATH_MAX.
void
make_chain(const std::string& root, const std::string& level, int depth)
{
	ASSERT_EQ(mkdir(root.c_str(), 0755), 0) << strerror(errno);
	int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY);
	for (int i = 0; i < depth && directory >= 0; i++) {
		ASSERT_EQ(mkdirat(directory, level.c_str(), 0755), 0) << strerror(errno);
		const int next = openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
		close(directory);
		directory = next;
	}
	ASSERT_GE(directory, 0) << strerror(errno);
	close(directory);
}

TEST(TerminalMessages, ADeepPathsErrorKeepsItsReason)
{
	// One descriptor open per level: with 48 the walk runs out some 40
	// levels down, where the path takes about 8,000 bytes.
	ScratchDirectory scratch;
	const std::string level(200, 'n');
	const std::string source = scratch / "deep";
	make_chain(source, level, 60);
	ASSERT_FALSE(HasFatalFailure());
	// Walked first, as --reproducible sorts the listing: a sanitized build
	// checks each type the first time it meets it through a pipe, which it
	// could not open once the descriptors have run out.
	make_directory(source + "/a");
	write_file(source + "/a/file", "x");
	const Outcome build = run_platterpress({ "--reproducible", source, scratch / "deep.udf",
		"Deep" }, { { RLIMIT_NOFILE, 48, 48 } });
	EXPECT_TRUE(build.Exited(1)) << build.Describe();
	const std::vector<std::string> errors = build.Lines("ERROR: ");
	ASSERT_EQ(errors.size(), 1u) << build.Describe();
	const std::string& line = errors[0];
	EXPECT_EQ(line.rfind("ERROR: Error opening directory `/" + level + "/" + level, 0), 0u)
		<< line;
	const std::string reason = level + "': 0x90000018, `Too many open files'";
	ASSERT_GT(line.size(), reason.size());
	EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
	EXPECT_NE(line.find("\xe2\x80\xa6"), std::string::npos) << line;
	EXPECT_LE(line.size(), strlen("ERROR: ") + 1024) << line;
}

}	// namespace
