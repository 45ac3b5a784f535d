// The wall clock in whole seconds, for build times and elapsed times.
#pragma once

#include "platform/support_defs.h"

// Whole seconds since 1970-01-01 00:00:00 UTC.
uint32 real_time_clock();
