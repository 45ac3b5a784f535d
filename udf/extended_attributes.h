// The extended attributes an ICB can carry in its file entry, between the
// fixed part and the allocation descriptors: the header descriptor that
// opens them and the device extended attribute of a device's numbers.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"
#include "udf/descriptor_tag.h"
#include "udf/fields.h"
#include "udf/identifiers.h"

namespace Udf {

/* Extended Attribute Header Descriptor (ECMA 167r3 4/14.10.1) */
struct extended_attribute_header_descriptor {
	descriptor_tag tag;
	le32 implementation_attributes_location;
	le32 application_attributes_location;
} __attribute__((packed));

static_assert(sizeof(extended_attribute_header_descriptor) == 24);
static_assert(offsetof(extended_attribute_header_descriptor,
	implementation_attributes_location) == 16);
static_assert(offsetof(extended_attribute_header_descriptor,
	application_attributes_location) == 20);

// The location of a class of attributes that holds none: the Linux udf
// driver writes this value and reads its attributes past any other.
constexpr uint32 kNoExtendedAttributesLocation = 0xFFFFFFFF;

/* Device extended attribute (ECMA 167r3 4/14.10.7), with the implementation use
   that UDF 3.3.4.4 asks for: the identifier of the implementation */
struct device_extended_attribute {
	static constexpr uint32 kAttributeType = 12;
	static constexpr uint8 kAttributeSubtype = 1;

	le32 attribute_type;
	uint8 attribute_subtype;
	uint8 reserved[3];
	le32 attribute_length;
	le32 implementation_use_length;
	le32 major_device_identification;
	le32 minor_device_identification;
	entity_id implementation_use;
} __attribute__((packed));

static_assert(sizeof(device_extended_attribute) == 56);
static_assert(offsetof(device_extended_attribute, attribute_subtype) == 4);
static_assert(offsetof(device_extended_attribute, reserved) == 5);
static_assert(offsetof(device_extended_attribute, attribute_length) == 8);
static_assert(offsetof(device_extended_attribute, implementation_use_length) == 12);
static_assert(offsetof(device_extended_attribute, major_device_identification) == 16);
static_assert(offsetof(device_extended_attribute, minor_device_identification) == 20);
static_assert(offsetof(device_extended_attribute, implementation_use) == 24);

}	// namespace Udf
