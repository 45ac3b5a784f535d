// The progress listener of the command line: prints to standard output what
// the verbosity threshold lets through, and, when asked, the progress of
// the copying on standard error.
#pragma once

#include <memory>
#include <string>

#include "builder/progress_listener.h"
#include "builder/verbosity_level.h"
#include "shell/progress_line.h"

class ConsoleListener : public ProgressListener {
public:
	ConsoleListener(VerbosityLevel level);

	void OnSourceLink(const char* realPath) const override;
	void OnStart(const char* sourceDirectory, const char* outputFile,
		const char* udfVolumeName, uint16 udfRevision) const override;
	void OnError(const char* message) const override;
	void OnWarning(const char* message) const override;
	void OnUpdate(VerbosityLevel level, const char* message) const override;
	bool WantsUpdate(VerbosityLevel level) const override;
	void OnCompletion(status_t result, const Statistics& statistics) const override;
	void OnProgress(uint64 copied, uint64 total, const char* path) const override;
	// Every line printed so far goes out before the image replaces the
	// output: standard output that fails stops the build first.
	void OnImageWritten() const override;

	// Shows the progress on standard error from now on, whatever the level:
	// --quiet --progress shows it alone.
	void ShowProgress();

	// The one line printed when a signal ended the build, in place of the
	// failure summary that OnCompletion leaves out for it.
	void OnInterruption(const char* signalName) const;

private:
	bool _IsQuiet() const;
	// Standard output that failed stops the build at its next step (see
	// stop_build()), with the error of the failed write; the shell reports
	// it once the build has ended.
	void _CheckOutput() const;
	// Prints one line to standard output, below which the progress stays.
	void _PrintLine(const char* prefix, const char* indentation, const char* message) const;

	VerbosityLevel fLevel;
	std::unique_ptr<ProgressLine> fProgress;
	// Where the source's link led, for the banner.
	mutable std::string fSourceLink;
};
