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
