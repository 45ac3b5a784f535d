#include "builder/iso9660/iso_recorder.h"

#include "builder/build_context.h"
#include "builder/iso9660/iso_side.h"

IsoRecorder::IsoRecorder(BuildContext& context, IsoSide& side)
	:
	fContext(context),
	fSide(side)
{
}

status_t
IsoRecorder::OpenDirectory(const walk_entry& directory)
{
	return fSide.OpenDirectory(directory.path, directory.leaf,
		fContext.TimesOf(*directory.stats).modification.tv_sec);
}

status_t
IsoRecorder::CountEntry(const walk_entry& entry)
{
	if (entry.kind != ENTRY_FILE && entry.kind != ENTRY_DIRECTORY)
		return B_OK;
	return fSide.CountEntry(entry.path, entry.leaf, entry.kind == ENTRY_DIRECTORY,
		entry.kind == ENTRY_FILE ? uint64(entry.stats->st_size) : 0);
}

status_t
IsoRecorder::EndCount(const char* path, status_t status)
{
	return status == B_OK ? fSide.EndCount(path) : status;
}

status_t
IsoRecorder::EntryAdded(const walk_entry& entry, const node_data& node)
{
	// Every name of a file points at its one copy of the data; a directory
	// is recorded by its own sequence.
	if (entry.kind != ENTRY_FILE)
		return B_OK;
	return fSide.AddFile(entry.path, entry.leaf, node, uint64(entry.stats->st_size),
		fContext.TimesOf(*entry.stats).modification.tv_sec);
}

status_t
IsoRecorder::CloseDirectory(const char* path)
{
	return fSide.CloseDirectory(path);
}
