// Counts, byte totals, image size and start time of one build, and the
// readable texts of the completion summary.
#pragma once

#include <string>

#include "platform/support_defs.h"

// A byte count in the largest power-of-1024 unit it reaches: "1023 bytes",
// "1.5 KB", "16.0 EB".
std::string bytes_to_string(uint64 bytes);

// What one build wrote; the builder updates the members directly.
class Statistics {
public:
	Statistics();

	// Back to a freshly constructed record: counts 0, start time now.
	void Reset();

	// The time since fStartTime in words: "2 minutes, 1 second".
	std::string ElapsedTimeString() const;
	std::string DirectoryBytesString() const;
	std::string FileBytesString() const;
	std::string ImageSizeString() const;

	int32 fStartTime;		// seconds since 1970
	int64 fDirectories;		// the root included
	int64 fFiles;
	int64 fSymlinks;		// met and left out
	uint64 fDirectoryBytes;	// directory data plus one block per file entry
	uint64 fFileBytes;		// file data plus one block per file entry
	uint64 fImageSize;
};
