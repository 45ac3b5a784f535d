// Faults of the source tree, injected into the real binary: files and
// directories that cannot be opened or read, reads that stop early or
// deliver less than asked. Each run ends in the failure summary with exit
// status 1 and an error line that names the entry, or in a whole image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "tests/builder/builder_test_helpers.h"
#include "tests/robustness/fault_run_helpers.h"

namespace {

struct SourceFault {
	const char* name;
	Fault fault;
	status_t status;		// B_OK: the build must succeed
	const char* error;		// what the error line must hold
};

const SourceFault kSourceFaults[] = {
	{"file_cannot_be_opened", {"/src/sub/small.txt", "open", 1, "EACCES", -1},
		status_from_errno(EACCES),
		"ERROR: Error opening `/sub/small.txt': 0x9000000d, `Permission denied'"},
	{"file_vanished_before_open", {"/src/sub/small.txt", "open", 1, "ENOENT", -1},
		status_from_errno(ENOENT),
		"ERROR: Error opening `/sub/small.txt': 0x90000002, `No such file or directory'"},
	{"first_read_fails", {"/src/data.bin", "read", 1, "EIO", -1}, status_from_errno(EIO),
		"`/data.bin': 0x90000005, `Input/output error'"},
	{"second_read_fails", {"/src/data.bin", "read", 2, "EIO", -1}, status_from_errno(EIO),
		"`/data.bin': 0x90000005, `Input/output error'"},
	{"file_ends_early", {"/src/data.bin", "read", 2, "zero", -1}, B_IO_ERROR,
		"ERROR: Error reading `/data.bin': it holds fewer bytes than its size of 40000 bytes "
		"(32768 copied); did it change during the build?"},
	{"directory_cannot_be_opened", {"/src/sub", "open", 1, "EACCES", -1},
		status_from_errno(EACCES),
		"ERROR: Error opening directory `/sub': 0x9000000d, `Permission denied'"},
	// The large file is copied inside the kernel, which reads it there: its
	// faults strike that copy, and the program reads the source where the
	// copy stopped to tell whose failure it was.
	{"kernel_copy_read_fails", {"/src/big.bin", "read", 1, "EIO", -1}, status_from_errno(EIO),
		"ERROR: Error reading `/big.bin': 0x90000005, `Input/output error'"},
	{"kernel_copy_fails_in_its_middle", {"/src/big.bin", "read", 1, "short-then-EIO", -1},
		status_from_errno(EIO), "ERROR: Error reading `/big.bin': 0x90000005, `Input/output error'"},
	{"kernel_copy_finds_the_file_ended", {"/src/big.bin", "read", 1, "zero", -1}, B_IO_ERROR,
		"ERROR: Error reading `/big.bin': it holds fewer bytes than its size of 200000 bytes "
		"(0 copied); did it change during the build?"},
	{"kernel_copy_short", {"/src/big.bin", "read", 1, "short", 1}, B_OK, nullptr},
	{"every_read_short", {"/src/data.bin", "read", 1, "short", 1000}, B_OK, nullptr},
	{"read_interrupted", {"/src/data.bin", "read", 2, "EINTR", 1}, B_OK, nullptr},
};

void
PrintTo(const SourceFault& fault, std::ostream* out)
{
	*out << fault.name;
}

class SourceFaultTest : public ::testing::TestWithParam<SourceFault> {};

TEST_P(SourceFaultTest, EndsInANamedErrorOrAWholeImage)
{
	const SourceFault& c = GetParam();
	ScratchDirectory scratch;
	ASSERT_TRUE(make_fault_tree(scratch / "src"));

	ToolRun run = run_tool({scratch / "src", "image.udf", "Faults"}, scratch.Path(), &c.fault);
	bool injected = false;
	for (const ShimCall& call : run.calls)
		injected = injected || call.injected;
	EXPECT_TRUE(injected) << "the fault never struck\n" << run.Describe();
	EXPECT_TRUE(run.Exited()) << run.Describe();
	EXPECT_EQ(run.err, "") << run.Describe();

	if (c.status != B_OK) {
		EXPECT_EQ(run.exitStatus, 1) << run.Describe();
		EXPECT_TRUE(run.HasFailureSummary(c.status)) << run.Describe();
		EXPECT_FALSE(run.Finished()) << run.Describe();
		std::vector<std::string> errors = run.Lines("ERROR: ");
		ASSERT_EQ(errors.size(), 1u) << run.Describe();
		EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
		return;
	}

	EXPECT_EQ(run.exitStatus, 0) << run.Describe();
	EXPECT_TRUE(run.Finished()) << run.Describe();
	bool available;
	std::string problems = read_back_with_7zip(scratch / "image.udf", scratch.Path(),
		scratch / "src", available);
	if (!available) {
		if (running_in_ci())
			FAIL() << "7zz not installed (package 7zip)";
		GTEST_SKIP() << "SKIPPED: 7zz not installed (package 7zip): the image is not read back";
	}
	EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(Source, SourceFaultTest, ::testing::ValuesIn(kSourceFaults),
	[](const ::testing::TestParamInfo<SourceFault>& info) {
		return std::string(info.param.name);
	});

// A directory whose listing fails, in its counting pass and in its adding
// pass (which reads 160 names, "." and ".." and the end after the counting
// pass read as many).
const long kListingFaults[] = {5, 170};

ToolRun
run_listing_fault(const ScratchDirectory& scratch, long nth)
{
	Fault fault{"/src/many", "readdir", nth, "EIO", -1};
	return run_tool({scratch / "src", "image.udf", "Faults"}, scratch.Path(), &fault);
}

TEST(DirectoryListingFault, FailsTheBuild)
{
	ScratchDirectory scratch;
	ASSERT_TRUE(make_fault_tree(scratch / "src"));
	for (long nth : kListingFaults) {
		SCOPED_TRACE(nth);
		ToolRun run = run_listing_fault(scratch, nth);
		EXPECT_TRUE(run.Exited()) << run.Describe();
		EXPECT_EQ(run.exitStatus, 1) << run.Describe();
		EXPECT_TRUE(run.HasFailureSummary(status_from_errno(EIO))) << run.Describe();
		EXPECT_FALSE(run.Finished()) << run.Describe();
		EXPECT_EQ(run.err, "");
	}
}

// The user must also learn which directory could not be read: the summary
// alone names only the error, and the last progress line names the last
// entry added, not the directory.
TEST(DirectoryListingFault, NamesTheDirectory)
{
	ScratchDirectory scratch;
	ASSERT_TRUE(make_fault_tree(scratch / "src"));
	for (long nth : kListingFaults) {
		SCOPED_TRACE(nth);
		ToolRun run = run_listing_fault(scratch, nth);
		std::vector<std::string> errors = run.Lines("ERROR: ");
		ASSERT_EQ(errors.size(), 1u) << run.Describe();
		EXPECT_NE(errors[0].find("`/many'"), std::string::npos) << errors[0];
		EXPECT_NE(errors[0].find("0x90000005, `Input/output error'"), std::string::npos)
			<< errors[0];
	}
}

}	// namespace
