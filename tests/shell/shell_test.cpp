// Runs the real program with argument lists and checks what it prints and
// the status it exits with.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "program_helpers.h"

namespace {

const char* const kTitle =
	"platterpress 1.0.0\n"
	"Builds a read-only UDF disc image from a directory tree.\n"
	"\n";

// A source directory that exists, with room for an output file next to it.
class CommandLine : public testing::Test {
protected:
	void SetUp() override
	{
		std::string pattern = testing::TempDir() + "platterpress-shell-XXXXXX";
		ASSERT_NE(mkdtemp(pattern.data()), nullptr);
		fRoot = pattern;
		fSource = fRoot + "/src";
		fOutput = fRoot + "/out.udf";
		fUnopenable = fRoot + "/missing/out.udf";
		ASSERT_EQ(mkdir(fSource.c_str(), 0755), 0);
	}

	void TearDown() override
	{
		unlink(fOutput.c_str());
		rmdir(fSource.c_str());
		rmdir(fRoot.c_str());
	}

	bool OutputExists() const
	{
		struct stat status;
		return lstat(fOutput.c_str(), &status) == 0;
	}

	std::string fRoot;
	std::string fSource;
	std::string fOutput;
	std::string fUnopenable;
};

TEST_F(CommandLine, ArgumentErrorsAndHelp)
{
	const std::string& src = fSource;
	const std::string& out = fOutput;
	const std::string help = kHelpText;
	const std::string title = kTitle;
	const std::string revisionHint = "; please specify `1.50' or `2.01'\n"
		"The accepted UDF revisions are 1.02, 1.50, 2.01, 2.50 and 2.60.\n";
	const std::string isoNameHint = "; please specify at most 32 bytes of printable ASCII\n";

	struct Case {
		std::vector<std::string> arguments;
		std::string output;
		int exitStatus;
	};
	const Case cases[] = {
		{ {},
			"ERROR: no source directory specified\n"
			"ERROR: no output file specified\n"
			"ERROR: no volume name specified\n\n" + help, 2 },
		{ { "-h" }, title + help, 0 },
		{ { "--help" }, title + help, 0 },
		// The version line alone, wherever it is asked for, before any
		// argument error that follows it.
		{ { "--version" }, "platterpress 1.0.0\n", 0 },
		{ { src, out, "--version" }, "platterpress 1.0.0\n", 0 },
		{ { "--version", "-h", "junk" }, "platterpress 1.0.0\n", 0 },
		{ { "-r", "1.5", "--version" },
			"ERROR: invalid UDF revision `1.5'" + revisionHint + help, 2 },
		// An option among the last three places is obeyed as the option...
		{ { src, out, "-h" }, title + help, 0 },
		// ...but the walk is in order: src, at index 0 of 4, is none of the
		// last three places and fails before -h is reached.
		{ { src, out, "vol", "-h" }, "ERROR: invalid argument `" + src + "'\n\n" + help, 2 },
		// The first element is none of the last three places.
		{ { "junk", "-h", src, out, "vol" },
			"ERROR: invalid argument `junk'\n\n" + help, 2 },
		{ { src, out, "vol", "-v2" }, "ERROR: invalid argument `" + src + "'\n\n" + help, 2 },
		{ { "a", "b", "c", "d" }, "ERROR: invalid argument `a'\n\n" + help, 2 },
		// The help text's spelling of -t is not accepted.
		{ { "--no-trunc", src, out, "vol" },
			"ERROR: invalid argument `--no-trunc'\n\n" + help, 2 },
		{ { "-v2", src, out }, "ERROR: no source directory specified\n\n" + help, 2 },
		{ { src, out, "-t" }, "ERROR: no volume name specified\n\n" + help, 2 },
		{ { "-r", "1.5", src, out, "vol" },
			"ERROR: invalid UDF revision `1.5'" + revisionHint + help, 2 },
		{ { "--revision", "2.1", src, out, "vol" },
			"ERROR: invalid UDF revision `2.1'" + revisionHint + help, 2 },
		// The element after -r is its value, whatever it looks like.
		{ { "-r", src, out, "vol" },
			"ERROR: invalid UDF revision `" + src + "'" + revisionHint + help, 2 },
		{ { "-r", "-h", src, out, "vol" },
			"ERROR: invalid UDF revision `-h'" + revisionHint + help, 2 },
		// An option value missing at the end of the list.
		{ { "-r" }, "ERROR: no UDF revision given after `-r'" + revisionHint + "\n" + help, 2 },
		{ { src, out, "--revision" },
			"ERROR: no UDF revision given after `--revision'" + revisionHint + "\n" + help,
			2 },
		{ { src, out, "--iso-name" }, "ERROR: no ISO volume name given after `--iso-name'\n\n"
			+ help, 2 },
		// The ISO volume name is recorded as given: what would not show as
		// given is refused, with its reason.
		{ { "--iso-name", std::string(33, 'A'), src, out, "vol" },
			"ERROR: invalid ISO volume name `" + std::string(33, 'A') + "' (it is 33 bytes long)"
			+ isoNameHint + help, 2 },
		{ { "--iso-name", "caf\xc3\xa9", src, out, "vol" },
			"ERROR: invalid ISO volume name `caf\xc3\xa9' (byte 0xc3 is no printable ASCII)"
			+ isoNameHint + help, 2 },
		{ { "--iso-name", "tab\there", src, out, "vol" },
			"ERROR: invalid ISO volume name `tab\\there' (byte 0x09 is no printable ASCII)"
			+ isoNameHint + help, 2 },
	};
	for (const Case& c : cases) {
		std::string label;
		for (const std::string& argument : c.arguments)
			label += " [" + argument + "]";
		Outcome outcome = run_program(c.arguments);
		EXPECT_EQ(outcome.output, c.output) << label;
		EXPECT_EQ(outcome.exitStatus, c.exitStatus) << label;
		// Nothing gets as far as the builder, which would create the file.
		EXPECT_FALSE(OutputExists()) << label;
	}
}

TEST_F(CommandLine, BootOptionErrors)
{
	const std::string& src = fSource;
	const std::string& out = fOutput;
	const std::string help = kHelpText;
	const std::string loadHint = "; please specify 1 to 65535 sectors of 512 bytes\n";
	const std::string biosHint = "' applies to the BIOS boot file; please give one with"
		" `--boot <file>'\n\n";

	struct Case {
		std::vector<std::string> arguments;
		std::string output;
	};
	const Case cases[] = {
		{ { "--boot-load-size", "0", "--boot", "b", src, out, "vol" },
			"ERROR: invalid boot load size `0'" + loadHint + help },
		{ { "--boot-load-size", "65536", "--boot", "b", src, out, "vol" },
			"ERROR: invalid boot load size `65536'" + loadHint + help },
		{ { "--boot-load-size", "4k", "--boot", "b", src, out, "vol" },
			"ERROR: invalid boot load size `4k'" + loadHint + help },
		{ { "--boot-load-size", "-1", "--boot", "b", src, out, "vol" },
			"ERROR: invalid boot load size `-1'" + loadHint + help },
		{ { "--boot-load-size", "", "--boot", "b", src, out, "vol" },
			"ERROR: empty boot load size given after `--boot-load-size'\n\n" + help },
		{ { "--boot-load-size", "000065536", "--boot", "b", src, out, "vol" },
			"ERROR: invalid boot load size `000065536'" + loadHint + help },
		{ { src, out, "--boot" }, "ERROR: no BIOS boot file given after `--boot'\n\n" + help },
		{ { src, out, "--efi-boot" },
			"ERROR: no EFI boot image given after `--efi-boot'\n\n" + help },
		{ { src, out, "--boot-catalog" },
			"ERROR: no boot catalog path given after `--boot-catalog'\n\n" + help },
		{ { src, out, "--boot-load-size" },
			"ERROR: no boot load size given after `--boot-load-size'\n\n" + help },
		{ { "--boot", "", src, out, "vol" },
			"ERROR: empty BIOS boot file given after `--boot'\n\n" + help },
		{ { "--efi-boot", "", src, out, "vol" },
			"ERROR: empty EFI boot image given after `--efi-boot'\n\n" + help },
		{ { "--boot", "b", "--boot-catalog", "", src, out, "vol" },
			"ERROR: empty boot catalog path given after `--boot-catalog'\n\n" + help },
		// Options that refine an entry which is not there.
		{ { "--boot-info-table", src, out, "vol" }, "ERROR: `--boot-info-table" + biosHint + help },
		{ { "--boot-load-size", "4", "--efi-boot", "e", src, out, "vol" },
			"ERROR: `--boot-load-size" + biosHint + help },
		{ { "--boot-catalog", "boot.cat", src, out, "vol" },
			"ERROR: `--boot-catalog' needs a boot entry; please give `--boot <file>' or"
			" `--efi-boot <file>'\n\n" + help },
	};
	for (const Case& c : cases) {
		std::string label;
		for (const std::string& argument : c.arguments)
			label += " [" + argument + "]";
		Outcome outcome = run_program(c.arguments);
		EXPECT_EQ(outcome.output, c.output) << label;
		EXPECT_EQ(outcome.exitStatus, 2) << label;
		EXPECT_FALSE(OutputExists()) << label;
	}
}

TEST_F(CommandLine, QuietBuilderFailurePrintsOnlyHelp)
{
	// Every accepted option word, so that none of them is taken for an
	// argument: the run reaches the builder, whose error --quiet suppresses.
	const std::vector<std::string> optionSets[] = {
		{ "--quiet" },
		{ "-v0" },
		{ "-v3", "--quiet", "-r", "1.50", "-t" },
		{ "-v1", "-v2", "-v0", "--revision", "2.01", "--no-truncate" },
		{ "-p", "--posix", "--quiet" },
		{ "--quiet", "--boot", "b", "--boot-load-size", "65535", "--boot-info-table",
			"--efi-boot", "e", "--boot-catalog", "c" },
		{ "--quiet", "-i", "--iso", "--iso-name", "NAME" },
	};
	for (const std::vector<std::string>& options : optionSets) {
		std::vector<std::string> arguments = options;
		arguments.insert(arguments.end(), { fSource, fUnopenable, "vol" });
		Outcome outcome = run_program(arguments);
		EXPECT_EQ(outcome.output, kHelpText) << options.front();
		EXPECT_EQ(outcome.exitStatus, 1) << options.front();
	}
}

TEST_F(CommandLine, BuilderFailureShowsItsErrorThenHelp)
{
	Outcome outcome = run_program({ fSource, fUnopenable, "vol" });
	EXPECT_EQ(outcome.output.rfind("ERROR: ", 0), 0u) << outcome.output;
	ASSERT_GE(outcome.output.size(), strlen(kHelpText));
	EXPECT_EQ(outcome.output.substr(outcome.output.size() - strlen(kHelpText)), kHelpText);
	EXPECT_EQ(outcome.exitStatus, 1);
}

// The first line of what command prints that starts with prefix, without
// the prefix.
std::string
reader_line(const std::string& command, const std::string& prefix)
{
	std::string found;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return found;
	char line[512];
	while (fgets(line, sizeof(line), pipe) != nullptr) {
		if (found.empty() && strncmp(line, prefix.c_str(), prefix.size()) == 0)
			found.assign(line + prefix.size(), strcspn(line + prefix.size(), "\n"));
	}
	pclose(pipe);
	return found;
}

TEST_F(CommandLine, AnEmptyVolumeNameIsTheBuildersDefaultOnBothSides)
{
	// The default lives in the builder alone: the banner shows the name it
	// records, and the ISO side's name is made from it.
	const Outcome outcome = run_program({ "-i", fSource, fOutput, "" });
	ASSERT_EQ(outcome.exitStatus, 0) << outcome.output;
	EXPECT_NE(outcome.output.find("UDF Volume Name:  `(Unnamed UDF Volume)'\n"),
		std::string::npos) << outcome.output;
	EXPECT_EQ(reader_line("udfinfo '" + fOutput + "' 2>/dev/null", "label="),
		"(Unnamed UDF Volume)");
	EXPECT_EQ(reader_line("isoinfo -d -i '" + fOutput + "' 2>/dev/null", "Volume id: "),
		"_UNNAMED_UDF_VOLUME_");
}

}	// namespace
