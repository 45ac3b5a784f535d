// The ECMA-167 timestamp, made from a time value in local time or in UTC.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

/* Timestamp (ECMA 167r3 1/7.3) */
struct timestamp {
	// Type 1 in the top four bits of Type and Time Zone: local time.
	static constexpr uint16 kTypeLocalTime = 1;
	// The offsets a time zone may have, in minutes east of UTC, and the one
	// that says no time zone is specified (ECMA 167r3 1/7.3.1).
	static constexpr int16 kMinTimeZone = -1440;
	static constexpr int16 kMaxTimeZone = 1440;
	static constexpr int16 kNoTimeZone = -2047;
	// The years a timestamp may record (ECMA 167r3 1/7.3.2).
	static constexpr int16 kFirstYear = 1;
	static constexpr int16 kLastYear = 9999;

	le16 type_and_timezone;		// type in bits 12-15, 12-bit signed minutes
	le16 year;					// signed
	uint8 month;				// 1 to 12
	uint8 day;					// 1 to 31
	uint8 hour;
	uint8 minute;
	uint8 second;
	uint8 centisecond;
	uint8 hundred_microsecond;
	uint8 microsecond;

	// Twelve zero bytes.
	constexpr timestamp()
		:
		type_and_timezone(),
		year(),
		month(0),
		day(0),
		hour(0),
		minute(0),
		second(0),
		centisecond(0),
		hundred_microsecond(0),
		microsecond(0)
	{
	}

	// The local time of time, with the zone's offset from UTC; a zone whose
	// offset lies beyond a day either way records no time zone (-2047), its
	// local time still. A time before the year 1 or after the year 9999, in
	// the terms it is recorded in, is recorded as the first or the last
	// second of those years (see year_range_of).
	explicit timestamp(time_t time);

	// Where a timestamp's fields are counted from.
	enum zone { LOCAL_TIME, UNIVERSAL_TIME };

	// As above, or with zone UNIVERSAL_TIME the time in UTC with an offset
	// of 0: type 1 still (ECMA 167r3 1/7.3.1), but nothing of the local
	// time zone recorded.
	timestamp(time_t time, zone zone);

	// The same, with the fraction of its second: centiseconds, hundreds of
	// microseconds and microseconds of nanoseconds (0 to 999999999);
	// nanoseconds below a microsecond are cut, and a value out of that
	// range leaves whole seconds. A time after the year 9999 is recorded as
	// its last microsecond, 9999-12-31 23:59:59.999999.
	timestamp(time_t time, long nanoseconds, zone zone);
	timestamp(time_t time, long nanoseconds);

	// Where time lies against the years a timestamp records, counted in the
	// terms it would be recorded in (the local time of zone): within them,
	// or before or after them, where the constructors record the first or
	// the last moment of those years instead. Times far from either end are
	// told without converting them.
	enum year_range { WITHIN_YEARS, BEFORE_YEARS, AFTER_YEARS };
	static year_range year_range_of(time_t time, zone zone);

	void _clear();

	uint16 type() const { return uint16(type_and_timezone >> 12); }
	// Minutes east of UTC, sign-extended from 12 bits.
	int16 timezone() const;
	int16 get_year() const { return int16(uint16(year)); }
	uint8 get_month() const { return month; }
	uint8 get_day() const { return day; }
	uint8 get_hour() const { return hour; }
	uint8 get_minute() const { return minute; }
	uint8 get_second() const { return second; }
	uint8 get_centisecond() const { return centisecond; }
	uint8 get_hundred_microsecond() const { return hundred_microsecond; }
	uint8 get_microsecond() const { return microsecond; }

	void set_type_and_timezone(uint16 type, int16 minutes);
	void set_year(int16 value) { year = uint16(value); }
	void set_month(uint8 value) { month = value; }
	void set_day(uint8 value) { day = value; }
	void set_hour(uint8 value) { hour = value; }
	void set_minute(uint8 value) { minute = value; }
	void set_second(uint8 value) { second = value; }
	void set_centisecond(uint8 value) { centisecond = value; }
	void set_hundred_microsecond(uint8 value) { hundred_microsecond = value; }
	void set_microsecond(uint8 value) { microsecond = value; }

private:
	// What the constructors share; with fraction, the fraction of the
	// second from nanoseconds.
	void _set(time_t time, zone zone, bool fraction, long nanoseconds);
} __attribute__((packed));

static_assert(sizeof(timestamp) == 12);
static_assert(offsetof(timestamp, year) == 2);
static_assert(offsetof(timestamp, month) == 4);
static_assert(offsetof(timestamp, day) == 5);
static_assert(offsetof(timestamp, hour) == 6);
static_assert(offsetof(timestamp, minute) == 7);
static_assert(offsetof(timestamp, second) == 8);
static_assert(offsetof(timestamp, centisecond) == 9);
static_assert(offsetof(timestamp, hundred_microsecond) == 10);
static_assert(offsetof(timestamp, microsecond) == 11);

}	// namespace Udf
