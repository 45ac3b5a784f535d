// Fixtures of the security tests: the unprivileged user who attacks, the
// attacker's programs run under that user's ids, and runs of the program
// that must end within a deadline.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inputs/program_helpers.h"

// The races need root, as the administrator who builds other people's
// trees; CI runs as root, so there a missing root is a failure.
#define REQUIRE_ROOT() \
	do { \
		if (geteuid() != 0) { \
			if (getenv("CI") != nullptr) \
				FAIL() << "the security tests need root"; \
			GTEST_SKIP() << "SKIPPED: needs root, to build as root what another user owns"; \
		} \
	} while (false)

// The attacker: the account "pp-attacker", created (without a home) when
// missing. Safe to call from tests that run at once.
struct Account {
	uid_t uid = 0;
	gid_t gid = 0;
};
// ASSERTs that the account is there; call it through ASSERT_NO_FATAL_FAILURE.
void attacker_account(Account& account);

// Makes path (a file or folder) the attacker's own.
void give_to(const Account& account, const std::string& path);

// The built attacker program NAME (tests/security/programs/NAME.c).
std::string attacker_program(const char* name);

// A process run under the attacker's ids (no supplementary groups), in a
// process group of its own, with standard input and output at /dev/null;
// Stop() (and the destructor) kill the group and reap it.
class AttackerProcess {
public:
	AttackerProcess(const Account& account, const std::vector<std::string>& argv);
	~AttackerProcess();

	pid_t Pid() const { return fPid; }
	// Whether it is still running (it has not exited on its own).
	bool Running();
	void Stop();

	AttackerProcess(const AttackerProcess&) = delete;
	AttackerProcess& operator=(const AttackerProcess&) = delete;

private:
	pid_t fPid;
};

// A run of the program bounded in time: after seconds it is killed
// (SIGKILL), and timedOut says so.
struct BoundedOutcome {
	Outcome outcome;
	bool timedOut = false;
	double seconds = 0;		// how long it ran
};
BoundedOutcome run_platterpress_within(double seconds, const std::vector<std::string>& arguments);

// How run_platterpress_started() sets up one of the program's standard
// descriptors.
enum class Stream {
	kNull,			// /dev/null
	kClosed,		// closed: the program starts without it
	kCaptured,		// a pipe the test reads to its end
	kReaderGone,	// a pipe whose only reader closed before the program started
	kFirstLine,		// a pipe whose reader leaves after the first line (`| head -1')
	kFull,			// /dev/full: every write fails with ENOSPC
};

// The start of a run: its descriptors, its limits and its environment.
struct Startup {
	Stream input = Stream::kNull;
	Stream output = Stream::kCaptured;
	Stream error = Stream::kCaptured;
	std::vector<ResourceLimit> limits;
	// "NAME=value" added to the test's environment (LC_ALL=C.UTF-8, without
	// SOURCE_DATE_EPOCH, with sanitizer options that accept a preloaded
	// library and tell their reports apart by exit status 86).
	std::vector<std::string> environment;
	double seconds = 120;		// killed (SIGKILL) and timedOut after this
};

struct StartedRun {
	std::string out;	// what the test read of standard output (kCaptured, kFirstLine)
	std::string err;	// of standard error (kCaptured)
	int exitStatus = -1;
	int signal = 0;
	bool timedOut = false;

	bool Exited(int status) const { return signal == 0 && !timedOut && exitStatus == status; }
	std::string Describe() const;
};

// Runs the program with these arguments as startup says. SIGPIPE and
// SIGXFSZ get their default actions and no signal is blocked in it, so
// that whatever the program does about them is its own doing.
StartedRun run_platterpress_started(const Startup& startup,
	const std::vector<std::string>& arguments);
