// The descriptor tag that heads every tagged descriptor of the volume and
// file structures, with its checksum and CRC.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

/* Tag Identifiers (ECMA 167r3 3/7.2.1, 4/7.2.1) */
enum tag_id : uint16 {
	TAGID_UNDEFINED = 0,

	// Volume structures (ECMA 167r3 3/7.2.1)
	TAGID_PRIMARY_VOLUME_DESCRIPTOR = 1,
	TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER = 2,
	TAGID_VOLUME_DESCRIPTOR_POINTER = 3,
	TAGID_IMPLEMENTATION_USE_VOLUME_DESCRIPTOR = 4,
	TAGID_PARTITION_DESCRIPTOR = 5,
	TAGID_LOGICAL_VOLUME_DESCRIPTOR = 6,
	TAGID_UNALLOCATED_SPACE_DESCRIPTOR = 7,
	TAGID_TERMINATING_DESCRIPTOR = 8,
	TAGID_LOGICAL_VOLUME_INTEGRITY_DESCRIPTOR = 9,

	// File structures (ECMA 167r3 4/7.2.1)
	TAGID_FILE_SET_DESCRIPTOR = 256,
	TAGID_FILE_ID_DESCRIPTOR = 257,
	TAGID_ALLOCATION_EXTENT_DESCRIPTOR = 258,
	TAGID_INDIRECT_ENTRY = 259,
	TAGID_TERMINAL_ENTRY = 260,
	TAGID_FILE_ENTRY = 261,
	TAGID_EXTENDED_ATTRIBUTE_HEADER_DESCRIPTOR = 262,
	TAGID_UNALLOCATED_SPACE_ENTRY = 263,
	TAGID_SPACE_BITMAP_DESCRIPTOR = 264,
	TAGID_PARTITION_INTEGRITY_ENTRY = 265,
	TAGID_EXTENDED_FILE_ENTRY = 266,

	// 65280 to 65535 are left to custom descriptors.
	TAGID_CUSTOM_START = 65280,
};

/* Descriptor Tag (ECMA 167r3 3/7.2, 4/7.2) */
struct descriptor_tag {
	le16 id;
	le16 version;
	uint8 checksum;
	uint8 reserved;
	le16 serial_number;
	le16 crc;
	le16 crc_length;		// bytes after the tag that the CRC covers
	le32 location;			// block in which the descriptor is recorded

	// Sets identifier, version and location; reserved and serial number 0.
	void set(tag_id id, uint16 version, uint32 location);

	// Stores crcLength, the CRC of the crcLength bytes that follow the tag,
	// then the checksum that covers that CRC.
	void finish(uint16 crcLength);

	// The checksum over the other fifteen bytes of the tag.
	uint8 compute_checksum() const;
	void set_checksum() { checksum = compute_checksum(); }

	// B_OK for a sound tag recorded at location, B_NO_INIT otherwise.
	status_t init_check(uint32 location, bool checkCrc = true) const;

	// The descriptor body follows the tag in memory, as it does on disk: the
	// tag is always the first member of its descriptor.
	const uint8* body() const
		{ return reinterpret_cast<const uint8*>(this) + sizeof(*this); }
	uint8* body() { return reinterpret_cast<uint8*>(this) + sizeof(*this); }
} __attribute__((packed));

static_assert(sizeof(descriptor_tag) == 16);
static_assert(offsetof(descriptor_tag, version) == 2);
static_assert(offsetof(descriptor_tag, checksum) == 4);
static_assert(offsetof(descriptor_tag, reserved) == 5);
static_assert(offsetof(descriptor_tag, serial_number) == 6);
static_assert(offsetof(descriptor_tag, crc) == 8);
static_assert(offsetof(descriptor_tag, crc_length) == 10);
static_assert(offsetof(descriptor_tag, location) == 12);

}	// namespace Udf
