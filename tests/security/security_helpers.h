// Fixtures of the security tests: the unprivileged user who attacks, the
// attacker's programs run under that user's ids, and runs of the program
// that must end within a deadline.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_contents.h"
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

	pid_t Pid() const { return fChild.Pid(); }
	// Whether it is still running (it has not exited on its own).
	bool Running() { return fChild.Running(); }
	void Stop() { fChild.Stop(); }

private:
	ChildProcess fChild;
};

// Where a run's standard output and error go, both to the one: a pipe, or a
// pseudo-terminal of kTerminalColumns columns that passes every byte as
// written (no CR added before a newline), as a terminal shows the program.
enum class RunOutput { pipe, terminal };

// Whether this process may make a mount namespace of its own and mount a
// tmpfs in it (root, with unshare of util-linux); the reason when it may
// not. Skips the test then, or fails it under CI.
std::string mount_namespace_problem();
#define REQUIRE_MOUNT_NAMESPACE() \
	do { \
		REQUIRE_ROOT(); \
		const std::string problem = mount_namespace_problem(); \
		if (!problem.empty()) { \
			if (getenv("CI") != nullptr) \
				FAIL() << problem; \
			GTEST_SKIP() << "SKIPPED: " << problem; \
		} \
	} while (false)

// Runs the shell script in a mount namespace of its own (unshare -m), with a
// fresh tmpfs mounted on mountPoint, an existing folder, first: what it
// mounts nobody else sees, and it all goes when the script ends. The script
// finds mountPoint as $0 and the arguments as $1, $2, ...; an image written
// outside mountPoint stays. A tmpfs keeps every time a 64-bit time_t holds,
// where ext4 keeps the years 1901 to 2446 only.
Outcome run_with_tmpfs(const std::string& mountPoint, const std::string& script,
	const std::vector<std::string>& arguments = {});

// The descriptors of an image of 2048-byte blocks: each block that starts
// with a descriptor tag whose checksum holds (ECMA-167 3/7.2), with its tag
// identifier, in the order of the blocks.
struct ImageDescriptor {
	uint16_t tag;
	std::string block;
};
std::vector<ImageDescriptor> descriptors_of(const std::string& image);

// A little-endian number of the bytes at offset.
uint16_t le16_at(const std::string& bytes, size_t offset);
uint64_t le64_at(const std::string& bytes, size_t offset);

// A run of the program bounded in time, in the test's environment, with
// standard output and error interleaved: after seconds it is killed
// (SIGKILL), and timedOut says so. A SignalLater is sent a while after the
// start, to stop a build where it waits. (Its output comes through a pipe,
// in blocks: what it printed last may not have come yet.)
Outcome run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	RunOutput output = RunOutput::pipe, const SignalLater& signal = {});
// The same through a pipe, with a signal sent later.
Outcome run_platterpress_within(double seconds, const std::vector<std::string>& arguments,
	const SignalLater& signal);

// The start of a run: its descriptors (kNull, kClosed, kCaptured,
// kReaderGone, kFirstLine or kFull), its limits and its environment.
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

// Runs the program with these arguments as startup says, standard output
// and error apart.
Outcome run_platterpress_started(const Startup& startup,
	const std::vector<std::string>& arguments);
