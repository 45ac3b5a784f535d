#include "iso9660/records.h"

namespace Iso9660 {

namespace {

// The broken-down local time of time and its offset in 15-minute intervals;
// Greenwich time and offset 0 where the zone's offset cannot be expressed.
bool
broken_down_time(time_t time, struct tm& result, int8& offset, bool universal)
{
	if (universal) {
		offset = 0;
		return gmtime_r(&time, &result) != nullptr;
	}
	if (localtime_r(&time, &result) == nullptr)
		return false;
	// Division truncates toward zero: a zone 5:45 east is 23 intervals.
	long intervals = result.tm_gmtoff / kGmtOffsetInterval;
	if (intervals < kMinimumGmtOffset || intervals > kMaximumGmtOffset) {
		if (gmtime_r(&time, &result) == nullptr)
			return false;
		intervals = 0;
	}
	offset = int8(intervals);
	return true;
}

void
put_digits(char* field, uint32 count, uint32 value)
{
	for (uint32 i = count; i > 0; i--) {
		field[i - 1] = char('0' + value % 10);
		value /= 10;
	}
}

}	// namespace

directory_date
make_directory_date(time_t time, bool universal)
{
	directory_date date;
	date.clear();
	struct tm local;
	int8 offset = 0;
	bool converted = broken_down_time(time, local, offset, universal);
	if (!converted || local.tm_year > 255) {
		// Past the last second the one-byte year holds (or beyond what
		// the system converts): that last second, 2155-12-31 23:59:59.
		if (!converted && time < 0) {
			local = {};
			local.tm_mday = 1;
		} else {
			local = {};
			local.tm_year = 255;
			local.tm_mon = 11;
			local.tm_mday = 31;
			local.tm_hour = 23;
			local.tm_min = 59;
			local.tm_sec = 59;
		}
		offset = 0;
	} else if (local.tm_year < 0) {
		local = {};
		local.tm_mday = 1;
		offset = 0;
	}
	date.years_since_1900 = uint8(local.tm_year);
	date.month = uint8(local.tm_mon + 1);
	date.day = uint8(local.tm_mday);
	date.hour = uint8(local.tm_hour);
	date.minute = uint8(local.tm_min);
	// A leap second has no place in the field.
	date.second = uint8(local.tm_sec > 59 ? 59 : local.tm_sec);
	date.gmt_offset = offset;
	return date;
}

volume_date
unspecified_volume_date()
{
	volume_date date;
	memset(static_cast<void*>(&date), '0', sizeof(date) - 1);
	date.gmt_offset = 0;
	return date;
}

volume_date
make_volume_date(time_t time, bool universal)
{
	struct tm local;
	int8 offset = 0;
	if (!broken_down_time(time, local, offset, universal) || local.tm_year + 1900 < 1
			|| local.tm_year + 1900 > 9999)
		return unspecified_volume_date();

	volume_date date;
	put_digits(date.year, 4, uint32(local.tm_year + 1900));
	put_digits(date.month, 2, uint32(local.tm_mon + 1));
	put_digits(date.day, 2, uint32(local.tm_mday));
	put_digits(date.hour, 2, uint32(local.tm_hour));
	put_digits(date.minute, 2, uint32(local.tm_min));
	put_digits(date.second, 2, uint32(local.tm_sec > 59 ? 59 : local.tm_sec));
	put_digits(date.hundredths, 2, 0);
	date.gmt_offset = offset;
	return date;
}

}	// namespace Iso9660
