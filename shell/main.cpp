#include <cstdio>

#include "platform/resource_limits.h"
#include "shell/shell.h"

int
main(int argc, char** argv)
{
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
