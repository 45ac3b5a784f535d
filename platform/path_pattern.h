// Shell-style patterns over paths: `*', `?' and `[...]' as fnmatch takes
// them with FNM_PATHNAME, so that none of them matches a `/'.
#pragma once

// Whether pattern is one fnmatch can take as meant: false when a `[' opens
// a bracket expression that is never closed (fnmatch would quietly read it
// as a plain `[').
bool path_pattern_is_well_formed(const char* pattern);

// Whether text matches pattern as a whole.
// REQUIRES: pattern and text are not null.
bool path_pattern_matches(const char* pattern, const char* text);
