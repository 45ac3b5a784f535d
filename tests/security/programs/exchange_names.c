/* exchange_names FIRST SECOND: exchanges the two names again and again, until
 * killed, so that a name stands now for one entry (her own folder) and now
 * for the other (a symbolic link to the folder she wants written into).
 * Where the file system cannot exchange names at once, three renames through
 * a third name do the same more slowly. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int
exchange(const char* first, const char* second)
{
	return (int)syscall(SYS_renameat2, AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE);
}

int
main(int argc, char** argv)
{
	char spare[4096];
	if (argc != 3) {
		fprintf(stderr, "usage: exchange_names FIRST SECOND\n");
		return 2;
	}
	if (snprintf(spare, sizeof(spare), "%s.flip", argv[1]) >= (int)sizeof(spare))
		return 2;
	int exchanges = exchange(argv[1], argv[2]) == 0 || (errno != EINVAL && errno != ENOSYS);
	for (;;) {
		if (exchanges) {
			exchange(argv[1], argv[2]);
			continue;
		}
		rename(argv[1], spare);
		rename(argv[2], argv[1]);
		rename(spare, argv[2]);
	}
}
