/*
 * Zeroes a build's counters and stamps its start time, at construction and again on reset.
 */
#include "builder/statistics.h"

#include "platform/real_time_clock.h"

Statistics::Statistics()
	:
	fStartTime(int32(real_time_clock())),
	fDirectories(0),
	fFiles(0),
	fSymlinks(0),
	fSpecialFiles(0),
	fLinks(0),
	fHardLinks(0),
	fRecordedSpecials(0),
	fExcluded(0),
	fDirectoryBytes(0),
	fFileBytes(0),
	fLinkBytes(0),
	fSpecialBytes(0),
	fImageSize(0)
{
}

// Reuses the constructor, so a member initialized there is reset here too.
void
Statistics::Reset()
{
	*this = Statistics();
}
