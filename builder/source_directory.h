// The source directory as the command line names it.
#pragma once

#include "builder/reporter.h"
#include "platform/support_defs.h"

// Says, in one line naming the source as given, what makes it unusable as
// the root of the tree: it does not exist, it is not a directory, or it
// cannot be read. status is the failure of looking the source up or of
// opening it as a directory; other failures add nothing, their own line
// says all there is.
void report_unusable_source(const Reporter& report, const char* given, status_t status);
