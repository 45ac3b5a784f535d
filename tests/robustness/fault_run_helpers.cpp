/*
 * Runs a command as a child process, optionally with a preloaded library that interferes with
 * chosen calls, and turns its output and the library's call log into data that tests can query.
 * The public run functions differ in the command and the signal they pass; run_spawned sets up the
 * environment, starts the child and then reads the log. The other helpers parse the layout printed
 * by the tool, build source trees and compare an extracted image with its source.
 */
#include "common/file_contents.h"
#include "tests/robustness/fault_run_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

constexpr char kSeparator[]
	= "----------------------------------------------------------------------";

std::vector<std::string>
split_lines(const std::string& text)
{
	// A final newline adds no empty line: "a\nb\n" gives two entries.
	std::vector<std::string> lines;
	std::istringstream stream(text);
	std::string line;
	while (std::getline(stream, line))
		lines.push_back(line);
	return lines;
}

std::vector<ShimCall>
parse_log(const std::string& path)
{
	std::vector<ShimCall> calls;
	std::ifstream in(path);
	std::string line;
	while (std::getline(in, line)) {
		ShimCall call;
		char name[32];
		char flag[16];
		int consumed = 0;
		// %n stores where the path begins and does not count in the result, so 5 means that the
		// fields before the path were read. Shorter lines are skipped. The widths leave room for
		// the terminator in name and flag.
		if (sscanf(line.c_str(), "%31s %lld %lld %lld %15s %n", name, &call.offset,
				&call.length, &call.result, flag, &consumed) < 5) {
			continue;
		}
		call.call = name;
		call.injected = strcmp(flag, "injected") == 0;
		// Cut out by position instead of read with %s, so spaces in the path survive.
		call.path = line.substr(size_t(consumed));
		calls.push_back(call);
	}
	return calls;
}

// Appends options to an environment variable of sanitizer options.
std::string
with_options(const char* name, const std::string& options)
{
	const char* current = getenv(name);
	std::string value = std::string(name) + "=";
	// Inherited options come first, so that the ones added here win where both set the same
	// option.
	if (current != nullptr && current[0] != '\0')
		value += std::string(current) + ":";
	return value + options;
}

std::string
trim(const std::string& line)
{
	size_t start = line.find_first_not_of(' ');
	return start == std::string::npos ? std::string() : line.substr(start);
}

// The image extent of a "(location: %ld, length: %ld)" text, the last one of
// a line.
bool
parse_location(const std::string& line, uint64& location, uint64& length)
{
	size_t at = line.rfind("(location: ");
	if (at == std::string::npos)
		return false;
	unsigned long long l1;
	unsigned long long l2;
	// The outputs are set only when both numbers were read; on false they are left untouched.
	if (sscanf(line.c_str() + at, "(location: %llu, length: %llu)", &l1, &l2) != 2)
		return false;
	location = l1;
	length = l2;
	return true;
}

}	// namespace

std::string
fault_tree_name(int index)
{
	char suffix[16];
	snprintf(suffix, sizeof(suffix), "_%03d", index);
	// 196 letters, an underscore and three digits make 200 characters, for indexes from 0 to 999.
	return std::string(196, 'n') + suffix;
}

bool
ToolRun::HasFailureSummary(status_t status) const
{
	// The text must stand between two separator lines, so the same words elsewhere in the output
	// do not match.
	const std::string summary = std::string(kSeparator) + "\n" + failure_summary(status) + "\n"
		+ kSeparator + "\n";
	return out.find(summary) != std::string::npos;
}

bool
ToolRun::Finished() const
{
	for (const std::string& line : split_lines(out)) {
		if (line == "Finished")
			return true;
	}
	return false;
}

std::string
ToolRun::Describe() const
{
	std::ostringstream text;
	text << Outcome::Describe() << "\n";
	if (!calls.empty()) {
		text << "--- calls on watched files (last 12) ---\n";
		// With 20 calls start is 8, and calls 8 to 19 are printed under their numbers in the full
		// list. Comparing first keeps the unsigned subtraction from wrapping round.
		size_t start = calls.size() > 12 ? calls.size() - 12 : 0;
		for (size_t i = start; i < calls.size(); i++) {
			const ShimCall& call = calls[i];
			text << i << ": " << call.call << " " << call.offset << " " << call.length << " "
				<< call.result << (call.injected ? " injected" : "") << "\n";
		}
	}
	return text.str();
}

int
ToolRun::FirstFailure() const
{
	for (size_t i = 0; i < calls.size(); i++) {
		if (calls[i].Failed())
			return int(i);
	}
	return -1;
}

std::vector<ShimCall>
ToolRun::WritesAfterFailure() const
{
	std::vector<ShimCall> writes;
	int first = FirstFailure();
	if (first < 0)
		return writes;
	// Starts behind the failed call, so a write that is itself the first failure is not in the
	// result.
	for (size_t i = size_t(first) + 1; i < calls.size(); i++) {
		if (calls[i].IsWrite())
			writes.push_back(calls[i]);
	}
	return writes;
}

namespace {

ToolRun
run_spawned(const std::vector<std::string>& command, const std::string& directory,
	const Fault* fault, const SignalLater& signal = {})
{
	const std::string logPath = directory + "/fault.log";
	// A log left by an earlier run in this directory would otherwise be read as this run's calls.
	unlink(logPath.c_str());

	RunOptions options;
	options.apart = true;
	options.directory = directory;
	options.signal = signal;
	// The environment of the test, less anything that would configure the
	// library or the build from outside, plus the fault. A sanitizer report
	// must not pass for the exit status of a failed build; it also lands on
	// stderr, which the tests expect to be empty.
	options.unset = {"FAULT_*", "LD_PRELOAD", "SOURCE_DATE_EPOCH"};
	// The link order check is turned off because a preloaded library may be loaded ahead of the
	// sanitizer's own, which it would refuse.
	options.environment = {with_options("ASAN_OPTIONS", "exitcode=86:verify_asan_link_order=0"),
		with_options("UBSAN_OPTIONS", "exitcode=87")};
	if (fault != nullptr) {
		options.environment.push_back(std::string("LD_PRELOAD=") + PLATTERPRESS_FAULT_SHIM);
		options.environment.push_back("FAULT_PATH=" + fault->path);
		options.environment.push_back("FAULT_LOG=" + logPath);
		// A fault without a call passes just the path and the log, naming no call to interfere
		// with.
		if (!fault->call.empty()) {
			options.environment.push_back("FAULT_CALL=" + fault->call);
			options.environment.push_back("FAULT_NTH=" + std::to_string(fault->nth));
			options.environment.push_back("FAULT_ACTION=" + fault->action);
			if (fault->times >= 0)
				options.environment.push_back("FAULT_TIMES=" + std::to_string(fault->times));
		}
	}

	ToolRun run;
	// Only the base part comes from the child's outcome; calls is filled from the log, and stays
	// empty when no fault was given.
	static_cast<Outcome&>(run) = run_child(command, options);
	if (fault != nullptr)
		run.calls = parse_log(logPath);
	return run;
}

}	// namespace

ToolRun
run_tool(const std::vector<std::string>& arguments, const std::string& directory,
	const Fault* fault)
{
	return run_spawned(platterpress_argv(arguments), directory, fault);
}

ToolRun
run_tool_interrupted(const std::vector<std::string>& arguments, const std::string& directory,
	const Fault* fault, int signal, const std::function<bool()>& ready)
{
	return run_spawned(platterpress_argv(arguments), directory, fault,
		SignalLater{signal, 30, ready});
}

ToolRun
run_command(const std::vector<std::string>& command, const std::string& directory,
	const Fault* fault)
{
	return run_spawned(command, directory, fault);
}

// HasFailureSummary looks for this text literally, so it must match the tool's message to the
// letter.
std::string
failure_summary(status_t status)
{
	char text[256];
	snprintf(text, sizeof(text), "Build failed with error: 0x%lx, `%s'", status_hex(status),
		status_text(status));
	return text;
}

bool
ImageLayout::Parse(const std::string& output)
{
	// What the next extent line describes. A "Reserving space" line sets it and the "udf: (" line
	// after it stores the extent accordingly.
	enum { NONE, ICB, DATA, MAIN, RESERVE, FILE_SET, ANCHOR } expecting = NONE;
	Node* node = nullptr;
	nodes.clear();
	for (const std::string& raw : split_lines(output)) {
		const std::string line = trim(raw);
		uint64 location;
		uint64 length;
		if (line.starts_with("Adding `")) {
			size_t close = line.find('\'', 8);
			if (close == std::string::npos)
				return false;
			Node added;
			// The path starts at index 8, behind the opening quote. In "Adding `/a'" the closing
			// quote is at 10, which gives a path of 2 characters; 10 + 1 is the length of the
			// line, so this is a directory.
			added.path = line.substr(8, close - 8);
			// Files are announced with their size, directories without.
			added.directory = close + 1 == line.size();
			nodes.push_back(added);
			// Taken anew after each push_back, which may move the nodes and leave an older pointer
			// dangling.
			node = &nodes.back();
			expecting = NONE;
		} else if (line == "udf: Reserving space for icb")
			expecting = ICB;
		else if (line == "udf: Reserving space for directory data"
			|| line == "Reserving space for file data")
			expecting = DATA;
		else if (line == "udf: Reserving space for primary vds")
			expecting = MAIN;
		else if (line == "udf: Reserving space for reserve vds")
			expecting = RESERVE;
		else if (line == "udf: Reserving space for file set descriptor")
			expecting = FILE_SET;
		else if (line.starts_with("udf: Reserving space for anchor")
			&& line != "udf: Reserving space for anchor256")
			expecting = ANCHOR;
		else if (line.starts_with("udf: (") && parse_location(line, location, length)) {
			switch (expecting) {
				case ICB:
					// An extent printed before the first "Adding" line belongs to no node, so the
					// output is rejected.
					if (node == nullptr)
						return false;
					node->icb = uint32(location);
					expecting = NONE;
					break;
				case DATA:
					if (node == nullptr)
						return false;
					// Data may come in several extents, so DATA stays expected and further lines
					// are appended in order.
					node->data.emplace_back(location, length);
					break;
				case MAIN:
					mainSequence = uint32(location);
					break;
				case RESERVE:
					reserveSequence = uint32(location);
					break;
				case FILE_SET:
					fileSet = uint32(location);
					break;
				case ANCHOR:
					// Later anchors overwrite earlier ones. The extent of anchor256 never gets
					// here, as its line resets the expectation to NONE.
					lastAnchor = uint32(location);
					break;
				case NONE:
					break;
			}
			// The other kinds take one extent. Further down, a "udf: Reserved" line leaves the
			// expectation standing, while unrelated text ends it.
			if (expecting != DATA)
				expecting = NONE;
		} else if (!line.starts_with("udf: Reserved "))
			expecting = NONE;
	}
	// A position of 0 counts as not found.
	return mainSequence != 0 && reserveSequence != 0 && fileSet != 0 && lastAnchor != 0
		&& !nodes.empty();
}

const ImageLayout::Node*
ImageLayout::Find(const std::string& path) const
{
	// The result points into nodes, so the next Parse, which clears them, invalidates it.
	for (const Node& node : nodes) {
		if (node.path == path)
			return &node;
	}
	return nullptr;
}

bool
write_pattern_file(const std::string& path, size_t length, unsigned seed)
{
	std::string data(length, '\0');
	// The i / 251 term keeps the bytes from simply repeating every 256, and the seed sets files
	// apart. For i = 251 and seed 0 the sum is 1757 + 1 = 1758, which leaves 222 in the low byte.
	for (size_t i = 0; i < length; i++)
		data[i] = char((i * 7 + i / 251 + seed * 13) & 0xFF);
	std::ofstream out(path, std::ios::binary);
	out << data;
	return bool(out);
}

bool
make_fault_tree(const std::string& root)
{
	// The root must be made before its subfolders; one that already exists makes the whole call
	// fail.
	if (mkdir(root.c_str(), 0755) != 0 || mkdir((root + "/sub").c_str(), 0755) != 0
		|| mkdir((root + "/many").c_str(), 0755) != 0) {
		return false;
	}
	// 40000 bytes: a full copy piece of 32768 bytes and a rest that ends
	// inside a block.
	if (!write_pattern_file(root + "/data.bin", 40000)
		|| !write_pattern_file(root + "/big.bin", kKernelCopySize, 2)
		|| !write_pattern_file(root + "/sub/small.txt", 100, 1)) {
		return false;
	}
	// 160 names of 200 characters: 240-byte descriptors, more than one
	// 32 KiB buffer of them.
	for (int i = 0; i < 160; i++) {
		// Opening creates the file and nothing is written to it: only the names matter here.
		std::ofstream out(root + "/many/" + fault_tree_name(i));
		if (!out)
			return false;
	}
	return true;
}

std::string
read_back_with_7zip(const std::string& image, const std::string& directory,
	const std::string& expected, bool& available,
	const char* type)
{
	// Without 7zz the report is empty as well, so callers must look at available before they take
	// an empty report for a match.
	available = system("command -v 7zz >/dev/null 2>&1") == 0;
	if (!available)
		return std::string();

	namespace fs = std::filesystem;
	const std::string out = directory + "/extracted";
	const std::string log = directory + "/7zip.out";
	std::error_code error;
	// Files of an earlier extraction would be reported as not in the source.
	fs::remove_all(out, error);
	std::string command = "7zz x -y " + (type != nullptr ? "-t" + std::string(type) + " " : "")
		+ "'-o" + out + "' '" + image + "' > '" + log + "' 2>&1";
	int status = system(command.c_str());
	std::string report;
	if (status != 0)
		report += "7zz x exited with status " + std::to_string(status) + "\n";
	// The log is searched even after exit status 0, so warnings and errors printed there enter the
	// report too.
	for (const std::string& line : split_lines(read_file(log))) {
		if (line.starts_with("ERROR") || line.starts_with("WARNING")
			|| line.starts_with("Errors") || line.starts_with("Warnings")
			|| line.starts_with("Open ERROR") || line.starts_with("Open WARNING")
			|| line.starts_with("Sub items Errors: ")) {
			report += "7zz: " + line + "\n";
		}
	}

	// Both trees as sets of relative paths, then the files byte for byte.
	auto listing = [](const std::string& root) {
		std::set<std::string> entries;
		std::error_code walkError;
		// A failed walk ends the loop without throwing. If nothing was extracted, the set is empty
		// and the source's entries are reported as missing.
		for (auto it = fs::recursive_directory_iterator(root, walkError);
				!walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
			std::string relative = fs::relative(it->path(), root).string();
			// The prefix keeps a file and a directory of the same name apart; substr(2) takes it
			// off again for reading.
			entries.insert((it->is_directory() ? "d " : "f ") + relative);
		}
		return entries;
	};
	std::set<std::string> want = listing(expected);
	std::set<std::string> got = listing(out);
	for (const std::string& entry : want) {
		if (got.count(entry) == 0)
			report += "missing from the image: " + entry + "\n";
		else if (entry[0] == 'f'
			&& read_file(expected + "/" + entry.substr(2)) != read_file(out + "/" + entry.substr(2)))
			report += "differs: " + entry + "\n";
	}
	for (const std::string& entry : got) {
		if (want.count(entry) == 0)
			report += "not in the source: " + entry + "\n";
	}
	// After a difference the extracted tree stays in place and can be examined.
	if (report.empty())
		fs::remove_all(out, error);
	return report;
}

bool
running_in_ci()
{
	const char* ci = getenv("CI");
	// A variable that is set but empty counts as unset.
	return ci != nullptr && ci[0] != '\0';
}
