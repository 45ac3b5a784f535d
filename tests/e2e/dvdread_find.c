/*
 * Looks every file of a listing up in a UDF image with libdvdread, the
 * library of DVD players, which reads plain file entries only.
 *
 *   dvdread_find IMAGE ROOT < LISTING
 *
 * LISTING is what udfread_walk prints of a faithful image ("f SIZE CRC PATH"
 * and "d - - PATH" lines); ROOT holds the same files under the same paths.
 * For each file, UDFFindFile must find it by its path and give its size, and
 * the first bytes at the sector it gives must be the file's own. The library
 * knows files of one extent only (a DVD's are at most 1 GiB): of a larger
 * file it gives the last extent's place and length, which must then hold
 * the file's last bytes. libdvdread decodes names to 8 bits: a path with a
 * character beyond U+00FF cannot be spelled to it and is counted, not looked
 * up; nor is a path that another differs from in case alone, which the
 * library, matching names whatever their case, cannot tell apart (a DVD's
 * names are upper case). Prints one line for each fault and a closing
 * count; the exit status
 * is 1 after any fault or when the image does not open.
 */
#define _POSIX_C_SOURCE 200809L
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <strings.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>

enum { kSectorSize = 2048, kCompared = 1 << 16, kMaxLine = 8192 };

/* The longest extent: 30 bits of length, in whole sectors. */
static const uint64_t kMaxExtent = 0x3FFFFFFFu & ~(uint64_t)(kSectorSize - 1);

/* The UTF-8 text as Latin-1 bytes; 0 when a character lies beyond U+00FF
 * (or the text is no UTF-8). */
static int
to_latin1(const char *text, char *out, size_t outSize)
{
	const unsigned char *in = (const unsigned char *)text;
	size_t length = 0;
	while (*in != '\0') {
		unsigned code;
		if (in[0] < 0x80) {
			code = in[0];
			in++;
		} else if ((in[0] & 0xE0) == 0xC0 && (in[1] & 0xC0) == 0x80) {
			code = ((in[0] & 0x1Fu) << 6) | (in[1] & 0x3Fu);
			in += 2;
		} else {
			return 0;
		}
		if (code > 0xFF || length + 1 >= outSize)
			return 0;
		out[length++] = (char)code;
	}
	out[length] = '\0';
	return 1;
}

/* Whether the bytes of the file at path from offset on (at most kCompared
 * of them) equal those at the sector. */
static int
same_bytes(int image, uint32_t sector, const char *path, uint64_t offset, uint64_t size)
{
	static unsigned char expected[kCompared], found[kCompared];
	const size_t length = size - offset < kCompared ? (size_t)(size - offset) : kCompared;
	int file = open(path, O_RDONLY);
	if (file < 0) {
		perror(path);
		return 0;
	}
	const ssize_t got = pread(file, expected, length, (off_t)offset);
	close(file);
	if (got != (ssize_t)length)
		return 0;
	if (pread(image, found, length, (off_t)sector * kSectorSize) != (ssize_t)length)
		return 0;
	return memcmp(expected, found, length) == 0;
}

int
main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: dvdread_find IMAGE ROOT < LISTING\n");
		return 2;
	}
	dvd_reader_t *dvd = DVDOpen(argv[1]);
	int image = open(argv[1], O_RDONLY);
	if (dvd == NULL || image < 0) {
		fprintf(stderr, "dvdread_find: cannot open %s\n", argv[1]);
		return 1;
	}

	/* The files of the listing, their paths in Latin-1 ("" when a
	 * character lies beyond it). */
	struct entry {
		uint64_t size;
		char *path;
		char *name;
	} *entries = NULL;
	size_t count = 0, capacity = 0;
	char line[kMaxLine], name[kMaxLine], full[2 * kMaxLine];
	while (fgets(line, sizeof(line), stdin) != NULL) {
		line[strcspn(line, "\n")] = '\0';
		uint64_t size;
		int pathStart = 0;
		if (sscanf(line, "f %" SCNu64 " %*u %n", &size, &pathStart) < 1 || pathStart == 0)
			continue;
		if (count == capacity) {
			capacity = capacity * 2 + 64;
			entries = realloc(entries, capacity * sizeof(*entries));
			if (entries == NULL) {
				perror("dvdread_find");
				return 1;
			}
		}
		if (!to_latin1(line + pathStart, name, sizeof(name)))
			name[0] = '\0';
		entries[count].size = size;
		entries[count].path = strdup(line + pathStart);
		entries[count].name = strdup(name);
		if (entries[count].path == NULL || entries[count].name == NULL) {
			perror("dvdread_find");
			return 1;
		}
		count++;
	}

	unsigned found = 0, unspellable = 0, caseOnly = 0, faults = 0;
	for (size_t i = 0; i < count; i++) {
		const char *path = entries[i].path;
		const uint64_t size = entries[i].size;
		if (entries[i].name[0] == '\0') {
			unspellable++;
			continue;
		}
		int ambiguous = 0;
		for (size_t k = 0; k < count && !ambiguous; k++) {
			ambiguous = k != i && strcasecmp(entries[k].name, entries[i].name) == 0;
		}
		if (ambiguous) {
			caseOnly++;
			continue;
		}
		uint32_t recorded = 0;
		const uint32_t sector = UDFFindFile(dvd, entries[i].name, &recorded);
		if (sector == 0) {
			printf("not found: %s\n", path);
			faults++;
			continue;
		}
		if (size <= kMaxExtent ? recorded != size
				: recorded == 0 || recorded > kMaxExtent || recorded > size) {
			printf("size of %s: %" PRIu32 ", expected %" PRIu64 "\n", path, recorded, size);
			faults++;
			continue;
		}
		snprintf(full, sizeof(full), "%s%s", argv[2], path);
		if (size > 0 && !same_bytes(image, sector, full, size - recorded, size)) {
			printf("data of %s at sector %" PRIu32 " is not the file's\n", path, sector);
			faults++;
			continue;
		}
		found++;
	}
	printf("%u found, %u faults, %u names beyond U+00FF, %u told apart by case alone\n",
		found, faults, unspellable, caseOnly);
	close(image);
	DVDClose(dvd);
	for (size_t i = 0; i < count; i++) {
		free(entries[i].path);
		free(entries[i].name);
	}
	free(entries);
	return faults == 0 && found > 0 ? 0 : 1;
}
