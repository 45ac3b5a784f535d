// The ISO 9660 side as a recorder of the walk: each directory and regular
// file it records, handed to the side as the walk meets them. Links and
// special files have no form there yet.
#pragma once

#include "builder/iso9660/rock_ridge_entries.h"
#include "builder/node_key.h"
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
	// What PX, TF and PN tell of a node of these stats: with -p the node's
	// own, else what the UDF side shows of it.
	rr_attributes _Attributes(const node_stat& stats, bool isDirectory) const;

	BuildContext& fContext;
	IsoSide& fSide;
};
