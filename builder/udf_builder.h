// TEMPORARY interface stub: replaced by the real builder.
#pragma once

#include "platform/support_defs.h"
#include "shell/progress_listener.h"

class UdfBuilder {
public:
	UdfBuilder(const char* outputFile, uint32 blockSize, bool doUdf,
		const char* udfVolumeName, uint16 udfRevision, bool doIso,
		const char* isoVolumeName, const char* rootDirectory,
		const ProgressListener& listener, bool truncate);
	~UdfBuilder();

	status_t InitCheck() const;
	status_t Build();

private:
	status_t fInitStatus;
	const ProgressListener& fListener;
};
