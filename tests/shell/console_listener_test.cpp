/*
 * Checks what a ConsoleListener prints by comparing the whole captured text with an expected
 * string, so an extra, missing or wrongly indented line fails the case. A test calls the listener
 * inside a lambda and hands it to capture_stdout, which points the process's standard output at a
 * temporary file for that time and returns what landed there. The redirection is process-wide, so
 * captures must not overlap with other output. Success summaries go through success_summary as
 * well, since their build time depends on the clock.
 */
#include "shell/console_listener.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/real_time_clock.h"
#include "builder/statistics.h"
#include "common/hostile_names.h"

namespace {

// The parentheses matter: with braces the string would hold the two characters 70 and '-' instead
// of 70 dashes.
const std::string kSeparator(70, '-');

// Everything printed to standard output while action runs.
std::string
capture_stdout(const std::function<void()>& action)
{
	// Text already buffered must leave for the real output first, or it would be flushed into the
	// file and show up as part of the capture.
	fflush(stdout);
	FILE* file = tmpfile();
	if (file == nullptr) {
		ADD_FAILURE() << "tmpfile failed";
		return "";
	}
	// The swap is made on the descriptor, not on the FILE, so output that bypasses stdio is caught
	// too. The duplicate is the only way back to the original output.
	int saved = dup(STDOUT_FILENO);
	dup2(fileno(file), STDOUT_FILENO);
	action();
	// Must come before the descriptor is restored: what action left in the stdio buffer would
	// otherwise go to the real output and be missing from the result.
	fflush(stdout);
	dup2(saved, STDOUT_FILENO);
	// Descriptor 1 refers to the original output again, so the duplicate is surplus; keeping it
	// would leak one descriptor per capture.
	close(saved);

	std::string text;
	// The duplicated descriptor shares its file offset with file, so after the writes the position
	// is at the end and a read would find nothing.
	rewind(file);
	char buffer[4096];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), file)) > 0)
		text.append(buffer, count);
	fclose(file);
	return text;
}

// Every kind of message once, at every level, with a failure and a success.
void
send_everything(const ConsoleListener& listener)
{
	Statistics statistics;
	listener.OnStart("src", "out.udf", "vol", 0x0201);
	listener.OnError("error");
	listener.OnWarning("warning");
	// Starts at 0, a level below the ones that get their own indentation, so the silence test
	// covers that value too.
	for (int32 level = 0; level <= 3; level++)
		listener.OnUpdate(VerbosityLevel(level), "update");
	listener.OnCompletion(B_IO_ERROR, statistics);
	listener.OnCompletion(B_OK, statistics);
}

TEST(ConsoleListener, StartBannerShowsRevisionDigits)
{
	struct Case {
		uint16 revision;
		const char* text;
	};
	// The high byte is the major number and the low byte gives two hexadecimal digits: 0x0150
	// reads 1.50, where printing the low byte in decimal would give 1.80. 0x0102 checks that the
	// leading zero of the minor part is kept.
	const Case cases[] = { { 0x0201, "2.01" }, { 0x0150, "1.50" }, { 0x0102, "1.02" },
		{ 0x0250, "2.50" }, { 0x0260, "2.60" } };
	for (const Case& c : cases) {
		ConsoleListener listener(VERBOSITY_LOW);
		std::string output = capture_stdout([&] {
			listener.OnStart("/src/dir", "image.udf", "My Volume", c.revision);
		});
		EXPECT_EQ(output, kSeparator + "\n"
			"Source directory: `/src/dir'\n"
			"Output file:      `image.udf'\n"
			"UDF Volume Name:  `My Volume'\n"
			"UDF Revision:     " + c.text + "\n"
			+ kSeparator + "\n");
	}
}

TEST(ConsoleListener, SourceLinkIsNamedUnderTheSourceOfItsBuildAlone)
{
	// One listener serves both builds on purpose: the link given before the first OnStart has to
	// be used up by it, or the second banner would show the arrow line again.
	ConsoleListener listener(VERBOSITY_LOW);
	std::string output = capture_stdout([&] {
		listener.OnSourceLink("/real/tree");
		listener.OnStart("link", "image.udf", "Vol", 0x0201);
		listener.OnStart("other", "image.udf", "Vol", 0x0201);
	});
	const std::string rest = "Output file:      `image.udf'\n"
		"UDF Volume Name:  `Vol'\n"
		"UDF Revision:     2.01\n"
		+ kSeparator + "\n";
	// Each banner opens and closes with a separator, so two stand in a row where the first ends
	// and the second begins.
	EXPECT_EQ(output, kSeparator + "\n"
		"Source directory: `link'\n"
		"                  -> `/real/tree'\n"
		+ rest + kSeparator + "\n"
		"Source directory: `other'\n"
		+ rest);
}

TEST(ConsoleListener, ThresholdZeroOrBelowPrintsNothing)
{
	for (int32 threshold : { 0, -1 }) {
		// Braces are needed here: with parentheses the line would declare a function taking a
		// VerbosityLevel named threshold, not an object.
		ConsoleListener listener{VerbosityLevel(threshold)};
		EXPECT_EQ(capture_stdout([&] { send_everything(listener); }), "") << threshold;
	}
}

TEST(ConsoleListener, ErrorsAndWarningsAtEveryThreshold)
{
	for (int32 threshold = 1; threshold <= 3; threshold++) {
		ConsoleListener listener{VerbosityLevel(threshold)};
		std::string output = capture_stdout([&] {
			listener.OnError("cannot read `a'");
			listener.OnWarning("skipping `b'");
		});
		EXPECT_EQ(output, "ERROR: cannot read `a'\nWARNING: skipping `b'\n") << threshold;
	}
}

TEST(ConsoleListener, UpdatesFilteredAndIndentedByLevel)
{
	struct Case {
		int32 threshold;
		int32 level;
		const char* text;
	};
	// An update prints when its level is at most the threshold, indented by two spaces for each
	// level above 1: level 3 gets 2 * (3 - 1) = 4 spaces at threshold 3 and nothing at threshold
	// 2. Level 0 would give a negative indentation by that rule, so it has a row of its own.
	const Case cases[] = {
		{ 1, 1, "line\n" },
		{ 1, 2, "" },
		{ 1, 3, "" },
		{ 2, 1, "line\n" },
		{ 2, 2, "  line\n" },
		{ 2, 3, "" },
		{ 3, 1, "line\n" },
		{ 3, 2, "  line\n" },
		{ 3, 3, "    line\n" },
		{ 3, 0, "line\n" },		// no indentation for any other level
	};
	for (const Case& c : cases) {
		ConsoleListener listener{VerbosityLevel(c.threshold)};
		std::string output = capture_stdout([&] {
			listener.OnUpdate(VerbosityLevel(c.level), "line");
		});
		EXPECT_EQ(output, c.text) << "threshold " << c.threshold << ", level " << c.level;
		// The builder asks before it formats: the answer matches what prints.
		EXPECT_EQ(listener.WantsUpdate(VerbosityLevel(c.level)), !output.empty())
			<< "threshold " << c.threshold << ", level " << c.level;
	}
}

TEST(ConsoleListener, MessagesArePrintedNotFormatted)
{
	// Used as a format string, this would make printf read arguments that were never passed, and
	// %n would write through one of them. It has to come out unchanged by all three methods.
	const char* message = "100% of %s done %d %n";
	ConsoleListener listener(VERBOSITY_HIGH);
	std::string output = capture_stdout([&] {
		listener.OnError(message);
		listener.OnWarning(message);
		listener.OnUpdate(VERBOSITY_HIGH, message);
	});
	EXPECT_EQ(output, std::string("ERROR: ") + message + "\nWARNING: " + message + "\n    "
		+ message + "\n");
}

// The names in every kind of line come out escaped, and a newline in one
// forges no line of its own.
TEST(ConsoleListener, ControlsInNamesAreEscapedInEveryLine)
{
	// Copied into a vector because the forged-line name is a separate constant and the array
	// cannot grow.
	std::vector<HostileName> names(std::begin(kHostileNames), std::end(kHostileNames));
	names.push_back(kForgedLine);
	for (const HostileName& name : names) {
		SCOPED_TRACE(testing::PrintToString(name.raw));
		const std::string raw = name.raw;
		const std::string printed = name.printed;
		ConsoleListener listener(VERBOSITY_HIGH);
		const std::string output = capture_stdout([&] {
			// The temporary strings behind these c_str() pointers live until the end of the full
			// statement, so they outlast the call but must not be kept by the listener.
			listener.OnStart(raw.c_str(), (raw + ".udf").c_str(), raw.c_str(), 0x0201);
			listener.OnError(("Error opening `/" + raw + "': 0x80000005, `Bad value'").c_str());
			listener.OnWarning(("Skipping `/" + raw + "': it is the image being written").c_str());
			for (int32 level = 1; level <= 3; level++)
				listener.OnUpdate(VerbosityLevel(level), ("Adding `/" + raw + "'").c_str());
			listener.OnInterruption(raw.c_str());
		});
		EXPECT_EQ(output, kSeparator + "\n"
			"Source directory: `" + printed + "'\n"
			"Output file:      `" + printed + ".udf'\n"
			"UDF Volume Name:  `" + printed + "'\n"
			"UDF Revision:     2.01\n"
			+ kSeparator + "\n"
			"ERROR: Error opening `/" + printed + "': 0x80000005, `Bad value'\n"
			"WARNING: Skipping `/" + printed + "': it is the image being written\n"
			"Adding `/" + printed + "'\n"
			"  Adding `/" + printed + "'\n"
			"    Adding `/" + printed + "'\n"
			"Build interrupted by " + printed + "\n");
	}
}

TEST(ConsoleListener, FailureSummaryIsThreeLines)
{
	struct Case {
		status_t status;
		const char* line;
	};
	// The status is shown as an unsigned 32-bit value in hexadecimal, so -1 reads 0xffffffff. In
	// the last row the errno is visible in the low digits: 0x1c is 28, ENOSPC on Linux.
	const Case cases[] = {
		{ B_BAD_VALUE, "Build failed with error: 0x80000005, `Bad value'" },
		{ B_ERROR, "Build failed with error: 0xffffffff, `General error'" },
		{ status_from_errno(ENOSPC),
			"Build failed with error: 0x9000001c, `No space left on device'" },
	};
	for (const Case& c : cases) {
		Statistics statistics;
		// A count that is not zero shows that a failed build reports no statistics: no file line
		// may appear between the separators.
		statistics.fFiles = 3;
		ConsoleListener listener(VERBOSITY_LOW);
		std::string output = capture_stdout([&] {
			listener.OnCompletion(c.status, statistics);
		});
		EXPECT_EQ(output, kSeparator + "\n" + c.line + "\n" + kSeparator + "\n");
	}
}

// The success summary of statistics that started now; repeated if the clock
// ticked meanwhile, so that the build time reads 0 seconds.
std::string
success_summary(Statistics statistics)
{
	ConsoleListener listener(VERBOSITY_LOW);
	for (int attempt = 0; attempt < 10; attempt++) {
		uint32 now = real_time_clock();
		// The parameter is a copy, so setting the start time on each attempt leaves the caller's
		// statistics alone.
		statistics.fStartTime = int32(now);
		std::string output = capture_stdout([&] {
			listener.OnCompletion(B_OK, statistics);
		});
		// Equal readings before and after mean the listener ran within that same second, so it saw
		// 0 seconds. If now was 1000 and the clock reads 1001, the summary may say 1 second; it is
		// dropped and the next attempt starts from a fresh reading.
		if (real_time_clock() == now)
			return output;
	}
	ADD_FAILURE() << "the clock kept moving";
	return "";
}

TEST(ConsoleListener, SuccessSummaryCountsAndEndings)
{
	struct Case {
		int64 directories;
		int64 files;
		int64 symlinks;
		const char* counts;
	};
	// Directories and files keep their lines at zero, with the plural, while the symlink line
	// disappears. Only exactly 1 takes the singular.
	const Case cases[] = {
		{ 0, 0, 0,
			"- Directories: 0 directories in 2.0 KB\n"
			"- Files:       0 files in 1.5 KB\n" },
		{ 1, 1, 1,
			"- Directories: 1 directory in 2.0 KB\n"
			"- Files:       1 file in 1.5 KB\n"
			"- Symlinks:    No symlink support yet; 1 symlink ommitted\n" },
		{ 2, 3, 4,
			"- Directories: 2 directories in 2.0 KB\n"
			"- Files:       3 files in 1.5 KB\n"
			"- Symlinks:    No symlink support yet; 4 symlinks ommitted\n" },
		// Counts are full 64-bit values: one above 2^32 is not "exactly 1".
		{ (1ll << 32) + 1, 1ll << 40, (1ll << 32) + 1,
			"- Directories: 4294967297 directories in 2.0 KB\n"
			"- Files:       1099511627776 files in 1.5 KB\n"
			"- Symlinks:    No symlink support yet; 4294967297 symlinks ommitted\n" },
	};
	for (const Case& c : cases) {
		Statistics statistics;
		statistics.fDirectories = c.directories;
		statistics.fFiles = c.files;
		statistics.fSymlinks = c.symlinks;
		// Sizes are divided by powers of 1024 and shown with one decimal: 2048 gives 2.0 KB, 1536
		// gives 1.5 KB and 1048576 gives 1.0 MB.
		statistics.fDirectoryBytes = 2048;
		statistics.fFileBytes = 1536;
		statistics.fImageSize = 1048576;
		EXPECT_EQ(success_summary(statistics), std::string("Finished\n"
			"- Build time:  0 seconds\n")
			+ c.counts
			+ "- Image size:  1.0 MB\n");
	}
}

TEST(ConsoleListener, PosixSummaryLinesOnlyWhenCounted)
{
	struct Case {
		int64 links, hardLinks, specials;
		const char* lines;
	};
	// The last row has hard links alone, which shows that each line depends on its own count and
	// not on the others.
	const Case cases[] = {
		{ 0, 0, 0, "" },
		{ 1, 1, 1,
			"- Symlinks:    1 symlink in 2.0 KB\n"
			"- Hard links:  1 more name of files already added\n"
			"- Special:     1 special file in 2.0 KB\n" },
		{ 3, 2, 4,
			"- Symlinks:    3 symlinks in 2.0 KB\n"
			"- Hard links:  2 more names of files already added\n"
			"- Special:     4 special files in 2.0 KB\n" },
		{ 0, 5, 0, "- Hard links:  5 more names of files already added\n" },
	};
	for (const Case& c : cases) {
		Statistics statistics;
		statistics.fDirectories = 1;
		statistics.fFiles = 1;
		statistics.fLinks = c.links;
		// The byte totals are set even in rows whose counts are zero, so a line that stays away
		// does so because of its count, not because its size is zero.
		statistics.fLinkBytes = 2048;
		statistics.fHardLinks = c.hardLinks;
		statistics.fRecordedSpecials = c.specials;
		statistics.fSpecialBytes = 2048;
		statistics.fDirectoryBytes = 2048;
		statistics.fFileBytes = 1536;
		statistics.fImageSize = 1048576;
		EXPECT_EQ(success_summary(statistics), std::string("Finished\n"
			"- Build time:  0 seconds\n"
			"- Directories: 1 directory in 2.0 KB\n"
			"- Files:       1 file in 1.5 KB\n")
			+ c.lines
			+ "- Image size:  1.0 MB\n");
	}
}

}	// namespace
