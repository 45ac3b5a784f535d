/*
 * Runs one command and reports its wall-clock time and peak resident set size:
 *
 *   measure RESULT-FILE COMMAND [ARGUMENT...]
 *
 * RESULT-FILE receives one line "<exit code> <seconds> <peak RSS KiB>". The
 * exit code is 128 + the signal number for a command killed by a signal and
 * 127 for one that could not be started. The command inherits the standard
 * descriptors.
 *
 * Why a helper: a process starts with the peak RSS of the process it was
 * forked from, so a command started by the benchmark script itself would
 * report the interpreter's memory as its own. This helper is small, so its
 * children start near the 1 MiB that any dynamically linked program maps.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

int
main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: %s RESULT-FILE COMMAND [ARGUMENT...]\n", argv[0]);
		return 2;
	}

	struct timespec start, end;
	clock_gettime(CLOCK_MONOTONIC, &start);
	pid_t pid;
	int error = posix_spawnp(&pid, argv[2], NULL, NULL, argv + 2, environ);
	int code = 127;
	struct rusage usage;
	memset(&usage, 0, sizeof(usage));
	if (error != 0) {
		fprintf(stderr, "measure: cannot run %s: %s\n", argv[2], strerror(error));
	} else {
		int status;
		while (wait4(pid, &status, 0, &usage) < 0) {
			if (errno != EINTR) {
				perror("measure: wait4");
				return 2;
			}
		}
		if (WIFEXITED(status))
			code = WEXITSTATUS(status);
		else if (WIFSIGNALED(status))
			code = 128 + WTERMSIG(status);
	}
	clock_gettime(CLOCK_MONOTONIC, &end);

	double seconds = (double)(end.tv_sec - start.tv_sec)
		+ (double)(end.tv_nsec - start.tv_nsec) / 1e9;
	FILE *result = fopen(argv[1], "w");
	if (result == NULL) {
		perror(argv[1]);
		return 2;
	}
	fprintf(result, "%d %.6f %ld\n", code, seconds, usage.ru_maxrss);
	if (fclose(result) != 0) {
		perror(argv[1]);
		return 2;
	}
	return 0;
}
