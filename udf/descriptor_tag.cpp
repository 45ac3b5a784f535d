#include "udf/descriptor_tag.h"

#include "udf/crc.h"

namespace Udf {

void
descriptor_tag::set(tag_id newId, uint16 newVersion, uint32 newLocation)
{
	id = newId;
	version = newVersion;
	reserved = 0;
	serial_number = 0;
	location = newLocation;
}

void
descriptor_tag::finish(uint16 crcLength)
{
	crc_length = crcLength;
	crc = calculate_crc(body(), crcLength);
	set_checksum();
}

uint8
descriptor_tag::compute_checksum() const
{
	const uint8* bytes = reinterpret_cast<const uint8*>(this);
	uint8 sum = 0;
	for (uint32 i = 0; i < sizeof(*this); i++) {
		if (i != offsetof(descriptor_tag, checksum))
			sum = uint8(sum + bytes[i]);
	}
	return sum;
}

status_t
descriptor_tag::init_check(uint32 expectedLocation, bool checkCrc) const
{
	if (uint32(location) != expectedLocation)
		return B_NO_INIT;
	if (compute_checksum() != checksum)
		return B_NO_INIT;
	if (checkCrc && calculate_crc(body(), crc_length) != uint16(crc))
		return B_NO_INIT;
	return B_OK;
}

}	// namespace Udf
