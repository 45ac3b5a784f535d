#include "shell/shell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "builder/statistics.h"
#include "builder/udf_builder.h"
#include "platform/interruption.h"
#include "platform/resource_limits.h"
#include "platform/startup.h"
#include "shell/console_listener.h"

namespace {

// Thousands apart, for sizes a reader compares: "737,280,000".
std::string
grouped(uint64 value)
{
	std::string digits = std::to_string(value);
	for (int i = int(digits.size()) - 3; i > 0; i -= 3)
		digits.insert(size_t(i), 1, ',');
	return digits;
}

// The listener of a measuring build: it passes on errors, warnings when
// asked, and a failure's summary, and keeps the image size.
class MeasureListener : public ProgressListener {
public:
	MeasureListener(const ConsoleListener& console, bool showWarnings)
		: fConsole(console), fShowWarnings(showWarnings) {}

	void OnStart(const char*, const char*, const char*, uint16) const override {}
	void OnError(const char* message) const override { fConsole.OnError(message); }
	void OnWarning(const char* message) const override
	{
		if (fShowWarnings)
			fConsole.OnWarning(message);
	}
	void OnUpdate(VerbosityLevel, const char*) const override {}
	bool WantsUpdate(VerbosityLevel) const override { return false; }
	void OnCompletion(status_t result, const Statistics& statistics) const override
	{
		fImageSize = statistics.fImageSize;
		if (result != B_OK)
			fConsole.OnCompletion(result, statistics);
	}

	uint64 ImageSize() const { return fImageSize; }

private:
	const ConsoleListener& fConsole;
	const bool fShowWarnings;
	mutable uint64 fImageSize = 0;
};

}	// namespace

Shell::Shell()
	:
	fExitStatus(kExitSuccess),
	fDoing(kReadingArguments)
{
}

Shell::~Shell()
{
}

status_t
Shell::Run(int argc, char** argv)
{
	status_t status;
	// Out of memory anywhere: the builder and its temporary file are gone by
	// the time the handler runs, so that an earlier image stays as it was.
	// A size that cannot be (length_error) is a request for too much memory
	// as well.
	try {
		status = _Run(argc, argv);
	} catch (const std::bad_alloc&) {
		status = _OutOfMemory();
	} catch (const std::length_error&) {
		status = _OutOfMemory();
	}
	_CheckStandardOutput();
	return status;
}

status_t
Shell::_Run(int argc, char** argv)
{
	fDoing = kReadingArguments;
	status_t status = _ProcessArguments(argc, argv);
	if (status == B_OK) {
		// The listener outlives the builder, which holds it by reference.
		ConsoleListener listener(fLine.shell.verbosity);
		// A signal stops the build at its next step; the builder then removes
		// the temporary file the image is written to, so that an earlier
		// image stays as it was.
		catch_interruptions();
		// An image written to standard output is all that goes there: every
		// line printed from now on goes to standard error.
		if (status == B_OK && !fLine.shell.printSize && fLine.build.outputFile == "-")
			status = _TakeStandardOutput();
		// The size comes first when it is asked for or must be checked: a
		// build that would not fit fails before it writes anything.
		if (status == B_OK && (fLine.shell.printSize || fLine.shell.mediumCapacity != 0)) {
			fDoing = kMeasuring;
			uint64 size = 0;
			status = _Measure(listener, size);
			if (status == B_OK)
				status = _CheckMedium(listener, size);
			if (status == B_OK && fLine.shell.printSize) {
				// The result asked for: printed even with --quiet.
				printf("Image size: %llu blocks of %lu bytes (%llu bytes)\n",
					static_cast<unsigned long long>(size / fLine.build.blockSize),
					static_cast<unsigned long>(fLine.build.blockSize),
					static_cast<unsigned long long>(size));
			}
		}
		if (status == B_OK && !fLine.shell.printSize) {
			fDoing = kBuilding;
			if (fLine.build.progress)
				listener.ShowProgress();
			UdfBuilder builder(fLine.build, listener);
			status = builder.InitCheck();
			if (status == B_OK)
				status = builder.Build();
		}
		release_interruptions();
		if (status == B_OK) {
			// A signal after the image replaced the output came too late to
			// stop anything: the build succeeded.
			fExitStatus = kExitSuccess;
			_FlushOutput();
			return B_OK;
		}
		if (const int signal = interruption_signal()) {
			// As a shell reports a process ended by the signal.
			listener.OnInterruption(interruption_name(signal));
			fExitStatus = kExitSignalBase + signal;
			return status;
		}
		fExitStatus = kExitBuildFailed;
		// Stopped as a signal stops it, for standard output that failed: the
		// help text would go nowhere.
		if (build_stop_error() != 0)
			return status;
	}

	if (!fLine.shell.versionOnly)
		print_help();
	_FlushOutput();
	return status;
}

status_t
Shell::_OutOfMemory()
{
	// A build's own handler never ran: the signals go back as they were.
	release_interruptions();
	fExitStatus = kExitBuildFailed;
	if (fLine.shell.verbosity <= VERBOSITY_NONE)
		return B_NO_MEMORY;
	// The memory the build held is free again, but the line is made without
	// asking for more.
	char doing[256];
	if (fDoing == kReadingArguments)
		snprintf(doing, sizeof(doing), "reading the arguments");
	else {
		snprintf(doing, sizeof(doing), "%s the image `%s'",
			fDoing == kMeasuring ? "measuring" : "building", fLine.build.outputFile.c_str());
	}
	uint64 limit;
	const char* what;
	if (memory_limit(limit, what)) {
		printf("Out of memory: %s needed more than the %llu KiB of %s this process may "
			"use (ulimit %s)\n", doing, static_cast<unsigned long long>(limit / 1024), what,
			strcmp(what, "data") == 0 ? "-d" : "-v");
	} else
		printf("Out of memory: %s needed more memory than the system could give\n", doing);
	_FlushOutput();
	return B_NO_MEMORY;
}

void
Shell::_FlushOutput()
{
	// The error is known only right after the write that failed: it is
	// kept as the console keeps one met during a build.
	if (fflush(stdout) != 0)
		stop_build(errno);
}

void
Shell::_CheckStandardOutput()
{
	// A failure seen during a build has stopped it already; what was
	// printed before or after one (the help text, the image size, the
	// summary) fails at the latest here.
	_FlushOutput();
	int error = build_stop_error();
	if (error == 0 && ferror(stdout))
		error = EIO;
	if (error == 0)
		return;
	fprintf(stderr, "platterpress: cannot write to standard output: %s\n", strerror(error));
	fflush(stderr);
	// A usage error or a signal keeps its own status.
	if (fExitStatus == kExitSuccess)
		fExitStatus = kExitBuildFailed;
}

status_t
Shell::_TakeStandardOutput()
{
	_FlushOutput();
	const int image = take_standard_output();
	if (image < 0) {
		fprintf(stderr, "ERROR: Error taking standard output for the image: %s\n",
			strerror(errno));
		return B_ERROR;
	}
	fLine.build.outputDescriptor = image;
	return B_OK;
}

status_t
Shell::_Measure(const ConsoleListener& listener, uint64& size) const
{
	BuildOptions options = fLine.build;
	options.measureOnly = true;
	options.progress = false;
	// Before a real build its warnings would come twice: they wait for it.
	MeasureListener measure(listener, fLine.shell.printSize);
	UdfBuilder builder(options, measure);
	status_t status = builder.InitCheck();
	if (status == B_OK)
		status = builder.Build();
	size = measure.ImageSize();
	return status;
}

status_t
Shell::_CheckMedium(const ConsoleListener& listener, uint64 size) const
{
	if (fLine.shell.mediumCapacity == 0 || size <= fLine.shell.mediumCapacity)
		return B_OK;
	const std::string message = "The image does not fit on a " + fLine.shell.mediumName + ": it takes "
		+ grouped(size) + " bytes (" + grouped(size / fLine.build.blockSize) + " blocks of "
		+ std::to_string(fLine.build.blockSize) + " bytes), the medium holds "
		+ grouped(fLine.shell.mediumCapacity) + " bytes";
	listener.OnError(message.c_str());
	return B_ERROR;
}

int
Shell::ExitStatus() const
{
	return fExitStatus;
}

status_t
Shell::_ProcessArguments(int argc, char** argv)
{
	switch (parse_arguments(argc, argv, fLine)) {
		case parse_result::kBuild:
			return B_OK;
		case parse_result::kStop:
			// Help or the version was asked for: the run stops, but nothing
			// failed.
			fExitStatus = kExitSuccess;
			return B_ERROR;
		case parse_result::kUsageError:
			break;
	}
	fExitStatus = kExitUsageError;
	return B_ERROR;
}
