/*
 * Builds the partition tables of an image in memory from a partition_layout and writes nothing out
 * itself. The two fill functions read the same layout and do not depend on each other's result.
 * Sector counts for the MBR pass through a clamp to 32 bits, and the GPT's GUIDs are derived from
 * the disk signature. In the GPT the entry array comes first, because both headers carry its CRC,
 * and the headers are finished last.
 */
#include "builder/boot/partition_tables.h"

namespace {

using namespace Partition;

constexpr uint64 kPrimaryHeaderSector = 1;
constexpr uint64 kPrimaryEntriesSector = 2;
constexpr uint64 kFirstUsableSector = kPrimaryEntriesSector + kGptEntriesSectors;
constexpr uint64 kMaxMbrSector = 0xFFFFFFFFull;

uint32
mbr_count(uint64 first, uint64 count)
{
	// first must not exceed kMaxMbrSector, or the subtraction wraps. With first 1 and count
	// 0xFFFFFFFF the sum is too large, so the count becomes 0xFFFFFFFE.
	return uint32(first + count > kMaxMbrSector ? kMaxMbrSector - first : count);
}

// A GUID of the disk's signature and a number, of the random kind (version
// 4, variant 1), the same for the same image.
guid
made_guid(uint32 signature, uint32 number)
{
	guid result;
	for (uint32 i = 0; i < 4; i++) {
		const uint32 word[2] = {signature, number * 4 + i};
		Records::put_u32(result.bytes + i * 4, crc32(word, sizeof(word)));
	}
	// Byte 7 is the high byte of a little-endian field, so the version sits in its upper half:
	// 0xAB becomes 0x4B.
	result.bytes[7] = uint8((result.bytes[7] & 0x0F) | 0x40);
	result.bytes[8] = uint8((result.bytes[8] & 0x3F) | 0x80);
	return result;
}

void
set_name(gpt_entry& entry, const char* name)
{
	for (uint32 i = 0; name[i] != '\0' && i < 36; i++)
		entry.partition_name[i] = uint16(uint8(name[i]));
}

}	// namespace

void
fill_mbr(master_boot_record& mbr, const partition_layout& layout)
{
	mbr.clear();
	if (layout.hybridMbr) {
		memcpy(mbr.boot_code, layout.bootCode, sizeof(mbr.boot_code));
		mbr.boot_image_sector = layout.biosImageSector;
		mbr.disk_signature = layout.diskSignature;
	}
	mbr_partition_entry* next = mbr.partitions;
	if (layout.gpt) {
		// Up to the EFI system partition, which the MBR names too: where MBR
		// partitions overlap, disk tools refuse the table.
		const uint64 end = layout.efi ? layout.efiFirstSector : layout.imageSectors;
		// An EFI image at sector 2048 gives a count of 2047, covering sectors 1 to 2047.
		set_partition(*next++, kStatusInactive, kTypeGptProtective,
			uint32(kPrimaryHeaderSector), mbr_count(kPrimaryHeaderSector,
				end - kPrimaryHeaderSector));
	} else if (layout.hybridMbr) {
		set_partition(*next++, kStatusActive, kTypeIsohybrid, 0,
			mbr_count(0, layout.imageSectors));
	}
	// A start that 32 bits cannot hold leaves the entry out, which also keeps mbr_count's
	// precondition.
	if (layout.efi && layout.efiFirstSector < kMaxMbrSector) {
		set_partition(*next, layout.gpt && layout.hybridMbr ? kStatusActive
			: kStatusInactive, kTypeEfiSystem, uint32(layout.efiFirstSector),
			mbr_count(layout.efiFirstSector, layout.efiSectors));
	}
	mbr.signature = kBootSignature;
}

void
fill_gpt(gpt_tables& tables, const partition_layout& layout)
{
	for (gpt_entry& entry : tables.entries)
		entry.clear();
	gpt_entry& esp = tables.entries[0];
	esp.partition_type = kEfiSystemPartitionType;
	esp.unique_partition = made_guid(layout.diskSignature, 1);
	esp.starting_lba = layout.efiFirstSector;
	// The last sector is inclusive: 5760 sectors from 2048 end at 7807.
	esp.ending_lba = layout.efiFirstSector + layout.efiSectors - 1;
	set_name(esp, "EFI system partition");
	const uint32 entriesCrc = crc32(tables.entries, sizeof(tables.entries));

	const uint64 backupEntries = layout.backupEntriesSector;
	const uint64 lastSector = layout.imageSectors - 1;
	gpt_header& primary = tables.primary;
	primary.clear();
	memcpy(primary.signature, kGptSignature, sizeof(primary.signature));
	primary.revision = kGptRevision;
	primary.header_size = kGptHeaderSize;
	primary.my_lba = kPrimaryHeaderSector;
	primary.alternate_lba = lastSector;
	primary.first_usable_lba = kFirstUsableSector;
	// Up to the backup entries, which lie behind the EFI image's data.
	primary.last_usable_lba = backupEntries - 1;
	primary.disk_guid = made_guid(layout.diskSignature, 0);
	primary.partition_entry_lba = kPrimaryEntriesSector;
	primary.number_of_partition_entries = kGptEntryCount;
	primary.size_of_partition_entry = kGptEntrySize;
	primary.partition_entry_array_crc32 = entriesCrc;

	gpt_header& backup = tables.backup;
	// Copied before finish_header, so that each header is finished over its own positions.
	backup = primary;
	backup.my_lba = lastSector;
	backup.alternate_lba = kPrimaryHeaderSector;
	backup.partition_entry_lba = backupEntries;
	finish_header(primary);
	finish_header(backup);
}
