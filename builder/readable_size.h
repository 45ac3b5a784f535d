// Byte counts in words, for progress lines and the summary.
#pragma once

#include <string>

#include "platform/support_defs.h"

// A byte count in the largest power-of-1024 unit it reaches: "1023 bytes",
// "1.5 KB", "16.0 EB".
std::string bytes_to_string(uint64 bytes);
