#include <cstdio>

#include "platform/resource_limits.h"
#include "platform/startup.h"
#include "shell/shell.h"

int
main(int argc, char** argv)
{
	// Before anything is opened: a closed standard descriptor would be taken
	// by the image, and the lines printed would land in it.
	if (const status_t status = open_standard_descriptors(); status != B_OK) {
		// Standard error may be one of the closed ones: then nobody hears.
		fprintf(stderr, "platterpress: cannot open /dev/null for a closed standard "
			"descriptor: %s\n", status_text(status));
		return kExitBuildFailed;
	}
	// A reader of standard output that went away, or an image that reaches
	// the limit on file size, fail the write, not the process: the build
	// then removes its temporary file and keeps an earlier image.
	ignore_write_signals();
	// Deep trees keep one directory open per level: rather than reopening
	// directories during the walk, the soft limit on open files is raised.
	raise_open_file_limit();

	Shell shell;
	shell.Run(argc, argv);
	fflush(stdout);
	// The exit status tells success, a command-line error and a failed build
	// apart (see Shell::ExitStatus); it is never 0 after a failure.
	return shell.ExitStatus();
}
