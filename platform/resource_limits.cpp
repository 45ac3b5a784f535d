/*
 * Works on the process's soft resource limits: one function raises the descriptor limit, the other
 * finds the tightest memory limit.
 */
#include "platform/resource_limits.h"

#include <sys/resource.h>

void
raise_open_file_limit()
{
	struct rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max)
		return;
	// An unprivileged process may raise its soft limit up to the hard one.
	limit.rlim_cur = limit.rlim_max;
	setrlimit(RLIMIT_NOFILE, &limit);
}

bool
memory_limit(uint64& bytes, const char*& what)
{
	struct {
		int resource;
		const char* name;
	} const kLimits[] = {
		{ RLIMIT_AS, "address space" },
		{ RLIMIT_DATA, "data" },
	};
	bool limited = false;
	for (const auto& kind : kLimits) {
		struct rlimit limit;
		if (getrlimit(kind.resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
			continue;
		// The caller's bytes is not read before a limit is found; on a tie "address space" stays.
		if (!limited || uint64(limit.rlim_cur) < bytes) {
			bytes = uint64(limit.rlim_cur);
			what = kind.name;
			limited = true;
		}
	}
	return limited;
}
