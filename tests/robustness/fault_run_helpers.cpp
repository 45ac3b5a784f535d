#include "tests/robustness/fault_run_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

extern char** environ;

namespace {

constexpr char kSeparator[]
	= "----------------------------------------------------------------------";

std::vector<std::string>
split_lines(const std::string& text)
{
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
		if (sscanf(line.c_str(), "%31s %lld %lld %lld %15s %n", name, &call.offset,
				&call.length, &call.result, flag, &consumed) < 5) {
			continue;
		}
		call.call = name;
		call.injected = strcmp(flag, "injected") == 0;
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
	return std::string(196, 'n') + suffix;
}

bool
ToolRun::HasFailureSummary(status_t status) const
{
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

std::vector<std::string>
ToolRun::Lines(const std::string& prefix) const
{
	std::vector<std::string> result;
	for (const std::string& line : split_lines(out)) {
		if (line.compare(0, prefix.size(), prefix) == 0)
			result.push_back(line);
	}
	return result;
}

std::string
ToolRun::Describe() const
{
	std::ostringstream text;
	if (exited)
		text << "exit status " << exitStatus;
	else if (signal != 0)
		text << "killed by signal " << signal << " (" << strsignal(signal) << ")";
	else
		text << "not started";
	text << "\n--- stdout ---\n" << out << "--- stderr ---\n" << err;
	if (!calls.empty()) {
		text << "--- calls on watched files (last 12) ---\n";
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
	for (size_t i = size_t(first) + 1; i < calls.size(); i++) {
		if (calls[i].IsWrite())
			writes.push_back(calls[i]);
	}
	return writes;
}

namespace {

ToolRun
run_spawned(const std::vector<std::string>& command, const std::string& directory,
	const Fault* fault, const std::function<void(pid_t)>& whileRunning)
{
	ToolRun run;
	const std::string outPath = directory + "/stdout.txt";
	const std::string errPath = directory + "/stderr.txt";
	const std::string logPath = directory + "/fault.log";
	unlink(logPath.c_str());

	std::vector<std::string> argumentTexts = command;

	// The environment of the test, less anything that would configure the
	// library or the build from outside, plus the fault.
	std::vector<std::string> environment;
	for (char** variable = environ; *variable != nullptr; variable++) {
		std::string text(*variable);
		if (text.compare(0, 6, "FAULT_") == 0 || text.compare(0, 11, "LD_PRELOAD=") == 0
			|| text.compare(0, 13, "ASAN_OPTIONS=") == 0
			|| text.compare(0, 14, "UBSAN_OPTIONS=") == 0
			|| text.compare(0, 18, "SOURCE_DATE_EPOCH=") == 0) {
			continue;
		}
		environment.push_back(text);
	}
	// A sanitizer report must not pass for the exit status of a failed
	// build; it also lands on stderr, which the tests expect to be empty.
	environment.push_back(with_options("ASAN_OPTIONS", "exitcode=86:verify_asan_link_order=0"));
	environment.push_back(with_options("UBSAN_OPTIONS", "exitcode=87"));
	if (fault != nullptr) {
		environment.push_back(std::string("LD_PRELOAD=") + PLATTERPRESS_FAULT_SHIM);
		environment.push_back("FAULT_PATH=" + fault->path);
		environment.push_back("FAULT_LOG=" + logPath);
		if (!fault->call.empty()) {
			environment.push_back("FAULT_CALL=" + fault->call);
			environment.push_back("FAULT_NTH=" + std::to_string(fault->nth));
			environment.push_back("FAULT_ACTION=" + fault->action);
			if (fault->times >= 0)
				environment.push_back("FAULT_TIMES=" + std::to_string(fault->times));
		}
	}

	std::vector<char*> argv;
	for (std::string& text : argumentTexts)
		argv.push_back(text.data());
	argv.push_back(nullptr);
	std::vector<char*> envp;
	for (std::string& text : environment)
		envp.push_back(text.data());
	envp.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC, 0644);
	posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
	// The signals a test sends take their default course in the child, even
	// when the tests run where they are ignored or blocked (a background job).
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	sigset_t defaults;
	sigemptyset(&defaults);
	for (int number : {SIGINT, SIGTERM, SIGHUP})
		sigaddset(&defaults, number);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	sigset_t none;
	sigemptyset(&none);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
	pid_t pid;
	int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (error != 0) {
		run.err = std::string("posix_spawn: ") + strerror(error);
		return run;
	}
	if (whileRunning)
		whileRunning(pid);
	int status;
	while (waitpid(pid, &status, 0) < 0) {
		if (errno != EINTR) {
			run.err = std::string("waitpid: ") + strerror(errno);
			return run;
		}
	}
	if (WIFEXITED(status)) {
		run.exited = true;
		run.exitStatus = WEXITSTATUS(status);
	} else if (WIFSIGNALED(status))
		run.signal = WTERMSIG(status);
	run.out = read_file(outPath);
	run.err = read_file(errPath);
	if (fault != nullptr)
		run.calls = parse_log(logPath);
	return run;
}

}	// namespace

ToolRun
run_tool(const std::vector<std::string>& arguments, const std::string& directory,
	const Fault* fault)
{
	std::vector<std::string> command = {PLATTERPRESS_BINARY};
	command.insert(command.end(), arguments.begin(), arguments.end());
	return run_command(command, directory, fault);
}

ToolRun
run_tool_interrupted(const std::vector<std::string>& arguments, const std::string& directory,
	const Fault* fault, int signal, const std::function<bool()>& ready)
{
	std::vector<std::string> command = {PLATTERPRESS_BINARY};
	command.insert(command.end(), arguments.begin(), arguments.end());
	return run_spawned(command, directory, fault, [&](pid_t pid) {
		for (int i = 0; i < 3000 && !ready(); i++)
			usleep(10000);
		kill(pid, signal);
	});
}

ToolRun
run_command(const std::vector<std::string>& command, const std::string& directory,
	const Fault* fault)
{
	return run_spawned(command, directory, fault, nullptr);
}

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
			added.path = line.substr(8, close - 8);
			// Files are announced with their size, directories without.
			added.directory = close + 1 == line.size();
			nodes.push_back(added);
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
					if (node == nullptr)
						return false;
					node->icb = uint32(location);
					expecting = NONE;
					break;
				case DATA:
					if (node == nullptr)
						return false;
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
					lastAnchor = uint32(location);
					break;
				case NONE:
					break;
			}
			if (expecting != DATA)
				expecting = NONE;
		} else if (!line.starts_with("udf: Reserved "))
			expecting = NONE;
	}
	return mainSequence != 0 && reserveSequence != 0 && fileSet != 0 && lastAnchor != 0
		&& !nodes.empty();
}

const ImageLayout::Node*
ImageLayout::Find(const std::string& path) const
{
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
	for (size_t i = 0; i < length; i++)
		data[i] = char((i * 7 + i / 251 + seed * 13) & 0xFF);
	std::ofstream out(path, std::ios::binary);
	out << data;
	return bool(out);
}

bool
make_fault_tree(const std::string& root)
{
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
		std::ofstream out(root + "/many/" + fault_tree_name(i));
		if (!out)
			return false;
	}
	return true;
}

std::string
read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string
read_back_with_7zip(const std::string& image, const std::string& directory,
	const std::string& expected, bool& available,
	const char* type)
{
	available = system("command -v 7zz >/dev/null 2>&1") == 0;
	if (!available)
		return std::string();

	namespace fs = std::filesystem;
	const std::string out = directory + "/extracted";
	const std::string log = directory + "/7zip.out";
	std::error_code error;
	fs::remove_all(out, error);
	std::string command = "7zz x -y " + (type != nullptr ? "-t" + std::string(type) + " " : "")
		+ "'-o" + out + "' '" + image + "' > '" + log + "' 2>&1";
	int status = system(command.c_str());
	std::string report;
	if (status != 0)
		report += "7zz x exited with status " + std::to_string(status) + "\n";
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
		for (auto it = fs::recursive_directory_iterator(root, walkError);
				!walkError && it != fs::recursive_directory_iterator(); it.increment(walkError)) {
			std::string relative = fs::relative(it->path(), root).string();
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
	if (report.empty())
		fs::remove_all(out, error);
	return report;
}

bool
running_in_ci()
{
	const char* ci = getenv("CI");
	return ci != nullptr && ci[0] != '\0';
}
