// What one build counted: entries, byte totals, the image size and the
// build's start time. A plain record: the front end turns it into words.
#pragma once

#include "platform/support_defs.h"

// The builder updates the members directly.
class Statistics {
public:
	Statistics();

	// Back to a freshly constructed record: counts 0, start time now.
	void Reset();

	int32 fStartTime;		// seconds since 1970
	int64 fDirectories;		// the root included
	int64 fFiles;
	int64 fSymlinks;		// met and left out
	int64 fSpecialFiles;	// FIFOs, sockets, devices: met and left out
	// What -p records besides directories and files.
	int64 fLinks;			// symbolic links recorded
	int64 fHardLinks;		// names of nodes recorded before under another name
	int64 fRecordedSpecials;	// FIFOs, sockets and devices recorded
	int64 fExcluded;		// left out by an exclusion pattern (not those below them)
	uint64 fDirectoryBytes;	// directory data plus one block per file entry
	uint64 fFileBytes;		// file data plus one block per file entry
	uint64 fLinkBytes;		// link data plus one block per file entry
	uint64 fSpecialBytes;	// one block per file entry
	uint64 fImageSize;
};
