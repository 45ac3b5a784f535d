#include "iso9660/boot_info_table.h"

namespace Iso9660::ElTorito {

void
boot_info_table::set(uint32 pvdSector, uint32 fileSector, uint32 fileLength,
	uint32 fileChecksum)
{
	clear();
	primary_volume_descriptor = pvdSector;
	boot_file_location = fileSector;
	boot_file_length = fileLength;
	checksum = fileChecksum;
}

void
BootInfoChecksum::Add(const void* data, size_t length)
{
	const uint8* bytes = static_cast<const uint8*>(data);
	// The bytes before the checksum's start only move the position.
	if (fPosition < kBootInfoChecksumStart) {
		const size_t skipped = size_t(kBootInfoChecksumStart - fPosition) < length
			? size_t(kBootInfoChecksumStart - fPosition) : length;
		bytes += skipped;
		length -= skipped;
		fPosition += skipped;
	}
	// Complete a word begun by the piece before.
	while (length > 0 && fPosition % 4 != 0) {
		fPartial[fPosition % 4] = *bytes++;
		length--;
		if (++fPosition % 4 == 0) {
			fSum += Records::get_u32(fPartial);
			memset(fPartial, 0, sizeof(fPartial));
		}
	}
	for (; length >= 4; bytes += 4, length -= 4, fPosition += 4)
		fSum += Records::get_u32(bytes);
	for (; length > 0; length--)
		fPartial[fPosition++ % 4] = *bytes++;
}

uint32
BootInfoChecksum::Value() const
{
	// fPartial holds zeros past the bytes seen.
	return fPosition % 4 != 0 ? fSum + Records::get_u32(fPartial) : fSum;
}

}	// namespace Iso9660::ElTorito
