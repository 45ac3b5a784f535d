/*
 * digest FILE...: the digest by which the kernel check compares a regular
 * file's bytes, one line per FILE:
 *
 *   HEX  PATH
 *
 * HEX is the SHA-256 of the file's size (8 bytes, least significant first)
 * followed by one 32-byte entry per MiB of the file in turn (the last piece
 * may be shorter): the SHA-256 of the piece, or 32 zero bytes for a piece
 * whose bytes are all zero. Every byte is read and judged, so a changed one
 * changes the digest; but the sparse files of the tests (gigabytes of
 * zeros) cost their reading and a comparison with zero, not hashing, which
 * under emulation takes several times as long. The host computes the same
 * digest with perl's Digest::SHA (vm_check.sh), on its own: a fault here
 * fails every file, it cannot pass a wrong one.
 *
 * A file that cannot be read gets no line and makes the exit status 1.
 * Built statically by vm_check.sh, as the VM has no C library of its own.
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum { kPiece = 1 << 20 };

struct sha256 {
	uint32_t h[8];
	uint64_t length;
	unsigned char block[64];
	size_t used;
};

static const uint32_t kRound[64] = {
	0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
	0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
	0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
	0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
	0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
	0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
	0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
	0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
	0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
	0xc67178f2,
};

static uint32_t
rotate(uint32_t x, int n)
{
	return (x >> n) | (x << (32 - n));
}

static void
sha256_block(struct sha256 *s, const unsigned char *p)
{
	uint32_t w[64];
	for (int i = 0; i < 16; i++)
		w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16
			| (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
	for (int i = 16; i < 64; i++) {
		uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
		uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
		w[i] = w[i - 16] + s0 + w[i - 7] + s1;
	}
	uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3];
	uint32_t e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
	for (int i = 0; i < 64; i++) {
		uint32_t t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25))
			+ ((e & f) ^ (~e & g)) + kRound[i] + w[i];
		uint32_t t2 = (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22))
			+ ((a & b) ^ (a & c) ^ (b & c));
		h = g;
		g = f;
		f = e;
		e = d + t1;
		d = c;
		c = b;
		b = a;
		a = t1 + t2;
	}
	s->h[0] += a;
	s->h[1] += b;
	s->h[2] += c;
	s->h[3] += d;
	s->h[4] += e;
	s->h[5] += f;
	s->h[6] += g;
	s->h[7] += h;
}

static void
sha256_start(struct sha256 *s)
{
	static const uint32_t kStart[8] = {
		0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
		0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
	};
	memcpy(s->h, kStart, sizeof s->h);
	s->length = 0;
	s->used = 0;
}

static void
sha256_add(struct sha256 *s, const unsigned char *data, size_t length)
{
	s->length += length;
	if (s->used > 0) {
		size_t take = 64 - s->used;
		if (take > length)
			take = length;
		memcpy(s->block + s->used, data, take);
		s->used += take;
		data += take;
		length -= take;
		if (s->used < 64)
			return;
		sha256_block(s, s->block);
		s->used = 0;
	}
	for (; length >= 64; data += 64, length -= 64)
		sha256_block(s, data);
	memcpy(s->block, data, length);
	s->used = length;
}

static void
sha256_finish(struct sha256 *s, unsigned char digest[32])
{
	uint64_t bits = s->length * 8;
	unsigned char pad[72] = { 0x80 };
	size_t padding = (s->used < 56 ? 56 : 120) - s->used;
	for (int i = 0; i < 8; i++)
		pad[padding + (size_t)i] = (unsigned char)(bits >> (56 - 8 * i));
	sha256_add(s, pad, padding + 8);
	for (int i = 0; i < 32; i++)
		digest[i] = (unsigned char)(s->h[i / 4] >> (24 - 8 * (i % 4)));
}

static int
all_zero(const unsigned char *data, size_t length)
{
	uint64_t any = 0;
	size_t i = 0;
	for (; i + 8 <= length; i += 8) {
		uint64_t word;
		memcpy(&word, data + i, sizeof word);
		any |= word;
	}
	for (; i < length; i++)
		any |= data[i];
	return any == 0;
}

/* Fills piece from fd; the bytes read, short only at the end, or -1. */
static ssize_t
read_piece(int fd, unsigned char *piece)
{
	size_t got = 0;
	while (got < kPiece) {
		ssize_t n = read(fd, piece + got, kPiece - got);
		if (n < 0)
			return -1;
		if (n == 0)
			break;
		got += (size_t)n;
	}
	return (ssize_t)got;
}

static int
digest_file(int fd, unsigned char digest[32])
{
	static unsigned char piece[kPiece];
	struct sha256 whole;
	sha256_start(&whole);
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 || lseek(fd, 0, SEEK_SET) != 0)
		return 0;
	unsigned char sizeBytes[8];
	for (int i = 0; i < 8; i++)
		sizeBytes[i] = (unsigned char)((uint64_t)size >> (8 * i));
	sha256_add(&whole, sizeBytes, sizeof sizeBytes);
	uint64_t total = 0;
	for (;;) {
		ssize_t got = read_piece(fd, piece);
		if (got < 0)
			return 0;
		if (got == 0)
			break;
		unsigned char entry[32] = { 0 };
		if (!all_zero(piece, (size_t)got)) {
			struct sha256 part;
			sha256_start(&part);
			sha256_add(&part, piece, (size_t)got);
			sha256_finish(&part, entry);
		}
		sha256_add(&whole, entry, sizeof entry);
		total += (uint64_t)got;
		if (got < kPiece)
			break;
	}
	if (total != (uint64_t)size)
		return 0;
	sha256_finish(&whole, digest);
	return 1;
}

int
main(int argc, char **argv)
{
	int status = 0;
	for (int i = 1; i < argc; i++) {
		int fd = open(argv[i], O_RDONLY);
		unsigned char digest[32];
		if (fd < 0 || !digest_file(fd, digest)) {
			perror(argv[i]);
			status = 1;
			if (fd >= 0)
				close(fd);
			continue;
		}
		close(fd);
		for (int k = 0; k < 32; k++)
			printf("%02x", digest[k]);
		printf("  %s\n", argv[i]);
	}
	return status;
}
