// The verbosity scale shared by the console's threshold and each progress line.
#pragma once

#include "platform/support_defs.h"

enum VerbosityLevel : int32 {
	VERBOSITY_NONE = 0,		// print nothing at all
	VERBOSITY_LOW = 1,		// main phases, one line per directory or file
	VERBOSITY_MEDIUM = 2,	// each structure written or space reserved
	VERBOSITY_HIGH = 3,		// locations and lengths of reservations
};
