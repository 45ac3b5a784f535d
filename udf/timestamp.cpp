#include "udf/timestamp.h"

#include <cstring>

namespace Udf {

timestamp::timestamp(time_t time)
	:
	timestamp(time, LOCAL_TIME)
{
}

timestamp::timestamp(time_t time, zone zone)
	:
	timestamp()
{
	struct tm local;
	if (zone == UNIVERSAL_TIME ? gmtime_r(&time, &local) == nullptr
			: localtime_r(&time, &local) == nullptr)
		return;

	// Division truncates toward zero, as the offset is meant to.
	const long offset = zone == UNIVERSAL_TIME ? 0 : local.tm_gmtoff / 60;
	set_type_and_timezone(kTypeLocalTime, int16(offset));
	set_year(int16(local.tm_year + 1900));
	month = uint8(local.tm_mon + 1);
	day = uint8(local.tm_mday);
	hour = uint8(local.tm_hour);
	minute = uint8(local.tm_min);
	second = uint8(local.tm_sec);
}

timestamp::timestamp(time_t time, long nanoseconds)
	:
	timestamp(time, nanoseconds, LOCAL_TIME)
{
}

timestamp::timestamp(time_t time, long nanoseconds, zone zone)
	:
	timestamp(time, zone)
{
	if (month == 0 || nanoseconds < 0 || nanoseconds > 999999999)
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
