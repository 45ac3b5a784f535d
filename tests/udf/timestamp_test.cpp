#include "udf/timestamp.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/udf/byte_view.h"

using Udf::test::bytes;
using Udf::test::bytes_of;

namespace {

// Runs each test in a time zone of its choosing and restores the caller's.
class TimestampTest : public testing::Test {
protected:
	void SetUp() override
	{
		const char* zone = getenv("TZ");
		fHadZone = zone != nullptr;
		if (fHadZone)
			fSavedZone = zone;
	}

	void TearDown() override
	{
		if (fHadZone)
			setenv("TZ", fSavedZone.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

	static void UseZone(const char* zone)
	{
		setenv("TZ", zone, 1);
		tzset();
	}

private:
	bool fHadZone = false;
	std::string fSavedZone;
};

TEST_F(TimestampTest, EpochAtUtc)
{
	UseZone("UTC0");
	EXPECT_EQ(bytes_of(Udf::timestamp(time_t(0))), bytes({0x00, 0x10, 0xB2,
		0x07, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(TimestampTest, LocalFields)
{
	// 2024-02-29 13:45:59 UTC, seen one hour east of UTC.
	UseZone("CET-1");
	Udf::timestamp stamp(time_t(1709214359));
	EXPECT_EQ(bytes_of(stamp), bytes({0x3C, 0x10, 0xE8, 0x07, 2, 29, 14, 45,
		59, 0, 0, 0}));
	EXPECT_EQ(stamp.type(), 1);
	EXPECT_EQ(stamp.get_year(), 2024);
}

TEST_F(TimestampTest, FractionOfASecond)
{
	UseZone("UTC0");
	struct {
		long nanoseconds;
		uint8 centiseconds, hundredsOfMicroseconds, microseconds;
	} cases[] = {
		{0, 0, 0, 0},
		{999999999, 99, 99, 99},
		{123456789, 12, 34, 56},	// below a microsecond is cut
		{1000, 0, 0, 1},
		{10000000, 1, 0, 0},
		{-1, 0, 0, 0},				// out of range: whole seconds only
		{1000000000, 0, 0, 0},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.nanoseconds);
		Udf::timestamp stamp(time_t(1709214359), c.nanoseconds);
		EXPECT_EQ(stamp.get_second(), 59);
		EXPECT_EQ(stamp.get_centisecond(), c.centiseconds);
		EXPECT_EQ(stamp.get_hundred_microsecond(), c.hundredsOfMicroseconds);
		EXPECT_EQ(stamp.get_microsecond(), c.microseconds);
	}
}

TEST_F(TimestampTest, TimeZoneField)
{
	const struct {
		const char* zone;
		uint16 field;
		int16 minutes;
	} kCases[] = {
		{"UTC0", 0x1000, 0},
		{"CET-1", 0x103C, 60},
		{"EST5", 0x1ED4, -300},
		{"IST-5:30", 0x114A, 330},
		{"NST3:30", 0x1F2E, -210},
		// Seconds are dropped toward zero, so -30 s is 0 minutes, not -1.
		{"LMT0:00:30", 0x1000, 0},
		{"LMT-0:01:30", 0x1001, 1},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.zone);
		UseZone(testCase.zone);
		Udf::timestamp stamp(time_t(1000000000));
		EXPECT_EQ(uint16(stamp.type_and_timezone), testCase.field);
		EXPECT_EQ(stamp.timezone(), testCase.minutes);
	}
}

TEST_F(TimestampTest, ZeroWhenEmptyClearedOrUnconvertible)
{
	const std::vector<uint8> zeros(12, 0);
	EXPECT_EQ(bytes_of(Udf::timestamp()), zeros);

	UseZone("UTC0");
	Udf::timestamp stamp(time_t(1000000000));
	stamp._clear();
	EXPECT_EQ(bytes_of(stamp), zeros);

	// A year beyond what broken-down time can hold.
	EXPECT_EQ(bytes_of(Udf::timestamp(std::numeric_limits<time_t>::max())), zeros);
}

}	// namespace

TEST_F(TimestampTest, UniversalTimeIgnoresTheZone)
{
	// 2024-02-29 13:45:59 UTC, recorded with offset 0 in any zone.
	for (const char* zone : {"UTC0", "CET-1", "NST3:30"}) {
		SCOPED_TRACE(zone);
		UseZone(zone);
		EXPECT_EQ(bytes_of(Udf::timestamp(time_t(1709214359), Udf::timestamp::UNIVERSAL_TIME)),
			bytes({0x00, 0x10, 0xE8, 0x07, 2, 29, 13, 45, 59, 0, 0, 0}));
		EXPECT_EQ(bytes_of(Udf::timestamp(time_t(1709214359), 123456789,
			Udf::timestamp::UNIVERSAL_TIME)),
			bytes({0x00, 0x10, 0xE8, 0x07, 2, 29, 13, 45, 59, 12, 34, 56}));
	}
}
