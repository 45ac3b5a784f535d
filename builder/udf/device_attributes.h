// The extended attributes of a device's file entry: the header descriptor
// and the device extended attribute that carries its major and minor numbers,
// laid out as the Linux udf driver writes and reads them.
#pragma once

#include <sys/types.h>

#include "udf/extended_attributes.h"

// The length of the attributes fill_device_attributes writes.
constexpr uint32 kDeviceAttributesLength = sizeof(Udf::extended_attribute_header_descriptor)
	+ sizeof(Udf::device_extended_attribute);

void fill_extended_attribute_header(Udf::extended_attribute_header_descriptor& header,
	uint16 descriptorVersion, uint32 icbBlock);

void fill_device_extended_attribute(Udf::device_extended_attribute& device, dev_t number);

// Writes the header and the device extended attribute for the device number at
// space and returns their length, kDeviceAttributesLength. icbBlock is the
// partition block of the file entry, which the header's tag names.
// REQUIRES: space holds kDeviceAttributesLength zeroed bytes.
uint32 fill_device_attributes(uint8* space, uint16 descriptorVersion, uint32 icbBlock,
	dev_t number);
