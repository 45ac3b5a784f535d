/* flip_output OUTPUT TARGET: puts a new file of her own at OUTPUT, then a new
 * symbolic link to TARGET, each made under a name of its own beside OUTPUT
 * and renamed over it, again and again until killed: OUTPUT always exists,
 * and is now her file, now her link. A build that replaces OUTPUT takes
 * nothing from her: the next round makes both again. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int
main(int argc, char** argv)
{
	char file[4096];
	char link[4096];
	if (argc != 3) {
		fprintf(stderr, "usage: flip_output OUTPUT TARGET\n");
		return 2;
	}
	if (snprintf(file, sizeof(file), "%s.her-file", argv[1]) >= (int)sizeof(file)
			|| snprintf(link, sizeof(link), "%s.her-link", argv[1]) >= (int)sizeof(link))
		return 2;
	for (;;) {
		int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd >= 0) {
			if (write(fd, "hers\n", 5) != 5) {
				/* Her file is hers whatever it holds. */
			}
			close(fd);
			rename(file, argv[1]);
		}
		unlink(link);
		if (symlink(argv[2], link) == 0)
			rename(link, argv[1]);
	}
}
