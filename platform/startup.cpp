#include "platform/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

status_t
open_standard_descriptors()
{
	for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
		if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
			continue;
		// The lower ones are open by now: the lowest free descriptor is fd.
		const int null = open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY)
			| O_NOCTTY);
		if (null < 0)
			return status_from_errno();
		if (null != fd) {
			const bool moved = dup2(null, fd) == fd;
			const int error = errno;
			close(null);
			if (!moved)
				return status_from_errno(error);
		}
	}
	return B_OK;
}

void
ignore_write_signals()
{
	signal(SIGPIPE, SIG_IGN);
	signal(SIGXFSZ, SIG_IGN);
}
