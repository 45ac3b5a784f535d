// The ISO 9660 side of a bridge image: a primary tree of level-1 names and a
// Joliet tree of real names that describe the same file data as the UDF
// tree, their path tables and their volume descriptors.
//
// Where things lie: the volume descriptors from sector 16 on (primary, the
// boot record when one is reserved, Joliet, terminator), right before the
// UDF recognition sequence; each directory's two extents among the UDF
// structures of the partition, reserved when the walk has counted the
// directory; the path tables in the lowest free blocks once the walk is
// done. A file's ISO extent is its UDF data: one run of blocks.
//
// Memory: the walk records each directory's records while it does that
// directory, so the side holds the set of directories (for the path tables
// and the records that name them) and the entries of the directories the
// walk has open, one per level of the path it stands on; never the files of
// the whole tree. Of each directory moved out of the deep levels it keeps
// the record the relocation directory gets, which is written with the root.
// A second pass over the finished image would have to read every file
// entry back, and a spill file would cost a write and a read of every
// record; the walk knows each file's extent the moment it is placed.
//
// The walk's calls, per directory, the root first:
//   OpenDirectory, CountEntry for each entry kept, EndCount,
//   then for each entry: AddFile once a file's data is placed, or the
//   subdirectory's own sequence; CloseDirectory.
// After the walk: WritePathTables, then WriteVolumeDescriptors once the
// last block of the image is reserved.
#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>

#include "builder/build_context.h"
#include "builder/iso9660/iso_tree.h"
#include "builder/node_data.h"

class IsoSide {
public:
	// volumeName: the ISO volume name given, recorded as it is, or empty to
	// make both identifiers from udfVolumeName.
	// REQUIRES: volumeName holds at most kMaxIsoVolumeNameLength bytes, each
	// an is_iso_volume_name_character() (builder/build_options.h).
	IsoSide(BuildContext& context, const std::string& volumeName,
		const std::string& udfVolumeName);
	~IsoSide();

	// B_NO_MEMORY when the tree could not be made.
	status_t InitCheck() const;

	// Tells how many directories the walk will record at each level of the
	// tree, the root's first: the primary tree moves the deep ones.
	// REQUIRES: the walk has not begun.
	void ExpectDirectories(std::span<const uint64> byLevel);

	// --- The boot hook. ---

	// Asks for a boot record volume descriptor: sector 17, between the
	// primary and the Joliet descriptor. Its content is the caller's, who
	// writes it at BootRecordSector() (and may do so at any time after
	// ReserveVolumeDescriptors(): this side never writes that sector).
	// REQUIRES: ReserveVolumeDescriptors() has not run yet.
	void ReserveBootRecord();

	// The boot record's sector, 0 when none was asked for.
	uint32 BootRecordSector() const;

	// The primary volume descriptor's sector: 16.
	uint32 PrimaryVolumeDescriptorSector() const;

	// A file that is not in the source tree (a boot catalog) is counted and
	// added through CountEntry() and AddFile() like every other, by whoever
	// adds it to the UDF tree as well.

	// --- The build's calls. ---

	// Reserves the sectors of the volume descriptors from 16 on and writes
	// zeros there for now; the stream then stands right after them, where
	// the UDF recognition sequence follows.
	// REQUIRES: the image stream stands at sector 16 (after the reserved
	// area).
	status_t ReserveVolumeDescriptors();

	// Opens the directory the walk enters: the root (leaf null), or a
	// subdirectory of the directory open now, counted there. attributes
	// are its Rock Ridge attributes (the side counts its links).
	status_t OpenDirectory(const char* path, const char* leaf, time_t modificationTime,
		const rr_attributes& attributes);

	// Counts an entry of the directory open now: a subdirectory, a regular
	// file of size bytes, or a symbolic link to target or special file,
	// which the primary tree alone records.
	status_t CountEntry(const char* path, const char* leaf, iso_entry_type type, uint64 size,
		std::string_view target);

	// Ends the count: names the entries and reserves the directory's two
	// extents.
	status_t EndCount(const char* path);

	// Records the data of a file of the directory open now, placed as node
	// says: one run of blocks.
	// attributes are its Rock Ridge attributes, a serial number of 0 for
	// the one counted; serial is set to the one recorded.
	// REQUIRES: the file was counted; node holds its data extents.
	status_t AddFile(const char* path, const char* leaf, const node_data& node, uint64 size,
		time_t modificationTime, const rr_attributes& attributes, uint32* serial);

	// Records a symbolic link or a special file of the directory open now,
	// as AddFile() a file; target is a link's, empty for one counted
	// before under another name.
	status_t AddNode(const char* path, const char* leaf, iso_entry_type type,
		time_t modificationTime, const rr_attributes& attributes, std::string_view target,
		uint32* serial);

	// Writes the directory's records and closes it.
	status_t CloseDirectory(const char* path);

	// Reserves and writes the path tables.
	// REQUIRES: the root is closed.
	status_t WritePathTables();

	// Writes the volume descriptors, which count the image's blocks.
	// REQUIRES: WritePathTables() succeeded; every block of the image is
	// reserved.
	status_t WriteVolumeDescriptors();

	IsoSide(const IsoSide&) = delete;
	IsoSide& operator=(const IsoSide&) = delete;

private:
	// Reports a failure of the tree: what says what failed, path where.
	status_t _Failed(status_t status, const char* what, const char* path) const;
	// Reserves length bytes of consecutive blocks for records, among the
	// partition's.
	status_t _ReserveRecords(uint32 length, uint32& block);
	// Reports that the directory holding path changed between the walk's
	// two passes over it.
	status_t _Changed(const char* path, const char* what) const;

	BuildContext& fContext;
	const Reporter& fReport;
	std::unique_ptr<IsoTree> fTree;
	std::string fPrimaryIdentifier;
	std::string fJolietIdentifier;
	bool fBootRecord;
	bool fReserved;
};
