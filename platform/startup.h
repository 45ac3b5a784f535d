// What the process makes sure of before it does anything else, so that a
// caller's odd start (a daemon, cron, `>&-', `| head', `ulimit -f') cannot
// turn into a damaged image.
#pragma once

#include "platform/support_defs.h"

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null
// (standard input for reading, the other two for writing). A closed one
// would otherwise be the lowest free descriptor, and the first file opened
// (the image) would take it: the lines printed to standard output or
// standard error would then be written into the image. B_OK, or the status
// of the failed open; the caller must not go on after a failure, as a
// descriptor may still be closed.
// REQUIRES: called first, before anything opens a file or writes to stdio.
status_t open_standard_descriptors();

// Ignores SIGPIPE and SIGXFSZ, so that a write to a pipe whose reader went
// away, or past the limit on file size (RLIMIT_FSIZE), fails with EPIPE or
// EFBIG as any other write error does, instead of killing the process
// before it could remove its temporary file.
void ignore_write_signals();

// For an image written to standard output: returns a new descriptor (closed
// on exec) for what standard output is now, and points standard output at
// standard error, so that every line the process prints goes there and the
// image alone reaches the first. -1 with errno set when it cannot; standard
// output is then as it was.
// REQUIRES: what stdio buffered for standard output is flushed.
int take_standard_output();
