// The command-line driver: parses the arguments into its settings, runs one
// build and prints the title, the help text and the argument errors.
#pragma once

#include <string>

#include "platform/support_defs.h"
#include "builder/build_options.h"
#include "builder/verbosity_level.h"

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
	// Lets the argument parser's fuzzer drive _ProcessArguments alone,
	// without running a build.
	friend struct ShellTestAccess;

	status_t _ProcessArguments(int argc, char** argv);
	// The settings as the builder takes them.
	BuildOptions _BuildOptions() const;
	void _PrintHelp();
	void _PrintTitle();
	void _PrintVersion();

	VerbosityLevel fVerbosity;
	uint32 fBlockSize;
	bool fDoUdf;
	bool fDoIso;
	std::string fSourceDirectory;
	std::string fOutputFilename;
	std::string fUdfVolumeName;
	uint16 fUdfRevision;
	bool fTruncate;
	bool fVersionOnly;		// --version: its line, and no help text after it
	bool fPosix;

	int fExitStatus;
};
