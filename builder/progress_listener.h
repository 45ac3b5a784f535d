// The sink of every message of a build; the builder never prints itself.
#pragma once

#include "platform/support_defs.h"
#include "builder/verbosity_level.h"

class Statistics;

class ProgressListener {
public:
	virtual void OnStart(const char* sourceDirectory, const char* outputFile,
		const char* udfVolumeName, uint16 udfRevision) const = 0;
	virtual void OnError(const char* message) const = 0;
	virtual void OnWarning(const char* message) const = 0;
	virtual void OnUpdate(VerbosityLevel level, const char* message) const = 0;
	virtual void OnCompletion(status_t result, const Statistics& statistics) const = 0;

	// The copying of file data goes on: copied bytes of total so far (the
	// total comes from a first walk; a file that grew meanwhile may take the
	// count past it), while the file at path is copied. Sent only by builds
	// asked for progress, after each piece copied. Listeners that show no
	// progress keep the default.
	virtual void OnProgress(uint64 copied, uint64 total, const char* path) const
	{
		(void)copied;
		(void)total;
		(void)path;
	}

	// The source directory was given through a symbolic link, which led to
	// realPath: sent right before OnStart, whose banner may name it.
	// Listeners that show no banner keep the default.
	virtual void OnSourceLink(const char* realPath) const
	{
		(void)realPath;
	}

	// The image is complete on its device and about to replace the output
	// (written in place, or measured, it is whole now). Whatever a listener
	// printed so far should be out by now: a listener whose own output
	// failed can still stop the build here (stop_build() of
	// platform/interruption.h), and an earlier image then stays as it was.
	// Listeners that print nothing keep the default.
	virtual void OnImageWritten() const {}

	// Whether an update of this level would be shown at all: the builder
	// skips formatting the many lines a quiet listener would drop. Listeners
	// that want every line keep the default.
	virtual bool WantsUpdate(VerbosityLevel level) const
	{
		(void)level;
		return true;
	}

protected:
	~ProgressListener() = default;
};
