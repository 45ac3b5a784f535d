// A preloaded library that makes the program's allocations through operator
// new fail on demand, as they do when memory runs out at that point. It
// replaces every form of operator new and delete with ones over malloc and
// free (the sanitizers' own, in a sanitized program), so that it serves the
// release and the sanitized build alike. Configured by the environment:
//
//   ALLOCATION_FAIL_AT     N: the Nth allocation (1 is the first) fails: the
//                          throwing forms throw std::bad_alloc, the nothrow
//                          forms return null; without it none fails
//   ALLOCATION_FAIL_ONCE   non-empty: only the Nth fails; else every one
//                          after it fails too, as when memory stays short
//   ALLOCATION_COUNT_FILE  a file that receives, at exit, the number of
//                          allocations made, in decimal
//   ALLOCATION_BACKTRACE   non-empty: the first allocation that fails writes
//                          the calls that led to it to standard error
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

unsigned long sCount = 0;
unsigned long sFailAt = 0;
bool sOnce = false;
bool sBacktrace = false;

__attribute__((constructor)) void
configure()
{
	const char* failAt = getenv("ALLOCATION_FAIL_AT");
	if (failAt != nullptr)
		sFailAt = strtoul(failAt, nullptr, 10);
	const char* once = getenv("ALLOCATION_FAIL_ONCE");
	sOnce = once != nullptr && once[0] != '\0';
	const char* backtrace = getenv("ALLOCATION_BACKTRACE");
	sBacktrace = backtrace != nullptr && backtrace[0] != '\0';
}

__attribute__((destructor)) void
write_count()
{
	const char* path = getenv("ALLOCATION_COUNT_FILE");
	if (path == nullptr)
		return;
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	char text[32];
	const int length = snprintf(text, sizeof(text), "%lu\n", sCount);
	(void)!write(fd, text, size_t(length));
	close(fd);
}

// Whether this allocation is one that fails.
bool
fails()
{
	sCount++;
	if (sFailAt == 0 || sCount < sFailAt || (sOnce && sCount > sFailAt))
		return false;
	if (sBacktrace && sCount == sFailAt) {
		void* calls[32];
		backtrace_symbols_fd(calls, backtrace(calls, 32), STDERR_FILENO);
	}
	return true;
}

void*
allocate(size_t size, size_t alignment)
{
	if (fails())
		return nullptr;
	if (size == 0)
		size = 1;
	if (alignment <= alignof(std::max_align_t))
		return malloc(size);
	void* memory = nullptr;
	return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void*
allocate_or_throw(size_t size, size_t alignment)
{
	void* memory = allocate(size, alignment);
	if (memory == nullptr)
		throw std::bad_alloc();
	return memory;
}

}	// namespace

void* operator new(size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](size_t size) { return allocate_or_throw(size, 0); }
void* operator new(size_t size, std::align_val_t alignment)
	{ return allocate_or_throw(size, size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment)
	{ return allocate_or_throw(size, size_t(alignment)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
	{ return allocate(size, size_t(alignment)); }
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
	{ return allocate(size, size_t(alignment)); }

void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { free(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
	{ free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
	{ free(memory); }
