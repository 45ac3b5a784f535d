// The command-line driver: parses the arguments into its settings (see
// options.h), runs one build and prints what became of it.
#pragma once

#include "platform/support_defs.h"
#include "shell/options.h"

class ConsoleListener;

// Exit statuses of the process. A failure must never read as success to a
// calling script, so the three outcomes get distinct values.
constexpr int kExitSuccess = 0;			// image built, or help requested
constexpr int kExitBuildFailed = 1;		// the builder's check or the build failed
constexpr int kExitUsageError = 2;		// bad option value, invalid or missing argument
// A build that SIGINT, SIGTERM or SIGHUP ended exits with 128 plus the
// signal's number (130, 143, 129).
constexpr int kExitSignalBase = 128;

class Shell {
public:
	Shell();
	~Shell();

	status_t Run(int argc, char** argv);

	// What the process should exit with after Run.
	int ExitStatus() const;

private:
	// Run, without the handling of memory that ran out and the check of
	// standard output.
	status_t _Run(int argc, char** argv);
	// Reports that memory ran out while fDoing, and sets the exit status.
	// REQUIRES: the builder is destroyed (the stack unwound to Run).
	status_t _OutOfMemory();
	// Reports on standard error, once, that standard output failed, during
	// a build or after it, and fails the run that would have succeeded.
	void _CheckStandardOutput();
	// Writes out what waits for standard output, noting a failure for
	// _CheckStandardOutput().
	void _FlushOutput();
	// Fills fLine from the arguments (options.h), and sets the exit status
	// of a run that ends there.
	status_t _ProcessArguments(int argc, char** argv);
	// For an output of "-": standard output becomes the image's alone (see
	// take_standard_output()), and the build's descriptor.
	status_t _TakeStandardOutput();
	// The measuring build of --print-size and --media; size receives the
	// image's bytes.
	status_t _Measure(const ConsoleListener& listener, uint64& size) const;
	// Reports an image of size bytes that does not fit on the --media.
	status_t _CheckMedium(const ConsoleListener& listener, uint64 size) const;

	CommandLine fLine;

	int fExitStatus;
	// What the run is doing, for a report that memory ran out.
	enum doing { kReadingArguments, kMeasuring, kBuilding };
	doing fDoing;
};
