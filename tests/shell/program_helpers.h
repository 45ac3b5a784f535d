// Runs the real program, as a user would, and collects what it prints.
#pragma once

#include <string>
#include <vector>

#include "common/child_process.h"

// The help text the program prints after every failure.
extern const char* const kHelpText;

// Runs the program with exactly these arguments (no shell in between), its
// standard input at /dev/null, and collects its standard output (in output
// and out); standard error stays the test's. A wrapper
// (a command and its arguments, looked up in PATH) runs the program for it:
// `faketime`, `setpriv`.
Outcome run_program(const std::vector<std::string>& arguments,
	const std::vector<std::string>& wrapper = {});
