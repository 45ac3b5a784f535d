/*
 * Fills the El Torito boot record and validation entry in place, and checks a validation entry
 * with the same word sum that its checksum balances.
 */
#include "iso9660/el_torito.h"

namespace Iso9660::ElTorito {

namespace {

// The sum of the entry's sixteen little-endian words, modulo 2^16.
uint16
word_sum(const validation_entry& entry)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(&entry);
	uint16 sum = 0;
	for (uint32 i = 0; i < sizeof(entry); i += 2)
		sum = uint16(sum + Records::get_u16(bytes + i));
	return sum;
}

template<uint32 N>
void
copy_identifier(array<char, N>& field, const char* text)
{
	// Copies at most N bytes and adds no terminator or padding, so the field must be zeroed
	// beforehand.
	memcpy(field.data, text, strnlen(text, N));
}

}	// namespace

void
boot_record_volume_descriptor::set(uint32 catalogSector)
{
	clear();
	header.set(kVolumeDescriptorTypeBootRecord);
	copy_identifier(boot_system_identifier, kBootSystemIdentifier);
	boot_catalog_pointer = catalogSector;
}

void
validation_entry::set(uint8 platformId)
{
	clear();
	header_id = kHeaderId;
	platform_id = platformId;
	key_byte_1 = kKeyByte1;
	key_byte_2 = kKeyByte2;
	// Must come last, while checksum is still zero: for platform 0 the words 0x0001 and 0xAA55 sum
	// to 0xAA56, giving 0x55AA.
	checksum = uint16(0x10000 - word_sum(*this));
}

bool
validation_entry::valid() const
{
	return header_id == kHeaderId && key_byte_1 == kKeyByte1 && key_byte_2 == kKeyByte2
		&& word_sum(*this) == 0;
}

}	// namespace Iso9660::ElTorito
