// The ISO 9660 side as a recorder of the walk: each directory and regular
// file it records, handed to the side as the walk meets them. Links and
// special files have no form there.
#pragma once

#include "builder/recorder.h"

class BuildContext;
class IsoSide;

class IsoRecorder : public Recorder {
public:
	IsoRecorder(BuildContext& context, IsoSide& side);

	// The side counts each file's records, which its size tells, and its
	// extent is a file's data: one run of blocks.
	bool CountsFileSizes() const override { return true; }
	bool WantsContiguousData() const override { return true; }

	status_t OpenDirectory(const walk_entry& directory) override;
	status_t CountEntry(const walk_entry& entry) override;
	status_t EndCount(const char* path, status_t status) override;
	status_t EntryAdded(const walk_entry& entry, const node_data& node) override;
	status_t CloseDirectory(const char* path) override;

private:
	BuildContext& fContext;
	IsoSide& fSide;
};
