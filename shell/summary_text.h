// The readable texts of the completion summary, from a build's statistics.
#pragma once

#include <string>

#include "builder/readable_size.h"
#include "builder/statistics.h"

// The time since the build's start in words: "2 minutes, 1 second".
std::string elapsed_time_string(const Statistics& statistics);
std::string directory_bytes_string(const Statistics& statistics);
std::string file_bytes_string(const Statistics& statistics);
std::string image_size_string(const Statistics& statistics);
