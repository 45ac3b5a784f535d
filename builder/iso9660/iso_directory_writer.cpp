/*
 * Turns directory entries into ISO 9660 records and packs them sector by sector. Add() checks an
 * entry and splits a large file into sections. _AddRecord() then places each record in the one
 * sector buffer, which _WriteSector() puts out when the next record no longer fits. Finish() must
 * follow the last Add(), since the final sector is still in the buffer until then. Without an
 * image the same steps run and advance the same counters, but nothing is filled in or written.
 */
#include "builder/iso9660/iso_directory_writer.h"

#include <cstring>
#include <new>

#include "udf/addresses.h"

namespace {

// Records are even and at most 255 bytes: 254 bytes with 221 (9.1.12).
constexpr uint32 kMaxIdentifierLength = 221;
constexpr uint32 kSectorSize = Iso9660::kSectorSize;

}	// namespace

uint32
iso_section_count(uint64 size)
{
	if (size <= kMaxIsoSingleExtentLength)
		return 1;
	// Rounds up: 4 GiB exactly gives 2, the second section holding the last 2048 bytes.
	return uint32((size + kMaxIsoSectionLength - 1) / kMaxIsoSectionLength);
}

uint32
fill_directory_record(uint8* buffer, std::string_view identifier, uint32 location,
	uint32 length, uint8 flags, const Iso9660::directory_date& date, std::string_view systemUse)
{
	const uint32 recordLength = iso_record_length(uint32(identifier.size()),
		uint32(systemUse.size()));
	// The buffer still holds records of the sector before, so padding bytes, which nothing below
	// sets, get their zero here.
	memset(buffer, 0, recordLength);
	auto* record = reinterpret_cast<Iso9660::directory_record*>(buffer);
	record->length = uint8(recordLength);
	record->extended_attribute_record_length = 0;
	record->location_of_extent = location;
	record->data_length = length;
	record->recording_date_and_time = date;
	record->file_flags = flags;
	record->file_unit_size = 0;
	record->interleave_gap_size = 0;
	record->volume_sequence_number = 1;
	record->file_identifier_length = uint8(identifier.size());
	memcpy(record->file_identifier(), identifier.data(), identifier.size());
	if (!systemUse.empty()) {
		memcpy(buffer + Iso9660::directory_record::length_for(uint32(identifier.size())),
			systemUse.data(), systemUse.size());
	}
	return recordLength;
}

IsoDirectoryWriter::IsoDirectoryWriter()
	:
	fImage(nullptr),
	fPosition(0),
	fSector(new (std::nothrow) uint8[kSectorSize]),
	fLength(0),
	fSectorUsed(0),
	fSectorPending(false)
{
}

IsoDirectoryWriter::IsoDirectoryWriter(DataStream& image, off_t position)
	:
	IsoDirectoryWriter()
{
	fImage = &image;
	fPosition = position;
}

status_t
IsoDirectoryWriter::InitCheck() const
{
	return fSector != nullptr ? B_OK : B_NO_MEMORY;
}

status_t
IsoDirectoryWriter::Add(const iso_record& record)
{
	if (record.identifier.empty() || record.identifier.size() > kMaxIdentifierLength
			|| record.system_use.size() > iso_system_use_room(uint32(record.identifier.size())))
		return B_BAD_VALUE;
	fLastRecords.clear();
	if (record.is_directory || record.size <= kMaxIsoSingleExtentLength) {
		return _AddRecord(record, record.location, uint32(record.size),
			record.is_directory ? Iso9660::kFileFlagDirectory : 0);
	}

	// A full section is a whole number of blocks, 2097151 of 2048 bytes, so the next one starts on
	// a block boundary with no gap: after location 1000 comes 2098151.
	const uint32 sectionBlocks = uint32(kMaxIsoSectionLength / kSectorSize);
	uint64 left = record.size;
	uint32 location = record.location;
	while (left > 0) {
		bool last = left <= kMaxIsoSectionLength;
		uint32 length = last ? uint32(left) : uint32(kMaxIsoSectionLength);
		status_t status = _AddRecord(record, location, length,
			last ? 0 : Iso9660::kFileFlagMultiExtent);
		if (status != B_OK)
			return status;
		left -= length;
		location += sectionBlocks;
	}
	return B_OK;
}

status_t
IsoDirectoryWriter::_AddRecord(const iso_record& record, uint32 location, uint32 length,
	uint8 flags)
{
	if (fSector == nullptr)
		return B_NO_MEMORY;
	const uint32 recordLength = iso_record_length(uint32(record.identifier.size()),
		uint32(record.system_use.size()));
	// A record that ends exactly at the sector's end still fits.
	if (fSectorUsed + recordLength > kSectorSize) {
		// No record crosses into the next sector: this one starts it.
		status_t status = _WriteSector();
		if (status != B_OK)
			return status;
		// Counts the zero rest of the old sector. This has to come after _WriteSector(), which
		// derives the sector's start from both counters as they were.
		fLength += kSectorSize - fSectorUsed;
		fSectorUsed = 0;
	}
	// The limit is a multiple of the sector size, so DataLength(), rounded up, stays within it too
	// and fits the 32-bit length field.
	if (fLength + recordLength > kMaxIsoSectionLength)
		return status_from_errno(EFBIG);
	if (fImage != nullptr) {
		fLastRecords.push_back(fPosition + off_t(fLength));
		fill_directory_record(fSector.get() + fSectorUsed, record.identifier, location, length,
			flags, record.date, record.system_use);
		fSectorPending = true;
	}
	fSectorUsed += recordLength;
	fLength += recordLength;
	return B_OK;
}

status_t
IsoDirectoryWriter::_WriteSector()
{
	if (fImage == nullptr || !fSectorPending)
		return B_OK;
	memset(fSector.get() + fSectorUsed, 0, kSectorSize - fSectorUsed);
	// With fLength 4000 and fSectorUsed 1952, the sector starts 2048 bytes after fPosition.
	const off_t sectorStart = fPosition + off_t(fLength - fSectorUsed);
	status_t status = Udf::check_size_error(fImage->WriteAt(sectorStart, fSector.get(),
		kSectorSize), kSectorSize);
	fSectorPending = false;
	return status;
}

status_t
IsoDirectoryWriter::Finish()
{
	if (fSector == nullptr)
		return B_NO_MEMORY;
	return _WriteSector();
}

uint64
IsoDirectoryWriter::DataLength() const
{
	// 2049 bytes used give 4096, while 2048 stay 2048.
	return (fLength + kSectorSize - 1) / kSectorSize * kSectorSize;
}
