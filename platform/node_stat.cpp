/*
 * Fills a node_stat through statx, converting field by field, and falls back to fstatat where the
 * kernel lacks statx. Either way the creation time ends up set, borrowed from the modification
 * time when no birth time is available.
 */
#include "platform/node_stat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace {

timespec
to_timespec(const struct statx_timestamp& time)
{
	timespec result;
	result.tv_sec = time_t(time.tv_sec);
	result.tv_nsec = long(time.tv_nsec);
	return result;
}

}	// namespace

status_t
get_node_stat(int dirFd, const char* name, int flags, node_stat* stats)
{
	if (name == nullptr || stats == nullptr)
		return B_BAD_VALUE;
	// After a failed lookup the caller finds zeros here, not an earlier node's values.
	memset(stats, 0, sizeof(*stats));

	// One statx call gives the POSIX fields and the birth time together.
	struct statx extended;
	if (statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &extended) == 0) {
		stats->st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
		stats->st_ino = ino_t(extended.stx_ino);
		stats->st_mode = mode_t(extended.stx_mode);
		stats->st_nlink = nlink_t(extended.stx_nlink);
		stats->st_uid = uid_t(extended.stx_uid);
		stats->st_gid = gid_t(extended.stx_gid);
		stats->st_rdev = makedev(extended.stx_rdev_major, extended.stx_rdev_minor);
		stats->st_size = off_t(extended.stx_size);
		stats->st_blksize = blksize_t(extended.stx_blksize);
		stats->st_blocks = blkcnt_t(extended.stx_blocks);
		stats->st_atim = to_timespec(extended.stx_atime);
		stats->st_mtim = to_timespec(extended.stx_mtime);
		stats->st_ctim = to_timespec(extended.stx_ctime);
		// statx can succeed without a birth time, so the returned mask decides. The fallback reads
		// st_mtim, which must already be filled above.
		const bool born = (extended.stx_mask & STATX_BTIME) != 0;
		stats->st_crtime = born ? time_t(extended.stx_btime.tv_sec) : stats->st_mtime;
		stats->st_crtime_nsec = born
			? long(extended.stx_btime.tv_nsec) : stats->st_mtim.tv_nsec;
		return B_OK;
	}
	// Only ENOSYS leads to the fallback; a missing name, for example, returns ENOENT's status at
	// once.
	if (errno != ENOSYS)
		return status_from_errno();

	// Kernels without statx: the POSIX status alone.
	if (fstatat(dirFd, name, stats, flags) != 0)
		return status_from_errno();
	// fstatat fills just the inherited stat part, leaving these two fields to be set here.
	stats->st_crtime = stats->st_mtime;
	stats->st_crtime_nsec = stats->st_mtim.tv_nsec;
	return B_OK;
}
