/*
 * A preloaded library that makes the file calls of one process fail on
 * demand, so that tests can drive the real binary into the I/O errors it
 * would otherwise meet only on a failing disk. It is configured by the
 * environment:
 *
 *   FAULT_PATH    a text; the files whose absolute path contains it are
 *                 watched (the image, or one source file or directory)
 *   FAULT_CALL    the call to fail: pwrite, write, read, fsync, open or
 *                 readdir; without it nothing is injected. An in-kernel
 *                 copy (copy_file_range) is a write of the file it copies
 *                 to and a read of the file it copies from: with its output
 *                 watched it counts as a pwrite, else as a read, and is
 *                 logged as copy_file_range:out or copy_file_range:in. Those
 *                 two names fail only the copy (counted among themselves)
 *                 "readahead" fails every call the read-ahead's threads
 *                 make (open, preadv2, readahead, posix_fadvise), on any
 *                 file, and its probes on the main thread (preadv2 with
 *                 RWF_NOWAIT), with FAULT_ACTION's errno: what they do is
 *                 a hint, and the build must not change for its failure. Calls
 *                 off the main thread are never counted, logged nor
 *                 faulted otherwise, so that the main thread's are faulted
 *                 as without read-ahead
 *   FAULT_NTH     which call of that kind on watched files fails first
 *                 (1 is the first)
 *   FAULT_ACTION  an errno name (EIO, ENOSPC, EACCES, ...) or number: the
 *                 call fails with it; "short": the transfer moves half its
 *                 bytes; "full": half, and every later write fails with
 *                 ENOSPC (a disk that fills in the middle of a write);
 *                 "short-then-ERRNO" (an errno name): half, and every later
 *                 call of its side, writes or reads, fails with it (a copy
 *                 that fails in its middle); "zero": the transfer moves
 *                 nothing and returns 0;
 *                 "delay" (transfers only): the call is made whole after a
 *                 pause of FAULT_DELAY_MS milliseconds (default 200), as on
 *                 a slow device, so that a test can signal a build that is
 *                 still running; a signal caught during the pause ends it,
 *                 and the call fails with EINTR, as a write that waits does
 *   FAULT_TIMES   how many calls are faulted from the Nth on (default: every
 *                 later one, and one for "short"); with "readahead", 0
 *                 fails none and logs each (its result as 0), so that a
 *                 test sees which calls the read-ahead makes
 *   FAULT_LOG     a file to which every call on a watched file is appended,
 *                 one line each: "<call> <offset> <length> <result> <flag>
 *                 <path>", result being the count, the descriptor or minus
 *                 the errno, and flag "injected" when the result was made up
 *                 here, "-" otherwise
 *
 * Standard input, output and error are never watched.
 */
/* The wrappers below replace the library's own calls: its fortified inline
 * versions must not be in the way. */
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum fault_call {
	CALL_NONE,
	CALL_PWRITE,
	CALL_WRITE,
	CALL_READ,
	CALL_FSYNC,
	CALL_OPEN,
	CALL_READDIR,
	CALL_COPY_OUT,	/* copy_file_range with its output watched */
	CALL_COPY_IN,	/* copy_file_range with only its input watched */
	CALL_READ_AHEAD,	/* any call off the main thread */
};

enum fault_action {
	ACTION_ERRNO,
	ACTION_SHORT,
	ACTION_FULL,
	ACTION_ZERO,
	ACTION_SHORT_THEN,
	ACTION_DELAY,
};

static const char* const kCallNames[] = {
	"none", "pwrite", "write", "read", "fsync", "open", "readdir", "copy_file_range:out",
	"copy_file_range:in", "readahead",
};

static struct {
	int ready;
	const char* path;
	enum fault_call call;
	long nth;
	enum fault_action action;
	int error;
	long times;		/* < 0: no limit */
	int logFd;
	long seen;		/* calls of the chosen kind on watched files so far */
	int full;		/* "full" struck: every write fails from now on */
	int thenError;	/* the errno of "short-then-..." */
	int broken;		/* "short-then-..." struck: its side fails from now on */
	long delayMs;
} sConfig;

static ssize_t (*sRealPwrite)(int, const void*, size_t, off_t);
static ssize_t (*sRealWrite)(int, const void*, size_t);
static ssize_t (*sRealRead)(int, void*, size_t);
static int (*sRealFsync)(int);
static int (*sRealOpenat)(int, const char*, int, ...);
static struct dirent* (*sRealReaddir)(DIR*);
static struct dirent64* (*sRealReaddir64)(DIR*);
static ssize_t (*sRealCopyFileRange)(int, off64_t*, int, off64_t*, size_t, unsigned int);
static ssize_t (*sRealReadahead)(int, off64_t, size_t);
static int (*sRealFadvise)(int, off_t, off_t, int);
static ssize_t (*sRealPreadv2)(int, const struct iovec*, int, off_t, int);

static void*
next_symbol(const char* name)
{
	void* symbol = dlsym(RTLD_NEXT, name);
	if (symbol == NULL) {
		/* Nothing can go on without the real call; say so on stderr,
		 * which the tests expect to stay empty. */
		static const char message[] = "fault_shim: a libc call is missing\n";
		syscall(SYS_write, 2, message, sizeof(message) - 1);
		_exit(125);
	}
	return symbol;
}

static const struct {
	const char* name;
	int value;
} kErrors[] = {
	{ "EIO", EIO }, { "ENOSPC", ENOSPC }, { "EACCES", EACCES }, { "EPERM", EPERM },
	{ "ENOENT", ENOENT }, { "EDQUOT", EDQUOT }, { "EFBIG", EFBIG }, { "EROFS", EROFS },
	{ "ENOMEM", ENOMEM }, { "EINTR", EINTR }, { "EBADF", EBADF }, { "EMFILE", EMFILE },
	{ "ENXIO", ENXIO }, { "EXDEV", EXDEV }, { "EOPNOTSUPP", EOPNOTSUPP },
	{ "EINVAL", EINVAL }, { "ENOSYS", ENOSYS },
};

static int
error_named(const char* name)
{
	size_t i;
	if (name[0] >= '0' && name[0] <= '9')
		return (int)strtol(name, NULL, 10);
	for (i = 0; i < sizeof(kErrors) / sizeof(kErrors[0]); i++) {
		if (strcmp(name, kErrors[i].name) == 0)
			return kErrors[i].value;
	}
	return EIO;
}

static void
configure(void)
{
	const char* call = getenv("FAULT_CALL");
	const char* nth = getenv("FAULT_NTH");
	const char* action = getenv("FAULT_ACTION");
	const char* times = getenv("FAULT_TIMES");
	const char* log = getenv("FAULT_LOG");
	const char* delay = getenv("FAULT_DELAY_MS");
	size_t i;

	sConfig.path = getenv("FAULT_PATH");
	sConfig.call = CALL_NONE;
	for (i = 1; call != NULL && i < sizeof(kCallNames) / sizeof(kCallNames[0]); i++) {
		if (strcmp(call, kCallNames[i]) == 0)
			sConfig.call = (enum fault_call)i;
	}
	sConfig.nth = nth != NULL ? strtol(nth, NULL, 10) : 1;
	sConfig.action = ACTION_ERRNO;
	sConfig.error = EIO;
	if (action != NULL) {
		if (strcmp(action, "short") == 0)
			sConfig.action = ACTION_SHORT;
		else if (strcmp(action, "full") == 0)
			sConfig.action = ACTION_FULL;
		else if (strcmp(action, "zero") == 0)
			sConfig.action = ACTION_ZERO;
		else if (strcmp(action, "delay") == 0)
			sConfig.action = ACTION_DELAY;
		else if (strncmp(action, "short-then-", 11) == 0) {
			sConfig.action = ACTION_SHORT_THEN;
			sConfig.thenError = error_named(action + 11);
		} else
			sConfig.error = error_named(action);
	}
	sConfig.times = times != NULL ? strtol(times, NULL, 10)
		: sConfig.action == ACTION_SHORT ? 1 : -1;
	sConfig.delayMs = delay != NULL ? strtol(delay, NULL, 10) : 200;

	sRealPwrite = next_symbol("pwrite");
	sRealWrite = next_symbol("write");
	sRealRead = next_symbol("read");
	sRealFsync = next_symbol("fsync");
	sRealOpenat = next_symbol("openat");
	sRealReaddir = next_symbol("readdir");
	sRealReaddir64 = next_symbol("readdir64");
	sRealCopyFileRange = next_symbol("copy_file_range");
	sRealReadahead = next_symbol("readahead");
	sRealFadvise = next_symbol("posix_fadvise");
	sRealPreadv2 = next_symbol("preadv2");

	sConfig.logFd = -1;
	if (log != NULL) {
		int fd = sRealOpenat(AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
		/* Out of the way of the descriptors the program itself uses. */
		if (fd >= 0) {
			sConfig.logFd = fcntl(fd, F_DUPFD_CLOEXEC, 500);
			if (sConfig.logFd >= 0)
				close(fd);
			else
				sConfig.logFd = fd;
		}
	}
	sConfig.ready = 1;
}

__attribute__((constructor)) static void
fault_shim_init(void)
{
	if (!sConfig.ready)
		configure();
}

/* Calls can come before the constructor ran (from other libraries' own). */
#define READY() do { if (!sConfig.ready) configure(); } while (0)

/* The absolute path of an open descriptor, or "" when it has none. */
static void
path_of(int fd, char* path, size_t size)
{
	char link[64];
	ssize_t length;
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	length = readlink(link, path, size - 1);
	if (length < 0)
		length = 0;
	path[length] = '\0';
}

static int
watched_path(const char* path)
{
	return sConfig.path != NULL && sConfig.path[0] != '\0' && strstr(path, sConfig.path) != NULL;
}

static int
watched(int fd, char* path, size_t size)
{
	if (fd <= 2 || fd == sConfig.logFd || sConfig.path == NULL)
		return 0;
	path_of(fd, path, size);
	return watched_path(path);
}

static void
log_call(enum fault_call call, long long offset, long long length, long long result,
	int injected, const char* path)
{
	char line[PATH_MAX + 128];
	int count;
	if (sConfig.logFd < 0)
		return;
	count = snprintf(line, sizeof(line), "%s %lld %lld %lld %s %s\n", kCallNames[call],
		offset, length, result, injected ? "injected" : "-", path);
	if (count > 0) {
		if ((size_t)count >= sizeof(line))
			count = (int)sizeof(line) - 1;
		sRealWrite(sConfig.logFd, line, (size_t)count);
	}
}

/* Whether FAULT_CALL names this kind of call: an in-kernel copy is a write
 * or a read too. */
static int
chosen(enum fault_call call)
{
	return call == sConfig.call || (call == CALL_COPY_OUT && sConfig.call == CALL_PWRITE)
		|| (call == CALL_COPY_IN && sConfig.call == CALL_READ);
}

/* Whether this call, on a watched file, is one to fault. */
static int
strikes(enum fault_call call)
{
	if (!chosen(call))
		return 0;
	sConfig.seen++;
	if (sConfig.seen < sConfig.nth)
		return 0;
	return sConfig.times < 0 || sConfig.seen < sConfig.nth + sConfig.times;
}

static int
is_write(enum fault_call call)
{
	return call == CALL_PWRITE || call == CALL_WRITE || call == CALL_COPY_OUT;
}

static int
is_read(enum fault_call call)
{
	return call == CALL_READ || call == CALL_COPY_IN;
}

/* The pause of "delay": 0 when it ran out, EINTR when a signal that was
 * caught ended it early. */
static int
pause_call(void)
{
	struct timespec pause;
	pause.tv_sec = sConfig.delayMs / 1000;
	pause.tv_nsec = (sConfig.delayMs % 1000) * 1000000L;
	return nanosleep(&pause, NULL) == 0 ? 0 : errno;
}

/* The fault this transfer meets: 0 none, 1 it fails with *error (or returns
 * 0 when that is 0), 2 it moves *count, cut to half. A delay that ran out is
 * none: the call is then made whole. */
static int
transfer_fault(enum fault_call call, size_t* count, int* error)
{
	if (sConfig.full && is_write(call)) {
		*error = ENOSPC;
		return 1;
	}
	if (sConfig.broken && (sConfig.broken == 'w' ? is_write(call) : is_read(call))) {
		*error = sConfig.thenError;
		return 1;
	}
	if (!strikes(call))
		return 0;
	switch (sConfig.action) {
		case ACTION_ERRNO:
			*error = sConfig.error;
			return 1;
		case ACTION_ZERO:
			return 1;
		case ACTION_DELAY:
			*error = pause_call();
			return *error != 0 ? 1 : 0;
		case ACTION_FULL:
			if (is_write(call))
				sConfig.full = 1;
			break;
		case ACTION_SHORT_THEN:
			sConfig.broken = is_write(call) ? 'w' : 'r';
			break;
		case ACTION_SHORT:
			break;
	}
	*count = *count > 1 ? *count / 2 : *count;
	return 2;
}

/* Whether the call is made off the main thread: the read-ahead's. Those
 * touch none of the counts above (they are not made under a lock). */
static int
off_main_thread(void)
{
	return (pid_t)syscall(SYS_gettid) != getpid();
}

/* Whether a call of the read-ahead fails: with "readahead", every one,
 * unless FAULT_TIMES is 0. */
static int
read_ahead_fails(const char* name)
{
	if (sConfig.call != CALL_READ_AHEAD)
		return 0;
	if (sConfig.times == 0) {
		log_call(CALL_READ_AHEAD, 0, 0, 0, 0, name);
		return 0;
	}
	log_call(CALL_READ_AHEAD, 0, 0, -(long long)sConfig.error, 1, name);
	errno = sConfig.error;
	return 1;
}

/* Runs one transfer (pwrite, write or read) on a watched file, faulted or
 * not: the real call is made with count, or with a part of it. */
static ssize_t
transfer(enum fault_call call, int fd, void* buffer, size_t count, off_t offset,
	const char* path)
{
	long long at = call == CALL_PWRITE ? (long long)offset
		: (long long)lseek(fd, 0, SEEK_CUR);
	ssize_t result;
	int error = 0;
	int injected = transfer_fault(call, &count, &error);

	if (injected == 1) {
		result = error != 0 ? -1 : 0;
	} else if (call == CALL_PWRITE) {
		result = sRealPwrite(fd, buffer, count, offset);
	} else if (call == CALL_WRITE) {
		result = sRealWrite(fd, buffer, count);
	} else {
		result = sRealRead(fd, buffer, count);
	}
	if (injected != 1)
		error = result < 0 ? errno : 0;
	log_call(call, at, (long long)count, result < 0 ? -(long long)error : (long long)result,
		injected != 0, path);
	errno = error != 0 ? error : errno;
	return result;
}

ssize_t
pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
	char path[PATH_MAX];
	READY();
	if (off_main_thread() || !watched(fd, path, sizeof(path)))
		return sRealPwrite(fd, buffer, count, offset);
	return transfer(CALL_PWRITE, fd, (void*)buffer, count, offset, path);
}

ssize_t
pwrite64(int fd, const void* buffer, size_t count, off_t offset)
{
	return pwrite(fd, buffer, count, offset);
}

ssize_t
write(int fd, const void* buffer, size_t count)
{
	char path[PATH_MAX];
	READY();
	if (off_main_thread() || !watched(fd, path, sizeof(path)))
		return sRealWrite(fd, buffer, count);
	return transfer(CALL_WRITE, fd, (void*)buffer, count, 0, path);
}

ssize_t
read(int fd, void* buffer, size_t count)
{
	char path[PATH_MAX];
	READY();
	if (off_main_thread())
		return read_ahead_fails("read") ? -1 : sRealRead(fd, buffer, count);
	if (!watched(fd, path, sizeof(path)))
		return sRealRead(fd, buffer, count);
	return transfer(CALL_READ, fd, buffer, count, 0, path);
}

/* An in-kernel copy: a write of its output when that is watched, else a
 * read of its input; logged at the offset of that side. */
ssize_t
copy_file_range(int inFd, off64_t* inOffset, int outFd, off64_t* outOffset, size_t count,
	unsigned int flags)
{
	char path[PATH_MAX];
	enum fault_call call;
	long long at;
	ssize_t result;
	int error = 0;
	int injected;
	READY();
	if (off_main_thread())
		return sRealCopyFileRange(inFd, inOffset, outFd, outOffset, count, flags);
	if (watched(outFd, path, sizeof(path))) {
		call = CALL_COPY_OUT;
		at = outOffset != NULL ? (long long)*outOffset : (long long)lseek(outFd, 0, SEEK_CUR);
	} else if (watched(inFd, path, sizeof(path))) {
		call = CALL_COPY_IN;
		at = inOffset != NULL ? (long long)*inOffset : (long long)lseek(inFd, 0, SEEK_CUR);
	} else
		return sRealCopyFileRange(inFd, inOffset, outFd, outOffset, count, flags);

	injected = transfer_fault(call, &count, &error);
	if (injected == 1)
		result = error != 0 ? -1 : 0;
	else {
		result = sRealCopyFileRange(inFd, inOffset, outFd, outOffset, count, flags);
		error = result < 0 ? errno : 0;
	}
	log_call(call, at, (long long)count, result < 0 ? -(long long)error : (long long)result,
		injected != 0, path);
	errno = error != 0 ? error : errno;
	return result;
}

int
fsync(int fd)
{
	char path[PATH_MAX];
	int result;
	int error = 0;
	int injected = 0;
	READY();
	if (off_main_thread() || !watched(fd, path, sizeof(path)))
		return sRealFsync(fd);
	if (strikes(CALL_FSYNC)) {
		injected = 1;
		error = sConfig.action == ACTION_ERRNO ? sConfig.error : EIO;
		result = -1;
	} else {
		result = sRealFsync(fd);
		error = result < 0 ? errno : 0;
	}
	log_call(CALL_FSYNC, 0, 0, result < 0 ? -(long long)error : 0, injected, path);
	if (error != 0)
		errno = error;
	return result;
}

/* The path an open names, made absolute against the directory it is
 * relative to. */
static void
open_path(int dirFd, const char* name, char* path, size_t size)
{
	char base[PATH_MAX];
	if (name[0] == '/') {
		snprintf(path, size, "%s", name);
		return;
	}
	if (dirFd == AT_FDCWD) {
		if (getcwd(base, sizeof(base)) == NULL)
			base[0] = '\0';
	} else
		path_of(dirFd, base, sizeof(base));
	snprintf(path, size, "%s/%s", base, name);
}

static int
do_openat(int dirFd, const char* name, int flags, mode_t mode)
{
	char path[PATH_MAX * 2];
	int result;
	int error = 0;
	int injected = 0;
	READY();
	if (off_main_thread())
		return read_ahead_fails(name != NULL ? name : "") ? -1
			: sRealOpenat(dirFd, name, flags, mode);
	if (name == NULL || sConfig.path == NULL)
		return sRealOpenat(dirFd, name, flags, mode);
	open_path(dirFd, name, path, sizeof(path));
	if (!watched_path(path))
		return sRealOpenat(dirFd, name, flags, mode);
	if (strikes(CALL_OPEN)) {
		injected = 1;
		error = sConfig.action == ACTION_ERRNO ? sConfig.error : EIO;
		result = -1;
	} else {
		result = sRealOpenat(dirFd, name, flags, mode);
		error = result < 0 ? errno : 0;
	}
	log_call(CALL_OPEN, 0, 0, result < 0 ? -(long long)error : result, injected, path);
	if (error != 0)
		errno = error;
	return result;
}

static mode_t
mode_argument(int flags, va_list arguments)
{
	if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
		return (mode_t)va_arg(arguments, int);
	return 0;
}

int
openat(int dirFd, const char* name, int flags, ...)
{
	va_list arguments;
	mode_t mode;
	va_start(arguments, flags);
	mode = mode_argument(flags, arguments);
	va_end(arguments);
	return do_openat(dirFd, name, flags, mode);
}

int
openat64(int dirFd, const char* name, int flags, ...)
{
	va_list arguments;
	mode_t mode;
	va_start(arguments, flags);
	mode = mode_argument(flags, arguments);
	va_end(arguments);
	return do_openat(dirFd, name, flags, mode);
}

int
open(const char* name, int flags, ...)
{
	va_list arguments;
	mode_t mode;
	va_start(arguments, flags);
	mode = mode_argument(flags, arguments);
	va_end(arguments);
	return do_openat(AT_FDCWD, name, flags, mode);
}

int
open64(const char* name, int flags, ...)
{
	va_list arguments;
	mode_t mode;
	va_start(arguments, flags);
	mode = mode_argument(flags, arguments);
	va_end(arguments);
	return do_openat(AT_FDCWD, name, flags, mode);
}

/* readdir: the end of the listing (NULL) with errno set, as a directory that
 * cannot be read further gives. */
static int
readdir_fails(DIR* directory, int* error)
{
	char path[PATH_MAX];
	int fd = directory != NULL ? dirfd(directory) : -1;
	if (off_main_thread() || fd < 0 || !watched(fd, path, sizeof(path)))
		return 0;
	if (strikes(CALL_READDIR)) {
		*error = sConfig.action == ACTION_ERRNO ? sConfig.error : EIO;
		log_call(CALL_READDIR, 0, 0, -(long long)*error, 1, path);
		return 1;
	}
	return 0;
}

struct dirent*
readdir(DIR* directory)
{
	int error;
	READY();
	if (readdir_fails(directory, &error)) {
		errno = error;
		return NULL;
	}
	return sRealReaddir(directory);
}

struct dirent64*
readdir64(DIR* directory)
{
	int error;
	READY();
	if (readdir_fails(directory, &error)) {
		errno = error;
		return NULL;
	}
	return sRealReaddir64(directory);
}

/* The read-ahead's own calls: they only ever fail with "readahead". */
ssize_t
readahead(int fd, off64_t offset, size_t count)
{
	READY();
	if (read_ahead_fails("readahead"))
		return -1;
	return sRealReadahead(fd, offset, count);
}

int
posix_fadvise(int fd, off_t offset, off_t length, int advice)
{
	READY();
	if (read_ahead_fails("posix_fadvise"))
		return sConfig.error;
	return sRealFadvise(fd, offset, length, advice);
}

int
posix_fadvise64(int fd, off_t offset, off_t length, int advice)
{
	return posix_fadvise(fd, offset, length, advice);
}

ssize_t
preadv2(int fd, const struct iovec* vector, int count, off_t offset, int flags)
{
	READY();
	if ((off_main_thread() || (flags & RWF_NOWAIT) != 0) && read_ahead_fails("preadv2"))
		return -1;
	return sRealPreadv2(fd, vector, count, offset, flags);
}
