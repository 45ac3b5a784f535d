/*
 * Splits a record's System Use entries between the record itself and continuation areas, chained
 * by CE entries. Lay cuts the entries into areas, plans the block and offset of each, then passes
 * their bytes to _Append in the same order. The fill position outlives a call, so areas of
 * successive records can share a block. A block is written once the next area does not fit in it,
 * and the last one by Finish.
 */
#include "builder/iso9660/system_use_layout.h"

#include <cstring>
#include <new>
#include <vector>

#include "iso9660/records.h"
#include "iso9660/rock_ridge.h"
#include "udf/addresses.h"

namespace {

constexpr uint32 kBlockSize = Iso9660::kLogicalBlockSize;
constexpr uint32 kCeLength = sizeof(Iso9660::RockRidge::ce_entry);

uint32
entry_length(std::string_view entries, size_t at)
{
	return uint8(entries[at + 2]);
}

// How many bytes of entries from at on fit into room, whole entries only,
// leaving kCeLength free when not all of them fit.
size_t
fitting(std::string_view entries, size_t at, uint32 room)
{
	// A CE needs room only when entries are left over. With a CE of 28 bytes, room 100 and three
	// entries of 40, 120 is too much; 40 + 28 fits, 80 + 28 does not, so the result is 40.
	if (entries.size() - at <= room)
		return entries.size() - at;
	size_t end = at;
	while (end < entries.size() && end + entry_length(entries, end) - at + kCeLength <= room)
		end += entry_length(entries, end);
	return end - at;
}

// The view points into ce, which the next call overwrites: copy the bytes before that.
std::string_view
ce_bytes(Iso9660::RockRidge::ce_entry& ce, uint32 block, uint32 offset, uint32 length)
{
	ce.set(block, offset, length);
	return std::string_view(reinterpret_cast<const char*>(&ce), sizeof(ce));
}

}	// namespace

IsoContinuationWriter::IsoContinuationWriter()
	:
	fImage(nullptr),
	fFirstBlock(0),
	fBlock(new (std::nothrow) uint8[kBlockSize]),
	fBlockIndex(0),
	fUsed(0),
	fStarted(false),
	fPending(false)
{
}

IsoContinuationWriter::IsoContinuationWriter(DataStream& image, uint32 firstBlock)
	:
	IsoContinuationWriter()
{
	fImage = &image;
	fFirstBlock = firstBlock;
}

status_t
IsoContinuationWriter::InitCheck() const
{
	return fBlock != nullptr ? B_OK : B_NO_MEMORY;
}

void
IsoContinuationWriter::_Place(uint32 length, uint32& block, uint32& used) const
{
	// An area ending exactly at the block's end still fits. _Append moves on by the same test; if
	// the two differed, CE entries would name places where the areas are not.
	if (used + length > kBlockSize) {
		block++;
		used = 0;
	}
}

status_t
IsoContinuationWriter::Lay(std::string_view entries, uint32 room, std::string& field)
{
	if (fBlock == nullptr)
		return B_NO_MEMORY;
	const size_t inRecord = fitting(entries, 0, room);
	field.assign(entries.substr(0, inRecord));
	if (inRecord == entries.size())
		return B_OK;

	// The areas' lengths first, then where each goes, then their bytes:
	// each CE names the area after it.
	struct area {
		size_t begin;
		size_t length;		// of entries, the CE to the next not counted
		uint32 block;
		uint32 offset;
	};
	std::vector<area> areas;
	for (size_t at = inRecord; at < entries.size(); ) {
		const size_t length = fitting(entries, at, kBlockSize);
		// Not even one entry fits beside a CE, so the loop would not advance.
		if (length == 0)
			return B_BAD_VALUE;
		areas.push_back(area{at, length, 0, 0});
		at += length;
	}
	uint32 block = fBlockIndex;
	uint32 used = fUsed;
	for (size_t i = 0; i < areas.size(); i++) {
		// fitting left room for this CE, so the sum stays within one block.
		const uint32 length = uint32(areas[i].length) + (i + 1 < areas.size() ? kCeLength : 0);
		_Place(length, block, used);
		areas[i].block = fFirstBlock + block;
		areas[i].offset = used;
		used += length;
	}

	Iso9660::RockRidge::ce_entry ce;
	auto lengthOf = [&](size_t i) {
		return uint32(areas[i].length) + (i + 1 < areas.size() ? kCeLength : 0);
	};
	field.append(ce_bytes(ce, areas[0].block, areas[0].offset, lengthOf(0)));
	for (size_t i = 0; i < areas.size(); i++) {
		std::string bytes(entries.substr(areas[i].begin, areas[i].length));
		if (i + 1 < areas.size())
			bytes.append(ce_bytes(ce, areas[i + 1].block, areas[i + 1].offset, lengthOf(i + 1)));
		status_t status = _Append(bytes);
		if (status != B_OK)
			return status;
	}
	return B_OK;
}

status_t
IsoContinuationWriter::_Append(std::string_view area)
{
	if (fStarted && fUsed + area.size() > kBlockSize) {
		status_t status = _WriteBlock();
		if (status != B_OK)
			return status;
		fBlockIndex++;
		fUsed = 0;
	}
	if (!fStarted) {
		memset(fBlock.get(), 0, kBlockSize);
		fStarted = true;
	}
	if (fImage != nullptr) {
		memcpy(fBlock.get() + fUsed, area.data(), area.size());
		fPending = true;
	}
	fUsed += uint32(area.size());
	return B_OK;
}

status_t
IsoContinuationWriter::_WriteBlock()
{
	if (fImage == nullptr || !fPending)
		return B_OK;
	// Past fUsed the buffer may still hold bytes of the block before.
	memset(fBlock.get() + fUsed, 0, kBlockSize - fUsed);
	// Widened before the multiplication, so that the byte position does not wrap at 32 bits.
	status_t status = Udf::check_size_error(fImage->WriteAt(
		off_t(fFirstBlock + fBlockIndex) * kBlockSize, fBlock.get(), kBlockSize), kBlockSize);
	fPending = false;
	return status;
}

status_t
IsoContinuationWriter::Finish()
{
	if (fBlock == nullptr)
		return B_NO_MEMORY;
	return _WriteBlock();
}

uint32
IsoContinuationWriter::Length() const
{
	// fBlockIndex is 0 both before the first area and within the first block; fStarted tells them
	// apart.
	return fStarted ? (fBlockIndex + 1) * kBlockSize : 0;
}
