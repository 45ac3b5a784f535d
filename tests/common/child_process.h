// Runs a program as a child of the test, as a user's shell would start it,
// and gathers what it did: the one runner every test that starts the real
// binary (or a reader, or a helper program) goes through.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A resource limit set in the child before it runs the program.
struct ResourceLimit {
	int resource;
	rlim_t soft;
	rlim_t hard;
};

// How one of the child's standard descriptors is set up.
enum class Stream {
	kNull,			// /dev/null
	kInherit,		// the test's own
	kClosed,		// closed: the program starts without it
	kCaptured,		// a pipe the test reads to its end
	kReaderGone,	// a pipe whose only reader closed before the program started
	kFirstLine,		// a pipe whose reader leaves after the first line (`| head -1')
	kFull,			// /dev/full: every write fails with ENOSPC
	kTerminal,		// a pseudo-terminal of kTerminalColumns columns the test reads
};
constexpr int kTerminalColumns = 100;

// A signal sent to the child while it runs: once ready() holds (asked
// every 10 ms, when given), or delay seconds after the start, whichever
// comes first. Not sent once the child has ended.
struct SignalLater {
	SignalLater() = default;
	SignalLater(int number_, double delay_, std::function<bool()> ready_ = nullptr)
		: number(number_), delay(delay_), ready(std::move(ready_)) {}

	int number = 0;			// none
	double delay = 0;
	std::function<bool()> ready;
};

struct RunOptions {
	Stream input = Stream::kNull;		// kNull, kInherit or kClosed
	Stream output = Stream::kCaptured;
	Stream error = Stream::kCaptured;
	// Captured standard output and error share one pipe, so that their text
	// interleaves as written; apart, each has a pipe of its own. Both on
	// kTerminal share the one terminal either way.
	bool apart = false;
	// The terminal passes every byte as written (no CR added before a
	// newline); otherwise it keeps the line discipline a terminal starts with.
	bool rawTerminal = false;

	// The child's environment: the test's, less the variables named in
	// unset (a name ending in `*' stands for every name it begins), with
	// "NAME=value" of environment in place of any of the same name. An
	// LD_PRELOAD is one of them.
	std::vector<std::string> unset;
	std::vector<std::string> environment;

	std::vector<ResourceLimit> limits;
	std::string directory;		// where it runs; empty: the test's own
	// The ids it runs under, with no supplementary groups; -1: the test's.
	uid_t uid = uid_t(-1);
	gid_t gid = gid_t(-1);
	// In a process group of its own, which Stop() kills with it.
	bool ownProcessGroup = false;
	double seconds = 0;			// killed (SIGKILL) and timedOut after this; 0: no bound
	SignalLater signal;
};

// What a child did.
struct Outcome {
	// Everything read from its standard output and error, in the order read;
	// out and err what came through each one's channel (both the whole of it
	// where they share one).
	std::string output;
	std::string out;
	std::string err;
	int exitStatus = -1;		// -1 unless it exited
	int signal = 0;				// the signal that ended it, if one did
	long maxRssKiB = 0;			// peak resident set, from wait4
	bool timedOut = false;		// killed at the end of RunOptions::seconds
	bool signalled = false;		// the SignalLater was sent
	double seconds = 0;			// how long it ran
	std::string problem;		// why it could not be started; empty when it was

	// It ended by itself, with any status or with status.
	bool Exited() const { return problem.empty() && signal == 0 && exitStatus >= 0; }
	bool Exited(int status) const { return Exited() && exitStatus == status; }
	// Every line of out that starts with prefix.
	std::vector<std::string> Lines(const std::string& prefix) const;
	// How it ended, and the last of what it printed.
	std::string Describe() const;
};

// The test's ends of a child's standard descriptors (child_process.cpp).
struct ChildStreams;

// A child started with exactly argv, argv[0] looked up in PATH when it has
// no slash, no shell in between, as options say. It starts with no signal
// blocked and the signals tests send or programs meet (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE, SIGXFSZ) at their default actions, so that what it does
// about them is its own doing. A child that cannot be started is a test
// failure, and says so in the outcome's problem.
// REQUIRES: argv is not empty.
class ChildProcess {
public:
	ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
	// Stops it unless it was waited for.
	~ChildProcess();

	pid_t Pid() const { return fPid; }
	// Whether it is still running (it has not ended by itself).
	bool Running();
	// Reads what it prints to the end, within the time bound, sends the
	// signal later, and waits for it to end.
	// REQUIRES: called once.
	Outcome Wait();
	// Kills it (SIGKILL; its process group too, when it has its own) and
	// waits for it.
	void Stop();

	ChildProcess(const ChildProcess&) = delete;
	ChildProcess& operator=(const ChildProcess&) = delete;

private:
	bool _Reap(bool block);

	RunOptions fOptions;
	std::string fProgram;
	std::unique_ptr<ChildStreams> fStreams;
	Outcome fOutcome;
	pid_t fPid = -1;
	bool fStarted = false;
	bool fReaped = false;
	int fStatus = 0;
	struct rusage fUsage = {};
	double fStart = 0;
};

// Starts argv and waits for it: ChildProcess(argv, options).Wait().
Outcome run_child(const std::vector<std::string>& argv, const RunOptions& options = {});

// The real binary under test with these arguments, after wrapper (a command
// and its arguments that runs it: `faketime', `env').
std::vector<std::string> platterpress_argv(const std::vector<std::string>& arguments,
	const std::vector<std::string>& wrapper = {});

// Every line of text that starts with prefix.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);
