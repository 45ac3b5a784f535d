#include "platform/path_pattern.h"

#include <fnmatch.h>

namespace {

// Where the bracket expression that starts at pattern[start] (a `[') ends:
// the index of its closing `]', or -1 when the pattern ends first. A `]'
// right after the `[' (or after its `!' or `^') belongs to the set, a
// backslash escapes the character after it, and a class such as
// `[:alpha:]' is skipped whole (POSIX 2.13.1).
long
bracket_end(const char* pattern, long start)
{
	long i = start + 1;
	if (pattern[i] == '!' || pattern[i] == '^')
		i++;
	if (pattern[i] == ']')
		i++;
	for (; pattern[i] != '\0'; i++) {
		if (pattern[i] == ']')
			return i;
		// fnmatch takes a backslash as an escape in the set too: "[\]]".
		if (pattern[i] == '\\' && pattern[i + 1] != '\0') {
			i++;
			continue;
		}
		if (pattern[i] == '[' && (pattern[i + 1] == ':' || pattern[i + 1] == '.'
				|| pattern[i + 1] == '=')) {
			const char kind = pattern[i + 1];
			long j = i + 2;
			while (pattern[j] != '\0' && !(pattern[j] == kind && pattern[j + 1] == ']'))
				j++;
			if (pattern[j] == '\0')
				return -1;
			i = j + 1;
		}
	}
	return -1;
}

}	// namespace

bool
path_pattern_is_well_formed(const char* pattern)
{
	for (long i = 0; pattern[i] != '\0'; i++) {
		if (pattern[i] == '\\') {
			if (pattern[i + 1] == '\0')
				return true;
			i++;
		} else if (pattern[i] == '[') {
			const long end = bracket_end(pattern, i);
			if (end < 0)
				return false;
			i = end;
		}
	}
	return true;
}

bool
path_pattern_matches(const char* pattern, const char* text)
{
	return fnmatch(pattern, text, FNM_PATHNAME) == 0;
}
