// The command line's options, each defined once: its names, its value, its
// help lines and what it sets. The parser and the help text's appended
// lines both come from the one table (options.cpp).
#pragma once

#include <span>
#include <string>

#include "platform/support_defs.h"
#include "builder/build_options.h"
#include "builder/verbosity_level.h"

// What the command line sets that the builder never sees.
struct ShellSettings {
	VerbosityLevel verbosity = VERBOSITY_LOW;
	// --version: its line, and no help text after it.
	bool versionOnly = false;
	// --print-size: measure the image instead of writing it.
	bool printSize = false;
	// --media: the medium's name and the bytes it holds; 0: no limit.
	std::string mediumName;
	uint64 mediumCapacity = 0;
	// Whether --boot-load-size or --boot-catalog was given, for their check.
	bool haveBootLoadSize = false;
	bool haveBootCatalog = false;
};

// Everything the arguments (and SOURCE_DATE_EPOCH) set. The build's
// defaults are BuildOptions' own.
struct CommandLine {
	BuildOptions build;
	ShellSettings shell;
};

// What an option's action decided.
enum class option_outcome {
	kTaken,		// on to the next argument
	kStop,		// the run ends here and succeeds (--help, --version)
	kRefused	// a usage error: its message is printed
};

// One option. An argument is tested against every row's names before it
// may be a positional argument.
struct option_row {
	// "-x", "--exclude"; either may be null.
	const char* shortName;
	const char* longName;
	// The value's name in the help text ("<pattern>"); null: the option
	// takes no value.
	const char* argument;
	// The value's name in the message that it is missing ("pattern": "no
	// pattern given after `-x'"), and what that message ends with.
	const char* valueName;
	const char* missingHint;
	// An empty value is refused before the action sees it: it would name no
	// file and no size.
	bool refusesEmpty;
	// The lines beside the names in the help text, '\n' between them. Null:
	// listed among the help text's fixed first lines, or (-v1 to -v3) not
	// listed at all.
	const char* help;
	// Checks the value (null for a switch) and fills the setting; prints the
	// error it refuses.
	option_outcome (*take)(CommandLine& line, const char* value);
};

// The table, in the order of the help text's appended lines.
std::span<const option_row> options();

// The row whose short or long name argument is, or null.
const option_row* find_option(const char* argument);

// How the parsing of the arguments ended.
enum class parse_result {
	kBuild,			// every setting is in place: build
	kStop,			// help or the version was printed: exit with success
	kUsageError		// the error is printed: exit with a usage error
};

// Fills line from the arguments after the program name and from
// SOURCE_DATE_EPOCH, printing the title, the version or the errors.
// REQUIRES: argv holds argc elements; line holds the defaults.
parse_result parse_arguments(int argc, char** argv, CommandLine& line);

// The help text: its fixed first lines, then one entry a row.
void print_help();
void print_version();
