// What a progress display needs to know of the terminal it draws on.
#pragma once

#include <cstdio>

// Whether stream writes to a terminal.
bool is_terminal(FILE* stream);

// The width of the terminal stream writes to, in columns; fallback when it
// is no terminal or does not tell.
int terminal_width(FILE* stream, int fallback);
