// The progress listener of the command line: prints to standard output what
// the verbosity threshold lets through.
#pragma once

#include "builder/progress_listener.h"
#include "builder/verbosity_level.h"

class ConsoleListener : public ProgressListener {
public:
	ConsoleListener(VerbosityLevel level);

	void OnStart(const char* sourceDirectory, const char* outputFile,
		const char* udfVolumeName, uint16 udfRevision) const override;
	void OnError(const char* message) const override;
	void OnWarning(const char* message) const override;
	void OnUpdate(VerbosityLevel level, const char* message) const override;
	bool WantsUpdate(VerbosityLevel level) const override;
	void OnCompletion(status_t result, const Statistics& statistics) const override;

	// The one line printed when a signal ended the build, in place of the
	// failure summary that OnCompletion leaves out for it.
	void OnInterruption(const char* signalName) const;

private:
	bool _IsQuiet() const;

	VerbosityLevel fLevel;
};
