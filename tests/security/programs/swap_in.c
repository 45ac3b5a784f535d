// swap_in FILE OTHER: swaps the names FILE and OTHER back and forth until
// killed, so that FILE is now the file, now whatever OTHER is: a FIFO made
// here when nothing is at OTHER yet, or what the test put there (a device
// node). One atomic exchange each time where the file system has one, else
// three renames through a third name beside OTHER.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

int
main(int argc, char** argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: swap_in FILE OTHER\n");
		return 2;
	}
	const char* file = argv[1];
	const char* other = argv[2];
	if (mkfifo(other, 0644) != 0 && errno != EEXIST) {
		perror("mkfifo");
		return 1;
	}
	char* parked = malloc(strlen(other) + 8);
	if (parked == NULL)
		return 1;
	sprintf(parked, "%s.parked", other);

	for (;;) {
		if (renameat2(AT_FDCWD, file, AT_FDCWD, other, RENAME_EXCHANGE) == 0)
			continue;
		if (errno != EINVAL && errno != ENOSYS)
			continue;
		// Without the exchange, FILE is missing for a moment between the
		// renames: still a change the build must survive.
		rename(file, parked);
		rename(other, file);
		rename(parked, other);
	}
}
