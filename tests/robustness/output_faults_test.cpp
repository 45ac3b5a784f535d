// Faults of the image file: every write path of the build fails in turn, and
// the build must end with the failure summary naming the error, exit status
// 1, no crash, and no write after the failing one. Also disks that fill,
// short writes, interrupted writes, a failing final flush, and a real full
// disk (a small tmpfs) when the tests run as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "tests/builder/builder_test_helpers.h"
#include "tests/robustness/fault_run_helpers.h"
#include "records/endian.h"

namespace {

constexpr uint64 kBlockSize = 2048;
constexpr char kImageName[] = "image.udf";

// A byte range of the image.
struct Range {
	uint64 begin;
	uint64 end;
};

Range
blocks(uint64 first, uint64 count = 1)
{
	return Range{first * kBlockSize, (first + count) * kBlockSize};
}

// The tree, a clean run of the binary over it with every write logged, and
// the layout that run printed: shared by every case of this file.
class Traced {
public:
	static Traced& Get()
	{
		static std::unique_ptr<Traced> traced(new Traced);
		return *traced;
	}

	const ScratchDirectory& Scratch() const { return fScratch; }
	std::string Source() const { return fScratch / "src"; }
	const ToolRun& Trace() const { return fTrace; }
	const ImageLayout& Layout() const { return fLayout; }
	uint32 IntegrityBlock() const { return fIntegrity; }
	const std::string& Problem() const { return fProblem; }

	// A fresh folder for one run.
	std::string RunDirectory(const std::string& name) const
	{
		std::string path = fScratch / ("run-" + name);
		mkdir(path.c_str(), 0755);
		return path;
	}

private:
	Traced()
	{
		if (!make_fault_tree(Source())) {
			fProblem = "cannot make the source tree";
			return;
		}
		std::string directory = RunDirectory("trace");
		Fault logOnly{kImageName, "", 1, "", -1};
		fTrace = run_tool({"-v3", Source(), kImageName, "Faults"}, directory, &logOnly);
		if (!fTrace.Exited() || fTrace.exitStatus != 0) {
			fProblem = "the clean run failed:\n" + fTrace.Describe();
			return;
		}
		if (fTrace.calls.empty()) {
			fProblem = "the fault library logged nothing: it was not preloaded";
			return;
		}
		if (!fLayout.Parse(fTrace.out)) {
			fProblem = "cannot read the layout from the verbose output";
			return;
		}
		// The integrity sequence extent of the logical volume descriptor
		// (ECMA 167r3 3/10.6: location at byte 436), the fourth descriptor.
		std::string image = read_file(directory + "/" + kImageName);
		uint64 at = (fLayout.mainSequence + 3) * kBlockSize + 436;
		if (image.size() < at + 4) {
			fProblem = "the clean image is too short";
			return;
		}
		fIntegrity = Records::get_u32(reinterpret_cast<const uint8*>(image.data()) + at);
	}

	ScratchDirectory fScratch;
	ToolRun fTrace;
	ImageLayout fLayout;
	uint32 fIntegrity = 0;
	std::string fProblem;
};

// The call that makes the occurrence-th write touching range, and the fault
// that strikes it: its kind (pwrite or write; an in-kernel copy counts among
// the pwrites) and its number among the calls of that kind (1-based); false
// when the clean run made no such write.
bool
find_write(const std::vector<ShimCall>& calls, Range range, int occurrence, Fault& fault,
	ShimCall& found)
{
	std::map<std::string, long> counts;
	int seen = 0;
	for (const ShimCall& call : calls) {
		if (!call.IsWrite())
			continue;
		long index = ++counts[call.Kind()];
		uint64 begin = uint64(call.offset);
		uint64 end = begin + uint64(call.result > 0 ? call.result : 0);
		if (begin < range.end && range.begin < end && ++seen == occurrence) {
			fault.call = call.Kind();
			fault.nth = index;
			found = call;
			return true;
		}
	}
	return false;
}

// What every failed run must show: exit status 1 after the failure summary
// with status (and the help text), nothing on stderr, no "Finished", and no
// write to the image after the first one that failed.
void
expect_failed_build(const ToolRun& run, status_t status)
{
	EXPECT_TRUE(run.Exited()) << run.Describe();
	EXPECT_EQ(run.exitStatus, 1) << run.Describe();
	EXPECT_TRUE(run.HasFailureSummary(status)) << "no summary `" << failure_summary(status)
		<< "'\n" << run.Describe();
	EXPECT_FALSE(run.Finished()) << run.Describe();
	EXPECT_NE(run.out.find("usage: platterpress"), std::string::npos) << run.Describe();
	EXPECT_EQ(run.err, "") << run.Describe();
	EXPECT_TRUE(run.WritesAfterFailure().empty())
		<< run.WritesAfterFailure().size() << " write(s) after the failure\n" << run.Describe();
}

// One write path of the build: the occurrence-th write that touches a range
// of the image, placed by the layout of the clean run.
struct WritePath {
	const char* name;
	std::function<Range(const Traced&)> range;
	int occurrence;
	// The error line the step prints before the summary, if any.
	const char* message;
	// The source entry an error line may name: the file whose data this is.
	const char* source = nullptr;
	// The call the clean run made there, where the path is that call's.
	const char* call = nullptr;
};

const ImageLayout::Node&
node(const Traced& traced, const std::string& path)
{
	static const ImageLayout::Node missing;
	const ImageLayout::Node* found = traced.Layout().Find(path);
	return found != nullptr ? *found : missing;
}

Range
icb_of(const Traced& traced, const std::string& path)
{
	const ImageLayout::Node& n = node(traced, path);
	return n.icb != 0 ? blocks(n.icb) : Range{0, 0};
}

// The first and last byte of a node's data, and the rest of its last block.
Range
data_head(const Traced& traced, const std::string& path)
{
	const ImageLayout::Node& n = node(traced, path);
	if (n.data.empty())
		return Range{0, 0};
	return Range{n.data.front().first * kBlockSize, n.data.front().first * kBlockSize + 1};
}

Range
data_last(const Traced& traced, const std::string& path)
{
	const ImageLayout::Node& n = node(traced, path);
	if (n.data.empty())
		return Range{0, 0};
	uint64 end = n.data.back().first * kBlockSize + n.data.back().second;
	return Range{end - 1, end};
}

Range
data_block_tail(const Traced& traced, const std::string& path)
{
	const ImageLayout::Node& n = node(traced, path);
	if (n.data.empty())
		return Range{0, 0};
	uint64 end = n.data.back().first * kBlockSize + n.data.back().second;
	return Range{end, (end + kBlockSize - 1) / kBlockSize * kBlockSize};
}

constexpr char kVdsError[] = "ERROR: Error writing udf vds: ";

const WritePath kWritePaths[] = {
	{"reserved_area", [](const Traced&) { return Range{0, 32768}; }, 1,
		"ERROR: Error creating reserved area: "},
	{"bea_descriptor", [](const Traced&) { return Range{32768, 34816}; }, 1,
		"ERROR: Error writing udf vrs: "},
	{"nsr_descriptor", [](const Traced&) { return Range{34816, 36864}; }, 1,
		"ERROR: Error writing udf vrs: "},
	{"tea_descriptor", [](const Traced&) { return Range{36864, 38912}; }, 1,
		"ERROR: Error writing udf vrs: "},
	{"main_sequence_zero_fill",
		[](const Traced& t) { return blocks(t.Layout().mainSequence, 16); }, 1, kVdsError},
	{"reserve_sequence_zero_fill",
		[](const Traced& t) { return blocks(t.Layout().reserveSequence, 16); }, 1, kVdsError},
	{"first_anchor", [](const Traced&) { return blocks(256); }, 1, kVdsError},
#define DESCRIPTOR_PAIR(name, offset) \
	{name "_main", [](const Traced& t) { return blocks(t.Layout().mainSequence + offset); }, \
		2, kVdsError}, \
	{name "_reserve", \
		[](const Traced& t) { return blocks(t.Layout().reserveSequence + offset); }, 2, \
		kVdsError}
	DESCRIPTOR_PAIR("primary_volume_descriptor", 0),
	DESCRIPTOR_PAIR("partition_descriptor", 1),
	DESCRIPTOR_PAIR("unallocated_space_descriptor", 2),
	DESCRIPTOR_PAIR("logical_volume_descriptor", 3),
	DESCRIPTOR_PAIR("implementation_use_descriptor", 4),
	DESCRIPTOR_PAIR("terminating_descriptor", 5),
#undef DESCRIPTOR_PAIR
	{"file_set_descriptor", [](const Traced& t) { return blocks(t.Layout().fileSet); }, 1,
		nullptr},
	{"root_identifiers", [](const Traced& t) { return data_head(t, "/"); }, 1, nullptr},
	{"root_data_block_tail", [](const Traced& t) { return data_block_tail(t, "/"); }, 1,
		nullptr},
	{"root_file_entry", [](const Traced& t) { return icb_of(t, "/"); }, 1, nullptr},
	{"subdirectory_identifiers", [](const Traced& t) { return data_head(t, "/sub"); }, 1,
		nullptr},
	{"subdirectory_file_entry", [](const Traced& t) { return icb_of(t, "/sub"); }, 1, nullptr},
	{"many_identifiers_first_buffer", [](const Traced& t) { return data_head(t, "/many"); },
		1, nullptr},
	{"many_identifiers_last_buffer", [](const Traced& t) { return data_last(t, "/many"); },
		1, nullptr},
	{"many_file_entry", [](const Traced& t) { return icb_of(t, "/many"); }, 1, nullptr},
	{"empty_file_entry",
		[](const Traced& t) { return icb_of(t, "/many/" + fault_tree_name(0)); }, 1, nullptr},
	{"large_file_data_first_piece", [](const Traced& t) { return data_head(t, "/data.bin"); },
		1, nullptr, "/data.bin"},
	{"large_file_data_last_piece", [](const Traced& t) { return data_last(t, "/data.bin"); },
		1, nullptr, "/data.bin"},
	{"large_file_block_tail", [](const Traced& t) { return data_block_tail(t, "/data.bin"); },
		1, nullptr},
	{"large_file_entry", [](const Traced& t) { return icb_of(t, "/data.bin"); }, 1, nullptr},
	{"kernel_copy_data", [](const Traced& t) { return data_head(t, "/big.bin"); }, 1, nullptr,
		"/big.bin", "copy_file_range:out"},
	{"kernel_copy_block_tail", [](const Traced& t) { return data_block_tail(t, "/big.bin"); },
		1, nullptr},
	{"kernel_copy_file_entry", [](const Traced& t) { return icb_of(t, "/big.bin"); }, 1,
		nullptr},
	{"small_file_data", [](const Traced& t) { return data_head(t, "/sub/small.txt"); }, 1,
		nullptr, "/sub/small.txt"},
	{"small_file_entry", [](const Traced& t) { return icb_of(t, "/sub/small.txt"); }, 1,
		nullptr},
	{"file_set_descriptor_final", [](const Traced& t) { return blocks(t.Layout().fileSet); },
		2, nullptr},
	{"partition_descriptor_final_main",
		[](const Traced& t) { return blocks(t.Layout().mainSequence + 1); }, 3, kVdsError},
	{"partition_descriptor_final_reserve",
		[](const Traced& t) { return blocks(t.Layout().reserveSequence + 1); }, 3, kVdsError},
	{"integrity_descriptor", [](const Traced& t) { return blocks(t.IntegrityBlock()); }, 1,
		nullptr},
	{"integrity_terminator", [](const Traced& t) { return blocks(t.IntegrityBlock() + 1); }, 1,
		nullptr},
	{"last_anchor", [](const Traced& t) { return blocks(t.Layout().lastAnchor); }, 1, nullptr},
};

void
PrintTo(const WritePath& path, std::ostream* out)
{
	*out << path.name;
}

class WritePathFault : public ::testing::TestWithParam<WritePath> {};

TEST_P(WritePathFault, FailsTheBuildWithTheError)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	const WritePath& path = GetParam();
	Range range = path.range(traced);
	ASSERT_LT(range.begin, range.end) << "no place for " << path.name << " in the layout";

	Fault fault{kImageName, "", 0, "EIO", -1};
	ShimCall target;
	ASSERT_TRUE(find_write(traced.Trace().calls, range, path.occurrence, fault, target))
		<< "the clean run made no write number " << path.occurrence << " to bytes "
		<< range.begin << " to " << range.end;
	if (path.call != nullptr) {
		EXPECT_EQ(target.call, path.call);
	}

	ToolRun run = run_tool({traced.Source(), kImageName, "Faults"},
		traced.RunDirectory(path.name), &fault);
	expect_failed_build(run, status_from_errno(EIO));

	// The fault hit the write it was meant for.
	int failed = run.FirstFailure();
	ASSERT_GE(failed, 0) << run.Describe();
	EXPECT_TRUE(run.calls[size_t(failed)].injected);
	EXPECT_EQ(run.calls[size_t(failed)].offset, target.offset) << run.Describe();

	// An error line, where the step prints one, names the same error.
	for (const std::string& line : run.Lines("ERROR: ")) {
		EXPECT_NE(line.find(": 0x90000005, `Input/output error'"), std::string::npos)
			<< line;
	}
}

// Where a failing step prints an error line of its own, it is that line
// (the status as the summary gives it); elsewhere no error line blames a
// source entry for what was the image's failure. The image's write buffer
// holds small writes back, so each step writes them out before it reports;
// and a copy that writes short must not be taken for a source file that
// shrank.
TEST(WritePathFaults, NameWhatFailed)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	for (const WritePath& path : kWritePaths) {
		SCOPED_TRACE(path.name);
		Fault fault{kImageName, "", 0, "EIO", -1};
		ShimCall target;
		ASSERT_TRUE(find_write(traced.Trace().calls, path.range(traced), path.occurrence, fault,
			target));
		ToolRun run = run_tool({traced.Source(), kImageName, "Faults"},
			traced.RunDirectory(std::string("named-") + path.name), &fault);
		ASSERT_EQ(run.exitStatus, 1) << run.Describe();

		std::vector<std::string> errors = run.Lines("ERROR: ");
		if (path.message != nullptr) {
			EXPECT_EQ(errors, std::vector<std::string>{std::string(path.message)
				+ "0x90000005, `Input/output error'"});
			continue;
		}
		for (const std::string& line : errors) {
			if (line.find(" `/") == std::string::npos)
				continue;
			EXPECT_TRUE(path.source != nullptr
				&& line.find(std::string("`") + path.source + "'") != std::string::npos)
				<< "blames a source entry: " << line;
		}
	}

	// A write of file data that the image takes none of is the image's
	// failure, not a source file that shrank.
	Fault fault{kImageName, "", 0, "zero", -1};
	ShimCall target;
	ASSERT_TRUE(find_write(traced.Trace().calls, data_head(traced, "/data.bin"), 1, fault,
		target));
	ToolRun run = run_tool({traced.Source(), kImageName, "Faults"},
		traced.RunDirectory("named-zero-write"), &fault);
	ASSERT_EQ(run.exitStatus, 1) << run.Describe();
	for (const std::string& line : run.Lines("ERROR: "))
		EXPECT_EQ(line.find("did it change during the build?"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Image, WritePathFault, ::testing::ValuesIn(kWritePaths),
	[](const ::testing::TestParamInfo<WritePath>& info) { return std::string(info.param.name); });

// The kinds of write fault, each on the first data write of the large file
// (a piece that goes straight to the file), on the in-kernel copy of the
// file that is copied so, and on the last write of the build (what the
// final flush writes).
struct WriteFault {
	const char* name;
	const char* action;
	long times;
	bool fails;				// else the build must succeed, with a whole image
	status_t status;
};

const WriteFault kWriteFaults[] = {
	{"disk_full", "ENOSPC", -1, true, status_from_errno(ENOSPC)},
	{"quota_exceeded", "EDQUOT", -1, true, status_from_errno(EDQUOT)},
	{"half_written_then_full", "full", -1, true, status_from_errno(ENOSPC)},
	{"nothing_written", "zero", -1, true, B_IO_ERROR},
	{"fails_in_its_middle", "short-then-EIO", -1, true, status_from_errno(EIO)},
	{"one_short_write", "short", 1, false, B_OK},
	{"interrupted_once", "EINTR", 1, false, B_OK},
};

void
PrintTo(const WriteFault& fault, std::ostream* out)
{
	*out << fault.name;
}

enum fault_target { ON_FILE_DATA, ON_KERNEL_COPY, ON_LAST_WRITE };

const char* const kFaultTargetNames[] = {"_on_file_data", "_on_kernel_copy", "_on_last_write"};

class WriteFaultKind
	: public ::testing::TestWithParam<std::tuple<WriteFault, fault_target>> {};

TEST_P(WriteFaultKind, EndsInTheErrorOrAWholeImage)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	const auto& [kind, where] = GetParam();

	Fault fault{kImageName, "", 0, kind.action, kind.times};
	ShimCall target;
	if (where == ON_LAST_WRITE) {
		const ShimCall* lastWrite = nullptr;
		long index = 0;
		for (const ShimCall& call : traced.Trace().calls) {
			if (call.call == "pwrite") {
				lastWrite = &call;
				index++;
			}
		}
		ASSERT_NE(lastWrite, nullptr);
		fault.call = "pwrite";
		fault.nth = index;
	} else {
		const char* path = where == ON_KERNEL_COPY ? "/big.bin" : "/data.bin";
		ASSERT_TRUE(find_write(traced.Trace().calls, data_head(traced, path), 1, fault,
			target));
		EXPECT_EQ(target.call, where == ON_KERNEL_COPY ? "copy_file_range:out" : "pwrite");
	}

	std::string directory = traced.RunDirectory(std::string(kind.name)
		+ kFaultTargetNames[where]);
	ToolRun run = run_tool({traced.Source(), kImageName, "Faults"}, directory, &fault);
	if (kind.fails) {
		expect_failed_build(run, kind.status);
		return;
	}

	EXPECT_EQ(run.exitStatus, 0) << run.Describe();
	EXPECT_TRUE(run.Finished()) << run.Describe();
	EXPECT_EQ(run.err, "");
	bool injected = false;
	for (const ShimCall& call : run.calls)
		injected = injected || call.injected;
	EXPECT_TRUE(injected) << "the fault never struck\n" << run.Describe();
	bool available;
	std::string problems = read_back_with_7zip(directory + "/" + kImageName, directory,
		traced.Source(), available);
	if (!available) {
		if (running_in_ci())
			FAIL() << "7zz not installed (package 7zip)";
		GTEST_SKIP() << "SKIPPED: 7zz not installed (package 7zip): the image is not read back";
	}
	EXPECT_EQ(problems, "");
}

INSTANTIATE_TEST_SUITE_P(Image, WriteFaultKind,
	::testing::Combine(::testing::ValuesIn(kWriteFaults),
		::testing::Values(ON_FILE_DATA, ON_KERNEL_COPY, ON_LAST_WRITE)),
	[](const ::testing::TestParamInfo<std::tuple<WriteFault, fault_target>>& info) {
		return std::string(std::get<0>(info.param).name)
			+ kFaultTargetNames[std::get<1>(info.param)];
	});

// A kernel that will not copy between the two files (across file systems,
// a file system or kernel without the call, a kind of output it refuses):
// the bytes go through read and write instead, to the same place, and the
// build succeeds. A kernel copy turned off by the environment does the same.
TEST(KernelCopyRefused, FallsBackToReadAndWrite)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	const ImageLayout::Node* big = traced.Layout().Find("/big.bin");
	ASSERT_NE(big, nullptr);
	ASSERT_EQ(big->data.size(), 1u);
	const uint64 begin = big->data[0].first * kBlockSize;
	const std::string clean = read_file(traced.RunDirectory("trace") + "/" + kImageName);
	ASSERT_GE(clean.size(), begin + kKernelCopySize);

	struct Case {
		const char* name;
		const char* action;		// empty: no fault, the environment turns the copy off
	} const cases[] = {
		{"EXDEV", "EXDEV"}, {"EOPNOTSUPP", "EOPNOTSUPP"}, {"EINVAL", "EINVAL"},
		{"ENOSYS", "ENOSYS"}, {"EBADF", "EBADF"}, {"environment", ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		Fault fault{kImageName, c.action[0] != '\0' ? "copy_file_range:out" : "", 1, c.action,
			-1};
		std::string directory = traced.RunDirectory(std::string("refused-") + c.name);
		std::vector<std::string> arguments = {traced.Source(), kImageName, "Faults"};
		ToolRun run = c.action[0] != '\0' ? run_tool(arguments, directory, &fault)
			: run_command({"env", "PLATTERPRESS_NO_COPY_RANGE=1", PLATTERPRESS_BINARY,
				arguments[0], arguments[1], arguments[2]}, directory, &fault);
		ASSERT_EQ(run.exitStatus, 0) << run.Describe();
		EXPECT_TRUE(run.Finished()) << run.Describe();
		EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{});

		// Every byte of the file's data reached its place through pwrite.
		uint64 covered = 0;
		for (const ShimCall& call : run.calls) {
			EXPECT_TRUE(call.call != "copy_file_range:out" || call.injected) << run.Describe();
			if (call.call == "pwrite" && uint64(call.offset) >= begin
				&& uint64(call.offset) < begin + kKernelCopySize && call.result > 0) {
				covered += uint64(call.result);
			}
		}
		EXPECT_GE(covered, kKernelCopySize);
		std::string image = read_file(directory + "/" + kImageName);
		ASSERT_GE(image.size(), begin + kKernelCopySize);
		EXPECT_TRUE(image.compare(begin, kKernelCopySize, clean, begin, kKernelCopySize) == 0)
			<< "the data of /big.bin differs from the in-kernel copy's";
	}
}

// An image that cannot be opened: the build does not start.
TEST(ImageOpenFault, FailsBeforeAnyWrite)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	Fault fault{kImageName, "open", 1, "EACCES", -1};
	ToolRun run = run_tool({traced.Source(), kImageName, "Faults"},
		traced.RunDirectory("open"), &fault);
	EXPECT_EQ(run.exitStatus, 1) << run.Describe();
	EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{
		"ERROR: Error opening output file: 0x9000000d, `Permission denied'"});
	EXPECT_FALSE(run.Finished());
	EXPECT_NE(run.out.find("usage: platterpress"), std::string::npos) << run.Describe();
	EXPECT_EQ(run.err, "");
	for (const ShimCall& call : run.calls)
		EXPECT_FALSE(call.IsWrite()) << run.Describe();
}

TEST(FinalFlushFault, FailsTheBuild)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	for (const char* action : {"EIO", "ENOSPC"}) {
		SCOPED_TRACE(action);
		Fault fault{kImageName, "fsync", 1, action, -1};
		ToolRun run = run_tool({traced.Source(), kImageName, "Faults"},
			traced.RunDirectory(std::string("fsync-") + action), &fault);
		expect_failed_build(run, status_from_errno(std::string(action) == "EIO" ? EIO : ENOSPC));
		// The flush is the last call: every write came before it.
		ASSERT_FALSE(run.calls.empty());
		EXPECT_EQ(run.calls.back().call, "fsync");
		EXPECT_TRUE(run.calls.back().injected);
	}
}

// An existing output file, longer than the image and not a whole number of
// blocks, kept with -t: the build pads it to a whole block, and that write
// can fail too.
TEST(PaddingFault, FailsTheBuild)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	const uint64 existing = (traced.Layout().lastAnchor + 8) * kBlockSize + 952;
	auto prepare = [&](const std::string& directory) {
		ASSERT_TRUE(write_pattern_file(directory + "/" + kImageName, existing, 3));
	};

	std::string cleanDirectory = traced.RunDirectory("padding-clean");
	prepare(cleanDirectory);
	Fault logOnly{kImageName, "", 1, "", -1};
	ToolRun clean = run_tool({"-t", traced.Source(), kImageName, "Faults"}, cleanDirectory,
		&logOnly);
	ASSERT_EQ(clean.exitStatus, 0) << clean.Describe();
	struct stat stats;
	ASSERT_EQ(stat((cleanDirectory + "/" + kImageName).c_str(), &stats), 0);
	EXPECT_EQ(uint64(stats.st_size), (existing + kBlockSize - 1) / kBlockSize * kBlockSize);

	Fault fault{kImageName, "", 0, "EIO", -1};
	ShimCall target;
	ASSERT_TRUE(find_write(clean.calls, Range{existing, existing + 1}, 1, fault, target))
		<< "no write of the padding\n" << clean.Describe();
	std::string directory = traced.RunDirectory("padding-fault");
	prepare(directory);
	ToolRun run = run_tool({"-t", traced.Source(), kImageName, "Faults"}, directory, &fault);
	expect_failed_build(run, status_from_errno(EIO));
}

// Data of 64 KiB or more starts at an even block. Two files of 32 blocks
// each: whichever comes first, the second's ICB lands on an even block, and
// its data skips the odd block behind it, which is zeroed; a failure to
// zero it fails the build like any other write.
TEST(AlignmentPaddingFault, FailsTheBuild)
{
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");
	const std::string source = traced.Scratch() / "aligned";
	ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
	ASSERT_TRUE(write_pattern_file(source + "/a.bin", 65536, 4));
	ASSERT_TRUE(write_pattern_file(source + "/b.bin", 65536, 5));

	Fault logOnly{kImageName, "", 1, "", -1};
	ToolRun clean = run_tool({"-v3", source, kImageName, "Aligned"},
		traced.RunDirectory("aligned-clean"), &logOnly);
	ASSERT_EQ(clean.exitStatus, 0) << clean.Describe();
	ImageLayout layout;
	ASSERT_TRUE(layout.Parse(clean.out));
	Range padding{0, 0};
	for (const char* path : {"/a.bin", "/b.bin"}) {
		const ImageLayout::Node* file = layout.Find(path);
		ASSERT_NE(file, nullptr) << path;
		ASSERT_EQ(file->data.size(), 1u) << path;
		EXPECT_EQ(file->data[0].first % 2, 0u) << path;
		if (file->data[0].first == file->icb + 2)
			padding = blocks(file->icb + 1);
	}
	ASSERT_LT(padding.begin, padding.end) << "no block skipped\n" << clean.Describe();

	Fault fault{kImageName, "", 0, "EIO", -1};
	ShimCall target;
	ASSERT_TRUE(find_write(clean.calls, padding, 1, fault, target)) << clean.Describe();
	ToolRun run = run_tool({source, kImageName, "Aligned"}, traced.RunDirectory("aligned-fault"),
		&fault);
	expect_failed_build(run, status_from_errno(EIO));
}

// A real full disk: the image on a tmpfs of a given size, mounted in a mount
// namespace of the run's own, so that nobody else sees it.
TEST(FullFileSystem, FailsTheBuildWithNoSpace)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "SKIPPED: needs root to mount a tmpfs";
	if (system("command -v unshare >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "SKIPPED: unshare (util-linux) is not installed";
	const Traced& traced = Traced::Get();
	ASSERT_EQ(traced.Problem(), "");

	std::string directory = traced.RunDirectory("tmpfs");
	std::string mountPoint = directory + "/mnt";
	ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
	std::string probe = "unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs \"$0\"' '"
		+ mountPoint + "' >/dev/null 2>&1";
	if (system(probe.c_str()) != 0)
		GTEST_SKIP() << "SKIPPED: cannot mount a tmpfs in a new mount namespace here";

	// The large file does not fit in 1 MiB, and 64 KiB do not even hold the
	// volume descriptor sequences.
	std::string big = directory + "/big";
	ASSERT_EQ(mkdir(big.c_str(), 0755), 0);
	ASSERT_TRUE(write_pattern_file(big + "/big.bin", 2 * 1024 * 1024));
	struct Case {
		const char* size;
		std::string source;
		std::string message;
	} const cases[] = {
		{"1m", big, "ERROR: Error writing image `" + mountPoint + "/image.udf': 0x9000001c, "
			"`No space left on device'"},
		{"64k", traced.Source(), "ERROR: Error writing udf vds: 0x9000001c, `No space left on device'"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.size);
		// The binary runs inside the namespace, through sh; its status is
		// the shell's.
		std::vector<std::string> arguments = {"-c",
			std::string("mount -t tmpfs -o size=") + c.size + " tmpfs \"$1\" && exec \"$0\" \"$2\" "
			"\"$1/image.udf\" Faults", PLATTERPRESS_BINARY, mountPoint, c.source};
		arguments.insert(arguments.begin(), {"unshare", "-m", "sh"});
		ToolRun run = run_command(arguments, directory);
		expect_failed_build(run, status_from_errno(ENOSPC));
		EXPECT_EQ(run.Lines("ERROR: "), std::vector<std::string>{c.message}) << run.Describe();
	}

	// An earlier image on the disk that fills survives, and the temporary
	// file does not stay: copies of both, and the listing, are taken before
	// the namespace goes.
	std::string old = directory + "/old";
	ASSERT_EQ(mkdir(old.c_str(), 0755), 0);
	ASSERT_TRUE(write_pattern_file(old + "/old.bin", 100000, 7));
	std::vector<std::string> arguments = {"unshare", "-m", "sh", "-c",
		"mount -t tmpfs -o size=1m tmpfs \"$1\" && \"$0\" --quiet \"$3\" \"$1/image.udf\" Old "
		"&& cp \"$1/image.udf\" before.udf && { \"$0\" \"$2\" \"$1/image.udf\" Faults; "
		"status=$?; cp \"$1/image.udf\" after.udf; ls -A \"$1\" > listing.txt; exit $status; }",
		PLATTERPRESS_BINARY, mountPoint, big, old};
	ToolRun run = run_command(arguments, directory);
	expect_failed_build(run, status_from_errno(ENOSPC));
	const std::string before = read_file(directory + "/before.udf");
	EXPECT_GT(before.size(), 100000u);
	EXPECT_TRUE(read_file(directory + "/after.udf") == before) << "the earlier image changed";
	EXPECT_EQ(read_file(directory + "/listing.txt"), "image.udf\n");
}

}	// namespace
