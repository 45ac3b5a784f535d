// The ISO 9660 side of an image, built alongside a depth-first walk of the
// source tree: a primary tree of level-1 names and a Joliet tree of real
// names over the same file data, their path tables and their volume
// descriptors.
//
// The walk drives it one directory at a time, the way it makes the UDF
// side: it opens a directory, counts its entries, reserves the extents the
// count asks for, processes the children (each file's data, each
// subdirectory in turn, depth first) and closes the directory, which
// writes its records. Once the root is closed, the path tables and the
// volume descriptors follow.
//
// What it holds: for every directory of the tree its two identifiers, its
// parent and its extents (for the path tables, and for the records that
// name it); and for each directory now open, one per level of the walk,
// its own entries. Never the files of the whole tree.
//
// One call sequence per directory, the root first:
//
//   OpenDirectory(leaf, time)
//   CountEntry(leaf, isDirectory, size)        for each entry kept
//   EndCount(primaryLength, jolietLength)
//   PlaceDirectory(primaryBlock, jolietBlock)  after reserving both
//   for each entry kept, in any order:
//     a file:         AddFile(leaf, block, size, time), once its data lies
//                     at block
//     a subdirectory: its own sequence, from OpenDirectory to
//                     CloseDirectory
//   CloseDirectory(image)
//
// then, after the root's CloseDirectory:
//
//   PathTableLengths(primaryLength, jolietLength)
//   WritePathTables(image, locations)          after reserving the four
//   WriteVolumeDescriptors(image, firstBlock, volume)
//
// Deep directories (Rock Ridge alone): each directory below level 8 of the
// tree (ECMA-119 6.8.2.1; a path there stays within 255 bytes) is moved
// into a relocation directory in the root, RR_MOVED, at level 3. Where it
// was, its parent records a file of no data whose CL names the moved
// directory; its own record in RR_MOVED carries RE, its ".." PL, naming
// its parent in the source. Rock Ridge readers show the tree as it is,
// ISO 9660 readers the moved one. The Joliet tree keeps the source's
// layout: its readers enforce no depth, and it has no form for the links.
// RR_MOVED lies before every directory moved into it, as readers that read
// an image in one pass (libarchive) need: the tree is told beforehand how
// many directories lie at each level, the root's count makes room for
// RR_MOVED's record, and its extent, as long as the directories to move
// can take, is reserved right after the root's. Its records are written
// with the root's; the ".." records of the moved directories, written
// before its length was known, are mended then.
//
//   ExpectDirectories(byLevel)          before the root opens
//   ...the root's EndCount and PlaceDirectory...
//   PlaceRelocation(block)              when RelocationLength() is not 0
//
// A call out of this order fails with B_BAD_VALUE and changes nothing. A
// failure leaves the tree unusable for the rest of the build; FailedName()
// then names the entry concerned, where there is one. Blocks are
// ECMA-119 logical blocks of 2048 bytes, counted from the image's start.
#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "builder/iso9660/iso_path_table.h"
#include "builder/iso9660/iso_volume_descriptors.h"
#include "builder/iso9660/rock_ridge_entries.h"
#include "platform/support_defs.h"
#include "storage/data_stream.h"

// Where the walk reserved the four path tables, each
// (length + 2047) / 2048 blocks of consecutive blocks.
struct iso_path_table_locations {
	uint32 primary_l;
	uint32 primary_m;
	uint32 joliet_l;
	uint32 joliet_m;
};

// What an entry of a directory is to the ISO side. Symbolic links and
// special files are recorded in the primary tree alone, as Rock Ridge
// entries on a record of no data; the Joliet tree, which has no form for
// them, keeps files and directories only.
enum iso_entry_type {
	ISO_FILE,
	ISO_DIRECTORY,
	ISO_SYMLINK,
	ISO_DEVICE,
	ISO_OTHER_SPECIAL,		// a FIFO or a socket
};

// Where the volume descriptors go.
struct iso_descriptor_sectors {
	uint32 primary;
	uint32 joliet;
	uint32 terminator;
};

class IsoTree {
public:
	// universal: every date in Greenwich time, for an image that must not
	// depend on the time zone. rockRidge: every record of the primary tree
	// carries Rock Ridge entries (the attributes given, the recorded name),
	// with continuation areas in blocks reserved with its directory.
	// longJoliet: Joliet names of up to 103 characters and paths of any
	// length, instead of 64 and 240 (make_joliet_identifiers).
	explicit IsoTree(bool universal = false, bool rockRidge = false, bool longJoliet = false);
	~IsoTree();

	// Tells how many directories the walk will record at each level of
	// the source tree: byLevel[0] the root, byLevel[1] the directories in
	// it, and so on; the directories that the depth rule moves follow from
	// it. Without it, a tree that would move a directory fails.
	// REQUIRES: no directory was opened yet.
	void ExpectDirectories(std::span<const uint64> byLevel);

	// Opens a directory for counting: the root on the first call (leaf is
	// then not used), afterwards a subdirectory of the innermost open
	// directory. modificationTime becomes the recording time of its
	// records. attributes are its Rock Ridge attributes; the tree sets the
	// link count (2 and one for each subdirectory) and the serial number.
	// REQUIRES: no directory was opened yet; or the innermost open
	// directory is placed, counted leaf as a directory, and leaf was not
	// opened yet.
	// Returns B_ENTRY_NOT_FOUND when leaf was not counted as a directory
	// of the innermost open directory (or was opened already).
	status_t OpenDirectory(const char* leaf, time_t modificationTime,
		const rr_attributes& attributes = {});

	// Counts one entry of the innermost open directory: a subdirectory, a
	// regular file of size bytes (its size tells how many records it
	// takes: several from 4 GiB on), or, in the primary tree alone, a
	// symbolic link to target or a special file. The entry is given a
	// serial number of its own.
	// REQUIRES: the innermost open directory is still being counted; each
	// leaf is counted once; a leaf is not empty; a link's target is not
	// empty and has no empty component.
	status_t CountEntry(const char* leaf, iso_entry_type type, uint64 size,
		std::string_view target = {});

	// Ends the count of the innermost open directory: makes its entries'
	// primary and Joliet identifiers and gives the length in bytes (whole
	// sectors) of its primary and of its Joliet extent, each of which the
	// walk reserves as one run of consecutive blocks.
	// REQUIRES: the innermost open directory is being counted.
	// Returns B_BAD_VALUE for a leaf counted twice,
	// status_from_errno(EEXIST) when its names cannot be made unique,
	// status_from_errno(EFBIG) when an extent would pass 4 GiB - 2048
	// bytes, and status_from_errno(EAGAIN) when more directories move than
	// ExpectDirectories() told: the tree changed meanwhile. FailedName()
	// then names the directory.
	status_t EndCount(uint32& primaryLength, uint32& jolietLength);

	// Tells where the walk reserved the two extents of the innermost open
	// directory.
	// REQUIRES: its count has ended and it is not placed yet; the extents
	// are consecutive blocks of the lengths EndCount() gave, from
	// primaryBlock and from jolietBlock, which nothing else uses.
	status_t PlaceDirectory(uint32 primaryBlock, uint32 jolietBlock);

	// Records the data of a file of the innermost open directory: size
	// bytes in consecutive blocks from block (for an empty file, any block
	// the walk chooses). Both trees name the same extent.
	// REQUIRES: the innermost open directory is placed; leaf was counted
	// there as a file and is not added yet.
	// attributes are its Rock Ridge attributes: a serial number of 0 keeps
	// the one counted, and serial is set to the one recorded.
	// Returns B_ENTRY_NOT_FOUND when it was not counted as a file (or was
	// added already), and B_BAD_VALUE when size takes another number of
	// records than the size counted: the directory changed meanwhile.
	status_t AddFile(const char* leaf, uint32 block, uint64 size, time_t modificationTime,
		const rr_attributes& attributes = {}, uint32* serial = nullptr);

	// Records a symbolic link or a special file of the innermost open
	// directory, as AddFile() does a file.
	// A link's target is empty for another name of a link counted before.
	// Returns B_ENTRY_NOT_FOUND when it was not counted as one of its type
	// (or was added already), and B_BAD_VALUE when a link's target is not
	// the one counted.
	status_t AddNode(const char* leaf, iso_entry_type type, time_t modificationTime,
		const rr_attributes& attributes, std::string_view target, uint32* serial = nullptr);

	// The length in bytes of the relocation directory's extent: as much as
	// the directories expected to move can take, whatever their names; 0
	// when none moves, and once it is placed.
	// REQUIRES: the root's count has ended.
	uint32 RelocationLength() const;

	// Tells where the walk reserved the relocation directory's extent.
	// REQUIRES: RelocationLength() is not 0; the extent is consecutive
	// blocks of that length from block, which nothing else uses.
	status_t PlaceRelocation(uint32 block);

	// Writes the primary and the Joliet extent of the innermost open
	// directory through image, closes it, and so completes its parent's
	// record of it.
	// REQUIRES: it is placed; every entry it counted was added (a file) or
	// opened and closed (a subdirectory); for the root, where directories
	// are expected to move, PlaceRelocation() is done.
	// Returns B_ERROR when an entry is missing; FailedName() names it.
	status_t CloseDirectory(DataStream& image);

	// The length in bytes of each path table of the primary tree (type L
	// and M alike) and of the Joliet tree.
	// REQUIRES: the root is closed.
	// Returns status_from_errno(EOVERFLOW) when a directory that has
	// subdirectories would be numbered above 65535 in a path table;
	// FailedName() then names it.
	status_t PathTableLengths(uint32& primaryLength, uint32& jolietLength);

	// Writes the four path tables.
	// REQUIRES: PathTableLengths() succeeded; each location starts
	// consecutive blocks that hold its table and that nothing else uses.
	status_t WritePathTables(DataStream& image, const iso_path_table_locations& locations);

	// Writes the primary volume descriptor, the Joliet supplementary volume
	// descriptor and the volume descriptor set terminator at their sectors.
	// REQUIRES: WritePathTables() succeeded; volume.volume_space_size
	// counts every block of the image.
	status_t WriteVolumeDescriptors(DataStream& image, const iso_descriptor_sectors& sectors,
		const iso_volume& volume);

	// The leaf of the entry, or the primary identifier of the directory
	// ("/" for the root), that the last failure concerns; empty when none.
	const std::string& FailedName() const { return fFailedName; }

	IsoTree(const IsoTree&) = delete;
	IsoTree& operator=(const IsoTree&) = delete;

private:
	struct directory;
	struct entry;
	struct level;
	struct moved_directory;

	level* _Innermost() const;
	// The level of the innermost open directory's parent; the root is its
	// own.
	const level& _ParentLevel() const;
	const directory& _Directory(uint32 index) const;
	void _PathView(bool joliet, std::vector<iso_path_directory>& view) const;
	status_t _MendParentRecord(DataStream& image, const directory& child) const;
	void _AddRelocationRecord(level& root);
	status_t _CloseRelocation(DataStream& image);
	status_t _Fail(status_t status, const std::string& name);
	std::string _DirectoryName(uint32 index) const;
	status_t _Lay(const level& current, const level& parentLevel, bool joliet,
		DataStream* image, uint32& length, uint32& continuationLength,
		std::vector<std::pair<uint32, off_t>>* linkFields = nullptr) const;
	status_t _MendLinkCounts(DataStream& image) const;
	status_t _Added(level& current, const char* leaf, iso_entry_type type,
		const rr_attributes& attributes, uint32* serial, entry*& added);
	void _SortEntries(level& current) const;

	std::vector<directory> fDirectories;
	std::vector<std::unique_ptr<level>> fLevels;
	const bool fUniversal;
	const bool fRockRidge;
	const bool fLongJoliet;
	uint32 fNextSerial;
	bool fRootClosed;
	bool fPathTablesReady;
	bool fPathTablesWritten;
	time_t fRootTime;
	std::vector<uint32> fPrimaryOrder;
	std::vector<uint32> fJolietOrder;
	uint32 fPrimaryPathTableLength;
	uint32 fJolietPathTableLength;
	iso_path_table_locations fPathTableLocations;
	std::string fFailedName;
	// The directories expected to move, those moved so far (in the order
	// opened), and the relocation directory where some are expected.
	uint64 fExpectedMoves;
	uint64 fMovesCounted;
	std::vector<moved_directory> fMoved;
	std::unique_ptr<directory> fRelocation;
	uint32 fRelocationReserved;
	bool fRelocationPlaced;
	// Each node of several names (by serial number): the link count its
	// records were written with, its names in the image, and where each
	// record's PX holds the count, mended once the walk is done where the
	// names are not the ones the source counts (some outside the tree, or
	// left out), as the UDF side records them.
	struct shared_node {
		uint32 written = 0;
		uint32 names = 0;
		std::vector<off_t> fields;
	};
	std::unordered_map<uint32, shared_node> fShared;
};
