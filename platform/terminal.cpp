/*
 * Asks the system about the descriptor beneath a stdio stream; a null stream counts as no
 * terminal.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

bool
is_terminal(FILE* stream)
{
	return stream != nullptr && isatty(fileno(stream)) == 1;
}

int
terminal_width(FILE* stream, int fallback)
{
	struct winsize size;
	if (stream == nullptr || ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
		return fallback;
	return int(size.ws_col);
}
