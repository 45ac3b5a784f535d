// Opening a regular file of the source tree that the walk has found.
#pragma once

#include <optional>

#include "builder/reporter.h"
#include "platform/entry.h"
#include "platform/file.h"
#include "platform/node_stat.h"

// Opens the regular file at path, whose status the walk took (stats), for
// reading; an entry that is another node now fails the build, saying what
// it has become, and any other failure is reported as what failed.
status_t open_source_file(std::optional<BFile>& file, BEntry& entry, const char* path,
	const node_stat& stats, const Reporter& report, const char* what);
