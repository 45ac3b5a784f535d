// stalling_fs FD open|read SIZE: serves the FUSE connection on descriptor
// FD, whose root directory holds one file, `stall', of SIZE bytes, until
// killed. With `open' every open of the file waits, with `read' every read
// of it: the request is answered only when the kernel asks to interrupt it
// (a caught signal in the caller), and then with EINTR, as a network file
// system whose server does not answer does. The test mounts it and hands
// over the descriptor; this program is the one that never answers.
#include <errno.h>
#include <linux/fuse.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRootNode = 1, kFileNode = 2, kMaxStalled = 64 };

static const char kFileName[] = "stall";

static int sFd;
static uint64_t sSize;
static uint64_t sStalled[kMaxStalled];

static void
reply(uint64_t unique, int error, const void* data, size_t size)
{
	char buffer[sizeof(struct fuse_out_header) + 4096];
	struct fuse_out_header header = {(uint32_t)(sizeof(header) + size), -error, unique};
	if (size > 4096)
		size = 0;
	memcpy(buffer, &header, sizeof(header));
	if (size > 0)
		memcpy(buffer + sizeof(header), data, size);
	// A request the kernel gave up on (its caller was killed) answers ENOENT.
	(void)write(sFd, buffer, sizeof(header) + size);
}

static void
fill_attr(uint64_t node, struct fuse_attr* attr)
{
	memset(attr, 0, sizeof(*attr));
	attr->ino = node;
	attr->uid = getuid();
	attr->gid = getgid();
	attr->blksize = 4096;
	if (node == kRootNode) {
		attr->mode = S_IFDIR | 0755;
		attr->nlink = 2;
	} else {
		attr->mode = S_IFREG | 0644;
		attr->nlink = 1;
		attr->size = sSize;
		attr->blocks = (sSize + 511) / 512;
	}
}

static void
stall(uint64_t unique)
{
	for (int i = 0; i < kMaxStalled; i++) {
		if (sStalled[i] == 0) {
			sStalled[i] = unique;
			return;
		}
	}
	reply(unique, EIO, NULL, 0);
}

static void
interrupt(uint64_t unique)
{
	for (int i = 0; i < kMaxStalled; i++) {
		if (sStalled[i] == unique) {
			sStalled[i] = 0;
			reply(unique, EINTR, NULL, 0);
		}
	}
}

static void
read_directory(uint64_t unique, const struct fuse_read_in* in)
{
	// One entry, at offset 0; after it, the end.
	char buffer[64];
	memset(buffer, 0, sizeof(buffer));
	size_t size = 0;
	if (in->offset == 0) {
		struct fuse_dirent* entry = (struct fuse_dirent*)buffer;
		entry->ino = kFileNode;
		entry->off = 1;
		entry->namelen = sizeof(kFileName) - 1;
		entry->type = S_IFREG >> 12;
		memcpy(entry->name, kFileName, entry->namelen);
		size = FUSE_DIRENT_SIZE(entry);
		if (size > in->size)
			size = 0;
	}
	reply(unique, 0, buffer, size);
}

int
main(int argc, char** argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: stalling_fs FD open|read SIZE\n");
		return 2;
	}
	sFd = atoi(argv[1]);
	const int stallsOpen = strcmp(argv[2], "open") == 0;
	sSize = strtoull(argv[3], NULL, 10);

	static char request[FUSE_MIN_READ_BUFFER + 128 * 1024];
	for (;;) {
		const ssize_t length = read(sFd, request, sizeof(request));
		if (length < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN))
			continue;
		if (length < (ssize_t)sizeof(struct fuse_in_header))
			return 0;	// unmounted
		const struct fuse_in_header* header = (const struct fuse_in_header*)request;
		const void* body = request + sizeof(*header);
		const uint64_t unique = header->unique;
		switch (header->opcode) {
			case FUSE_INIT: {
				const struct fuse_init_in* in = body;
				struct fuse_init_out out;
				memset(&out, 0, sizeof(out));
				out.major = FUSE_KERNEL_VERSION;
				out.minor = FUSE_KERNEL_MINOR_VERSION;
				out.max_readahead = in->max_readahead;
				out.max_background = 16;
				out.congestion_threshold = 12;
				out.max_write = 4096;
				out.time_gran = 1;
				reply(unique, 0, &out, sizeof(out));
				break;
			}
			case FUSE_LOOKUP: {
				if (header->nodeid != kRootNode || strcmp(body, kFileName) != 0) {
					reply(unique, ENOENT, NULL, 0);
					break;
				}
				struct fuse_entry_out out;
				memset(&out, 0, sizeof(out));
				out.nodeid = kFileNode;
				out.generation = 1;
				fill_attr(kFileNode, &out.attr);
				reply(unique, 0, &out, sizeof(out));
				break;
			}
			case FUSE_GETATTR: {
				struct fuse_attr_out out;
				memset(&out, 0, sizeof(out));
				fill_attr(header->nodeid, &out.attr);
				reply(unique, 0, &out, sizeof(out));
				break;
			}
			case FUSE_OPENDIR: {
				struct fuse_open_out out = {1, 0, 0};
				reply(unique, 0, &out, sizeof(out));
				break;
			}
			case FUSE_READDIR:
				read_directory(unique, body);
				break;
			case FUSE_OPEN: {
				if (stallsOpen) {
					stall(unique);
					break;
				}
				// Past the page cache: every read reaches this program.
				struct fuse_open_out out = {2, FOPEN_DIRECT_IO, 0};
				reply(unique, 0, &out, sizeof(out));
				break;
			}
			case FUSE_READ:
				stall(unique);
				break;
			case FUSE_INTERRUPT:
				interrupt(((const struct fuse_interrupt_in*)body)->unique);
				break;
			case FUSE_RELEASE:
			case FUSE_RELEASEDIR:
			case FUSE_FLUSH:
				reply(unique, 0, NULL, 0);
				break;
			case FUSE_FORGET:
			case FUSE_BATCH_FORGET:
				break;
			default:
				reply(unique, ENOSYS, NULL, 0);
				break;
		}
	}
}
