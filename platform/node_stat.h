// The status record of a file system node: the POSIX status plus the
// node's creation time.
#pragma once

#include <sys/stat.h>
#include <ctime>

#include "platform/support_defs.h"

// st_crtime is the birth time where the file system records one, else the
// modification time; st_crtime_nsec is its fraction of a second in
// nanoseconds.
struct node_stat : ::stat {
	time_t st_crtime;
	long st_crtime_nsec;
};

// Fills *stats for name relative to directory descriptor dirFd (AT_FDCWD
// for the working directory), or for dirFd itself when name is empty and
// flags hold AT_EMPTY_PATH. flags are those of fstatat. Returns B_OK or the
// errno status.
status_t get_node_stat(int dirFd, const char* name, int flags, node_stat* stats);

// Whether time comes after other, fractions of a second included.
inline bool
is_later(const timespec& time, const timespec& other)
{
	return time.tv_sec > other.tv_sec
		|| (time.tv_sec == other.tv_sec && time.tv_nsec > other.tv_nsec);
}
