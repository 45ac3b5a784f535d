// The source directory as the command line names it.
#pragma once

#include <string>

#include "builder/reporter.h"
#include "platform/support_defs.h"

// Says, in one line naming the source as given, what makes it unusable as
// the root of the tree: it does not exist, it is not a directory, or it
// cannot be read. status is the failure of looking the source up or of
// opening it as a directory; other failures add nothing, their own line
// says all there is.
void report_unusable_source(const Reporter& report, const char* given, status_t status);

// The real path of the source as given (absolute, with no symbolic link on
// its way) when a symbolic link lies on its way, as its last component or as
// a folder before it: the tree the build reads, which the banner names.
// Empty when no link lies on the way, or when the source cannot be resolved
// (its own look-up then fails and says why).
std::string source_link_target(const char* given);
