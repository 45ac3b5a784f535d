#include "udf/timestamp.h"

#include <cstring>

namespace Udf {

namespace {

// The first second of the year 1 and the last of the year 9999, in UTC.
constexpr int64 kFirstSecond = -62135596800ll;
constexpr int64 kLastSecond = 253402300799ll;
// More than any zone's offset from UTC: a time this far inside those
// seconds lies within the years in every zone.
constexpr int64 kZoneMargin = 2 * 86400;

bool
convert(time_t time, timestamp::zone zone, struct tm& result)
{
	return zone == timestamp::UNIVERSAL_TIME ? gmtime_r(&time, &result) != nullptr
		: localtime_r(&time, &result) != nullptr;
}

// The broken-down time of time, and where it lies against the years a
// timestamp records. A time beyond what broken-down time holds lies beyond
// the years on the side of its sign; result is then a time just past them
// there, for the zone's offset at that end.
timestamp::year_range
broken_down(time_t time, timestamp::zone zone, struct tm& result)
{
	if (convert(time, zone, result)) {
		const int64 year = int64(result.tm_year) + 1900;
		if (year < timestamp::kFirstYear)
			return timestamp::BEFORE_YEARS;
		return year > timestamp::kLastYear ? timestamp::AFTER_YEARS : timestamp::WITHIN_YEARS;
	}
	const bool before = time < 0;
	if (!convert(time_t(before ? kFirstSecond - kZoneMargin : kLastSecond + kZoneMargin),
			zone, result)) {
		result = {};
	}
	return before ? timestamp::BEFORE_YEARS : timestamp::AFTER_YEARS;
}

}	// namespace

timestamp::timestamp(time_t time)
	:
	timestamp(time, LOCAL_TIME)
{
}

timestamp::timestamp(time_t time, zone zone)
	:
	timestamp()
{
	_set(time, zone, false, 0);
}

timestamp::timestamp(time_t time, long nanoseconds)
	:
	timestamp(time, nanoseconds, LOCAL_TIME)
{
}

timestamp::timestamp(time_t time, long nanoseconds, zone zone)
	:
	timestamp()
{
	_set(time, zone, true, nanoseconds);
}

timestamp::year_range
timestamp::year_range_of(time_t time, zone zone)
{
	if (int64(time) >= kFirstSecond + kZoneMargin && int64(time) <= kLastSecond - kZoneMargin)
		return WITHIN_YEARS;
	struct tm local;
	return broken_down(time, zone, local);
}

void
timestamp::_set(time_t time, zone zone, bool fraction, long nanoseconds)
{
	struct tm local;
	const year_range range = broken_down(time, zone, local);

	// Division truncates toward zero, as the offset is meant to. A zone
	// further than a day from UTC (TZ allows almost 25 hours) has no offset
	// the field may hold: its local time is recorded without one.
	long offset = zone == UNIVERSAL_TIME ? 0 : local.tm_gmtoff / 60;
	if (offset < kMinTimeZone || offset > kMaxTimeZone)
		offset = kNoTimeZone;
	set_type_and_timezone(kTypeLocalTime, int16(offset));

	switch (range) {
		case BEFORE_YEARS:
			// 0001-01-01 00:00:00.000000
			set_year(kFirstYear);
			month = 1;
			day = 1;
			return;
		case AFTER_YEARS:
			// 9999-12-31 23:59:59, and its last microsecond where the
			// fraction is recorded.
			set_year(kLastYear);
			month = 12;
			day = 31;
			hour = 23;
			minute = 59;
			second = 59;
			if (fraction)
				centisecond = hundred_microsecond = microsecond = 99;
			return;
		case WITHIN_YEARS:
			break;
	}
	set_year(int16(local.tm_year + 1900));
	month = uint8(local.tm_mon + 1);
	day = uint8(local.tm_mday);
	hour = uint8(local.tm_hour);
	minute = uint8(local.tm_min);
	second = uint8(local.tm_sec);

	if (!fraction || nanoseconds < 0 || nanoseconds > 999999999)
		return;
	const long microseconds = nanoseconds / 1000;
	centisecond = uint8(microseconds / 10000);
	hundred_microsecond = uint8(microseconds / 100 % 100);
	microsecond = uint8(microseconds % 100);
}

void
timestamp::_clear()
{
	memset(static_cast<void*>(this), 0, sizeof(*this));
}

int16
timestamp::timezone() const
{
	uint16 minutes = uint16(type_and_timezone) & 0x0FFF;
	if ((minutes & 0x0800) != 0)
		return int16(int32(minutes) - 0x1000);
	return int16(minutes);
}

void
timestamp::set_type_and_timezone(uint16 type, int16 minutes)
{
	type_and_timezone = uint16((type << 12) | (uint16(minutes) & 0x0FFF));
}

}	// namespace Udf
