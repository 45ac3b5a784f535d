/*
 * Tests the UDF checksum routine, a CRC-16 with polynomial 0x1021 and initial value 0, against
 * fixed values and against a slow bitwise reference. The reference shares no code with the tested
 * routine, so a mistake in one is not repeated in the other.
 */
#include "udf/crc.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(CrcTest, KnownValues)
{
	const char* check = "123456789";
	EXPECT_EQ(Udf::calculate_crc(reinterpret_cast<const uint8*>(check),
		uint16(strlen(check))), 0x31C3);

	const uint8 one = 0x01;
	// The bit moves from 0x0100 to 0x8000 in seven shifts; the eighth pushes it out and leaves
	// just the polynomial.
	EXPECT_EQ(Udf::calculate_crc(&one, 1), 0x1021);
}

TEST(CrcTest, NothingAndZerosGiveZero)
{
	uint8 zeros[496] = {};
	EXPECT_EQ(Udf::calculate_crc(nullptr, 16), 0);
	EXPECT_EQ(Udf::calculate_crc(zeros, 0), 0);
	EXPECT_EQ(Udf::calculate_crc(zeros, sizeof(zeros)), 0);
}

// The CRC computed bit by bit, straight from the polynomial.
uint16
crc_bit_by_bit(const uint8* data, size_t length)
{
	uint16 crc = 0;
	for (size_t i = 0; i < length; i++) {
		// The byte enters at the top because bits are consumed from the most significant end.
		crc ^= uint16(data[i] << 8);
		for (int bit = 0; bit < 8; bit++)
			crc = uint16((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
	}
	return crc;
}

TEST(CrcTest, AgreesWithTheBitwiseDefinitionAtEveryLength)
{
	// Lengths around the eight-byte steps, and every offset into a buffer.
	uint8 data[300];
	// A fixed seed gives the same bytes on each run, so a failing offset and length can be
	// reproduced.
	uint32 state = 12345;
	for (uint8& byte : data) {
		state = state * 1103515245 + 12345;
		byte = uint8(state >> 16);
	}
	for (size_t offset = 0; offset < 9; offset++) {
		// Lengths go up by one as far as 16, then in growing steps: 16, 18, 20 and so on.
		for (size_t length = 0; length + offset <= sizeof(data); length += 1 + length / 16) {
			EXPECT_EQ(Udf::calculate_crc(data + offset, uint16(length)),
				crc_bit_by_bit(data + offset, length)) << offset << " " << length;
		}
	}
}

}	// namespace
