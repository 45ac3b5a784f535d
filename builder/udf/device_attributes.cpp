/*
 * Builds a device node's extended attributes as two adjacent records in the caller's buffer, a
 * header and behind it the major and minor numbers, each filled by its own function and
 * independent of the other.
 */
#include "builder/udf/device_attributes.h"

#include <sys/sysmacros.h>

#include "udf/identifiers.h"

void
fill_extended_attribute_header(Udf::extended_attribute_header_descriptor& header,
	uint16 descriptorVersion, uint32 icbBlock)
{
	// Only common attributes follow: the other two classes hold none.
	header.tag.set(Udf::TAGID_EXTENDED_ATTRIBUTE_HEADER_DESCRIPTOR, descriptorVersion,
		icbBlock);
	header.implementation_attributes_location = Udf::kNoExtendedAttributesLocation;
	header.application_attributes_location = Udf::kNoExtendedAttributesLocation;
	// The length leaves out the tag itself; the fields behind it must hold their final values by
	// now.
	header.tag.finish(uint16(sizeof(header) - sizeof(header.tag)));
}

void
fill_device_extended_attribute(Udf::device_extended_attribute& device, dev_t number)
{
	device.attribute_type = Udf::device_extended_attribute::kAttributeType;
	device.attribute_subtype = Udf::device_extended_attribute::kAttributeSubtype;
	device.attribute_length = uint32(sizeof(device));
	// These bytes are also counted in attribute_length, which spans the whole record.
	device.implementation_use_length = uint32(sizeof(device.implementation_use));
	device.major_device_identification = uint32(major(number));
	device.minor_device_identification = uint32(minor(number));
	device.implementation_use = Udf::kImplementationId;
}

uint32
fill_device_attributes(uint8* space, uint16 descriptorVersion, uint32 icbBlock, dev_t number)
{
	auto* header = reinterpret_cast<Udf::extended_attribute_header_descriptor*>(space);
	// Starts right behind the header with no gap, so the two sizes add up to the returned length.
	auto* device = reinterpret_cast<Udf::device_extended_attribute*>(space + sizeof(*header));
	fill_device_extended_attribute(*device, number);
	fill_extended_attribute_header(*header, descriptorVersion, icbBlock);
	return kDeviceAttributesLength;
}
