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
	EXPECT_EQ(Udf::calculate_crc(&one, 1), 0x1021);
}

TEST(CrcTest, NothingAndZerosGiveZero)
{
	uint8 zeros[496] = {};
	EXPECT_EQ(Udf::calculate_crc(nullptr, 16), 0);
	EXPECT_EQ(Udf::calculate_crc(zeros, 0), 0);
	EXPECT_EQ(Udf::calculate_crc(zeros, sizeof(zeros)), 0);
}

}	// namespace
