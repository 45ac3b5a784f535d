// The depth-first walk of the source tree: two passes over each directory,
// one to count its entries and the size of its data, one to add them.
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "builder/directory_writer.h"
#include "builder/udf_builder.h"
#include "platform/directory.h"
#include "udf/file_structures.h"

namespace {

// The largest name a file identifier descriptor can carry: L_FI is 8 bits.
constexpr uint32 kMaxNameLength = 255;

constexpr uint8 kParentCharacteristics
	= Udf::kFileCharacteristicDirectory | Udf::kFileCharacteristicParent;

const char*
special_kind(mode_t mode)
{
	if (S_ISFIFO(mode))
		return "FIFO";
	if (S_ISSOCK(mode))
		return "socket";
	if (S_ISCHR(mode))
		return "character device";
	if (S_ISBLK(mode))
		return "block device";
	return "special file";
}

void
make_child_path(std::string& childPath, const char* path, const char* name)
{
	childPath.assign(path);
	if (childPath.empty() || childPath.back() != '/')
		childPath += '/';
	childPath += name;
}

}	// namespace

status_t
block_for_offset(off_t offset, const std::list<Udf::long_address>& extents,
	uint32 blockSize, uint32& block)
{
	if (offset < 0)
		return B_BAD_VALUE;
	off_t begin = 0;
	for (const Udf::long_address& extent : extents) {
		off_t length = extent.length();
		if (begin <= offset && offset < begin + length) {
			block = extent.block() + uint32((offset - begin) / blockSize);
			return B_OK;
		}
		begin += length;
	}
	return B_ERROR;
}

status_t
UdfBuilder::_NextEntry(BDirectory& directory, BEntry& entry, const char* path) const
{
	// B_ENTRY_NOT_FOUND is the end of the listing; anything else is a
	// directory that could not be read, which nothing else would name.
	status_t status = directory.GetNextEntry(&entry, false);
	if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
		_PrintStatusError("Error reading directory", path, status);
	}
	return status;
}

UdfBuilder::entry_kind
UdfBuilder::_KindOfHint(const BEntry& entry) const
{
	const mode_t type = entry.TypeHint();
	// A regular file that may be the image itself needs its device too.
	if (type == 0 || (S_ISREG(type) && entry.InodeHint() == fOutputInode))
		return ENTRY_UNKNOWN;
	if (S_ISREG(type))
		return ENTRY_FILE;
	if (S_ISDIR(type))
		return ENTRY_DIRECTORY;
	if (S_ISLNK(type))
		return ENTRY_SYMLINK;
	return ENTRY_SPECIAL;
}

uint32
UdfBuilder::_RecordedName(const char* leaf, bool& changed)
{
	return Udf::utf8_to_cs0(leaf, strlen(leaf), fNameBuffer, sizeof(fNameBuffer), &changed);
}

status_t
UdfBuilder::_NameCollision(const char* path, const char* first, const char* second) const
{
	std::string firstPath;
	std::string secondPath;
	make_child_path(firstPath, path, first);
	make_child_path(secondPath, path, second);
	_PrintError("Names collide: `%s' and `%s' would be recorded under the same name",
		firstPath.c_str(), secondPath.c_str());
	return status_from_errno(EEXIST);
}

UdfBuilder::entry_kind
UdfBuilder::_KindOf(const node_stat& stats) const
{
	if (S_ISREG(stats.st_mode)) {
		if (stats.st_dev == fOutputDevice && stats.st_ino == fOutputInode)
			return ENTRY_OUTPUT;
		return ENTRY_FILE;
	}
	if (S_ISDIR(stats.st_mode))
		return ENTRY_DIRECTORY;
	if (S_ISLNK(stats.st_mode))
		return ENTRY_SYMLINK;
	return ENTRY_SPECIAL;
}

status_t
UdfBuilder::_ReserveIcb(node_data& node, Udf::extent_address& icbExtent)
{
	Udf::long_address icbAddress;
	icbExtent = Udf::extent_address();
	status_t status = fPartitionAllocator.GetNextExtent(fBlockSize, true, icbAddress,
		icbExtent);
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (partition: %d, location: %ld, length: %ld) "
			"=> (location: %ld, length: %ld)", int(icbAddress.partition()),
			long(icbAddress.block()), long(icbAddress.length()), long(icbExtent.location()),
			long(icbExtent.length()));
		node.icb_address = icbAddress;
	}
	return status;
}

status_t
UdfBuilder::_ReserveData(const char* path, off_t length, bool contiguous, node_data& node,
	std::list<Udf::extent_address>& dataExtents)
{
	status_t status;
	if (contiguous) {
		// A long address holds less than 1 GiB: larger data cannot lie in
		// one extent.
		Udf::long_address address;
		Udf::extent_address extent;
		if (length > off_t(Udf::kMaxLongAddressLength)) {
			_PrintError("File `%s' too large for one contiguous extent (filesize: %Lu "
				"bytes, max: %lu bytes)", path, static_cast<unsigned long long>(length),
				static_cast<unsigned long>(Udf::kMaxLongAddressLength));
			return B_BAD_VALUE;
		}
		status = fPartitionAllocator.GetNextExtent(uint32(length), true, address, extent);
		if (status == B_OK) {
			node.allocation_descriptors.push_back(address);
			dataExtents.push_back(extent);
		}
	} else {
		status = fPartitionAllocator.GetNextExtents(length, node.allocation_descriptors,
			dataExtents);
	}
	if (status == B_DEVICE_FULL) {
		_PrintError("No room for `%s' (%Lu bytes): the image would pass its limit of "
			"4294967295 blocks of %ld bytes", path, static_cast<unsigned long long>(length),
			long(fBlockSize));
	}
	if (status != B_OK)
		return status;

	if (dataExtents.size() > 1)
		_PrintUpdate(VERBOSITY_HIGH, "udf: Reserved %d extents", int(dataExtents.size()));
	auto physical = dataExtents.begin();
	for (const Udf::long_address& extent : node.allocation_descriptors) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (partition: %d, location: %ld, length: %ld) "
			"=> (location: %ld, length: %ld)", int(extent.partition()), long(extent.block()),
			long(extent.length()), long(physical->location()), long(physical->length()));
		++physical;
	}

	// All allocation descriptors must fit in the node's one ICB block: no
	// allocation extent descriptors are written.
	if (node.allocation_descriptors.size() > _MaxAllocationDescriptors()) {
		_PrintError("Too many extents for `%s': its data needs %ld allocation "
			"descriptors, its file entry holds at most %ld", path,
			long(node.allocation_descriptors.size()), long(_MaxAllocationDescriptors()));
		return status_from_errno(EFBIG);
	}
	return B_OK;
}

// What one level of the walk holds while its directory is processed: kept
// on the heap, so that each level of a deep tree costs the stack only a
// small frame.
struct directory_level {
	explicit directory_level(BEntry& entry) : directory(&entry) {}

	BDirectory directory;
	std::string childPath;
	BEntry child;
	node_stat childStats;
	// Recorded name (CS0 bytes) -> leaf name, of the names the conversion
	// changed.
	std::unordered_map<std::string, std::string> renamed;
	Udf::extent_address icbExtent;
	std::list<Udf::extent_address> dataExtents;
	std::optional<DirectoryWriter> writer;
	node_data childNode;
};

status_t
UdfBuilder::_ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
	node_data& node, Udf::long_address parentIcbAddress, bool isRootDirectory)
{
	// The root is its own parent and has unique id 0; every other directory
	// takes its id before anything else.
	const uint64 uniqueId = isRootDirectory ? 0 : _NextUniqueId();
	status_t status = B_OK;
	if (entry.InitCheck() != B_OK || path == nullptr)
		status = B_BAD_VALUE;

	if (status == B_OK)
		_PrintUpdate(VERBOSITY_LOW, "Adding `%s'", path);

	// The walk recurses once per level: past the depth the stack is known to
	// hold, the build fails with a message rather than overflow it.
	struct depth_guard {
		explicit depth_guard(uint32& depth) : fDepth(depth) { fDepth++; }
		~depth_guard() { fDepth--; }
		uint32& fDepth;
	} depthGuard(fDepth);
	if (status == B_OK && fDepth > fMaxDepth) {
		// The path comes last: at this depth it may not fit the message.
		_PrintError("Tree too deep: at most %ld levels fit in the stack of this process, "
			"and this directory lies %ld levels deep: `%s'", long(fMaxDepth - 1),
			long(fDepth - 1), path);
		status = status_from_errno(ELOOP);
	}

	std::unique_ptr<directory_level> level(new (std::nothrow) directory_level(entry));
	if (level == nullptr)
		return B_NO_MEMORY;
	BDirectory& directory = level->directory;
	if (status == B_OK) {
		status = directory.InitCheck();
		if (status != B_OK) {
			_PrintStatusError("Error opening directory", path, status);
		}
	}

	// Statistics pass: the child count and the exact length of the data.
	uint64 dataLength = 0;
	long childCount = 0;
	std::string& childPath = level->childPath;
	BEntry& child = level->child;
	node_stat& childStats = level->childStats;
	auto& renamed = level->renamed;
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "Gathering statistics");
		while ((status = _NextEntry(directory, child, path)) == B_OK) {
			// Counting needs only the kind of each entry, which the listing
			// usually tells without a status call per entry.
			entry_kind kind = _KindOfHint(child);
			if (kind == ENTRY_UNKNOWN) {
				status = child.InitCheck();
				if (status == B_OK)
					status = child.GetStat(&childStats);
				if (status != B_OK) {
					make_child_path(childPath, path, child.Name());
					_PrintStatusError("Error reading", childPath.c_str(), status);
					break;
				}
				kind = _KindOf(childStats);
			}
			if (kind != ENTRY_FILE && kind != ENTRY_DIRECTORY)
				continue;
			_PrintUpdate(VERBOSITY_MEDIUM, "found child: `%s'", child.Name());
			bool changed;
			uint32 nameLength = _RecordedName(child.Name(), changed);
			if (nameLength > kMaxNameLength) {
				make_child_path(childPath, path, child.Name());
				_PrintError("Name too long: `%s' takes %ld bytes in OSTA CS0, at most %ld "
					"can be recorded", childPath.c_str(), long(nameLength),
					long(kMaxNameLength));
				status = status_from_errno(ENAMETOOLONG);
				break;
			}
			if (changed) {
				// Only names the conversion changed can meet another name:
				// remember those, and check every other name against them.
				auto [other, inserted] = renamed.emplace(
					std::string(reinterpret_cast<const char*>(fNameBuffer), nameLength),
					child.Name());
				if (!inserted) {
					status = _NameCollision(path, other->second.c_str(), child.Name());
					break;
				}
			}
			childCount++;
			dataLength += file_id_descriptor_length(nameLength);
		}
		if (status == B_ENTRY_NOT_FOUND) {
			status = B_OK;
			dataLength += file_id_descriptor_length(0);	// the parent entry
		}
		_PrintUpdate(VERBOSITY_MEDIUM, "children: %ld", childCount);
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: data length: %ld", long(dataLength));
	}

	// The ICB block and the data space.
	Udf::extent_address& icbExtent = level->icbExtent;
	std::list<Udf::extent_address>& dataExtents = level->dataExtents;
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Reserving space for icb");
		status = _ReserveIcb(node, icbExtent);
		if (status == B_OK)
			node.set_unique_id(uniqueId);
	}
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Reserving space for directory data");
		status = _ReserveData(path, off_t(dataLength), false, node, dataExtents);
	}

	DirectoryWriter& writer = level->writer.emplace(fOutputFile, dataExtents,
		node.allocation_descriptors, fBlockSize, dataLength, fUdfDescriptorVersion);
	if (status == B_OK && fDoUdf) {
		status = writer.InitCheck();
		if (status == B_OK) {
			// The root's parent entry names the root itself.
			status = writer.Add(kParentCharacteristics,
				isRootDirectory ? node.icb_address : parentIcbAddress, nullptr, 0);
		}
	}

	// Adding pass: every child is processed, then named in the data.
	uint32 subdirectoryCount = 0;
	if (status == B_OK)
		status = directory.Rewind();
	while (status == B_OK && (status = _NextEntry(directory, child, path)) == B_OK) {
		status = child.InitCheck();
		if (status == B_OK)
			status = child.GetStat(&childStats);
		make_child_path(childPath, path, child.Name());
		if (status != B_OK) {
			_PrintStatusError("Error reading", childPath.c_str(), status);
			break;
		}

		node_data& childNode = level->childNode;
		childNode = node_data();
		entry_kind kind = _KindOf(childStats);
		switch (kind) {
			case ENTRY_FILE:
				status = _ProcessFile(child, childPath.c_str(), childStats, childNode);
				break;
			case ENTRY_DIRECTORY:
				status = _ProcessDirectory(child, childPath.c_str(), childStats, childNode,
					node.icb_address, false);
				if (status == B_OK)
					subdirectoryCount++;
				break;
			case ENTRY_SYMLINK:
				fStatistics.fSymlinks++;
				_PrintWarning("No symlink support yet; skipping symlink: `%s'",
					childPath.c_str());
				continue;
			case ENTRY_SPECIAL:
			case ENTRY_UNKNOWN:		// _KindOf always knows
				// A descriptor naming no file entry would corrupt the directory:
				// such entries are left out in both passes.
				_PrintWarning("Skipping `%s': a %s is neither a regular file nor a "
					"directory", childPath.c_str(), special_kind(childStats.st_mode));
				continue;
			case ENTRY_OUTPUT:
				_PrintWarning("Skipping `%s': it is the image being written",
					childPath.c_str());
				continue;
		}

		if (status == B_OK && fDoUdf) {
			bool changed;
			uint32 nameLength = _RecordedName(child.Name(), changed);
			if (!changed && !renamed.empty()) {
				auto other = renamed.find(
					std::string(reinterpret_cast<const char*>(fNameBuffer), nameLength));
				if (other != renamed.end()) {
					status = _NameCollision(path, other->second.c_str(), child.Name());
					break;
				}
			}
			if (nameLength > kMaxNameLength || !writer.Fits(uint8(nameLength))) {
				_PrintError("Directory `%s' changed while it was being read: `%s' was not "
					"there when its entries were counted", path, childPath.c_str());
				status = B_ERROR;
				break;
			}
			status = writer.Add(kind == ENTRY_DIRECTORY ? Udf::kFileCharacteristicDirectory : 0,
				childNode.icb_address, fNameBuffer, uint8(nameLength));
		}
	}
	if (status == B_ENTRY_NOT_FOUND)
		status = B_OK;

	if (status == B_OK && fDoUdf) {
		status = writer.Finish();
		if (status == B_OK)
			status = _ZeroBlockTail(dataExtents);
		if (status == B_OK && writer.Position() != dataLength) {
			_PrintError("Directory `%s' changed while it was being read: its entries "
				"took %ld bytes when counted and %ld bytes when added", path,
				long(dataLength), long(writer.Position()));
			status = B_ERROR;
		}
	}

	// The directory's file entry.
	if (status == B_OK && fDoUdf) {
		// File Link Count is 16 bits wide (ECMA 167r3 4/14.9.6).
		uint16 linkCount = subdirectoryCount >= 0xFFFF ? 0xFFFF : uint16(1 + subdirectoryCount);
		status = _WriteNodeEntry(Udf::kIcbFileTypeDirectory, linkCount,
			dataLength, stats, uniqueId, node, icbExtent);
	}

	if (status == B_OK) {
		fStatistics.fDirectories++;
		fStatistics.fDirectoryBytes += dataLength + fBlockSize;
	}
	return status;
}
