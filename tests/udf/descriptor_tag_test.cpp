#include "udf/descriptor_tag.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_of;

namespace {

// A descriptor of the common 512-byte size: the tag and its body.
struct test_descriptor {
	Udf::descriptor_tag tag;
	uint8 body[496];
} __attribute__((packed));

test_descriptor
finished_descriptor()
{
	test_descriptor descriptor;
	memset(&descriptor, 0, sizeof(descriptor));
	for (uint32 i = 0; i < sizeof(descriptor.body); i++)
		descriptor.body[i] = uint8(i * 7 + 1);
	descriptor.tag.set(Udf::TAGID_PRIMARY_VOLUME_DESCRIPTOR, 3, 19);
	descriptor.tag.finish(sizeof(descriptor.body));
	return descriptor;
}

TEST(DescriptorTagTest, FinishedAnchorTagBytes)
{
	// Zero body: CRC 0; checksum 2 + 3 + 0xF0 + 0x01 + 0x01 = 0xF7.
	test_descriptor anchor;
	memset(&anchor, 0xAA, sizeof(anchor.tag));
	memset(anchor.body, 0, sizeof(anchor.body));
	anchor.tag.set(Udf::TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER, 3, 256);
	anchor.tag.finish(496);

	EXPECT_EQ(bytes_of(anchor.tag), bytes({0x02, 0x00, 0x03, 0x00, 0xF7, 0x00,
		0x00, 0x00, 0x00, 0x00, 0xF0, 0x01, 0x00, 0x01, 0x00, 0x00}));
}

TEST(DescriptorTagTest, FinishCoversCrcLengthBytesAfterTag)
{
	test_descriptor descriptor;
	memset(&descriptor, 0, sizeof(descriptor));
	memcpy(descriptor.body, "123456789", 9);
	descriptor.body[9] = 0x55;	// past the CRC length
	descriptor.tag.set(Udf::TAGID_TERMINATING_DESCRIPTOR, 2, 0);
	descriptor.tag.finish(9);

	EXPECT_EQ(uint16(descriptor.tag.crc_length), 9);
	EXPECT_EQ(uint16(descriptor.tag.crc), 0x31C3);
	// 8 + 2 + 0xC3 + 0x31 + 9
	EXPECT_EQ(descriptor.tag.checksum, 0x07);

	descriptor.body[9] = 0;
	EXPECT_EQ(descriptor.tag.init_check(0), B_OK);
	descriptor.body[8] = 0;
	EXPECT_EQ(descriptor.tag.init_check(0), B_NO_INIT);
}

TEST(DescriptorTagTest, InitCheck)
{
	const test_descriptor good = finished_descriptor();
	EXPECT_EQ(good.tag.init_check(19), B_OK);
	EXPECT_EQ(good.tag.init_check(19, false), B_OK);

	// A changed body byte breaks the CRC only.
	test_descriptor changedBody = good;
	changedBody.body[495] ^= 0x01;
	EXPECT_EQ(changedBody.tag.init_check(19), B_NO_INIT);
	EXPECT_EQ(changedBody.tag.init_check(19, false), B_OK);

	// Recorded elsewhere than expected, though checksum and CRC match.
	EXPECT_EQ(good.tag.init_check(20), B_NO_INIT);
	EXPECT_EQ(good.tag.init_check(20, false), B_NO_INIT);

	// A changed tag byte breaks the checksum.
	test_descriptor changedTag = good;
	changedTag.tag.serial_number = 1;
	EXPECT_EQ(changedTag.tag.init_check(19, false), B_NO_INIT);
}

TEST(DescriptorTagTest, SetClearsReservedAndSerialNumber)
{
	Udf::descriptor_tag tag;
	memset(&tag, 0xFF, sizeof(tag));
	tag.set(Udf::TAGID_FILE_ENTRY, 2, 0x01020304);

	EXPECT_EQ(bytes_of(tag), bytes({0x05, 0x01, 0x02, 0x00, 0xFF, 0x00,
		0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));
}

}	// namespace
