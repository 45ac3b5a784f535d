/*
 * Starts a program with fork and exec, collects its output through pipes or a pseudo-terminal, and
 * turns its end into an Outcome. The ChildProcess constructor prepares the descriptors, arguments
 * and environment, forks, and waits on a close-on-exec report pipe to learn whether exec
 * succeeded. Wait() then multiplexes reading, the time bound and the later signal in one loop
 * before it reaps the child. Stop(), which the destructor also calls, kills a child not yet
 * reaped. fPid, fReaped and fStatus tie these together: after the reap the pid must not be
 * signalled again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// The monotonic clock keeps deadlines and durations right when the wall clock is changed.
double
now_seconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Resetting fd to -1 makes a second call harmless; closing the same number twice could hit a
// descriptor opened in between.
void
close_if_open(int& fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

// Moves a descriptor above the standard ones, so that setting up the
// child's 0, 1 and 2 cannot overwrite one still to be taken; a test whose
// own standard descriptors are closed would get them from pipe() or open().
int
above_standard(int fd)
{
	if (fd < 0 || fd > STDERR_FILENO)
		return fd;
	const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	close(fd);
	return moved;
}

// "A=b=c" gives "A"; without an equals sign, find() returns npos and the whole text is the name.
std::string
name_of(const std::string& variable)
{
	return variable.substr(0, variable.find('='));
}

bool
unset_by(const std::string& name, const std::vector<std::string>& unset)
{
	for (const std::string& pattern : unset) {
		// "PP_GONE_*" compares the first 8 characters, so PP_GONE_1 matches. A lone "*" has an
		// empty prefix and matches every name.
		if (!pattern.empty() && pattern.back() == '*'
				? name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
				: name == pattern)
			return true;
	}
	return false;
}

// Additions are filtered first, then the test's variables that are neither replaced nor unset are
// copied, and the additions go at the end. A name that is both unset and added therefore reaches
// the child with the added value.
std::vector<std::string>
child_environment(const RunOptions& options)
{
	std::vector<std::string> added;
	for (size_t i = 0; i < options.environment.size(); i++) {
		// A later addition of the same name wins.
		const std::string name = name_of(options.environment[i]);
		bool overridden = false;
		for (size_t j = i + 1; j < options.environment.size(); j++)
			overridden = overridden || name_of(options.environment[j]) == name;
		if (!overridden)
			added.push_back(options.environment[i]);
	}
	std::vector<std::string> environment;
	for (char** variable = environ; *variable != nullptr; variable++) {
		const std::string text(*variable);
		const std::string name = name_of(text);
		bool replaced = false;
		for (const std::string& addition : added)
			replaced = replaced || name_of(addition) == name;
		if (!replaced && !unset_by(name, options.unset))
			environment.push_back(text);
	}
	environment.insert(environment.end(), added.begin(), added.end());
	return environment;
}

// The pointers refer into texts, which must outlive them and stay unmodified. The closing nullptr
// is the terminator exec requires.
std::vector<char*>
pointers_to(std::vector<std::string>& texts)
{
	std::vector<char*> pointers;
	for (std::string& text : texts)
		pointers.push_back(text.data());
	pointers.push_back(nullptr);
	return pointers;
}

// The test's side of a pseudo-terminal in terminal[0], the program's in
// terminal[1], kTerminalColumns wide.
bool
open_terminal(int terminal[2], bool raw)
{
	// O_NOCTTY keeps the terminal from becoming the test's own controlling terminal. The other
	// side can be opened only after grantpt() and unlockpt().
	terminal[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (terminal[0] < 0 || grantpt(terminal[0]) != 0 || unlockpt(terminal[0]) != 0) {
		close_if_open(terminal[0]);
		return false;
	}
	terminal[1] = open(ptsname(terminal[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (terminal[1] < 0) {
		close_if_open(terminal[0]);
		return false;
	}
	if (raw) {
		struct termios mode;
		tcgetattr(terminal[1], &mode);
		cfmakeraw(&mode);
		tcsetattr(terminal[1], TCSANOW, &mode);
	}
	struct winsize size = {};
	size.ws_col = kTerminalColumns;
	size.ws_row = 30;
	ioctl(terminal[1], TIOCSWINSZ, &size);
	return true;
}

}	// namespace

// The child's three standard descriptors (-1: closed; kInherit: left as
// they are) and the test's ends of them.
struct ChildStreams {
	// A descriptor the test reads, and the standard ones of the child it
	// carries.
	struct Channel {
		int reader = -1;
		bool carriesOut = false;
		bool carriesErr = false;
		bool firstLine = false;		// the reader leaves after the first line
	};

	Stream kinds[3];
	// The descriptors to become the child's 0, 1 and 2. Two entries may hold the same number when
	// they share a pipe or the terminal.
	int child[3] = {-1, -1, -1};
	// Three are enough, as each standard descriptor opens at most one channel. The first
	// channelCount are in use.
	Channel channels[3];
	int channelCount = 0;

	~ChildStreams()
	{
		CloseChildEnds();
		for (Channel& channel : channels)
			close_if_open(channel.reader);
	}

	void CloseChildEnds()
	{
		// Two of the child's descriptors may be one: close each once.
		for (int i = 0; i < 3; i++) {
			// With child = {5, 8, 8}, the pass for i = 1 sets child[2] to -1 and then closes 8
			// once.
			for (int j = i + 1; j < 3; j++) {
				if (child[j] == child[i])
					child[j] = -1;
			}
			close_if_open(child[i]);
		}
	}

	// Fills kinds, child and channels from the options. On false, whatever was opened so far stays
	// recorded here for the destructor to close.
	bool Set(const RunOptions& options)
	{
		kinds[0] = options.input;
		kinds[1] = options.output;
		kinds[2] = options.error;
		// A pipe (or the terminal) that two descriptors share.
		int sharedPipe = -1;
		int sharedEnd = -1;
		int terminal = -1;
		int terminalEnd = -1;
		for (int i = 0; i < 3; i++) {
			switch (kinds[i]) {
				case Stream::kInherit:
				case Stream::kClosed:
					break;
				case Stream::kNull:
					child[i] = open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
					break;
				case Stream::kFull:
					child[i] = open("/dev/full", O_WRONLY | O_CLOEXEC);
					break;
				case Stream::kTerminal:
					if (terminal < 0) {
						int ends[2];
						if (!open_terminal(ends, options.rawTerminal))
							return false;
						channels[channelCount].reader = above_standard(ends[0]);
						terminal = channelCount++;
						terminalEnd = above_standard(ends[1]);
					}
					child[i] = terminalEnd;
					Carry(channels[terminal], i);
					break;
				case Stream::kCaptured:
				case Stream::kReaderGone:
				case Stream::kFirstLine:
				{
					// By default output opens a pipe as channel 0 and error reuses its write end,
					// so one channel carries both. kFirstLine and kReaderGone get a pipe of their
					// own even when apart is false.
					const bool shares = kinds[i] == Stream::kCaptured && !options.apart;
					if (shares && sharedPipe >= 0) {
						child[i] = sharedEnd;
						Carry(channels[sharedPipe], i);
						break;
					}
					int ends[2];
					if (pipe2(ends, O_CLOEXEC) != 0)
						return false;
					child[i] = above_standard(ends[1]);
					if (kinds[i] == Stream::kReaderGone) {
						// With no reader left, the child's first write meets SIGPIPE or EPIPE.
						close(ends[0]);
						break;
					}
					Channel& channel = channels[channelCount];
					channel.reader = above_standard(ends[0]);
					channel.firstLine = kinds[i] == Stream::kFirstLine;
					Carry(channel, i);
					if (shares) {
						sharedPipe = channelCount;
						sharedEnd = child[i];
					}
					channelCount++;
					break;
				}
			}
			// Catches a failed open() as well as a failed move in above_standard(). After this, -1
			// means just kInherit or kClosed.
			if (child[i] < 0 && kinds[i] != Stream::kInherit && kinds[i] != Stream::kClosed)
				return false;
		}
		return true;
	}

	static void Carry(Channel& channel, int descriptor)
	{
		channel.carriesOut = channel.carriesOut || descriptor == STDOUT_FILENO;
		channel.carriesErr = channel.carriesErr || descriptor == STDERR_FILENO;
	}
};

namespace {

// What the child reports through its report pipe when it cannot start.
struct StartFailure {
	// An index into kSteps, whose order must match the numbers start_child() passes to
	// fail_start().
	int step;
	int error;
};
const char* const kSteps[] = {"set up its descriptors", "change folder", "set a limit",
	"take its ids", "execute"};

[[noreturn]] void
fail_start(int report, int step)
{
	// errno is saved before write() can change it. The record is far below PIPE_BUF, so it arrives
	// whole.
	const StartFailure failure = {step, errno};
	ssize_t written = write(report, &failure, sizeof(failure));
	(void)written;
	// _exit() skips the exit handlers and stdio buffers copied from the test, which exit() would
	// run and flush a second time.
	_exit(127);
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void
start_child(const ChildStreams& plumbing, const RunOptions& options, int report, char* const* argv,
	char* const* envp)
{
	if (options.ownProcessGroup)
		setpgid(0, 0);
	for (int i = 0; i < 3; i++) {
		if (plumbing.kinds[i] == Stream::kInherit)
			continue;
		// dup2() onto a different number yields a descriptor without close-on-exec, so it survives
		// exec while the original is closed there.
		if (plumbing.child[i] >= 0 ? dup2(plumbing.child[i], i) != i : close(i) != 0)
			fail_start(report, 0);
	}
	if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
		fail_start(report, 1);
	for (const ResourceLimit& limit : options.limits) {
		const struct rlimit value = {limit.soft, limit.hard};
		if (setrlimit(limit.resource, &value) != 0)
			fail_start(report, 2);
	}
	// Ignored signals and the signal mask both survive exec, so each has to be reset explicitly.
	struct sigaction byDefault = {};
	byDefault.sa_handler = SIG_DFL;
	for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
		sigaction(number, &byDefault, nullptr);
	sigset_t none;
	sigemptyset(&none);
	sigprocmask(SIG_SETMASK, &none, nullptr);
	// The ids go last, the groups before the user.
	if (options.uid != uid_t(-1) || options.gid != gid_t(-1)) {
		// Once the user id is given up, the process may lack the privilege to change its groups.
		// The folder and limits above are likewise set while it still has the test's ids.
		if (setgroups(0, nullptr) != 0)
			fail_start(report, 3);
		if (options.gid != gid_t(-1) && setresgid(options.gid, options.gid, options.gid) != 0)
			fail_start(report, 3);
		if (options.uid != uid_t(-1) && setresuid(options.uid, options.uid, options.uid) != 0)
			fail_start(report, 3);
	}
	// Returns only on failure. On success exec closes the report pipe, which the constructor sees
	// as end of file.
	execvpe(argv[0], argv, envp);
	fail_start(report, 4);
}

// Reads what came on channel into outcome; false at its end.
bool
read_channel(ChildStreams::Channel& channel, Outcome& outcome)
{
	// One read per call; what does not fit stays readable, and the next poll() reports it.
	char buffer[65536];
	const ssize_t count = read(channel.reader, buffer, sizeof(buffer));
	if (count < 0 && (errno == EINTR || errno == EAGAIN))
		return true;
	// A terminal whose other side closed says EIO.
	if (count <= 0)
		return false;
	size_t length = size_t(count);
	bool more = true;
	// For "one\nthree\n" the newline is at index 3, so 4 bytes are kept and the rest is dropped. A
	// chunk without a newline is kept whole and reading goes on, so the first line may arrive in
	// pieces.
	if (channel.firstLine) {
		const void* newline = memchr(buffer, '\n', length);
		if (newline != nullptr) {
			// As head -1 does: the first line, and the reader is gone.
			length = size_t(static_cast<const char*>(newline) - buffer) + 1;
			more = false;
		}
	}
	// output receives each chunk once, even when the channel carries both streams and out and err
	// each get a copy.
	outcome.output.append(buffer, length);
	if (channel.carriesOut)
		outcome.out.append(buffer, length);
	if (channel.carriesErr)
		outcome.err.append(buffer, length);
	return more;
}

std::string
tail(const std::string& text)
{
	// The end of the output says most; the whole of a long one drowns the log.
	constexpr size_t kTail = 3000;
	if (text.size() <= kTail)
		return text;
	return "(the last " + std::to_string(kTail) + " bytes) ..."
		+ text.substr(text.size() - kTail);
}

}	// namespace

// getline() removes the newline but leaves the CR a terminal adds. A last line without a newline
// counts too, and an empty prefix matches every line.
std::vector<std::string>
lines_starting(const std::string& text, const std::string& prefix)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		if (line.compare(0, prefix.size(), prefix) == 0)
			lines.push_back(line);
	}
	return lines;
}

std::vector<std::string>
Outcome::Lines(const std::string& prefix) const
{
	return lines_starting(out, prefix);
}

// The order of the tests matters: a child that failed to start still has exit status 127, and a
// timed-out one also has SIGKILL as its signal.
std::string
Outcome::Describe() const
{
	std::string text;
	if (!problem.empty())
		text = "not started: " + problem;
	else if (timedOut)
		text = "timed out after " + std::to_string(seconds) + " seconds";
	else if (signal != 0)
		text = "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
	else
		text = "exit status " + std::to_string(exitStatus);
	// Equal texts are what a shared channel gives, so the output is printed once instead of twice.
	if (out == err)
		return text + "\noutput:\n" + tail(output);
	return text + "\nstandard output:\n" + tail(out) + "\nstandard error:\n" + tail(err);
}

std::vector<std::string>
platterpress_argv(const std::vector<std::string>& arguments,
	const std::vector<std::string>& wrapper)
{
	std::vector<std::string> argv = wrapper;
	argv.push_back(PLATTERPRESS_BINARY);
	argv.insert(argv.end(), arguments.begin(), arguments.end());
	return argv;
}

// Returns once exec has succeeded or the start has failed. After a failure fStarted stays false
// and problem is set, and Wait() may still be called.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options)
	:
	fOptions(options),
	fProgram(argv[0]),
	fStreams(std::make_unique<ChildStreams>())
{
	// Built before the fork, because allocating memory is not async-signal-safe in the child.
	// These strings own the text the pointer arrays refer to.
	std::vector<std::string> argumentTexts = argv;
	std::vector<std::string> environmentTexts = child_environment(options);
	const std::vector<char*> arguments = pointers_to(argumentTexts);
	const std::vector<char*> environment = pointers_to(environmentTexts);

	int report[2] = {-1, -1};
	if (!fStreams->Set(options) || pipe2(report, O_CLOEXEC) != 0) {
		fOutcome.problem = std::string("cannot set up its descriptors: ") + strerror(errno);
		ADD_FAILURE() << fProgram << ": " << fOutcome.problem;
		return;
	}
	// Otherwise start_child() could overwrite the report pipe while setting up 0, 1 and 2.
	report[1] = above_standard(report[1]);

	fStart = now_seconds();
	fPid = fork();
	if (fPid < 0) {
		fOutcome.problem = std::string("fork: ") + strerror(errno);
		ADD_FAILURE() << fProgram << ": " << fOutcome.problem;
		close(report[0]);
		close(report[1]);
		return;
	}
	if (fPid == 0)
		start_child(*fStreams, options, report[1], arguments.data(), environment.data());
	// Both sides, so that it is in its group before anyone signals that.
	if (options.ownProcessGroup)
		setpgid(fPid, fPid);
	// The test's copies of the write ends must go, or the readers would not see end of file when
	// the child exits. The same holds for report[1] and the read below.
	fStreams->CloseChildEnds();
	close(report[1]);

	// Nothing comes until exec has closed the report pipe, or the child
	// has said why it could not.
	StartFailure failure;
	ssize_t reported;
	while ((reported = read(report[0], &failure, sizeof(failure))) < 0 && errno == EINTR) {
	}
	close(report[0]);
	// End of file gives 0 bytes and means exec succeeded; a full StartFailure means it did not.
	fStarted = reported != ssize_t(sizeof(failure));
	if (!fStarted) {
		fOutcome.problem = std::string("cannot ") + kSteps[failure.step] + ": "
			+ strerror(failure.error);
		ADD_FAILURE() << fProgram << ": " << fOutcome.problem;
	}
}

ChildProcess::~ChildProcess()
{
	Stop();
}

// Collects the child at most once, keeping its status and usage in fStatus and fUsage. Without
// block it returns false while the child still runs; an interrupted wait is retried.
bool
ChildProcess::_Reap(bool block)
{
	while (!fReaped && fPid > 0) {
		const pid_t ended = wait4(fPid, &fStatus, block ? 0 : WNOHANG, &fUsage);
		if (ended == fPid)
			fReaped = true;
		else if (ended == 0)
			return false;
		else if (errno != EINTR) {
			ADD_FAILURE() << "wait4: " << strerror(errno);
			return false;
		}
	}
	return fReaped;
}

// May reap the child as a side effect. A child that could not be started counts as not running.
bool
ChildProcess::Running()
{
	return fStarted && !_Reap(false);
}

void
ChildProcess::Stop()
{
	// With fPid at -1, kill() would address every process it may signal. After the reap the number
	// may belong to another process.
	if (fPid <= 0 || fReaped)
		return;
	if (fOptions.ownProcessGroup)
		kill(-fPid, SIGKILL);
	kill(fPid, SIGKILL);
	_Reap(true);
}

Outcome
ChildProcess::Wait()
{
	// Infinity lets the comparisons and std::min() below work without a special case for no bound.
	constexpr double kNever = std::numeric_limits<double>::infinity();
	const double deadline = fOptions.seconds > 0 ? fStart + fOptions.seconds : kNever;
	const SignalLater& later = fOptions.signal;
	bool signalPending = fStarted && later.number != 0;
	const double signalAt = fStart + later.delay;
	while (fStarted && !fReaped) {
		const double now = now_seconds();
		if (now >= deadline) {
			fOutcome.timedOut = true;
			kill(fPid, SIGKILL);
			break;
		}
		if (signalPending && (now >= signalAt || (later.ready && later.ready()))) {
			kill(fPid, later.number);
			fOutcome.signalled = true;
			signalPending = false;
		}
		// The time until something is due. With 20 seconds left and a ready() given it is 0.01, so
		// ready() is asked again about every 10 ms.
		double wake = deadline - now;
		if (signalPending)
			wake = std::min(wake, later.ready ? 0.01 : std::max(signalAt - now, 0.0));

		pollfd waits[3];
		ChildStreams::Channel* readable[3];
		nfds_t count = 0;
		for (int i = 0; i < fStreams->channelCount; i++) {
			ChildStreams::Channel& channel = fStreams->channels[i];
			if (channel.reader >= 0) {
				waits[count] = pollfd{channel.reader, POLLIN, 0};
				readable[count++] = &channel;
			}
		}
		if (count > 0) {
			// Every channel is read as it comes, so that none fills while
			// another is waited on.
			const int timeout = wake == kNever ? -1 : int(wake * 1000) + 1;
			// A timeout or an interruption returns to the top, where the deadline and the signal
			// are checked again.
			if (poll(waits, count, timeout) <= 0)
				continue;
			for (nfds_t w = 0; w < count; w++) {
				// Any event leads to a read, not just POLLIN: a hangup is reported as POLLHUP, and
				// the read then finds the end and closes the channel.
				if (waits[w].revents != 0 && !read_channel(*readable[w], fOutcome))
					close_if_open(readable[w]->reader);
			}
			continue;
		}
		// Nothing more to read: wait for the end, within the bounds.
		if (wake == kNever || _Reap(false))
			break;
		// Sleeps at most about 2 ms, so the end of a child without open channels is noticed soon.
		usleep(useconds_t(std::min(wake, 0.002) * 1e6) + 1);
	}
	// Closed before the blocking wait, so that a child still writing cannot hang on a full pipe
	// nobody reads.
	for (ChildStreams::Channel& channel : fStreams->channels)
		close_if_open(channel.reader);
	if (fPid > 0 && !_Reap(true))
		return fOutcome;
	fOutcome.seconds = now_seconds() - fStart;
	fOutcome.maxRssKiB = fUsage.ru_maxrss;
	if (WIFEXITED(fStatus))
		fOutcome.exitStatus = WEXITSTATUS(fStatus);
	else if (WIFSIGNALED(fStatus))
		fOutcome.signal = WTERMSIG(fStatus);
	return fOutcome;
}

// The temporary lives until Wait() has returned its copy of the outcome; its destructor then finds
// the child reaped and does nothing.
Outcome
run_child(const std::vector<std::string>& argv, const RunOptions& options)
{
	return ChildProcess(argv, options).Wait();
}
