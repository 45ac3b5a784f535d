// The El Torito boot records as a recorder of the walk: the boot catalog is
// an entry it adds to its directory, whose sector it notes once placed;
// each boot file's place (and, for a boot information table, the checksum
// of its bytes) is noted once its data is in the image. The catalog's
// contents are written once the walk is done (BootImages::WriteCatalog).
#pragma once

#include "builder/recorder.h"

class BootImages;
class BuildContext;

class BootRecorder : public Recorder {
public:
	// pvdSector: the primary volume descriptor that a boot information
	// table names.
	BootRecorder(BuildContext& context, BootImages& boot, uint32 pvdSector);

	const built_entry* BuiltEntry(const char* directoryPath) const override;
	status_t DataPlaced(const walk_entry& entry, const node_data& node, BFile* file) override;

private:
	// The boot file entry stands for: its place, and the checksum of its
	// bytes when it takes a boot information table, read through file or,
	// when that is null, the entry opens.
	status_t _BootFilePlaced(const walk_entry& entry, const node_data& node, BFile* file);
	// With a GPT, the blocks of its backup entries, behind the EFI image.
	status_t _ReserveGptBackupEntries();

	BuildContext& fContext;
	BootImages& fBoot;
	const uint32 fPvdSector;
	const built_entry fCatalog;
};
