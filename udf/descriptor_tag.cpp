#include "udf/descriptor_tag.h"

#include "udf/crc.h"

namespace Udf {

const char*
tag_id_to_string(tag_id id)
{
	switch (id) {
		case TAGID_UNDEFINED:
			return "undefined";
		case TAGID_PRIMARY_VOLUME_DESCRIPTOR:
			return "primary volume descriptor";
		case TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER:
			return "anchor volume descriptor pointer";
		case TAGID_VOLUME_DESCRIPTOR_POINTER:
			return "volume descriptor pointer";
		case TAGID_IMPLEMENTATION_USE_VOLUME_DESCRIPTOR:
			return "implementation use volume descriptor";
		case TAGID_PARTITION_DESCRIPTOR:
			return "partition descriptor";
		case TAGID_LOGICAL_VOLUME_DESCRIPTOR:
			return "logical volume descriptor";
		case TAGID_UNALLOCATED_SPACE_DESCRIPTOR:
			return "unallocated space descriptor";
		case TAGID_TERMINATING_DESCRIPTOR:
			return "terminating descriptor";
		case TAGID_LOGICAL_VOLUME_INTEGRITY_DESCRIPTOR:
			return "logical volume integrity descriptor";
		case TAGID_FILE_SET_DESCRIPTOR:
			return "file set descriptor";
		case TAGID_FILE_ID_DESCRIPTOR:
			return "file identifier descriptor";
		case TAGID_ALLOCATION_EXTENT_DESCRIPTOR:
			return "allocation extent descriptor";
		case TAGID_INDIRECT_ENTRY:
			return "indirect entry";
		case TAGID_TERMINAL_ENTRY:
			return "terminal entry";
		case TAGID_FILE_ENTRY:
			return "file entry";
		case TAGID_EXTENDED_ATTRIBUTE_HEADER_DESCRIPTOR:
			return "extended attribute header descriptor";
		case TAGID_UNALLOCATED_SPACE_ENTRY:
			return "unallocated space entry";
		case TAGID_SPACE_BITMAP_DESCRIPTOR:
			return "space bitmap descriptor";
		case TAGID_PARTITION_INTEGRITY_ENTRY:
			return "partition integrity entry";
		case TAGID_EXTENDED_FILE_ENTRY:
			return "extended file entry";
		default:
			break;
	}
	if (uint16(id) >= TAGID_CUSTOM_START)
		return "custom";
	return "reserved";
}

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
