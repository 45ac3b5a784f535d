/*
 * Numbers the directories for the path tables and writes those tables sector by sector. The order
 * is computed first, as a list of indexes into the caller's directories; the writer inverts that
 * list to find the parent number each record stores. The same order serves both byte orders, since
 * only the record type given to fill_record() differs.
 */
#include "builder/iso9660/iso_path_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

#include "iso9660/records.h"
#include "udf/addresses.h"

namespace {

constexpr uint32 kSectorSize = Iso9660::kSectorSize;

template<class Record>
uint32
fill_record(uint8* buffer, const iso_path_directory& directory, uint32 parentNumber)
{
	const uint32 length = Record::length_for(uint32(directory.identifier.size()));
	// Clearing the full length first leaves the padding byte after an identifier of odd length
	// zero.
	memset(buffer, 0, length);
	auto* record = reinterpret_cast<Record*>(buffer);
	record->length_of_directory_identifier = uint8(directory.identifier.size());
	record->extended_attribute_record_length = 0;
	record->location_of_extent = directory.location;
	record->parent_directory_number = uint16(parentNumber);
	memcpy(record->directory_identifier(), directory.identifier.data(),
		directory.identifier.size());
	return length;
}

}	// namespace

status_t
iso_path_table_order(std::span<const iso_path_directory> directories, iso_identifier_less less,
	std::vector<uint32>& order, uint32* tooHigh)
{
	order.clear();
	if (directories.empty() || directories[0].parent != 0)
		return B_BAD_VALUE;
	const uint32 count = uint32(directories.size());
	std::vector<uint32> depth(count, 0);
	for (uint32 i = 1; i < count; i++) {
		// A parent must have a smaller index than its child, so its depth is already final when
		// the child reads it. This also rules out cycles.
		if (directories[i].parent >= i)
			return B_BAD_VALUE;
		depth[i] = depth[directories[i].parent] + 1;
	}

	// Level by level; a level's directories are sorted once the numbers of
	// the level above, their parents, are known.
	std::vector<uint32> byDepth(count);
	std::iota(byDepth.begin(), byDepth.end(), 0u);
	std::stable_sort(byDepth.begin(), byDepth.end(),
		[&](uint32 a, uint32 b) { return depth[a] < depth[b]; });
	// Numbers start at 1. With parents 0, 0, 0, 1 and identifiers "B" for index 1 and "A" for
	// index 2, the order becomes 0, 2, 1, 3, and index 3 records parent number 3.
	std::vector<uint32> number(count, 0);
	order.reserve(count);
	for (uint32 begin = 0; begin < count;) {
		uint32 end = begin;
		while (end < count && depth[byDepth[end]] == depth[byDepth[begin]])
			end++;
		std::sort(byDepth.begin() + begin, byDepth.begin() + end, [&](uint32 a, uint32 b) {
			uint32 parentA = number[directories[a].parent];
			uint32 parentB = number[directories[b].parent];
			if (parentA != parentB)
				return parentA < parentB;
			return less(directories[a].identifier, directories[b].identifier);
		});
		for (uint32 i = begin; i < end; i++) {
			order.push_back(byDepth[i]);
			number[byDepth[i]] = uint32(order.size());
		}
		begin = end;
	}
	// The first directory in table order that is too high a parent.
	for (uint32 n = 0; n < count; n++) {
		// Parent numbers never decrease along the table, so the first hit is also the
		// lowest-numbered parent that does not fit.
		uint32 parent = directories[order[n]].parent;
		if (order[n] != 0 && number[parent] > Iso9660::kMaxParentDirectoryNumber) {
			if (tooHigh != nullptr)
				*tooHigh = parent;
			order.clear();
			return status_from_errno(EOVERFLOW);
		}
	}
	return B_OK;
}

uint32
iso_path_table_length(std::span<const iso_path_directory> directories)
{
	uint32 length = 0;
	for (const iso_path_directory& directory : directories)
		length += Iso9660::l_path_table_record::length_for(uint32(directory.identifier.size()));
	return length;
}

status_t
write_iso_path_table(DataStream& image, off_t position,
	std::span<const iso_path_directory> directories, const std::vector<uint32>& order,
	bool bigEndian)
{
	if (order.size() != directories.size())
		return B_BAD_VALUE;
	std::unique_ptr<uint8[]> sector(new (std::nothrow) uint8[kSectorSize]);
	if (sector == nullptr)
		return B_NO_MEMORY;
	std::vector<uint32> number(directories.size());
	for (uint32 n = 0; n < order.size(); n++)
		number[order[n]] = n + 1;

	// Records may cross sector boundaries: they are built in a small
	// buffer and copied into the sector piece by piece.
	uint8 record[Iso9660::l_path_table_record::length_for(255) + 1];
	uint32 used = 0;
	status_t status = B_OK;
	for (uint32 index : order) {
		const iso_path_directory& directory = directories[index];
		// The identifier's length is stored in one byte, and the record buffer has room for 255
		// bytes of it.
		if (directory.identifier.empty() || directory.identifier.size() > 255)
			return B_BAD_VALUE;
		// The root is its own parent, so its record names number 1, itself.
		uint32 parentNumber = number[directory.parent];
		uint32 length = bigEndian
			? fill_record<Iso9660::m_path_table_record>(record, directory, parentNumber)
			: fill_record<Iso9660::l_path_table_record>(record, directory, parentNumber);
		for (uint32 copied = 0; copied < length;) {
			// With 2040 bytes used of a 2048-byte sector, a 20-byte record is split into 8 and 12
			// bytes. A full sector is written at once and used reset, so a piece is never empty.
			uint32 piece = std::min(length - copied, kSectorSize - used);
			memcpy(sector.get() + used, record + copied, piece);
			copied += piece;
			used += piece;
			if (used == kSectorSize) {
				status = Udf::check_size_error(image.WriteAt(position, sector.get(),
					kSectorSize), kSectorSize);
				if (status != B_OK)
					return status;
				position += kSectorSize;
				used = 0;
			}
		}
	}
	// The sector buffer is reused, so its tail may still hold bytes of the sector before. A table
	// that ends exactly on a boundary has nothing left to write.
	if (used > 0) {
		memset(sector.get() + used, 0, kSectorSize - used);
		status = Udf::check_size_error(image.WriteAt(position, sector.get(), kSectorSize),
			kSectorSize);
	}
	return status;
}
