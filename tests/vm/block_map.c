/*
 * block_map FILE...: where the data of each FILE lies on its device, as the
 * file system driver maps it (FIBMAP, block by block), for the test VM. One
 * line per FILE:
 *
 *   PATH<TAB>SIZE:RUN,RUN,...
 *
 * RUN is "OFFSET+LENGTH", in bytes from the start of the device, for each
 * run of blocks that lie one after the other. Two files of the same size
 * and the same runs on one device read the same bytes, whichever driver
 * mounted them: the VM hashes such data once (init.sh). A file one of whose
 * blocks has no place of its own (a hole, data inside its entry, a driver
 * without FIBMAP) gets "-" instead, and is hashed on its own.
 *
 * Built statically by vm_check.sh, as the VM has no C library of its own.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Appends "START+LENGTH" to the runs in buffer, after a comma but for the
 * first; returns 0 when it does not fit. */
static int
append_run(char *buffer, size_t size, size_t *used, uint64_t start, uint64_t length)
{
	int n = snprintf(buffer + *used, size - *used, "%s%llu+%llu", *used > 0 ? "," : "",
		(unsigned long long)start, (unsigned long long)length);
	if (n < 0 || (size_t)n >= size - *used)
		return 0;
	*used += (size_t)n;
	return 1;
}

/* Prints the map of an open file; returns 0 when a block has no place. */
static int
print_map(int fd, const struct stat *status)
{
	int blockSize = 0;
	if (ioctl(fd, FIGETBSZ, &blockSize) != 0 || blockSize <= 0)
		return 0;
	uint64_t blocks = ((uint64_t)status->st_size + (uint64_t)blockSize - 1)
		/ (uint64_t)blockSize;
	uint64_t runStart = 0, runLength = 0;
	/* Built up in a buffer first: a file with no place must print "-". */
	static char buffer[1 << 20];
	size_t used = 0;
	for (uint64_t logical = 0; logical < blocks; logical++) {
		int block = (int)logical;
		if ((uint64_t)block != logical || ioctl(fd, FIBMAP, &block) != 0 || block <= 0)
			return 0;
		uint64_t physical = (uint64_t)(unsigned int)block * (uint64_t)blockSize;
		if (runLength > 0 && physical == runStart + runLength) {
			runLength += (uint64_t)blockSize;
			continue;
		}
		if (runLength > 0 && !append_run(buffer, sizeof buffer, &used, runStart, runLength))
			return 0;
		runStart = physical;
		runLength = (uint64_t)blockSize;
	}
	if (runLength > 0 && !append_run(buffer, sizeof buffer, &used, runStart, runLength))
		return 0;
	printf("%lld:%.*s\n", (long long)status->st_size, (int)used, buffer);
	return 1;
}

int
main(int argc, char **argv)
{
	int status = 0;
	for (int i = 1; i < argc; i++) {
		int fd = open(argv[i], O_RDONLY);
		struct stat st;
		if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
			perror(argv[i]);
			status = 1;
			if (fd >= 0)
				close(fd);
			continue;
		}
		printf("%s\t", argv[i]);
		if (st.st_size == 0 || !print_map(fd, &st))
			printf("-\n");
		close(fd);
	}
	return status;
}
