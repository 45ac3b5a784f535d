#include "platform/interruption.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A file an interruption removes. Written only while the signals are
// blocked, read only by the handler.
struct removal {
	volatile sig_atomic_t used;
	int dirFd;
	char name[NAME_MAX + 1];
};

// One image is written at a time; a few slots leave room to spare.
constexpr int kRemovals = 4;
removal sRemovals[kRemovals];

// The signal caught, 0 before one is.
volatile sig_atomic_t sCaught = 0;
// The errno of stop_build(), 0 before it is called.
volatile sig_atomic_t sStopError = 0;

// A signal that ends the build, its name, and the disposition it had before.
struct interruption {
	int number;
	const char* name;
	bool caught;
	struct sigaction previous;
};

interruption sInterruptions[] = {
	{ SIGINT, "SIGINT", false, {} },
	{ SIGTERM, "SIGTERM", false, {} },
	{ SIGHUP, "SIGHUP", false, {} },
};

void
add_interruptions(sigset_t& set)
{
	for (const interruption& signal : sInterruptions)
		sigaddset(&set, signal.number);
}

// Async-signal-safe calls only: unlinkat.
extern "C" void
record_interruption(int number)
{
	const int savedErrno = errno;
	if (sCaught == 0)
		sCaught = number;
	for (removal& file : sRemovals) {
		if (file.used) {
			unlinkat(file.dirFd, file.name, 0);
			file.used = 0;
		}
	}
	errno = savedErrno;
}

}	// namespace

void
catch_interruptions()
{
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	action.sa_handler = record_interruption;
	// While the handler removes the files, the other signals wait. No
	// SA_RESTART: a call that waits is cut short, so that the build looks
	// at the record soon. SA_RESETHAND: a second signal of the kind is not
	// caught, so that a build stuck in a call that no signal cuts short
	// (a flush to a slow device) can still be ended at once.
	sigemptyset(&action.sa_mask);
	add_interruptions(action.sa_mask);
	action.sa_flags = SA_RESETHAND;

	for (interruption& signal : sInterruptions) {
		if (signal.caught || sigaction(signal.number, nullptr, &signal.previous) != 0)
			continue;
		if ((signal.previous.sa_flags & SA_SIGINFO) == 0
			&& signal.previous.sa_handler == SIG_IGN) {
			continue;
		}
		signal.caught = sigaction(signal.number, &action, nullptr) == 0;
	}
}

void
release_interruptions()
{
	for (interruption& signal : sInterruptions) {
		if (signal.caught)
			sigaction(signal.number, &signal.previous, nullptr);
		signal.caught = false;
	}
}

int
interruption_signal()
{
	return sCaught;
}

status_t
interruption_status()
{
	return sCaught != 0 || sStopError != 0 ? status_from_errno(EINTR) : B_OK;
}

bool
is_interruption(status_t status)
{
	return (sCaught != 0 || sStopError != 0) && status == status_from_errno(EINTR);
}

void
stop_build(int error)
{
	if (sStopError == 0)
		sStopError = error != 0 ? error : EIO;
}

int
build_stop_error()
{
	return sStopError;
}

const char*
interruption_name(int number)
{
	for (const interruption& signal : sInterruptions) {
		if (signal.number == number)
			return signal.name;
	}
	return "a signal";
}

int
remove_on_interruption(int dirFd, const char* name)
{
	if (name == nullptr || strlen(name) > NAME_MAX)
		return -1;
	for (int i = 0; i < kRemovals; i++) {
		removal& file = sRemovals[i];
		if (file.used)
			continue;
		file.dirFd = dirFd;
		strcpy(file.name, name);
		file.used = 1;
		return i;
	}
	return -1;
}

void
forget_on_interruption(int registration)
{
	if (registration >= 0 && registration < kRemovals)
		sRemovals[registration].used = 0;
}

InterruptionBlock::InterruptionBlock()
{
	sigset_t set;
	sigemptyset(&set);
	add_interruptions(set);
	sigprocmask(SIG_BLOCK, &set, &fPrevious);
}

InterruptionBlock::~InterruptionBlock()
{
	sigprocmask(SIG_SETMASK, &fPrevious, nullptr);
}
