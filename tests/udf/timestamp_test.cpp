#include "udf/timestamp.h"

#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_of;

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
		// A day either way is the furthest a zone may be; TZ allows almost
		// 25 hours, which is recorded as no time zone at all (-2047).
		{"XYZ-24", 0x15A0, 1440},
		{"XYZ24", 0x1A60, -1440},
		{"XYZ-24:01", 0x1801, -2047},
		{"XYZ-24:59", 0x1801, -2047},
		{"XYZ24:59", 0x1801, -2047},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.zone);
		UseZone(testCase.zone);
		Udf::timestamp stamp(time_t(1000000000));
		EXPECT_EQ(uint16(stamp.type_and_timezone), testCase.field);
		EXPECT_EQ(stamp.timezone(), testCase.minutes);
	}
}

TEST_F(TimestampTest, ZeroWhenEmptyOrCleared)
{
	const std::vector<uint8> zeros(12, 0);
	EXPECT_EQ(bytes_of(Udf::timestamp()), zeros);

	UseZone("UTC0");
	Udf::timestamp stamp(time_t(1000000000));
	stamp._clear();
	EXPECT_EQ(bytes_of(stamp), zeros);
}

// The first and the last second of the years a timestamp records, in UTC.
constexpr time_t kFirstSecond = -62135596800;	// 0001-01-01 00:00:00
constexpr time_t kLastSecond = 253402300799;	// 9999-12-31 23:59:59

TEST_F(TimestampTest, TimesOutsideTheYearsAreClampedToThem)
{
	UseZone("UTC0");
	const std::vector<uint8> first = bytes({0x00, 0x10, 0x01, 0x00, 1, 1, 0, 0, 0, 0, 0, 0});
	const std::vector<uint8> last = bytes({0x00, 0x10, 0x0F, 0x27, 12, 31, 23, 59, 59, 0, 0, 0});
	const std::vector<uint8> lastMicrosecond
		= bytes({0x00, 0x10, 0x0F, 0x27, 12, 31, 23, 59, 59, 99, 99, 99});
	const struct {
		time_t time;
		std::vector<uint8> seconds;		// whole seconds
		std::vector<uint8> fraction;	// with 123456789 nanoseconds
	} kCases[] = {
		{kFirstSecond, first, bytes({0x00, 0x10, 0x01, 0x00, 1, 1, 0, 0, 0, 12, 34, 56})},
		{kFirstSecond - 1, first, first},
		{-99999999999, first, first},						// the year -1199
		{-62167219200, first, first},						// the year 0
		{std::numeric_limits<time_t>::min(), first, first},	// beyond broken-down time
		{kLastSecond, last, bytes({0x00, 0x10, 0x0F, 0x27, 12, 31, 23, 59, 59, 12, 34, 56})},
		{kLastSecond + 1, last, lastMicrosecond},			// the year 10000
		{99999999999999, last, lastMicrosecond},			// 3170843, not 25115
		{std::numeric_limits<time_t>::max(), last, lastMicrosecond},
	};
	for (const auto& c : kCases) {
		SCOPED_TRACE(c.time);
		EXPECT_EQ(bytes_of(Udf::timestamp(c.time)), c.seconds);
		EXPECT_EQ(bytes_of(Udf::timestamp(c.time, 123456789)), c.fraction);
		EXPECT_EQ(bytes_of(Udf::timestamp(c.time, Udf::timestamp::UNIVERSAL_TIME)), c.seconds);
	}
}

TEST_F(TimestampTest, YearsAreCountedInTheRecordedZone)
{
	// 10000-01-01 00:30 an hour east of UTC is still 9999 in UTC; 0001-01-01
	// 00:30 in UTC is still the year 0 five hours west of it.
	UseZone("CET-1");
	EXPECT_EQ(bytes_of(Udf::timestamp(kLastSecond - 1800)),
		bytes({0x3C, 0x10, 0x0F, 0x27, 12, 31, 23, 59, 59, 0, 0, 0}));
	EXPECT_EQ(bytes_of(Udf::timestamp(kLastSecond - 1800, Udf::timestamp::UNIVERSAL_TIME)),
		bytes({0x00, 0x10, 0x0F, 0x27, 12, 31, 23, 29, 59, 0, 0, 0}));
	UseZone("EST5");
	EXPECT_EQ(bytes_of(Udf::timestamp(kFirstSecond + 1800)),
		bytes({0xD4, 0x1E, 0x01, 0x00, 1, 1, 0, 0, 0, 0, 0, 0}));

	// Where year_range_of places a time is where the constructor puts it,
	// at every hour of the days around both ends, in zones up to the
	// furthest TZ allows.
	for (const char* zone : {"UTC0", "CET-1", "EST5", "XYZ-24:59", "XYZ24:59", "IST-5:30"}) {
		SCOPED_TRACE(zone);
		UseZone(zone);
		for (time_t end : {kFirstSecond, kLastSecond}) {
			for (time_t time = end - 3 * 86400; time <= end + 3 * 86400; time += 1800) {
				for (auto kind : {Udf::timestamp::LOCAL_TIME, Udf::timestamp::UNIVERSAL_TIME}) {
					struct tm local;
					ASSERT_NE(kind == Udf::timestamp::LOCAL_TIME ? localtime_r(&time, &local)
						: gmtime_r(&time, &local), nullptr);
					const int year = local.tm_year + 1900;
					const auto expected = year < 1 ? Udf::timestamp::BEFORE_YEARS
						: year > 9999 ? Udf::timestamp::AFTER_YEARS
						: Udf::timestamp::WITHIN_YEARS;
					ASSERT_EQ(Udf::timestamp::year_range_of(time, kind), expected) << time;
					const Udf::timestamp stamp(time, kind);
					ASSERT_EQ(stamp.get_year(), year < 1 ? 1 : year > 9999 ? 9999 : year);
					ASSERT_EQ(stamp.get_minute(), year > 9999 ? 59
						: year < 1 ? 0 : local.tm_min) << time;
				}
			}
		}
	}
	EXPECT_EQ(Udf::timestamp::year_range_of(0, Udf::timestamp::LOCAL_TIME),
		Udf::timestamp::WITHIN_YEARS);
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
