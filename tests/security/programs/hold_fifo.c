// hold_fifo FIFO: makes the FIFO (when nothing is there), opens it for
// writing and holds it open without writing a byte until killed, so that
// a reader waits for bytes that never come.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

int
main(int argc, char** argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: hold_fifo FIFO\n");
		return 2;
	}
	if (mkfifo(argv[1], 0644) != 0 && errno != EEXIST) {
		perror("mkfifo");
		return 1;
	}
	// Waits here until a reader comes; then holds the writing end.
	if (open(argv[1], O_WRONLY) < 0) {
		perror("open");
		return 1;
	}
	for (;;)
		pause();
}
