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

// Where a run's standard output and error go, both to the one: a pipe, or a
// pseudo-terminal of kTerminalColumns columns that passes every byte as
// written (no CR added before a newline), as a terminal shows the program.
enum class RunOutput { pipe, terminal };
constexpr int kTerminalColumns = 100;

// A signal sent to the run a while after its start, to stop a build where
// it waits. (Its output comes through a pipe, in blocks: what it printed
// last may not have come yet.)
struct SignalLater {
	int number = 0;			// none
	double delay = 0;		// seconds after the start
};

// A run of the program bounded in time: after seconds it is killed
// (SIGKILL), and timedOut says so.
struct BoundedOutcome {
	Outcome outcome;
	bool timedOut = false;
	bool signalled = false;	// the SignalLater was sent
	double seconds = 0;		// how long it ran
};
BoundedOutcome run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	RunOutput output = RunOutput::pipe, const SignalLater& signal = {});
// The same through a pipe, with a signal sent later.
BoundedOutcome run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	const SignalLater& signal);
