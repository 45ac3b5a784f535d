#include "builder/iso9660/iso_tree.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "builder/iso9660/iso_directory_writer.h"
#include "builder/iso9660/iso_names.h"
#include "builder/iso9660/iso_order.h"
#include "builder/iso9660/iso_path_table.h"
#include "builder/iso9660/rock_ridge_entries.h"
#include "builder/iso9660/system_use_layout.h"
#include "iso9660/rock_ridge.h"
#include "udf/addresses.h"
#include "udf/udf_string.h"

namespace {

constexpr uint32 kBlockSize = Iso9660::kLogicalBlockSize;

// The root's identifier in the path tables (9.4.5) and its own record.
constexpr std::string_view kRootIdentifier("\0", 1);

// The relocation directory: its index among the directories, its primary
// identifier (another if the root has an entry of that name), and the
// level of the directories moved into it. Its Rock Ridge name is the one
// libarchive takes for a relocation directory (it hides it and accepts RE
// only below it), and its record carries RE as the moved directories' do:
// the kernel's isofs and libisofs then pass over it as they pass over
// them. A relocation directory that Rock Ridge readers show, as some
// peers make one, would show a directory that is not in the source, and
// one named otherwise makes bsdtar refuse the image at the first RE.
constexpr uint32 kRelocationIndex = UINT32_MAX;
constexpr std::string_view kRelocationIdentifier("RR_MOVED");
constexpr std::string_view kRelocationName(".rr_moved");

// The longest name recorded_leaf() gives: the leaf itself (a name of the
// source, at most 255 bytes), or what the UDF side's 254 characters of
// 8 bits make in UTF-8, two bytes each.
constexpr uint32 kMaxRecordedNameLength = 2 * 254;

off_t
block_offset(uint32 block)
{
	return off_t(block) * kBlockSize;
}

// The name Rock Ridge records for a leaf: the name the UDF side records,
// which is the leaf itself unless OSTA CS0 cannot hold it as it is.
std::string
recorded_leaf(const std::string& leaf)
{
	uint8 cs0[2 * 255 + 2];
	bool changed = false;
	const uint32 length = Udf::utf8_to_cs0(leaf.data(), leaf.size(), cs0, sizeof(cs0),
		&changed);
	if (!changed || length > sizeof(cs0))
		return leaf;
	const Udf::String name(reinterpret_cast<const char*>(cs0), length);
	return name.Utf8() != nullptr ? std::string(name.Utf8()) : leaf;
}

}	// namespace

// One directory of the tree, kept from its opening to the end of the build.
struct IsoTree::directory {
	uint32 parent;				// index; the root is its own parent
	std::string primary;		// identifier in its parent, the root's "\0"
	std::string joliet;
	uint32 primary_location = 0;
	uint32 primary_length = 0;
	uint32 joliet_location = 0;
	uint32 joliet_length = 0;
	// Moved into the relocation directory, its primary parent; parent
	// stays the one of the source, as the Joliet tree records it.
	bool moved = false;
};

// A directory moved into the relocation directory, which records it once
// the walk is done.
struct IsoTree::moved_directory {
	uint32 directory;
	std::string leaf;
	std::string primary;			// its identifier where it was
	time_t time = 0;
	rr_attributes attributes;		// once closed
};

// What an entry's record is to the relocation of deep directories.
enum iso_relocation : uint8 {
	RELOCATION_NONE,
	// A subdirectory moved away: recorded here as a file of no data whose
	// CL names the directory.
	RELOCATION_LEFT,
	// A moved directory's record in the relocation directory, or the
	// relocation directory's in the root: RE.
	RELOCATION_HIDDEN,
};

// One entry of an open directory.
struct IsoTree::entry {
	std::string leaf;
	std::string primary;
	std::string joliet;
	uint64 size = 0;				// a file's
	uint32 location = 0;			// a file's first block
	uint32 directory = 0;			// a subdirectory's index, once opened
	time_t time = 0;
	rr_attributes attributes;		// the primary tree's, once added
	// A symbolic link's target, as counted.
	std::unique_ptr<std::string> target;
	iso_entry_type type = ISO_FILE;
	iso_relocation relocation = RELOCATION_NONE;
	bool is_directory = false;
	bool opened = false;			// a subdirectory: opened; a file: added
	bool closed = false;			// a subdirectory: closed
};

// One open directory: the state of one level of the walk.
struct IsoTree::level {
	enum phase_t { COUNTING, COUNTED, PLACED };

	uint32 directory;
	time_t time;
	// The characters of the directory's Joliet path: "/" and the
	// identifier of each directory on the way; 0 for the root.
	uint32 joliet_path = 0;
	// Its level in the source tree, the root's 1.
	uint32 depth = 1;
	// Moved into the relocation directory: its index among fMoved.
	uint32 moved = UINT32_MAX;
	rr_attributes attributes;
	phase_t phase = COUNTING;
	// A deque: a wide directory's entries grow without being moved to a
	// buffer twice the size, which would raise the peak memory by half.
	std::deque<entry> entries;
	// Leaf -> index into entries, made once the count has ended and the
	// entries no longer move.
	std::unordered_map<std::string_view, uint32> by_leaf;
	// The entries in the order of each tree's records.
	std::vector<uint32> primary_order;
	std::vector<uint32> joliet_order;
	uint32 primary_length = 0;		// its records
	uint32 continuation_length = 0;	// its continuation areas, after them
	uint32 joliet_length = 0;
	uint32 open_child = UINT32_MAX;	// the entry of the subdirectory now open
};

IsoTree::IsoTree(bool universal, bool rockRidge, bool longJoliet)
	:
	fUniversal(universal),
	fRockRidge(rockRidge),
	fLongJoliet(longJoliet),
	fNextSerial(1),
	fRootClosed(false),
	fPathTablesReady(false),
	fPathTablesWritten(false),
	fRootTime(0),
	fPrimaryPathTableLength(0),
	fJolietPathTableLength(0),
	fPathTableLocations(),
	fExpectedMoves(0),
	fMovesCounted(0),
	fRelocationReserved(0),
	fRelocationPlaced(false)
{
}

void
IsoTree::ExpectDirectories(std::span<const uint64> byLevel)
{
	fExpectedMoves = 0;
	for (size_t i = Iso9660::kMaxDirectoryLevel; i < byLevel.size(); i++)
		fExpectedMoves += byLevel[i];
}

IsoTree::~IsoTree() = default;

IsoTree::level*
IsoTree::_Innermost() const
{
	return fLevels.empty() ? nullptr : fLevels.back().get();
}

status_t
IsoTree::_Fail(status_t status, const std::string& name)
{
	fFailedName = name;
	return status;
}

const IsoTree::level&
IsoTree::_ParentLevel() const
{
	return *fLevels[fLevels.size() >= 2 ? fLevels.size() - 2 : 0];
}

const IsoTree::directory&
IsoTree::_Directory(uint32 index) const
{
	return index == kRelocationIndex ? *fRelocation : fDirectories[index];
}

std::string
IsoTree::_DirectoryName(uint32 index) const
{
	return index == 0 ? std::string("/") : _Directory(index).primary;
}

status_t
IsoTree::OpenDirectory(const char* leaf, time_t modificationTime,
	const rr_attributes& attributes)
{
	level* parent = _Innermost();
	directory opened;
	uint32 childEntry = UINT32_MAX;
	if (parent == nullptr) {
		if (!fDirectories.empty())
			return B_BAD_VALUE;
		opened.parent = 0;
		opened.primary = opened.joliet = std::string(kRootIdentifier);
		fRootTime = modificationTime;
	} else {
		if (parent->phase != level::PLACED || parent->open_child != UINT32_MAX
				|| leaf == nullptr)
			return B_BAD_VALUE;
		auto found = parent->by_leaf.find(leaf);
		if (found == parent->by_leaf.end() || !parent->entries[found->second].is_directory
				|| parent->entries[found->second].opened)
			return _Fail(B_ENTRY_NOT_FOUND, leaf);
		childEntry = found->second;
		const entry& child = parent->entries[childEntry];
		opened.parent = parent->directory;
		opened.primary = child.primary;
		opened.joliet = child.joliet;
	}

	auto newLevel = std::make_unique<level>();
	newLevel->directory = uint32(fDirectories.size());
	newLevel->time = modificationTime;
	if (parent != nullptr) {
		newLevel->joliet_path = parent->joliet_path + 1 + uint32(opened.joliet.size() / 2);
		const entry& child = parent->entries[childEntry];
		if (child.relocation == RELOCATION_LEFT) {
			opened.moved = true;
			newLevel->moved = uint32(fMoved.size());
			fMoved.push_back(moved_directory{uint32(fDirectories.size()), child.leaf,
				child.primary, modificationTime, {}});
		}
		newLevel->depth = parent->depth + 1;
	}
	newLevel->attributes = attributes;
	newLevel->attributes.serial = parent == nullptr ? fNextSerial++
		: parent->entries[childEntry].attributes.serial;
	fDirectories.push_back(std::move(opened));
	fLevels.push_back(std::move(newLevel));
	if (parent != nullptr) {
		entry& child = parent->entries[childEntry];
		child.opened = true;
		child.directory = uint32(fDirectories.size() - 1);
		child.time = modificationTime;
		parent->open_child = childEntry;
	}
	return B_OK;
}

status_t
IsoTree::CountEntry(const char* leaf, iso_entry_type type, uint64 size,
	std::string_view target)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::COUNTING || leaf == nullptr
			|| leaf[0] == '\0' || (type == ISO_SYMLINK && target.empty()))
		return B_BAD_VALUE;
	// Without Rock Ridge there is no form for links and special files.
	if (!fRockRidge && type != ISO_FILE && type != ISO_DIRECTORY)
		return B_OK;
	const bool isDirectory = type == ISO_DIRECTORY;
	entry counted;
	counted.leaf = leaf;
	counted.type = type;
	counted.is_directory = isDirectory;
	counted.size = type == ISO_FILE ? size : 0;
	counted.attributes.serial = fNextSerial++;
	if (type == ISO_SYMLINK)
		counted.target = std::make_unique<std::string>(target);
	current->entries.push_back(std::move(counted));
	return B_OK;
}

void
IsoTree::_SortEntries(level& current) const
{
	const std::deque<entry>& entries = current.entries;
	current.primary_order.resize(entries.size());
	std::iota(current.primary_order.begin(), current.primary_order.end(), 0u);
	current.joliet_order.clear();
	for (uint32 i = 0; i < entries.size(); i++) {
		if (entries[i].type == ISO_FILE || entries[i].type == ISO_DIRECTORY)
			current.joliet_order.push_back(i);
	}
	std::sort(current.primary_order.begin(), current.primary_order.end(),
		[&](uint32 a, uint32 b) {
			return primary_identifier_less(entries[a].primary, entries[b].primary);
		});
	std::sort(current.joliet_order.begin(), current.joliet_order.end(),
		[&](uint32 a, uint32 b) {
			return joliet_identifier_less(entries[a].joliet, entries[b].joliet);
		});
}

status_t
IsoTree::_Lay(const level& current, const level& parentLevel, bool joliet, DataStream* image,
	uint32& length, uint32& continuationLength,
	std::vector<std::pair<uint32, off_t>>* linkFields) const
{
	std::optional<IsoDirectoryWriter> writerStorage;
	std::optional<IsoContinuationWriter> continuationStorage;
	const directory& self = _Directory(current.directory);
	const bool rockRidge = fRockRidge && !joliet;
	// A moved directory's ".." names the relocation directory, its PL the
	// parent of the source; until the relocation directory is placed the
	// record is written with zeros there, and mended once it is.
	const bool moved = rockRidge && self.moved;
	const directory& parent = moved ? *fRelocation : fDirectories[self.parent];
	if (image != nullptr) {
		writerStorage.emplace(*image, block_offset(joliet ? self.joliet_location
			: self.primary_location));
		// The continuation areas follow the records in the blocks reserved
		// for both.
		continuationStorage.emplace(*image,
			self.primary_location + current.primary_length / kBlockSize);
	} else {
		writerStorage.emplace();
		continuationStorage.emplace();
	}
	IsoDirectoryWriter& writer = *writerStorage;
	IsoContinuationWriter& continuation = *continuationStorage;
	status_t status = writer.InitCheck();
	if (status == B_OK)
		status = continuation.InitCheck();
	if (status != B_OK)
		return status;

	std::string entries;
	std::string field;
	// The Rock Ridge entries of a record into record.system_use.
	auto systemUse = [&](iso_record& record, const rr_attributes& attributes, bool rootSelf,
			std::string_view name, std::string_view target,
			const rr_relocation& relocation = {}) {
		record.system_use = {};
		if (!rockRidge)
			return status_t(B_OK);
		entries.clear();
		append_rr_entries(entries, attributes, rootSelf, name, target, relocation);
		status_t laid = continuation.Lay(entries,
			iso_system_use_room(uint32(record.identifier.size())), field);
		record.system_use = field;
		return laid;
	};

	iso_record record;
	record.identifier = kIsoCurrentDirectory;
	record.location = joliet ? self.joliet_location : self.primary_location;
	record.size = joliet ? self.joliet_length : self.primary_length;
	record.is_directory = true;
	record.date = Iso9660::make_directory_date(current.time, fUniversal);
	status = systemUse(record, current.attributes, &parentLevel == &current, {}, {});
	if (status == B_OK)
		status = writer.Add(record);
	if (status == B_OK) {
		record.identifier = kIsoParentDirectory;
		record.location = joliet ? parent.joliet_location : parent.primary_location;
		record.size = joliet ? parent.joliet_length : parent.primary_length;
		record.date = Iso9660::make_directory_date(parentLevel.time, fUniversal);
		rr_relocation relocation;
		if (moved) {
			relocation.has_parent_link = true;
			relocation.parent_link = fDirectories[self.parent].primary_location;
		}
		status = systemUse(record, parentLevel.attributes, false, {}, {}, relocation);
	}
	if (status == B_OK)
		status = writer.Add(record);

	const std::vector<uint32>& order = joliet ? current.joliet_order : current.primary_order;
	for (uint32 index : order) {
		if (status != B_OK)
			break;
		const entry& child = current.entries[index];
		record.identifier = joliet ? child.joliet : child.primary;
		record.is_directory = child.is_directory;
		record.date = Iso9660::make_directory_date(child.time, fUniversal);
		rr_relocation relocation;
		if (child.is_directory) {
			// Before the count ends nothing is known of the subdirectory:
			// only the lengths matter then.
			const directory* sub = child.opened ? &_Directory(child.directory) : nullptr;
			record.location = sub == nullptr ? 0
				: joliet ? sub->joliet_location : sub->primary_location;
			record.size = sub == nullptr ? 0
				: joliet ? sub->joliet_length : sub->primary_length;
			if (rockRidge && child.relocation == RELOCATION_LEFT) {
				relocation.has_child_link = true;
				relocation.child_link = record.location;
				record.is_directory = false;
				record.location = 0;
				record.size = 0;
			}
			relocation.relocated = rockRidge && child.relocation == RELOCATION_HIDDEN;
		} else {
			record.location = child.location;
			record.size = child.size;
		}
		status = systemUse(record, child.attributes, false, recorded_leaf(child.leaf),
			child.target != nullptr ? std::string_view(*child.target) : std::string_view(),
			relocation);
		if (status == B_OK)
			status = writer.Add(record);
		// PX comes first in the System Use field of a record of a file.
		if (status == B_OK && rockRidge && linkFields != nullptr && !child.is_directory
				&& child.attributes.links > 1) {
			for (off_t at : writer.LastRecords()) {
				linkFields->emplace_back(child.attributes.serial, at
					+ Iso9660::directory_record::length_for(uint32(record.identifier.size()))
					+ offsetof(Iso9660::RockRidge::px_entry, links));
			}
		}
	}
	if (status == B_OK)
		status = writer.Finish();
	if (status == B_OK)
		status = continuation.Finish();
	if (status == B_OK) {
		length = uint32(writer.DataLength());
		continuationLength = continuation.Length();
	}
	return status;
}

status_t
IsoTree::EndCount(uint32& primaryLength, uint32& jolietLength)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::COUNTING)
		return B_BAD_VALUE;
	const std::string name = _DirectoryName(current->directory);

	std::deque<entry>& entries = current->entries;
	current->by_leaf.reserve(entries.size());
	for (uint32 i = 0; i < entries.size(); i++) {
		if (!current->by_leaf.emplace(entries[i].leaf, i).second) {
			current->by_leaf.clear();
			return _Fail(B_BAD_VALUE, entries[i].leaf);
		}
	}

	// The Joliet tree names its files and directories alone.
	std::vector<iso_leaf> leaves(entries.size());
	std::vector<iso_leaf> jolietLeaves;
	std::vector<uint32> jolietEntries;
	uint32 subdirectories = 0;
	for (uint32 i = 0; i < entries.size(); i++) {
		leaves[i] = iso_leaf{entries[i].leaf.c_str(), entries[i].is_directory};
		if (entries[i].type == ISO_FILE || entries[i].type == ISO_DIRECTORY) {
			jolietLeaves.push_back(leaves[i]);
			jolietEntries.push_back(i);
		}
		if (entries[i].is_directory)
			subdirectories++;
	}
	std::vector<std::string> primary;
	std::vector<std::string> joliet;
	status_t status = make_primary_identifiers(leaves, primary);
	if (status == B_OK)
		status = make_joliet_identifiers(jolietLeaves, joliet, joliet_limits{fLongJoliet
			? kJolietLongIdentifierCharacters : Iso9660::kJolietMaxIdentifierCharacters,
			!fLongJoliet, current->joliet_path});
	if (status != B_OK) {
		current->by_leaf.clear();
		return _Fail(status, name);
	}
	for (uint32 i = 0; i < entries.size(); i++)
		entries[i].primary = std::move(primary[i]);
	for (uint32 i = 0; i < jolietEntries.size(); i++)
		entries[jolietEntries[i]].joliet = std::move(joliet[i]);
	_SortEntries(*current);
	// Every directory below the deepest level moves into the relocation
	// directory, the subdirectories of a moved one too, though at level 4
	// of the primary tree they would meet the rule: no moved directory then
	// holds a directory of its own. libarchive, which reads an image in one
	// pass, takes the link to a directory moved from below a moved
	// directory's own subdirectories only while the outer one is not linked
	// yet, and links each as soon as it has read it.
	// The path's limit follows from the depth: level-1 names keep the path
	// of a file at the deepest level short of it.
	static_assert(Iso9660::kMaxDirectoryLevel * (1 + kPrimaryDirectoryIdentifierLength)
		+ kPrimaryFileIdentifierLength <= Iso9660::kMaxPathLength);
	if (fRockRidge && current->depth >= Iso9660::kMaxDirectoryLevel) {
		for (entry& child : entries) {
			if (!child.is_directory)
				continue;
			child.relocation = RELOCATION_LEFT;
			if (++fMovesCounted > fExpectedMoves) {
				current->by_leaf.clear();
				return _Fail(status_from_errno(EAGAIN), name);
			}
		}
	}
	// As POSIX counts a directory's links: its name, its "." and the ".."
	// of each subdirectory.
	current->attributes.links = subdirectories >= UINT32_MAX - 2 ? UINT32_MAX
		: 2 + subdirectories;

	if (fLevels.size() == 1 && fRockRidge && fExpectedMoves > 0)
		_AddRelocationRecord(*current);

	uint32 unused = 0;
	const level& parentLevel = _ParentLevel();
	status = _Lay(*current, parentLevel, false, nullptr, current->primary_length,
		current->continuation_length);
	if (status == B_OK)
		status = _Lay(*current, parentLevel, true, nullptr, current->joliet_length, unused);
	if (status == B_OK && uint64(current->primary_length) + current->continuation_length
			> kMaxIsoSectionLength)
		status = status_from_errno(EFBIG);
	if (status != B_OK) {
		current->by_leaf.clear();
		return _Fail(status, name);
	}
	directory& self = fDirectories[current->directory];
	self.primary_length = current->primary_length;
	self.joliet_length = current->joliet_length;
	primaryLength = current->primary_length + current->continuation_length;
	jolietLength = current->joliet_length;
	current->phase = level::COUNTED;
	return B_OK;
}

status_t
IsoTree::PlaceDirectory(uint32 primaryBlock, uint32 jolietBlock)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::COUNTED)
		return B_BAD_VALUE;
	directory& self = fDirectories[current->directory];
	self.primary_location = primaryBlock;
	self.joliet_location = jolietBlock;
	current->phase = level::PLACED;
	return B_OK;
}

status_t
IsoTree::_Added(level& current, const char* leaf, iso_entry_type type,
	const rr_attributes& attributes, uint32* serial, entry*& added)
{
	auto found = current.by_leaf.find(leaf);
	if (found == current.by_leaf.end() || current.entries[found->second].type != type
			|| current.entries[found->second].opened)
		return _Fail(B_ENTRY_NOT_FOUND, leaf);
	added = &current.entries[found->second];
	const uint32 counted = added->attributes.serial;
	added->attributes = attributes;
	if (attributes.serial == 0)
		added->attributes.serial = counted;
	if (fRockRidge && attributes.links > 1) {
		shared_node& node = fShared[added->attributes.serial];
		node.written = attributes.links;
		node.names++;
	}
	if (serial != nullptr)
		*serial = added->attributes.serial;
	return B_OK;
}

status_t
IsoTree::AddFile(const char* leaf, uint32 block, uint64 size, time_t modificationTime,
	const rr_attributes& attributes, uint32* serial)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::PLACED
			|| current->open_child != UINT32_MAX || leaf == nullptr)
		return B_BAD_VALUE;
	auto found = current->by_leaf.find(leaf);
	if (found != current->by_leaf.end()
			&& iso_section_count(size) != iso_section_count(current->entries[found->second].size)
			&& current->entries[found->second].type == ISO_FILE
			&& !current->entries[found->second].opened)
		return _Fail(B_BAD_VALUE, leaf);
	entry* file = nullptr;
	status_t status = _Added(*current, leaf, ISO_FILE, attributes, serial, file);
	if (status != B_OK)
		return status;
	file->location = block;
	file->size = size;
	file->time = modificationTime;
	file->opened = true;
	return B_OK;
}

status_t
IsoTree::AddNode(const char* leaf, iso_entry_type type, time_t modificationTime,
	const rr_attributes& attributes, std::string_view target, uint32* serial)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::PLACED
			|| current->open_child != UINT32_MAX || leaf == nullptr
			|| type == ISO_FILE || type == ISO_DIRECTORY)
		return B_BAD_VALUE;
	if (!fRockRidge)
		return B_OK;
	auto found = current->by_leaf.find(leaf);
	if (found != current->by_leaf.end() && type == ISO_SYMLINK && !target.empty()
			&& current->entries[found->second].type == ISO_SYMLINK
			&& *current->entries[found->second].target != target)
		return _Fail(B_BAD_VALUE, leaf);
	entry* node = nullptr;
	status_t status = _Added(*current, leaf, type, attributes, serial, node);
	if (status != B_OK)
		return status;
	node->time = modificationTime;
	node->opened = true;
	return B_OK;
}

status_t
IsoTree::CloseDirectory(DataStream& image)
{
	level* current = _Innermost();
	if (current == nullptr || current->phase != level::PLACED
			|| current->open_child != UINT32_MAX)
		return B_BAD_VALUE;
	for (const entry& child : current->entries) {
		if (!child.opened || (child.is_directory && !child.closed))
			return _Fail(B_ERROR, child.leaf);
	}

	status_t status = B_OK;
	if (fLevels.size() == 1 && fRelocation != nullptr) {
		if (!fRelocationPlaced)
			return B_BAD_VALUE;
		status = _CloseRelocation(image);
		if (status != B_OK)
			return _Fail(status, std::string(kRelocationIdentifier));
	}

	uint32 primaryLength = 0;
	uint32 continuationLength = 0;
	uint32 jolietLength = 0;
	uint32 unused = 0;
	const level& parentLevel = _ParentLevel();
	std::vector<std::pair<uint32, off_t>> linkFields;
	status = _Lay(*current, parentLevel, false, &image, primaryLength, continuationLength,
		&linkFields);
	for (const auto& [serial, field] : linkFields)
		fShared[serial].fields.push_back(field);
	if (status == B_OK && fLevels.size() == 1)
		status = _MendLinkCounts(image);
	if (status == B_OK)
		status = _Lay(*current, parentLevel, true, &image, jolietLength, unused);
	if (status == B_OK && (primaryLength != current->primary_length
			|| continuationLength != current->continuation_length
			|| jolietLength != current->joliet_length)) {
		// The lengths depend on the identifiers and the record counts
		// alone, which AddFile() keeps as counted.
		status = B_ERROR;
	}
	if (status != B_OK)
		return _Fail(status, _DirectoryName(current->directory));

	const rr_attributes attributes = current->attributes;
	if (current->moved != UINT32_MAX)
		fMoved[current->moved].attributes = attributes;
	fLevels.pop_back();
	level* parent = _Innermost();
	if (parent != nullptr) {
		parent->entries[parent->open_child].attributes = attributes;
		parent->entries[parent->open_child].closed = true;
		parent->open_child = UINT32_MAX;
	} else {
		fRootClosed = true;
	}
	return B_OK;
}

void
IsoTree::_AddRelocationRecord(level& root)
{
	fRelocation = std::make_unique<directory>();
	fRelocation->parent = 0;
	// Its name in the root: another than the root's entries have.
	IsoDirectoryIdentifiers identifiers;
	for (const entry& child : root.entries)
		identifiers.Take(child.primary);
	fRelocation->primary = identifiers.Make(kRelocationIdentifier);

	// The most its records take: no record passes 255 bytes, and the rest
	// of a moved directory's entries, its name, goes into one area of a
	// continuation block.
	constexpr uint32 recordsPerSector = kBlockSize / (Iso9660::kMaxDirectoryRecordLength + 1);
	const uint32 areasPerBlock = kBlockSize
		/ rr_name_length(std::string(kMaxRecordedNameLength, 'x'));
	const uint64 sectors = (fExpectedMoves + 2 + recordsPerSector - 1) / recordsPerSector
		+ (fExpectedMoves + areasPerBlock - 1) / areasPerBlock;
	fRelocationReserved = uint32(std::min<uint64>(sectors * kBlockSize,
		kMaxIsoSectionLength));

	// Its record, in the order of the primary tree alone; the root's links
	// count the source's directories, which Rock Ridge readers show.
	entry record;
	record.leaf = kRelocationName;
	record.primary = fRelocation->primary;
	record.type = ISO_DIRECTORY;
	record.is_directory = true;
	record.relocation = RELOCATION_HIDDEN;
	record.directory = kRelocationIndex;
	record.time = root.time;
	record.opened = record.closed = true;
	root.entries.push_back(std::move(record));
	const uint32 index = uint32(root.entries.size() - 1);
	root.primary_order.insert(std::upper_bound(root.primary_order.begin(),
		root.primary_order.end(), index, [&](uint32 a, uint32 b) {
			return primary_identifier_less(root.entries[a].primary, root.entries[b].primary);
		}), index);
}

uint32
IsoTree::RelocationLength() const
{
	return fRelocation != nullptr && !fRelocationPlaced ? fRelocationReserved : 0;
}

status_t
IsoTree::PlaceRelocation(uint32 block)
{
	if (fRelocation == nullptr || fRelocationPlaced || fLevels.size() != 1
			|| fLevels[0]->phase == level::COUNTING)
		return B_BAD_VALUE;
	fRelocation->primary_location = block;
	fRelocationPlaced = true;
	return B_OK;
}

status_t
IsoTree::_MendParentRecord(DataStream& image, const directory& child) const
{
	// A directory's "." record holds PX and TF alone: its length is known
	// without reading it back.
	const uint32 dotLength = iso_record_length(1, rr_fixed_length(false, false));
	static_assert(offsetof(Iso9660::directory_record, data_length)
		== offsetof(Iso9660::directory_record, location_of_extent)
			+ sizeof(Iso9660::both32));
	Iso9660::both32 fields[2];
	fields[0] = fRelocation->primary_location;
	fields[1] = fRelocation->primary_length;
	return Udf::check_size_error(image.WriteAt(block_offset(child.primary_location)
		+ dotLength + offsetof(Iso9660::directory_record, location_of_extent), fields,
		sizeof(fields)), sizeof(fields));
}

status_t
IsoTree::_CloseRelocation(DataStream& image)
{
	level& root = *fLevels[0];
	level relocation;
	relocation.directory = kRelocationIndex;
	relocation.time = root.time;
	relocation.phase = level::PLACED;
	// The root's owner, times and mode: it stands for nothing of the
	// source.
	relocation.attributes = root.attributes;
	relocation.attributes.serial = fNextSerial++;
	relocation.attributes.links = fMoved.size() >= UINT32_MAX - 2 ? UINT32_MAX
		: uint32(2 + fMoved.size());

	// The moved directories' names, unique among them.
	IsoDirectoryIdentifiers identifiers;
	for (size_t i = 0; i < fMoved.size(); i++) {
		entry moved;
		moved.leaf = fMoved[i].leaf;
		moved.primary = identifiers.Make(fMoved[i].primary);
		if (moved.primary.empty())
			return status_from_errno(EEXIST);
		fDirectories[fMoved[i].directory].primary = moved.primary;
		moved.type = ISO_DIRECTORY;
		moved.is_directory = true;
		moved.relocation = RELOCATION_HIDDEN;
		moved.directory = fMoved[i].directory;
		moved.time = fMoved[i].time;
		moved.attributes = fMoved[i].attributes;
		moved.opened = moved.closed = true;
		relocation.entries.push_back(std::move(moved));
		relocation.primary_order.push_back(uint32(i));
	}
	std::sort(relocation.primary_order.begin(), relocation.primary_order.end(),
		[&](uint32 a, uint32 b) {
			return primary_identifier_less(relocation.entries[a].primary,
				relocation.entries[b].primary);
		});

	status_t status = _Lay(relocation, root, false, nullptr, relocation.primary_length,
		relocation.continuation_length);
	const uint32 used = relocation.primary_length + relocation.continuation_length;
	if (status == B_OK && uint64(relocation.primary_length) + relocation.continuation_length
			> fRelocationReserved)
		status = B_ERROR;
	if (status != B_OK)
		return status;
	fRelocation->primary_length = relocation.primary_length;
	uint32 length = 0;
	uint32 continuationLength = 0;
	status = _Lay(relocation, root, false, &image, length, continuationLength);
	// What the directories that did not move leave of the extent holds
	// nothing.
	if (status == B_OK && used < fRelocationReserved) {
		status = Udf::check_size_error(image.ZeroAt(block_offset(fRelocation->primary_location)
			+ used, fRelocationReserved - used), fRelocationReserved - used);
	}
	for (size_t i = 0; i < fMoved.size() && status == B_OK; i++)
		status = _MendParentRecord(image, fDirectories[fMoved[i].directory]);
	if (status == B_OK) {
		// Its record in the root, written next.
		for (entry& child : root.entries) {
			if (child.directory == kRelocationIndex && child.relocation == RELOCATION_HIDDEN)
				child.attributes = relocation.attributes;
		}
	}
	return status;
}

status_t
IsoTree::_MendLinkCounts(DataStream& image) const
{
	for (const auto& [serial, node] : fShared) {
		if (node.names == node.written)
			continue;
		Iso9660::both32 links;
		links = node.names;
		for (off_t field : node.fields) {
			status_t status = Udf::check_size_error(image.WriteAt(field, &links,
				sizeof(links)), sizeof(links));
			if (status != B_OK)
				return status;
		}
	}
	return B_OK;
}

void
IsoTree::_PathView(bool joliet, std::vector<iso_path_directory>& view) const
{
	// The relocation directory, which the Joliet tree does not have, comes
	// right after the root in the primary tree's: each parent before its
	// children.
	const bool relocation = !joliet && fRelocation != nullptr;
	const uint32 shift = relocation ? 1 : 0;
	view.resize(fDirectories.size() + shift);
	for (size_t i = 0; i < fDirectories.size(); i++) {
		const directory& d = fDirectories[i];
		const uint32 parent = relocation && d.moved ? 1
			: d.parent == 0 ? 0 : d.parent + shift;
		view[i == 0 ? 0 : i + shift] = iso_path_directory{parent,
			joliet ? d.joliet_location : d.primary_location,
			joliet ? std::string_view(d.joliet) : std::string_view(d.primary)};
	}
	if (relocation) {
		view[1] = iso_path_directory{0, fRelocation->primary_location,
			std::string_view(fRelocation->primary)};
	}
}

status_t
IsoTree::PathTableLengths(uint32& primaryLength, uint32& jolietLength)
{
	if (!fRootClosed)
		return B_BAD_VALUE;
	if (!fPathTablesReady) {
		std::vector<iso_path_directory> view;
		for (bool joliet : {false, true}) {
			_PathView(joliet, view);
			std::vector<uint32>& order = joliet ? fJolietOrder : fPrimaryOrder;
			uint32 tooHigh = UINT32_MAX;
			status_t status = iso_path_table_order(view, joliet ? joliet_identifier_less
				: primary_identifier_less, order, &tooHigh);
			if (status != B_OK) {
				// Back from the view's numbering to the directories'.
				const bool shifted = !joliet && fRelocation != nullptr;
				if (shifted && tooHigh != UINT32_MAX && tooHigh != 0)
					tooHigh = tooHigh == 1 ? kRelocationIndex : tooHigh - 1;
				return _Fail(status, tooHigh == kRelocationIndex
					|| tooHigh < fDirectories.size() ? _DirectoryName(tooHigh)
					: std::string());
			}
			(joliet ? fJolietPathTableLength : fPrimaryPathTableLength)
				= iso_path_table_length(view);
		}
		fPathTablesReady = true;
	}
	primaryLength = fPrimaryPathTableLength;
	jolietLength = fJolietPathTableLength;
	return B_OK;
}

status_t
IsoTree::WritePathTables(DataStream& image, const iso_path_table_locations& locations)
{
	if (!fPathTablesReady)
		return B_BAD_VALUE;
	std::vector<iso_path_directory> view;
	status_t status = B_OK;
	for (bool joliet : {false, true}) {
		_PathView(joliet, view);
		const std::vector<uint32>& order = joliet ? fJolietOrder : fPrimaryOrder;
		status = write_iso_path_table(image, block_offset(joliet ? locations.joliet_l
			: locations.primary_l), view, order, false);
		if (status == B_OK) {
			status = write_iso_path_table(image, block_offset(joliet ? locations.joliet_m
				: locations.primary_m), view, order, true);
		}
		if (status != B_OK)
			return status;
	}
	fPathTableLocations = locations;
	fPathTablesWritten = true;
	return B_OK;
}

status_t
IsoTree::WriteVolumeDescriptors(DataStream& image, const iso_descriptor_sectors& sectors,
	const iso_volume& volume)
{
	if (!fPathTablesWritten)
		return B_BAD_VALUE;
	const directory& root = fDirectories[0];
	iso_tree_extents primaryTree{root.primary_location, root.primary_length, fRootTime,
		fUniversal, fPrimaryPathTableLength, fPathTableLocations.primary_l,
		fPathTableLocations.primary_m};
	iso_tree_extents jolietTree{root.joliet_location, root.joliet_length, fRootTime,
		fUniversal, fJolietPathTableLength, fPathTableLocations.joliet_l, fPathTableLocations.joliet_m};

	Iso9660::primary_volume_descriptor primary;
	fill_iso_primary_volume_descriptor(primary, volume, primaryTree);
	status_t status = Udf::check_size_error(image.WriteAt(block_offset(sectors.primary), &primary,
		sizeof(primary)), sizeof(primary));
	if (status == B_OK) {
		Iso9660::supplementary_volume_descriptor joliet;
		fill_joliet_volume_descriptor(joliet, volume, jolietTree);
		status = Udf::check_size_error(image.WriteAt(block_offset(sectors.joliet), &joliet,
			sizeof(joliet)), sizeof(joliet));
	}
	if (status == B_OK) {
		Iso9660::volume_descriptor_set_terminator terminator;
		fill_volume_descriptor_set_terminator(terminator);
		status = Udf::check_size_error(image.WriteAt(block_offset(sectors.terminator),
			&terminator, sizeof(terminator)), sizeof(terminator));
	}
	return status;
}
