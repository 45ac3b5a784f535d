// The dates of the ISO 9660 side in zones whose offset its field cannot hold.
#include "iso9660/records.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Iso9660DatesTest, ZonesBeyondTheOffsetFieldGiveGreenwichTime)
{
	const char* saved = getenv("TZ");
	const std::string savedZone = saved != nullptr ? saved : "";
	// 2023-11-14 22:13:20 UTC. The field holds -48 to 52 intervals of 15
	// minutes; beyond them the date is Greenwich time with offset 0.
	const struct {
		const char* zone;
		int8 offset;
		const char* hour;
		uint8 minute;
	} kCases[] = {
		{"UTC0", 0, "22", 13},
		{"CET-1", 4, "23", 13},
		{"NST3:30", -14, "18", 43},
		{"XYZ-13", 52, "11", 13},			// the next day
		{"XYZ12", -48, "10", 13},
		{"XYZ-13:15", 0, "22", 13},
		{"XYZ12:15", 0, "22", 13},
		{"XYZ-24:59", 0, "22", 13},
		{"XYZ24:59", 0, "22", 13},
	};
	for (const auto& c : kCases) {
		SCOPED_TRACE(c.zone);
		setenv("TZ", c.zone, 1);
		tzset();
		const Iso9660::directory_date date = Iso9660::make_directory_date(1700000000);
		EXPECT_EQ(date.gmt_offset, c.offset);
		EXPECT_EQ(date.hour, atoi(c.hour));
		EXPECT_EQ(date.minute, c.minute);
		const Iso9660::volume_date volume = Iso9660::make_volume_date(1700000000);
		EXPECT_EQ(volume.gmt_offset, c.offset);
		EXPECT_EQ(std::string(volume.hour, 2), c.hour);
	}
	if (saved != nullptr)
		setenv("TZ", savedZone.c_str(), 1);
	else
		unsetenv("TZ");
	tzset();
}

}	// namespace
