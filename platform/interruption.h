// SIGINT, SIGTERM and SIGHUP during a build: the handler only records the
// signal and removes the files registered for removal; the build notices
// the record at its next step and stops, and the caller reports it. A
// build that must end for a reason that is no signal (its standard output
// failed) is stopped the same way, by stop_build().
#pragma once

#include <signal.h>

#include "platform/support_defs.h"

// Catches SIGINT, SIGTERM and SIGHUP until release_interruptions(); a signal
// that was ignored when this is called stays ignored (nohup, background
// jobs). The first one caught is recorded (interruption_signal()) and every
// file registered with remove_on_interruption() is removed right in the
// handler, so that none stays behind even while a long write or flush keeps
// the build from looking. The handlers do not restart the call they
// interrupt: a read or write that can wait (a pipe, a network file system)
// returns early. A second signal of the same kind ends the process by its
// default action. The handler makes only async-signal-safe calls.
void catch_interruptions();

// Gives SIGINT, SIGTERM and SIGHUP back the dispositions that
// catch_interruptions() found. The recorded signal stays recorded.
void release_interruptions();

// The signal caught since catch_interruptions(), or 0.
int interruption_signal();

// B_OK while no signal was caught and no stop_build() asked for; after
// either, the status with which every step of a build stops (EINTR's),
// which no other failure gives: the reads and writes go on after an EINTR
// that no caught signal caused.
status_t interruption_status();

// Whether status is the one of an interruption that was caught, or of a
// stop asked for.
bool is_interruption(status_t status);

// Stops the build at its next step as a caught signal does, for a reason
// that is no signal; error (an errno value, not 0) says what failed, and
// interruption_signal() stays 0, so that the caller can tell a failure of
// its own from a signal. The first error given is kept. Nothing is removed
// here: the build removes its temporary file as it does after any failure.
void stop_build(int error);

// The error given to stop_build(), or 0.
int build_stop_error();

// "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other number.
const char* interruption_name(int signal);

// Registers the file name in the directory open on dirFd for removal by an
// interruption; returns the registration, or -1 when none is left (a few
// files at a time are registered) or name does not fit (it would then stay
// behind). The descriptor must stay open until forget_on_interruption().
// REQUIRES: interruptions blocked (InterruptionBlock), so that a signal
// never meets a half-made registration, nor a file created but not yet
// registered.
int remove_on_interruption(int dirFd, const char* name);

// Drops a registration of remove_on_interruption(); -1 is ignored.
// REQUIRES: interruptions blocked, when the file is renamed or removed in
// the same step.
void forget_on_interruption(int registration);

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a step
// that must not be cut in two (creating a file and registering it, renaming
// it and forgetting it) happens whole before a handler runs.
class InterruptionBlock {
public:
	InterruptionBlock();
	~InterruptionBlock();

	InterruptionBlock(const InterruptionBlock&) = delete;
	InterruptionBlock& operator=(const InterruptionBlock&) = delete;

private:
	sigset_t fPrevious;
};
