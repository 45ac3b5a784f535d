#include "udf/el_torito.h"

namespace Iso9660 {

namespace {

uint16
word_sum(const validation_entry& entry)
{
	const uint8* bytes = reinterpret_cast<const uint8*>(&entry);
	uint16 sum = 0;
	for (uint32 i = 0; i < sizeof(entry); i += 2)
		sum = uint16(sum + Udf::get_u16(bytes + i));
	return sum;
}

}	// namespace

void
validation_entry::finish()
{
	header_id = kHeaderId;
	key_byte_1 = kKeyByte1;
	key_byte_2 = kKeyByte2;
	checksum = 0;
	checksum = uint16(0x10000 - word_sum(*this));
}

bool
validation_entry::valid() const
{
	return header_id == kHeaderId && key_byte_1 == kKeyByte1 && key_byte_2 == kKeyByte2
		&& word_sum(*this) == 0;
}

}	// namespace Iso9660
