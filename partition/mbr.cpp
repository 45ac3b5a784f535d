/*
 * Fills MBR partition entries, deriving the CHS fields from the same sector range as the LBA ones.
 */
#include "partition/mbr.h"

namespace Partition {

namespace {

constexpr uint32 kHeads = 64;
constexpr uint32 kSectorsPerTrack = 32;
constexpr uint32 kMaxCylinder = 1023;

}	// namespace

void
lba_to_chs(uint64 lba, uint8 (&chs)[3])
{
	uint64 cylinder = lba / (kHeads * kSectorsPerTrack);
	uint32 head = uint32(lba / kSectorsPerTrack % kHeads);
	uint32 sector = uint32(lba % kSectorsPerTrack) + 1;
	// A cylinder is 64 * 32 = 2048 sectors, so clamping starts at LBA 2097152.
	if (cylinder > kMaxCylinder) {
		cylinder = kMaxCylinder;
		head = kHeads - 1;
		sector = kSectorsPerTrack;
	}
	// Sector in bits 0-5 of the second byte, the cylinder's bits 8 and 9 in
	// its bits 6 and 7.
	chs[0] = uint8(head);
	chs[1] = uint8(sector | ((cylinder >> 2) & 0xC0));
	chs[2] = uint8(cylinder);
}

void
set_partition(mbr_partition_entry& entry, uint8 status, uint8 type, uint32 first,
	uint32 count)
{
	entry.status = status;
	entry.type = type;
	lba_to_chs(first, entry.first_chs);
	// The last sector is inclusive: first 2048 and count 2048 give LBA 4095, cylinder 1, head 63,
	// sector 32.
	lba_to_chs(uint64(first) + count - 1, entry.last_chs);
	entry.first_lba = first;
	entry.sector_count = count;
}

}	// namespace Partition
