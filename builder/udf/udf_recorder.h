// The UDF side as a recorder of the walk: each directory's file identifier
// descriptors, a file entry for every node, the nodes of several names
// (-p), whose file entries count the names the image holds, and symbolic
// links' targets as path components, their data.
//
// What it keeps: one level per directory the walk has open (its ICB, its
// data, its descriptor writer, the names the conversion to OSTA CS0
// changed), and, with -p, the nodes of several names.
#pragma once

#include <memory>
#include <vector>

#include "builder/data_placement.h"
#include "builder/recorder.h"
#include "builder/udf/hard_links.h"
#include "builder/udf/node_writer.h"

class UdfRecorder : public Recorder {
public:
	UdfRecorder(BuildContext& context, DataPlacement& placement);
	~UdfRecorder() override;

	// B_NO_MEMORY without the node writer's buffer.
	status_t InitCheck() const;

	// A file's allocation descriptors all lie in its one ICB block.
	uint32 MaxDataPieces() const override;

	status_t OpenDirectory(const walk_entry& directory) override;
	status_t CountEntry(const walk_entry& entry) override;
	status_t EndCount(const char* path, status_t status) override;
	status_t ReserveNode(const walk_entry& entry, node_data& node) override;
	status_t EntryAdded(const walk_entry& entry, const node_data& node) override;
	status_t CloseDirectory(const char* path) override;
	// The file entries of nodes with several names get the number of names
	// the image holds.
	status_t Finish() override;

	// The root directory's ICB, which the file set descriptor names.
	// REQUIRES: the walk has closed the root.
	const Udf::long_address& RootIcb() const { return fClosed; }

private:
	struct directory;

	// The entries of the directory open now, by kind.
	status_t _AddFile(directory& level, const walk_entry& entry, const node_data& node);
	status_t _AddBuilt(directory& level, const walk_entry& entry, const node_data& node);
	status_t _AddSymlink(directory& level, const walk_entry& entry);
	status_t _AddSpecial(directory& level, const walk_entry& entry);
	status_t _AddName(directory& level, const walk_entry& entry);

	// Writes the file entry of a node that is no directory, and remembers
	// it when it may have other names.
	status_t _WriteEntry(const node_entry& entry, const char* path);
	// Names the entry in its directory's data, with the node at icb.
	status_t _Name(directory& level, const walk_entry& entry, uint8 characteristics,
		const Udf::long_address& icb);

	// Warns, once for the node at path, that times of it lie outside the
	// years a timestamp records, and what is recorded instead.
	void _WarnTimes(const char* path, const node_stat& stats) const;
	// Warns that an entry's name is recorded as other characters, and why.
	// REQUIRES: level.name holds the entry's recorded name, changed and not
	// too long.
	void _WarnRecordedName(const directory& level, const walk_entry& entry) const;
	status_t _NameCollision(const directory& level, const char* first,
		const char* second) const;

	BuildContext& fContext;
	const Reporter& fReport;
	DataPlacement& fPlacement;
	NodeWriter fNodes;
	HardLinks fHardLinks;
	// The directories the walk has open, the root first.
	std::vector<std::unique_ptr<directory>> fOpen;
	// The ICB of the directory closed last: the one its parent names next,
	// the root's once the walk is done.
	Udf::long_address fClosed;
};
