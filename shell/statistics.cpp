#include "shell/statistics.h"

#include <cstdio>

#include "platform/real_time_clock.h"

namespace {

// One unit of the readable size: its divisor and its name.
struct size_unit {
	uint64 divisor;
	const char* name;
};

// Largest first: the first unit that the count reaches is taken.
constexpr size_unit kSizeUnits[] = {
	{ 1ull << 60, "EB" },
	{ 1ull << 50, "PB" },
	{ 1ull << 40, "TB" },
	{ 1ull << 30, "GB" },
	{ 1ull << 20, "MB" },
	{ 1ull << 10, "KB" },
	{ 1, "bytes" },
};

const char*
plural_ending(long count)
{
	return count == 1 ? "" : "s";
}

// Puts "<count> <unit>[s], " in front of text.
void
prepend_part(std::string& text, long count, const char* unit)
{
	char buffer[64];
	snprintf(buffer, sizeof(buffer), "%ld %s%s, ", count, unit, plural_ending(count));
	text.insert(0, buffer);
}

}	// namespace

std::string
bytes_to_string(uint64 bytes)
{
	const size_unit* unit = &kSizeUnits[0];
	while (unit->divisor > 1 && bytes < unit->divisor)
		unit++;

	// The unit is chosen before rounding, so 1048575 bytes read 1024.0 KB.
	double quotient = double(bytes) / double(unit->divisor);
	char buffer[64];
	if (unit->divisor == 1)
		snprintf(buffer, sizeof(buffer), "%.0f %s", quotient, unit->name);
	else
		snprintf(buffer, sizeof(buffer), "%.1f %s", quotient, unit->name);
	return buffer;
}

Statistics::Statistics()
	:
	fStartTime(int32(real_time_clock())),
	fDirectories(0),
	fFiles(0),
	fSymlinks(0),
	fDirectoryBytes(0),
	fFileBytes(0),
	fImageSize(0)
{
}

void
Statistics::Reset()
{
	*this = Statistics();
}

std::string
Statistics::ElapsedTimeString() const
{
	// Computed in unsigned arithmetic and read back as signed, so that a
	// clock set back during the build gives a small negative difference.
	int32 elapsed = int32(real_time_clock() - uint32(fStartTime));

	// Division truncates toward zero: a negative difference shows only its
	// seconds part, with its sign (-65 gives -5 seconds).
	char buffer[64];
	long seconds = elapsed % 60;
	snprintf(buffer, sizeof(buffer), "%ld second%s", seconds, plural_ending(seconds));
	std::string text = buffer;

	long minutes = elapsed / 60;
	if (minutes > 0)
		prepend_part(text, minutes % 60, "minute");
	long hours = minutes / 60;
	if (hours > 0)
		prepend_part(text, hours % 24, "hour");
	long days = hours / 24;
	if (days > 0)
		prepend_part(text, days % 365, "day");
	long years = days / 365;
	if (years > 0)
		prepend_part(text, years, "year");
	return text;
}

std::string
Statistics::DirectoryBytesString() const
{
	return bytes_to_string(fDirectoryBytes);
}

std::string
Statistics::FileBytesString() const
{
	return bytes_to_string(fFileBytes);
}

std::string
Statistics::ImageSizeString() const
{
	return bytes_to_string(fImageSize);
}
