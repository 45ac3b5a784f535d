/*
 * Sets state that belongs to the whole process: descriptors 0 to 2, and two signal dispositions
 * that stay ignored across exec.
 */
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
			// Kept before close(), which may overwrite the errno of a failed dup2().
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

int
take_standard_output()
{
	// The lower bound of 3 keeps the copy clear of the standard descriptors, even when one is
	// closed.
	const int image = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	if (image < 0)
		return -1;
	if (dup2(STDERR_FILENO, STDOUT_FILENO) != STDOUT_FILENO) {
		const int error = errno;
		close(image);
		errno = error;
		return -1;
	}
	return image;
}
