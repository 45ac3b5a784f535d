// The ISO 9660 side as a recorder of the walk: each directory and regular
// file it records, handed to the side as the walk meets them; with -p the
// symbolic links and special files too, which only the primary tree's
// Rock Ridge entries can record.
#pragma once

#include <unordered_map>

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
	// A link's target tells the length of its SL entries, and a special
	// file's kind whether it has PN: both are known in the count.
	bool CountsLinks() const override;
	bool WantsContiguousData() const override { return true; }
	// The primary tree moves the directories below its deepest level: the
	// relocation directory that takes them lies before them, and is as
	// long as their number asks.
	bool WantsSurvey() const override { return true; }
	void Surveyed(const tree_totals& totals) override;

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
	// -p: the serial number of each node of several names, which every
	// name records.
	std::unordered_map<node_key, uint32, node_key_hash> fSerials;
};
