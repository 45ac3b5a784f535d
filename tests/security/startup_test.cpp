// How the program starts and ends when root runs it from cron, a daemon or a
// script: closed standard descriptors, a reader of standard output that
// went away, a limit on file size, and memory that runs out. In every case
// the image is whole or the earlier one stays exactly as it was, and no
// temporary file is left.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/file_contents.h"
#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

constexpr const char* kEarlier = "the earlier image, which a failed build must keep\n";

// Files of several blocks, one large enough for the in-kernel copy, and a
// subdirectory.
void
make_small_tree(const ScratchDirectory& scratch, const std::string& name)
{
	std::string pattern(300000, '\0');
	for (size_t i = 0; i < pattern.size(); i++)
		pattern[i] = char(i * 7 + i / 251);
	scratch.WriteFile(name + "/large.bin", pattern);
	scratch.WriteFile(name + "/notes.txt", "some notes\n");
	scratch.WriteFile(name + "/sub/inner.txt", std::string(5000, 'x'));
}

// count empty files in one folder: a line of output each.
void
make_wide_tree(const std::string& root, int count)
{
	make_directory(root);
	const int directory = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(directory, 0) << root << ": " << strerror(errno);
	for (int i = 0; i < count; i++) {
		char name[64];
		snprintf(name, sizeof(name), "entry_with_a_rather_long_name_%06d", i);
		const int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
		ASSERT_GE(fd, 0) << name << ": " << strerror(errno);
		close(fd);
	}
	close(directory);
}

// 7-Zip lists and extracts exactly the tree at source.
void
expect_read_back(const std::string& image, const std::string& source,
	const std::string& extractTo)
{
	const TreeListing expected = read_tree(source);
	SevenZipView view = read_with_7zip(image, extractTo);
	EXPECT_EQ(view.problems, "") << image;
	EXPECT_EQ(view.extracted, expected) << image;
}

// The output folder holds the earlier image, exactly, and nothing hidden.
void
expect_earlier_kept(const ScratchDirectory& scratch, const std::string& image,
	const std::string& context)
{
	EXPECT_EQ(read_file(image), kEarlier) << context;
	EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>()) << context;
}

size_t
count_of(const std::string& text, const std::string& part)
{
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
		count++;
	return count;
}

const char*
stream_name(Stream stream)
{
	switch (stream) {
		case Stream::kNull: return "/dev/null";
		case Stream::kClosed: return "closed";
		case Stream::kCaptured: return "captured";
		case Stream::kReaderGone: return "a pipe without reader";
		case Stream::kFirstLine: return "a pipe read to its first line";
		case Stream::kFull: return "/dev/full";
		case Stream::kInherit: return "the test's";
		case Stream::kTerminal: return "a terminal";
	}
	return "?";
}

std::string
describe(const Startup& startup, const std::vector<std::string>& options)
{
	std::string text = std::string("stdin ") + stream_name(startup.input) + ", stdout "
		+ stream_name(startup.output) + ", stderr " + stream_name(startup.error) + ", options";
	for (const std::string& option : options)
		text += " " + option;
	return text;
}

bool
sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
	return true;
#else
	return false;
#endif
}

}	// namespace

// A closed descriptor would be the first one free when the image is opened:
// the log and the progress lines would then be written into the image. With
// each of them closed, and all of them, the image is the one made with all
// open, byte for byte.
TEST(StartupTest, ClosedStandardDescriptorsLeaveTheImageAsWithThemOpen)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	ScratchDirectory scratch;
	make_small_tree(scratch, "tree");
	const std::string source = scratch / "tree";
	const std::string reference = scratch / "reference.udf";
	Outcome made = run_platterpress_started(Startup{},
		{"--reproducible", source, reference, "Closed"});
	ASSERT_TRUE(made.Exited(0)) << made.Describe();
	expect_read_back(reference, source, scratch / "reference-read");
	const std::string expected = read_file(reference);

	struct closed_case {
		Stream input;
		Stream output;
		Stream error;
	};
	const closed_case kCases[] = {
		{Stream::kClosed, Stream::kCaptured, Stream::kCaptured},
		{Stream::kNull, Stream::kClosed, Stream::kCaptured},
		{Stream::kNull, Stream::kCaptured, Stream::kClosed},
		{Stream::kNull, Stream::kClosed, Stream::kClosed},
		{Stream::kClosed, Stream::kClosed, Stream::kClosed},
	};
	const std::vector<std::string> kOptions[] = {
		{"-v1"}, {"-v3"}, {"--progress"}, {"-v3", "--progress"},
	};
	int index = 0;
	for (const closed_case& start : kCases) {
		for (const std::vector<std::string>& options : kOptions) {
			Startup startup;
			startup.input = start.input;
			startup.output = start.output;
			startup.error = start.error;
			const std::string context = describe(startup, options);
			const std::string image = scratch / ("closed-" + std::to_string(index++) + ".udf");
			std::vector<std::string> arguments = options;
			arguments.insert(arguments.end(), {"--reproducible", source, image, "Closed"});
			Outcome run = run_platterpress_started(startup, arguments);
			EXPECT_TRUE(run.Exited(0)) << context << ": " << run.Describe();
			EXPECT_TRUE(read_file(image) == expected) << context << ": the image differs";
			if (start.output == Stream::kCaptured) {
				EXPECT_NE(run.out.find("Finished\n"), std::string::npos) << context;
			}
			if (start.error == Stream::kCaptured && options.back() != "--progress") {
				EXPECT_EQ(run.err, "") << context;
			}
		}
	}
	// The images are equal; one read back stands for them all.
	expect_read_back(scratch / "closed-19.udf", source, scratch / "closed-read");
	EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>());
}

// SIGPIPE and a full log: the write of standard output fails, the build
// stops at its next step, the temporary file goes, the earlier image stays,
// and standard error says so once. Exit status 1, not the signal's.
TEST(StartupTest, StandardOutputThatFailsStopsTheBuildAndKeepsTheEarlierImage)
{
	ScratchDirectory scratch;
	// More lines than a pipe holds, so that a reader that leaves meets
	// writes still to come.
	ASSERT_NO_FATAL_FAILURE(make_wide_tree(scratch / "wide", 3000));
	make_small_tree(scratch, "small");
	const std::string image = scratch / "out.udf";

	struct output_case {
		Stream output;
		Stream error;
		const char* tree;
		std::vector<std::string> options;
		const char* errorText;
		int attempts;
	};
	const output_case kCases[] = {
		{Stream::kReaderGone, Stream::kCaptured, "wide", {}, "Broken pipe", 1},
		{Stream::kReaderGone, Stream::kCaptured, "small", {}, "Broken pipe", 1},
		{Stream::kReaderGone, Stream::kCaptured, "wide", {"--iso", "-p"}, "Broken pipe", 1},
		{Stream::kReaderGone, Stream::kCaptured, "wide", {"--progress"}, "Broken pipe", 1},
		// As `| head -1', the reader leaving while lines are still written.
		{Stream::kFirstLine, Stream::kCaptured, "wide", {}, "Broken pipe", 10},
		{Stream::kFirstLine, Stream::kCaptured, "wide", {"-v3"}, "Broken pipe", 10},
		// A log on a full disk: the few lines of a small tree wait in the
		// buffer until the image is complete, and must still stop it.
		{Stream::kFull, Stream::kCaptured, "small", {}, "No space left on device", 1},
		{Stream::kFull, Stream::kCaptured, "wide", {"-v2"}, "No space left on device", 1},
		// Measured, or no build at all: the same failure and message.
		{Stream::kFull, Stream::kCaptured, "small", {"--print-size"}, "No space left on device", 1},
		{Stream::kReaderGone, Stream::kCaptured, "small", {"--media", "cd"}, "Broken pipe", 1},
		{Stream::kFull, Stream::kCaptured, "small", {"--help"}, "No space left on device", 1},
		// Standard error gone as well: nothing can be said, the rest holds.
		{Stream::kReaderGone, Stream::kReaderGone, "wide", {}, nullptr, 1},
	};
	for (const output_case& test : kCases) {
		Startup startup;
		startup.output = test.output;
		startup.error = test.error;
		const std::string context = describe(startup, test.options) + ", tree " + test.tree;
		for (int attempt = 0; attempt < test.attempts; attempt++) {
			write_file(image, kEarlier);
			std::vector<std::string> arguments = test.options;
			arguments.insert(arguments.end(), {scratch / test.tree, image, "Output"});
			Outcome run = run_platterpress_started(startup, arguments);
			EXPECT_TRUE(run.Exited(1)) << context << ": " << run.Describe();
			if (test.errorText != nullptr) {
				const std::string line = std::string("platterpress: cannot write to standard "
					"output: ") + test.errorText + "\n";
				EXPECT_EQ(count_of(run.err, line), 1u) << context << ": " << run.Describe();
			}
			expect_earlier_kept(scratch, image, context);
		}
	}
}

// --quiet prints nothing: standard output may be anything.
TEST(StartupTest, QuietBuildIsUnaffectedByAFailingStandardOutput)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	ScratchDirectory scratch;
	make_small_tree(scratch, "tree");
	int index = 0;
	for (Stream output : {Stream::kFull, Stream::kReaderGone}) {
		Startup startup;
		startup.output = output;
		const std::string image = scratch / ("quiet-" + std::to_string(index) + ".udf");
		Outcome run = run_platterpress_started(startup,
			{"--quiet", "--iso", scratch / "tree", image, "Quiet"});
		EXPECT_TRUE(run.Exited(0)) << stream_name(output) << ": " << run.Describe();
		EXPECT_EQ(run.err, "");
		expect_read_back(image, scratch / "tree", scratch / ("read-" + std::to_string(index++)));
	}
}

// Past the limit on file size the kernel would send SIGXFSZ, which ended
// the process with its temporary file; ignored, the write fails with EFBIG,
// reported as any failed write of the image.
TEST(StartupTest, FileSizeLimitFailsTheWriteAndKeepsTheEarlierImage)
{
	ScratchDirectory scratch;
	scratch.WriteFile("tree/small.txt", "small\n");
	std::string large(1 << 20, '\0');
	for (size_t i = 0; i < large.size(); i++)
		large[i] = char(i % 253);
	scratch.WriteFile("tree/large.bin", large);
	const std::string image = scratch / "out.udf";

	struct limit_case {
		rlim_t bytes;
		const char* failedStep;
	};
	// In the reserved area at the start, and in the large file's data.
	const limit_case kLimits[] = {
		{16 << 10, "ERROR: Error creating reserved area: 0x9000001b, `File too large'"},
		{600 << 10, "ERROR: Error writing image `"},
	};
	for (const limit_case& limit : kLimits) {
		for (const char* copyRange : {"", "1"}) {
			for (const char* iso : {"-v1", "--iso"}) {
				Startup startup;
				startup.limits = {{RLIMIT_FSIZE, limit.bytes, limit.bytes}};
				startup.environment = {std::string("PLATTERPRESS_NO_COPY_RANGE=") + copyRange};
				const std::string context = "limit " + std::to_string(limit.bytes)
					+ " bytes, " + iso + (copyRange[0] != '\0' ? ", no in-kernel copy" : "");
				write_file(image, kEarlier);
				Outcome run = run_platterpress_started(startup,
					{iso, scratch / "tree", image, "Limited"});
				EXPECT_TRUE(run.Exited(1)) << context << ": " << run.Describe();
				EXPECT_NE(run.out.find(limit.failedStep), std::string::npos)
					<< context << ": " << run.Describe();
				EXPECT_NE(run.out.find("Build failed with error: 0x9000001b, `File too large'"),
					std::string::npos) << context << ": " << run.Describe();
				expect_earlier_kept(scratch, image, context);
			}
		}
	}
}

// A folder of 200,000 entries with an ISO side needs more than 100 MB; under
// `ulimit -v 100000' the build ran out and ended in an uncaught exception,
// its temporary file left behind.
TEST(StartupTest, OutOfMemoryInAWideFolderFailsCleanly)
{
	if (sanitized()) {
		GTEST_SKIP() << "SKIPPED: AddressSanitizer reserves terabytes of address space for "
			"its shadow memory at start, so it cannot run under an address-space limit; "
			"OutOfMemoryAtEachAllocationKeepsTheEarlierImage fails the allocations instead";
	}
	ScratchDirectory scratch;
	ASSERT_NO_FATAL_FAILURE(make_wide_tree(scratch / "wide", 200000));
	const std::string image = scratch / "out.udf";
	constexpr rlim_t kLimit = 100000 * 1024;
	for (const char* measure : {"-v1", "--print-size"}) {
		Startup startup;
		startup.limits = {{RLIMIT_AS, kLimit, kLimit}};
		write_file(image, kEarlier);
		Outcome run = run_platterpress_started(startup,
			{measure, "--iso", scratch / "wide", image, "Wide"});
		EXPECT_TRUE(run.Exited(1)) << measure << ": " << run.Describe();
		const std::string line = std::string("Out of memory: ")
			+ (measure[1] == 'v' ? "building" : "measuring") + " the image `" + image
			+ "' needed more than the 100000 KiB of address space this process may use "
			"(ulimit -v)\n";
		EXPECT_EQ(count_of(run.out, line), 1u) << measure << ": " << run.Describe();
		EXPECT_EQ(run.err, "") << measure;
		expect_earlier_kept(scratch, image, measure);
	}
}

// Memory that runs out at any one allocation (and stays short, or comes
// back): the run never ends by a signal or an uncaught exception, never
// leaves its temporary file, says that memory ran out, and keeps the
// earlier image; or it made the very image a run without the failure makes.
TEST(StartupTest, OutOfMemoryAtEachAllocationKeepsTheEarlierImage)
{
	ScratchDirectory scratch;
	make_small_tree(scratch, "tree");
	scratch.WriteFile("tree/boot/boot.img", std::string(4096, 'b'));
	ASSERT_EQ(symlink("notes.txt", (scratch / "tree/link").c_str()), 0);
	ASSERT_EQ(link((scratch / "tree/notes.txt").c_str(), (scratch / "tree/sub/hard").c_str()),
		0);
	const std::string image = scratch / "out.udf";
	const std::string reference = scratch / "reference.udf";
	const std::string countFile = scratch / "allocations";

	// The first allocations are the arguments' own (a long pattern).
	{
		Startup startup;
		startup.environment = {std::string("LD_PRELOAD=") + PLATTERPRESS_ALLOCATION_FAULT,
			"ALLOCATION_FAIL_AT=1"};
		write_file(image, kEarlier);
		Outcome run = run_platterpress_started(startup, {"-x",
			"a pattern longer than a short string holds", scratch / "tree", image, "Memory"});
		EXPECT_TRUE(run.Exited(1)) << run.Describe();
		EXPECT_EQ(run.out.rfind("Out of memory: reading the arguments needed more ", 0), 0u)
			<< run.Describe();
		expect_earlier_kept(scratch, image, "the arguments");
	}

	const std::vector<std::string> kOptions[] = {
		{"--iso", "-p"},
		{"--boot", "boot/boot.img", "--boot-info-table", "-x", "*.txt", "-x", "sub"},
		{"--print-size", "--iso"},
		{"--media", "cd", "-v3"},
		{"--quiet", "-p", "--progress"},
	};
	// The sanitized program is slower: fewer of its allocations are tried.
	const unsigned kTries = sanitized() ? 40 : 100;
	for (const std::vector<std::string>& options : kOptions) {
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.end(), {"--reproducible", scratch / "tree", image, "Memory"});
		std::vector<std::string> referenceArguments = arguments;
		referenceArguments[referenceArguments.size() - 2] = reference;
		unlink(reference.c_str());
		Outcome made = run_platterpress_started(Startup{}, referenceArguments);
		ASSERT_TRUE(made.Exited(0)) << made.Describe();
		const bool writes = options[0] != "--print-size";
		const std::string expected = writes ? read_file(reference) : "";

		Startup counting;
		counting.environment = {std::string("LD_PRELOAD=") + PLATTERPRESS_ALLOCATION_FAULT,
			"ALLOCATION_COUNT_FILE=" + countFile};
		write_file(image, kEarlier);
		Outcome counted = run_platterpress_started(counting, arguments);
		ASSERT_TRUE(counted.Exited(0)) << counted.Describe();
		const unsigned long total = std::stoul(read_file(countFile));
		ASSERT_GT(total, 10u);
		const unsigned long step = std::max(1ul, total / kTries);

		for (const char* once : {"", "1"}) {
			for (unsigned long nth = 1; nth <= total; nth += step) {
				Startup startup;
				startup.environment = {std::string("LD_PRELOAD=") + PLATTERPRESS_ALLOCATION_FAULT,
					"ALLOCATION_FAIL_AT=" + std::to_string(nth),
					std::string("ALLOCATION_FAIL_ONCE=") + once};
				std::string context = "options";
				for (const std::string& option : options)
					context += " " + option;
				context += std::string(", allocation ") + std::to_string(nth) + " of "
					+ std::to_string(total) + (once[0] != '\0' ? " failing alone" : " on");
				write_file(image, kEarlier);
				Outcome run = run_platterpress_started(startup, arguments);
				ASSERT_TRUE(run.Exited(0) || run.Exited(1)) << context << ": " << run.Describe();
				EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>()) << context;
				const std::string result = read_file(image);
				if (run.Exited(0)) {
					// Recovered: the image is the one it must be.
					EXPECT_TRUE(result == (writes ? expected : std::string(kEarlier)))
						<< context << ": the image differs";
					// A measured size is all a measuring build gives.
					if (!writes) {
						EXPECT_EQ(run.out, made.out) << context;
					}
					continue;
				}
				// After the image replaced the output it can only be the new one.
				EXPECT_TRUE(result == kEarlier || (writes && result == expected))
					<< context << ": the output is neither the earlier nor the new image";
				// --quiet says nothing of it (a failed build's help text aside).
				if (options[0] != "--quiet") {
					EXPECT_NE(run.out.find("Out of memory"), std::string::npos)
						<< context << ": " << run.Describe();
				}
			}
		}
	}
}
