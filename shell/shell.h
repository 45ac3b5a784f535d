// The command-line driver: parses the arguments into its settings, runs one
// build and prints the title, the help text and the argument errors.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/support_defs.h"
#include "builder/build_options.h"
#include "builder/verbosity_level.h"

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
	// Lets the argument parser's fuzzer drive _ProcessArguments alone,
	// without running a build.
	friend struct ShellTestAccess;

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
	status_t _ProcessArguments(int argc, char** argv);
	// The value after the option at arguments[i] (i moves past it), or null
	// after printing that it is missing.
	const char* _OptionValue(int& i, int count, char** arguments, const char* what);
	// The same for the boot options, which also refuse an empty value.
	const char* _BootValue(int& i, int count, char** arguments, const char* what);
	status_t _AddPattern(const char* pattern);
	status_t _ReadPatternFile(const char* path);
	status_t _ReadSourceDateEpoch();
	// Whether a value of --boot-load-size was accepted.
	bool _SetBootLoadSize(const char* value);
	// Options that refine a boot entry need it: reports one given without.
	bool _CheckBootOptions();
	// A usage error: the message is printed, the exit status set.
	status_t _UsageError();
	// The settings as the builder takes them.
	BuildOptions _BuildOptions() const;
	// The measuring build of --print-size and --media; size receives the
	// image's bytes.
	status_t _Measure(const ConsoleListener& listener, uint64& size) const;
	// Reports an image of size bytes that does not fit on the --media.
	status_t _CheckMedium(const ConsoleListener& listener, uint64 size) const;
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
	// Empty unless --iso-name gave one.
	std::string fIsoVolumeName;
	uint16 fUdfRevision;
	bool fTruncate;
	bool fVersionOnly;		// --version: its line, and no help text after it
	std::vector<std::string> fExcludePatterns;
	bool fReproducible;
	std::optional<time_t> fSourceDateEpoch;
	bool fPrintSize;
	// --media: the medium's name and the bytes it holds; 0: no limit.
	std::string fMediumName;
	uint64 fMediumCapacity;
	bool fProgress;
	bool fPosix;
	bool fOneFileSystem;
	// El Torito: see BuildOptions.
	std::string fBiosBootFile;
	uint16 fBootLoadSectors;
	bool fBootInfoTable;
	std::string fEfiBootFile;
	std::string fBootCatalog;
	// Whether --boot-load-size or --boot-catalog was given, for their check.
	bool fHaveBootLoadSize;
	bool fHaveBootCatalog;

	int fExitStatus;
	// What the run is doing, for a report that memory ran out.
	enum doing { kReadingArguments, kMeasuring, kBuilding };
	doing fDoing;
};
