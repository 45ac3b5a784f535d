// The one runner of child processes: what the tests that run the real
// binary rely on, tried on the shell, whose behaviour is known.
#include "common/child_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "common/scratch_directory.h"

namespace {

Outcome
run_shell(const std::string& script, const RunOptions& options = {})
{
	return run_child({"sh", "-c", script}, options);
}

TEST(ChildProcess, EnvironmentIsTheTestsLessUnsetWithAdditionsInPlace)
{
	setenv("PP_KEPT", "kept", 1);
	setenv("PP_GONE_1", "x", 1);
	setenv("PP_GONE_2", "y", 1);
	setenv("PP_REPLACED", "old", 1);
	RunOptions options;
	options.unset = {"PP_GONE_*", "PP_KEPT_NOT"};
	// The later of two additions of one name wins.
	options.environment = {"PP_REPLACED=first", "PP_ADDED=added", "PP_REPLACED=new"};
	const Outcome outcome = run_shell(
		"echo \"$PP_KEPT|${PP_GONE_1-unset}|${PP_GONE_2-unset}|$PP_REPLACED|$PP_ADDED\";"
		" env | grep -c '^PP_REPLACED='", options);
	EXPECT_TRUE(outcome.Exited(0)) << outcome.Describe();
	EXPECT_EQ(outcome.output, "kept|unset|unset|new|added\n1\n");
	for (const char* name : {"PP_KEPT", "PP_GONE_1", "PP_GONE_2", "PP_REPLACED"})
		unsetenv(name);
}

TEST(ChildProcess, StandardStreamsAsTheOptionsSay)
{
	const char* const script = "echo one; echo two >&2; echo three";
	struct Case {
		const char* what;
		Stream output;
		Stream error;
		bool apart;
		bool raw;
		const char* out;
		const char* err;
	} const cases[] = {
		// One pipe keeps the order of the writes.
		{"together", Stream::kCaptured, Stream::kCaptured, false, false,
			"one\ntwo\nthree\n", "one\ntwo\nthree\n"},
		{"apart", Stream::kCaptured, Stream::kCaptured, true, false, "one\nthree\n", "two\n"},
		{"standard error elsewhere", Stream::kCaptured, Stream::kNull, false, false,
			"one\nthree\n", ""},
		{"the first line", Stream::kFirstLine, Stream::kNull, false, false, "one\n", ""},
		// A terminal adds CR before LF unless it is raw.
		{"a terminal", Stream::kTerminal, Stream::kTerminal, false, false,
			"one\r\ntwo\r\nthree\r\n", "one\r\ntwo\r\nthree\r\n"},
		{"a raw terminal", Stream::kTerminal, Stream::kCaptured, true, true, "one\nthree\n",
			"two\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		RunOptions options;
		options.output = c.output;
		options.error = c.error;
		options.apart = c.apart;
		options.rawTerminal = c.raw;
		const Outcome outcome = run_shell(script, options);
		EXPECT_EQ(outcome.out, c.out);
		EXPECT_EQ(outcome.err, c.err);
		EXPECT_EQ(outcome.output.size(), c.out == std::string(c.err)
			? outcome.out.size() : outcome.out.size() + outcome.err.size());
	}
}

TEST(ChildProcess, TerminalIsOneTheChildSees)
{
	RunOptions options;
	options.output = Stream::kTerminal;
	options.error = Stream::kClosed;
	options.rawTerminal = true;
	const Outcome outcome = run_shell("test -t 1 && stty size <&1 && test ! -e /dev/fd/2 && echo "
		"yes", options);
	EXPECT_TRUE(outcome.Exited(0)) << outcome.Describe();
	EXPECT_EQ(outcome.out, "30 " + std::to_string(kTerminalColumns) + "\nyes\n");
}

TEST(ChildProcess, FolderAndLimitsAreSetBeforeTheProgramRuns)
{
	ScratchDirectory scratch;
	RunOptions options;
	options.directory = scratch.Path();
	options.limits = {{RLIMIT_NOFILE, 64, 64}};
	const Outcome outcome = run_shell("ulimit -n; pwd -P", options);
	EXPECT_TRUE(outcome.Exited(0)) << outcome.Describe();
	char* real = realpath(scratch.Path().c_str(), nullptr);
	ASSERT_NE(real, nullptr);
	EXPECT_EQ(outcome.output, "64\n" + std::string(real) + "\n");
	free(real);
	EXPECT_GT(outcome.maxRssKiB, 0);
}

TEST(ChildProcess, TimeBoundAndSignalsLater)
{
	RunOptions bounded;
	bounded.seconds = 0.3;
	const Outcome timedOut = run_child({"sleep", "30"}, bounded);
	EXPECT_TRUE(timedOut.timedOut);
	EXPECT_FALSE(timedOut.Exited());
	EXPECT_EQ(timedOut.signal, SIGKILL);
	EXPECT_LT(timedOut.seconds, 10);

	// At the delay, or as soon as ready() holds: here once the child has
	// printed its line and made a file.
	ScratchDirectory scratch;
	const std::string mark = scratch / "ready";
	int asked = 0;
	struct Case {
		const char* what;
		SignalLater signal;
		double earliest;
		const char* output;
	} const cases[] = {
		{"after a delay", SignalLater(SIGTERM, 0.2), 0.2, nullptr},
		{"once ready", SignalLater(SIGINT, 30, [&] {
			asked++;
			struct stat status;
			return stat(mark.c_str(), &status) == 0;
		}), 0, "started\n"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		RunOptions options;
		options.seconds = 20;
		options.signal = c.signal;
		// exec: the signal meets sleep, not a shell that waits for it.
		const Outcome outcome = run_shell("echo started; touch '" + mark + "'; exec sleep 30",
			options);
		EXPECT_TRUE(outcome.signalled);
		EXPECT_FALSE(outcome.timedOut);
		EXPECT_EQ(outcome.signal, c.signal.number) << outcome.Describe();
		EXPECT_GE(outcome.seconds, c.earliest);
		EXPECT_LT(outcome.seconds, 10);
		if (c.output != nullptr) {
			EXPECT_EQ(outcome.output, c.output);
		}
		unlink(mark.c_str());
	}
	EXPECT_GT(asked, 0);

	// A child that ends first is not signalled.
	RunOptions late;
	late.signal = SignalLater(SIGTERM, 5);
	const Outcome quick = run_shell("exit 3", late);
	EXPECT_TRUE(quick.Exited(3)) << quick.Describe();
	EXPECT_FALSE(quick.signalled);
	EXPECT_LT(quick.seconds, 4);
}

// Started and left to run, as the security tests' attackers are: Stop()
// ends it and whatever it started in its group.
TEST(ChildProcess, ABackgroundChildRunsUntilStoppedWithItsGroup)
{
	RunOptions options;
	options.output = Stream::kNull;
	options.ownProcessGroup = true;
	ChildProcess child({"sh", "-c", "sleep 30 & wait"}, options);
	ASSERT_GT(child.Pid(), 0);
	EXPECT_TRUE(child.Running());
	EXPECT_EQ(getpgid(child.Pid()), child.Pid());
	const pid_t group = child.Pid();
	child.Stop();
	EXPECT_FALSE(child.Running());
	// The group's last member, the sleep, takes a moment to go.
	bool gone = false;
	for (int i = 0; i < 500 && !gone; i++) {
		gone = kill(-group, 0) != 0;
		if (!gone)
			usleep(10000);
	}
	EXPECT_TRUE(gone) << "the child's group outlived Stop()";
}

TEST(ChildProcess, TakesTheGivenIdsWithNoOtherGroups)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "SKIPPED: needs root to take other ids";
	RunOptions options;
	options.uid = 65534;
	options.gid = 65534;
	const Outcome outcome = run_shell("id -u; id -g; id -G", options);
	EXPECT_TRUE(outcome.Exited(0)) << outcome.Describe();
	EXPECT_EQ(outcome.output, "65534\n65534\n65534\n");
}

TEST(ChildProcess, AChildThatCannotStartFailsTheTestAndSaysWhy)
{
	Outcome outcome;
	EXPECT_NONFATAL_FAILURE(outcome = run_child({"/nonexistent/program"}),
		"cannot execute: No such file or directory");
	EXPECT_FALSE(outcome.Exited());
	EXPECT_EQ(outcome.problem, "cannot execute: No such file or directory");

	RunOptions nowhere;
	nowhere.directory = "/nonexistent";
	EXPECT_NONFATAL_FAILURE(run_child({"true"}, nowhere), "cannot change folder");
	// A program's own exit status 127 is no failure to start.
	const Outcome exited = run_shell("exit 127");
	EXPECT_TRUE(exited.Exited(127)) << exited.Describe();
}

}	// namespace
