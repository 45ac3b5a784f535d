// Lays one directory of the ISO 9660 side, record after record, into its
// extent: records never cross a sector boundary (ECMA-119 6.8.1.1), the
// rest of a sector is zero, and a file of 4 GiB or more takes several
// records. Without an image it only counts, so that the length reserved
// for a directory and the bytes written into it come from the same steps.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "iso9660/records.h"
#include "platform/support_defs.h"
#include "storage/data_stream.h"

// The largest extent of a file recorded in several records: the last
// multiple of the sector size below 4 GiB. Every extent but the last one
// of such a file has this length (ECMA-119 9.1.4, 9.1.6 multi-extent).
constexpr uint64 kMaxIsoSectionLength = 0x100000000ull - Iso9660::kSectorSize;
// The largest file in one record: the data length is 32 bits.
constexpr uint64 kMaxIsoSingleExtentLength = 0xFFFFFFFFull;

// The records a file of size bytes takes: 1 below 4 GiB, else one per
// kMaxIsoSectionLength bytes begun.
uint32 iso_section_count(uint64 size);

// One entry of a directory as it is recorded: a subdirectory, or a file
// whose data is size bytes of consecutive blocks from location.
struct iso_record {
	std::string_view identifier;	// bytes; "\0" for the directory itself, "\1" for its parent
	uint32 location;
	uint64 size;					// a directory's: its data length
	bool is_directory;
	Iso9660::directory_date date;
	// The System Use field: whole entries, at most
	// kMaxIsoSystemUseLength(identifier length) bytes; empty on the Joliet
	// tree.
	std::string_view system_use = {};
};

// The most bytes of System Use a record with an identifier of
// identifierLength bytes has room for: the record stays within 255 bytes
// and even, a padding byte after an odd System Use field (ECMA-119 9.1.13).
constexpr uint32
iso_system_use_room(uint32 identifierLength)
{
	return Iso9660::kMaxDirectoryRecordLength - 1
		- Iso9660::directory_record::length_for(identifierLength);
}

// The identifiers of the first two records (ECMA-119 6.8.2.2).
inline constexpr std::string_view kIsoCurrentDirectory("\0", 1);
inline constexpr std::string_view kIsoParentDirectory("\1", 1);

// Fills the directory record for one extent at buffer: length bytes at
// location, with flags and systemUse after the identifier, and returns its
// recorded length.
// REQUIRES: buffer holds directory_record::length_for(identifier length)
// bytes and systemUse, rounded up to even; the identifier is 1 to 221
// bytes, systemUse within iso_system_use_room() of it.
uint32 fill_directory_record(uint8* buffer, std::string_view identifier, uint32 location,
	uint32 length, uint8 flags, const Iso9660::directory_date& date,
	std::string_view systemUse = {});

// The recorded length of a record with that identifier and System Use.
constexpr uint32
iso_record_length(uint32 identifierLength, uint32 systemUseLength)
{
	return Iso9660::directory_record::length_for(identifierLength) + systemUseLength
		+ (systemUseLength & 1);
}

class IsoDirectoryWriter {
public:
	// Counts only.
	IsoDirectoryWriter();
	// Writes the sectors to image from byte position on, each once it is
	// full.
	IsoDirectoryWriter(DataStream& image, off_t position);

	// B_NO_MEMORY when the sector buffer could not be had.
	status_t InitCheck() const;

	// Appends the records of one entry: one, or for a file of 4 GiB or
	// more one per section, every one but the last with the multi-extent
	// flag, their extents following each other from record.location.
	// B_BAD_VALUE for an identifier of 0 or more than 221 bytes, or a
	// System Use field that passes its room;
	// status_from_errno(EFBIG) when the directory would pass
	// kMaxIsoSectionLength bytes, which its one extent cannot hold.
	status_t Add(const iso_record& record);

	// Writes the last sector, zero to its end. Nothing is added after it.
	status_t Finish();

	// The sectors begun so far, in bytes: after Finish(), the directory's
	// data length.
	uint64 DataLength() const;

	// Where in the image the records of the last Add() begin, one for each.
	const std::vector<off_t>& LastRecords() const { return fLastRecords; }

	IsoDirectoryWriter(const IsoDirectoryWriter&) = delete;
	IsoDirectoryWriter& operator=(const IsoDirectoryWriter&) = delete;

private:
	status_t _AddRecord(const iso_record& record, uint32 location, uint32 length,
		uint8 flags);
	status_t _WriteSector();

	DataStream* fImage;
	off_t fPosition;
	std::unique_ptr<uint8[]> fSector;
	uint64 fLength;			// bytes used, up to the end of the last record
	uint32 fSectorUsed;		// bytes used in the sector being filled
	bool fSectorPending;	// the buffer holds records not yet written
	std::vector<off_t> fLastRecords;
};
