/*
 * Opens a source file for reading and turns a failure into a message, with its own wording when
 * the entry is no longer the file seen earlier.
 */
#include "builder/source_file.h"

#include <sys/stat.h>

#include "builder/entry_kind.h"

status_t
open_source_file(std::optional<BFile>& file, BEntry& entry, const char* path,
	const node_stat& stats, const Reporter& report, const char* what)
{
	node_stat now;
	// file holds a BFile even after a failure, so callers must go by the status.
	const status_t status = file.emplace().SetToRegular(&entry, stats, &now);
	if (status == B_ENTRY_CHANGED) {
		if (S_ISREG(now.st_mode)) {
			report.Error("File `%s' changed while it was being read: it is another file now",
				path);
		} else {
			report.Error("File `%s' changed while it was being read: it is now a %s", path,
				S_ISDIR(now.st_mode) ? "directory" : S_ISLNK(now.st_mode) ? "symbolic link"
					: special_kind(now.st_mode));
		}
		return B_ERROR;
	}
	if (status != B_OK)
		report.StatusError(what, path, status);
	return status;
}
