/*
 * Reads a UDF image back with libudfread: walks the whole tree from the root
 * and reads every regular file to its end.
 *
 *   udfread_walk IMAGE              one line per entry, in walk order:
 *                                     d - - PATH
 *                                     f SIZE CRC PATH
 *   udfread_walk --volume-id IMAGE  the logical volume identifier
 *
 * PATH starts with "/" (the root itself is "/"); SIZE is the byte count the
 * file entry records; CRC is the POSIX cksum CRC of the bytes read, so that
 * the source tree's listing can be made with the cksum tool and compared
 * with diff. Any failure to open, a read error or a short read is reported
 * on stderr and makes the exit status 1.
 */
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <udfread/blockinput.h>
#include <udfread/udfread.h>

enum { kReadChunk = 1 << 20, kMaxPath = 4096 };

/* sCrcTable[k][i]: the CRC of byte i followed by k zero bytes. */
static uint32_t sCrcTable[8][256];
static unsigned char *sBuffer;
static int sFailed;

/* CRC-32 as POSIX cksum computes it: polynomial 0x04C11DB7, most significant
 * bit first, no reflection. */
static void
crc_init(void)
{
	for (uint32_t i = 0; i < 256; i++) {
		uint32_t c = i << 24;
		for (int bit = 0; bit < 8; bit++)
			c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
		sCrcTable[0][i] = c;
	}
	for (int k = 1; k < 8; k++)
		for (uint32_t i = 0; i < 256; i++) {
			uint32_t c = sCrcTable[k - 1][i];
			sCrcTable[k][i] = (c << 8) ^ sCrcTable[0][c >> 24];
		}
}

/* Eight bytes a step: the walker reads gigabytes of file data per image. */
static uint32_t
crc_update(uint32_t crc, const unsigned char *data, size_t length)
{
	size_t i = 0;
	for (; i + 8 <= length; i += 8) {
		const unsigned char *p = data + i;
		uint32_t high = crc ^ ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16
			| (uint32_t)p[2] << 8 | p[3]);
		uint32_t low = (uint32_t)p[4] << 24 | (uint32_t)p[5] << 16
			| (uint32_t)p[6] << 8 | p[7];
		crc = sCrcTable[7][high >> 24] ^ sCrcTable[6][(high >> 16) & 0xff]
			^ sCrcTable[5][(high >> 8) & 0xff] ^ sCrcTable[4][high & 0xff]
			^ sCrcTable[3][low >> 24] ^ sCrcTable[2][(low >> 16) & 0xff]
			^ sCrcTable[1][(low >> 8) & 0xff] ^ sCrcTable[0][low & 0xff];
	}
	for (; i < length; i++)
		crc = (crc << 8) ^ sCrcTable[0][((crc >> 24) ^ data[i]) & 0xff];
	return crc;
}

/* cksum appends the length, least significant byte first and only as many
 * bytes as it needs, then inverts. */
static uint32_t
crc_finish(uint32_t crc, uint64_t length)
{
	for (; length != 0; length >>= 8) {
		unsigned char byte = (unsigned char)(length & 0xff);
		crc = crc_update(crc, &byte, 1);
	}
	return ~crc;
}

/* The image as libudfread's block input, mapped into memory: libudfread
 * decides which blocks to read, and reading one costs no system call (its own
 * input reads a file's data a block per call). */
struct mapped_input {
	udfread_block_input input;
	const unsigned char *data;
	uint64_t blocks;
};

static int
mapped_read(udfread_block_input *input, uint32_t lba, void *buf, uint32_t nblocks,
	int flags)
{
	(void)flags;
	const struct mapped_input *mapped = (const struct mapped_input *)input;
	if (lba >= mapped->blocks)
		return 0;
	if (nblocks > mapped->blocks - lba)
		nblocks = (uint32_t)(mapped->blocks - lba);
	memcpy(buf, mapped->data + (uint64_t)lba * UDF_BLOCK_SIZE,
		(size_t)nblocks * UDF_BLOCK_SIZE);
	return (int)nblocks;
}

static uint32_t
mapped_size(udfread_block_input *input)
{
	const struct mapped_input *mapped = (const struct mapped_input *)input;
	return mapped->blocks > UINT32_MAX ? UINT32_MAX : (uint32_t)mapped->blocks;
}

/* Maps the image; NULL when it cannot be mapped (an empty file, say). */
static udfread_block_input *
map_image(const char *image)
{
	static struct mapped_input mapped;
	int fd = open(image, O_RDONLY);
	struct stat status;
	if (fd < 0 || fstat(fd, &status) != 0 || status.st_size < UDF_BLOCK_SIZE) {
		if (fd >= 0)
			close(fd);
		return NULL;
	}
	void *data = mmap(NULL, (size_t)status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (data == MAP_FAILED)
		return NULL;
	madvise(data, (size_t)status.st_size, MADV_SEQUENTIAL);
	mapped.input.read = mapped_read;
	mapped.input.size = mapped_size;
	mapped.data = data;
	mapped.blocks = (uint64_t)status.st_size / UDF_BLOCK_SIZE;
	return &mapped.input;
}

static void
fail(const char *what, const char *path)
{
	fprintf(stderr, "udfread_walk: %s: %s\n", what, path);
	sFailed = 1;
}

static void
read_file(UDFDIR *dir, const char *name, const char *path)
{
	UDFFILE *file = udfread_file_openat(dir, name);
	if (file == NULL) {
		fail("cannot open file", path);
		return;
	}
	int64_t size = udfread_file_size(file);
	if (size < 0) {
		fail("no file size", path);
		udfread_file_close(file);
		return;
	}

	uint32_t crc = 0;
	uint64_t total = 0;
	for (;;) {
		ssize_t got = udfread_file_read(file, sBuffer, kReadChunk);
		if (got < 0) {
			fail("read error", path);
			break;
		}
		if (got == 0)
			break;
		crc = crc_update(crc, sBuffer, (size_t)got);
		total += (uint64_t)got;
	}
	udfread_file_close(file);

	if (total != (uint64_t)size) {
		fprintf(stderr, "udfread_walk: short read: %s: %" PRIu64 " of %" PRId64
			" bytes\n", path, total, size);
		sFailed = 1;
	}
	printf("f %" PRId64 " %" PRIu32 " %s\n", size, crc_finish(crc, total), path);
}

static void
walk(udfread *udf, const char *path)
{
	printf("d - - %s\n", path);

	UDFDIR *dir = udfread_opendir(udf, path);
	if (dir == NULL) {
		fail("cannot open directory", path);
		return;
	}

	struct udfread_dirent entry;
	while (udfread_readdir(dir, &entry) != NULL) {
		if (strcmp(entry.d_name, ".") == 0 || strcmp(entry.d_name, "..") == 0)
			continue;

		char child[kMaxPath];
		int length = snprintf(child, sizeof(child), "%s%s%s", path,
			strcmp(path, "/") == 0 ? "" : "/", entry.d_name);
		if (length < 0 || (size_t)length >= sizeof(child)) {
			fail("path too long", path);
			continue;
		}

		switch (entry.d_type) {
			case UDF_DT_DIR:
				walk(udf, child);
				break;
			case UDF_DT_REG:
				read_file(dir, entry.d_name, child);
				break;
			default:
				/* the image should hold nothing else: show it in the listing */
				printf("? - - %s\n", child);
				fail("entry of unknown type", child);
				break;
		}
	}
	udfread_closedir(dir);
}

int
main(int argc, char **argv)
{
	int volumeIdOnly = argc == 3 && strcmp(argv[1], "--volume-id") == 0;
	if (argc != 2 && !volumeIdOnly) {
		fprintf(stderr, "usage: udfread_walk [--volume-id] IMAGE\n");
		return 2;
	}
	const char *image = argv[argc - 1];

	udfread *udf = udfread_init();
	udfread_block_input *input = map_image(image);
	if (udf == NULL || (input != NULL ? udfread_open_input(udf, input)
			: udfread_open(udf, image)) < 0) {
		fprintf(stderr, "udfread_walk: cannot open UDF image %s\n", image);
		if (udf != NULL)
			udfread_close(udf);
		return 1;
	}

	if (volumeIdOnly) {
		const char *id = udfread_get_volume_id(udf);
		if (id == NULL)
			fail("no volume identifier", image);
		else
			printf("%s\n", id);
	} else {
		crc_init();
		sBuffer = malloc(kReadChunk);
		if (sBuffer == NULL) {
			fprintf(stderr, "udfread_walk: out of memory\n");
			udfread_close(udf);
			return 1;
		}
		walk(udf, "/");
		free(sBuffer);
	}

	udfread_close(udf);
	if (fflush(stdout) != 0)
		sFailed = 1;
	return sFailed;
}
