#include <cstdio>

#include "shell/shell.h"

int
main(int argc, char** argv)
{
	Shell shell;
	shell.Run(argc, argv);
	fflush(stdout);
	// The exit status tells success, a command-line error and a failed build
	// apart (see Shell::ExitStatus); it is never 0 after a failure.
	return shell.ExitStatus();
}
