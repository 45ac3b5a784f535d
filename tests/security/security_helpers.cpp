#include "security_helpers.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

constexpr const char* kAttackerName = "pp-attacker";

double
now_seconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool
look_up(Account& account)
{
	const passwd* entry = getpwnam(kAttackerName);
	if (entry == nullptr)
		return false;
	account.uid = entry->pw_uid;
	account.gid = entry->pw_gid;
	return true;
}

// A pseudo-terminal: ends[0] its side that reads what the program writes,
// ends[1] the program's side, in raw mode and kTerminalColumns wide.
bool
open_terminal(int ends[2])
{
	ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (ends[0] < 0 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0) {
		ADD_FAILURE() << "pseudo-terminal: " << strerror(errno);
		if (ends[0] >= 0)
			close(ends[0]);
		return false;
	}
	ends[1] = open(ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (ends[1] < 0) {
		ADD_FAILURE() << "pseudo-terminal: " << strerror(errno);
		close(ends[0]);
		return false;
	}
	struct termios mode;
	tcgetattr(ends[1], &mode);
	cfmakeraw(&mode);
	tcsetattr(ends[1], TCSANOW, &mode);
	struct winsize size = {};
	size.ws_col = kTerminalColumns;
	size.ws_row = 30;
	ioctl(ends[1], TIOCSWINSZ, &size);
	return true;
}

// The program's argument vector for execve: the binary, then arguments.
struct program_argv {
	explicit program_argv(const std::vector<std::string>& arguments)
		: strings{PLATTERPRESS_BINARY}
	{
		strings.insert(strings.end(), arguments.begin(), arguments.end());
		for (const std::string& argument : strings)
			pointers.push_back(const_cast<char*>(argument.c_str()));
		pointers.push_back(nullptr);
	}

	std::vector<std::string> strings;
	std::vector<char*> pointers;
};

}	// namespace

void
attacker_account(Account& account)
{
	if (look_up(account))
		return;
	// Tests that run at once would race in useradd: one creates, under a
	// lock, and the others find the account made.
	const int lock = open("/run/pp-attacker.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	ASSERT_GE(lock, 0) << strerror(errno);
	flock(lock, LOCK_EX);
	if (!look_up(account)) {
		const Outcome made = run_command({"useradd", "--system", "--no-create-home",
			"--shell", "/usr/sbin/nologin", "--user-group", kAttackerName});
		ASSERT_TRUE(made.Exited(0)) << "useradd: " << made.Describe();
	}
	flock(lock, LOCK_UN);
	close(lock);
	ASSERT_TRUE(look_up(account)) << "no account " << kAttackerName;
	ASSERT_NE(account.uid, 0u);
}

void
give_to(const Account& account, const std::string& path)
{
	ASSERT_EQ(lchown(path.c_str(), account.uid, account.gid), 0)
		<< path << ": " << strerror(errno);
}

std::string
attacker_program(const char* name)
{
	return std::string(PLATTERPRESS_SECURITY_PROGRAMS) + "/security_" + name;
}

AttackerProcess::AttackerProcess(const Account& account, const std::vector<std::string>& argv)
	:
	fPid(-1)
{
	std::vector<char*> arguments;
	for (const std::string& argument : argv)
		arguments.push_back(const_cast<char*>(argument.c_str()));
	arguments.push_back(nullptr);
	fPid = fork();
	if (fPid < 0) {
		ADD_FAILURE() << "fork: " << strerror(errno);
		return;
	}
	if (fPid == 0) {
		// Only async-signal-safe calls until exec; the ids go last, the
		// groups before the user.
		setpgid(0, 0);
		const int null = open("/dev/null", O_RDWR);
		if (null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0)
			_exit(126);
		if (setgroups(0, nullptr) != 0 || setresgid(account.gid, account.gid, account.gid) != 0
				|| setresuid(account.uid, account.uid, account.uid) != 0)
			_exit(126);
		execve(arguments[0], arguments.data(), environ);
		_exit(127);
	}
	setpgid(fPid, fPid);
}

AttackerProcess::~AttackerProcess()
{
	Stop();
}

bool
AttackerProcess::Running()
{
	if (fPid <= 0)
		return false;
	int status;
	if (waitpid(fPid, &status, WNOHANG) == fPid) {
		fPid = -1;
		return false;
	}
	return true;
}

void
AttackerProcess::Stop()
{
	if (fPid <= 0)
		return;
	kill(-fPid, SIGKILL);
	kill(fPid, SIGKILL);
	int status;
	while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
	}
	fPid = -1;
}

std::string
mount_namespace_problem()
{
	static const std::string problem = [] {
		if (!have_program("unshare"))
			return std::string("unshare (util-linux) is not installed");
		const Outcome probe = run_command({"unshare", "-m", "sh", "-c",
			"mount -t tmpfs tmpfs /mnt && umount /mnt"});
		if (!probe.Exited(0))
			return "cannot mount a tmpfs in a mount namespace of its own: " + probe.Describe();
		return std::string();
	}();
	return problem;
}

Outcome
run_with_tmpfs(const std::string& mountPoint, const std::string& script,
	const std::vector<std::string>& arguments)
{
	std::vector<std::string> argv = {"unshare", "-m", "sh", "-c",
		"mount -t tmpfs -o size=64m,mode=0755 tmpfs \"$0\" || exit 125\n" + script, mountPoint};
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	return run_command(argv);
}

std::string
read_file(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint16_t
le16_at(const std::string& bytes, size_t offset)
{
	return uint16_t(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

uint64_t
le64_at(const std::string& bytes, size_t offset)
{
	uint64_t value = 0;
	for (size_t i = 8; i > 0; i--)
		value = value << 8 | uint8_t(bytes[offset + i - 1]);
	return value;
}

std::vector<ImageDescriptor>
descriptors_of(const std::string& image)
{
	std::vector<ImageDescriptor> found;
	for (size_t offset = 0; offset + 2048 <= image.size(); offset += 2048) {
		// The checksum is the sum of the tag's other fifteen bytes.
		uint8_t sum = 0;
		for (size_t i = 0; i < 16; i++)
			sum = uint8_t(sum + (i == 4 ? 0 : uint8_t(image[offset + i])));
		const uint16_t tag = le16_at(image, offset);
		if (sum == uint8_t(image[offset + 4]) && tag != 0 && image[offset + 5] == 0)
			found.push_back(ImageDescriptor{tag, image.substr(offset, 2048)});
	}
	return found;
}

BoundedOutcome
run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	RunOutput output, const SignalLater& signal)
{
	BoundedOutcome bounded;
	const program_argv argv(arguments);
	char* const* pointers = argv.pointers.data();

	int pipeEnds[2];
	if (output == RunOutput::terminal) {
		if (!open_terminal(pipeEnds))
			return bounded;
	} else if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
		ADD_FAILURE() << "pipe: " << strerror(errno);
		return bounded;
	}
	const double start = now_seconds();
	const pid_t child = fork();
	if (child < 0) {
		ADD_FAILURE() << "fork: " << strerror(errno);
		close(pipeEnds[0]);
		close(pipeEnds[1]);
		return bounded;
	}
	if (child == 0) {
		const int input = open("/dev/null", O_RDONLY);
		if (input < 0 || dup2(input, STDIN_FILENO) < 0
				|| dup2(pipeEnds[1], STDOUT_FILENO) < 0 || dup2(pipeEnds[1], STDERR_FILENO) < 0)
			_exit(126);
		execve(pointers[0], pointers, environ);
		_exit(127);
	}
	close(pipeEnds[1]);

	const double deadline = start + seconds;
	const double signalAt = start + signal.delay;
	char buffer[65536];
	for (;;) {
		const double now = now_seconds();
		const double left = deadline - now;
		if (left <= 0) {
			bounded.timedOut = true;
			kill(child, SIGKILL);
			break;
		}
		if (signal.number != 0 && !bounded.signalled && now >= signalAt) {
			kill(child, signal.number);
			bounded.signalled = true;
		}
		// Awake in time for the signal too.
		double wake = left;
		if (signal.number != 0 && !bounded.signalled)
			wake = std::min(left, std::max(signalAt - now, 0.0));
		pollfd wait = {pipeEnds[0], POLLIN, 0};
		const int ready = poll(&wait, 1, int(wake * 1000) + 1);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			continue;
		const ssize_t count = read(pipeEnds[0], buffer, sizeof(buffer));
		if (count < 0 && errno == EINTR)
			continue;
		if (count <= 0)
			break;
		bounded.outcome.output.append(buffer, size_t(count));
	}
	close(pipeEnds[0]);
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	bounded.seconds = now_seconds() - start;
	if (WIFEXITED(status))
		bounded.outcome.exitStatus = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		bounded.outcome.signal = WTERMSIG(status);
	return bounded;
}

BoundedOutcome
run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	const SignalLater& signal)
{
	return run_platterpress_within(seconds, arguments, RunOutput::pipe, signal);
}

std::string
StartedRun::Describe() const
{
	std::string text = timedOut ? "timed out"
		: signal != 0 ? "killed by signal " + std::to_string(signal)
		: "exit status " + std::to_string(exitStatus);
	constexpr size_t kTail = 2000;
	const auto tail = [](const std::string& whole) {
		return whole.size() > kTail ? "..." + whole.substr(whole.size() - kTail) : whole;
	};
	return text + "\nstandard output:\n" + tail(out) + "\nstandard error:\n" + tail(err);
}

namespace {

// The descriptor the child takes as one of its standard ones (-1: closed),
// and the end the test reads (-1: none).
struct prepared_stream {
	int child = -1;
	int reader = -1;
};

bool
prepare(Stream kind, bool input, prepared_stream& prepared)
{
	switch (kind) {
		case Stream::kNull:
			prepared.child = open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
			return prepared.child >= 0;
		case Stream::kFull:
			prepared.child = open("/dev/full", O_WRONLY | O_CLOEXEC);
			return prepared.child >= 0;
		case Stream::kClosed:
			return true;
		case Stream::kCaptured:
		case Stream::kReaderGone:
		case Stream::kFirstLine:
		{
			int ends[2];
			if (pipe2(ends, O_CLOEXEC) != 0)
				return false;
			prepared.child = ends[1];
			prepared.reader = ends[0];
			if (kind == Stream::kReaderGone) {
				close(prepared.reader);
				prepared.reader = -1;
			}
			return true;
		}
	}
	return false;
}

}	// namespace

StartedRun
run_platterpress_started(const Startup& startup, const std::vector<std::string>& arguments)
{
	StartedRun run;
	const program_argv argv(arguments);
	char* const* pointers = argv.pointers.data();

	std::vector<std::string> environment;
	for (char** variable = environ; *variable != nullptr; variable++) {
		const std::string text(*variable);
		if (text.rfind("LC_ALL=", 0) != 0 && text.rfind("SOURCE_DATE_EPOCH=", 0) != 0
				&& text.rfind("ASAN_OPTIONS=", 0) != 0 && text.rfind("LD_PRELOAD=", 0) != 0)
			environment.push_back(text);
	}
	environment.push_back("LC_ALL=C.UTF-8");
	environment.push_back("ASAN_OPTIONS=exitcode=86:verify_asan_link_order=0");
	environment.insert(environment.end(), startup.environment.begin(),
		startup.environment.end());
	std::vector<char*> variables;
	for (const std::string& variable : environment)
		variables.push_back(const_cast<char*>(variable.c_str()));
	variables.push_back(nullptr);

	const Stream kinds[3] = {startup.input, startup.output, startup.error};
	prepared_stream streams[3];
	bool prepared = true;
	for (int i = 0; i < 3; i++)
		prepared = prepare(kinds[i], i == 0, streams[i]) && prepared;
	const auto closeAll = [&]() {
		for (prepared_stream& stream : streams) {
			if (stream.child >= 0)
				close(stream.child);
			if (stream.reader >= 0)
				close(stream.reader);
			stream.child = stream.reader = -1;
		}
	};
	if (!prepared) {
		ADD_FAILURE() << "cannot prepare the descriptors: " << strerror(errno);
		closeAll();
		return run;
	}

	const double start = now_seconds();
	const pid_t child = fork();
	if (child < 0) {
		ADD_FAILURE() << "fork: " << strerror(errno);
		closeAll();
		return run;
	}
	if (child == 0) {
		// Only async-signal-safe calls until exec. The prepared descriptors
		// are all above 2 (the test's own standard ones are open) and close
		// on exec.
		for (int i = 0; i < 3; i++) {
			if (streams[i].child >= 0 ? dup2(streams[i].child, i) != i : close(i) != 0)
				_exit(126);
		}
		for (const ResourceLimit& limit : startup.limits) {
			struct rlimit value = {limit.soft, limit.hard};
			if (setrlimit(limit.resource, &value) != 0)
				_exit(126);
		}
		signal(SIGPIPE, SIG_DFL);
		signal(SIGXFSZ, SIG_DFL);
		sigset_t none;
		sigemptyset(&none);
		sigprocmask(SIG_SETMASK, &none, nullptr);
		execve(pointers[0], pointers, variables.data());
		_exit(127);
	}
	for (prepared_stream& stream : streams) {
		if (stream.child >= 0)
			close(stream.child);
		stream.child = -1;
	}

	// Both captures are read at once, so that neither pipe fills while the
	// other is waited on.
	std::string* texts[3] = {nullptr, &run.out, &run.err};
	const double deadline = start + startup.seconds;
	char buffer[65536];
	for (;;) {
		pollfd waits[2];
		int sources[2];
		nfds_t count = 0;
		for (int i = 1; i < 3; i++) {
			if (streams[i].reader >= 0) {
				waits[count] = pollfd{streams[i].reader, POLLIN, 0};
				sources[count++] = i;
			}
		}
		if (count == 0)
			break;
		const double left = deadline - now_seconds();
		if (left <= 0) {
			run.timedOut = true;
			kill(child, SIGKILL);
			break;
		}
		if (poll(waits, count, int(left * 1000) + 1) <= 0)
			continue;
		for (nfds_t w = 0; w < count; w++) {
			if (waits[w].revents == 0)
				continue;
			prepared_stream& stream = streams[sources[w]];
			const ssize_t got = read(stream.reader, buffer, sizeof(buffer));
			if (got < 0 && errno == EINTR)
				continue;
			if (got <= 0) {
				close(stream.reader);
				stream.reader = -1;
				continue;
			}
			std::string& text = *texts[sources[w]];
			text.append(buffer, size_t(got));
			const size_t newline = text.find('\n');
			if (kinds[sources[w]] == Stream::kFirstLine && newline != std::string::npos) {
				// As head -1 does: the first line, and the reader is gone.
				text.resize(newline + 1);
				close(stream.reader);
				stream.reader = -1;
			}
		}
	}
	closeAll();
	// Without a capture (or once both ended) the deadline still holds.
	int status = 0;
	for (;;) {
		const pid_t ended = waitpid(child, &status, run.timedOut ? 0 : WNOHANG);
		if (ended == child)
			break;
		if (ended < 0 && errno != EINTR)
			break;
		if (ended == 0 && now_seconds() > deadline) {
			run.timedOut = true;
			kill(child, SIGKILL);
		} else if (ended == 0)
			usleep(2000);
	}
	if (run.timedOut)
		return run;
	if (WIFEXITED(status))
		run.exitStatus = WEXITSTATUS(status);
	else if (WIFSIGNALED(status))
		run.signal = WTERMSIG(status);
	return run;
}
