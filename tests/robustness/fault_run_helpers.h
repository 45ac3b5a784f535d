// Fixtures for the fault-injection tests: runs of the real binary, with or
// without the preloaded fault library, what they printed and what the
// library logged, the block map a verbose run prints, the fixed source tree
// the output faults are tried on, and a read-back of an image by 7-Zip.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/file_contents.h"
#include "platform/support_defs.h"

// One call on a watched file, as the fault library logged it.
struct ShimCall {
	// pwrite, write, read, fsync, open, readdir, or an in-kernel copy:
	// copy_file_range:out (a write of a watched output) or
	// copy_file_range:in (a read of a watched input)
	std::string call;
	long long offset = 0;
	long long length = 0;
	long long result = 0;	// count or descriptor, or minus the errno
	bool injected = false;
	std::string path;

	bool IsWrite() const
	{
		return call == "pwrite" || call == "write" || call == "copy_file_range:out";
	}
	// The kind a fault names to strike this call: an in-kernel copy counts
	// among the pwrites or the reads.
	std::string Kind() const
	{
		if (call == "copy_file_range:out")
			return "pwrite";
		return call == "copy_file_range:in" ? "read" : call;
	}
	// The call failed: an error, or a write that moved nothing. An in-kernel
	// copy that moves nothing says that its source has ended, which the
	// program checks by reading it.
	bool Failed() const
	{
		return result < 0 || (call != "copy_file_range:out" && IsWrite() && result == 0
			&& length > 0);
	}
};

// A fault for the library to inject (see fault_shim.c).
struct Fault {
	std::string path;		// watched files: those whose path holds this
	std::string call;		// empty: only log
	long nth = 1;
	std::string action = "EIO";
	long times = -1;		// -1: the library's default
};

// How one run of the binary ended, standard output and error apart, and
// what the library logged.
struct ToolRun : Outcome {
	std::vector<ShimCall> calls;	// empty without the library

	// The failure summary the console prints for status, between its two
	// lines of hyphens.
	bool HasFailureSummary(status_t status) const;
	bool Finished() const;
	// Everything a test needs to see when a check fails: the outcome's, and
	// the last calls logged.
	std::string Describe() const;

	// Index of the first failing call, or -1.
	int FirstFailure() const;
	// Writes logged after the first failing call; retries of the same
	// transfer come right after it and are counted too.
	std::vector<ShimCall> WritesAfterFailure() const;
};

// Runs a command (found in PATH) in directory, stdout and stderr captured;
// with a fault, the library is preloaded and logs to directory/fault.log.
ToolRun run_command(const std::vector<std::string>& command, const std::string& directory,
	const Fault* fault = nullptr);
// The same for the binary, given its arguments.
ToolRun run_tool(const std::vector<std::string>& arguments, const std::string& directory,
	const Fault* fault = nullptr);
// The same, sending the binary signal once ready() holds while it runs
// (asked every 10 ms; after 30 s the signal is sent anyway).
ToolRun run_tool_interrupted(const std::vector<std::string>& arguments,
	const std::string& directory, const Fault* fault, int signal,
	const std::function<bool()>& ready);

// "Build failed with error: 0x%lx, `%s'" for status, as the console prints it.
std::string failure_summary(status_t status);

// Where a verbose (-v3) run put everything, read from its output.
struct ImageLayout {
	struct Node {
		std::string path;
		bool directory = false;
		uint32 icb = 0;								// image block
		std::vector<std::pair<uint64, uint64>> data;	// image blocks, byte lengths
	};

	uint32 mainSequence = 0;
	uint32 reserveSequence = 0;
	uint32 fileSet = 0;
	uint32 lastAnchor = 0;
	std::vector<Node> nodes;

	bool Parse(const std::string& output);
	const Node* Find(const std::string& path) const;
};

// The fixed tree the output faults are tried on: a file of several blocks
// and more than one copy piece, a file large enough to be copied inside the
// kernel (kKernelCopySize bytes), a subdirectory with a small file, and a
// directory whose long names need more than one buffer of identifier
// descriptors. Returns false when it could not be made.
constexpr size_t kKernelCopySize = 200000;
bool make_fault_tree(const std::string& root);
// The name of the index-th file of many/ (200 characters).
std::string fault_tree_name(int index);

// Writes a file of length pattern bytes; false on failure.
bool write_pattern_file(const std::string& path, size_t length, unsigned seed = 0);

// Extracts image with 7-Zip into directory and compares the result with the
// tree at expected: the same directories and files, byte for byte. Returns
// an empty text when they match, else what differs. available is false
// (and nothing is checked) when 7zz is not installed. type, when given,
// is the archive type 7-Zip is told to read ("iso": the ISO 9660 side).
std::string read_back_with_7zip(const std::string& image, const std::string& directory,
	const std::string& expected, bool& available,
	const char* type = nullptr);

// Whether the tests run in CI, where every check that can run must run.
bool running_in_ci();
