#include "shell/summary_text.h"

#include <cstdio>

#include "platform/real_time_clock.h"

namespace {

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
elapsed_time_string(const Statistics& statistics)
{
	// Computed in unsigned arithmetic and read back as signed, so that a
	// clock set back during the build gives a small negative difference.
	int32 elapsed = int32(real_time_clock() - uint32(statistics.fStartTime));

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
directory_bytes_string(const Statistics& statistics)
{
	return bytes_to_string(statistics.fDirectoryBytes);
}

std::string
file_bytes_string(const Statistics& statistics)
{
	return bytes_to_string(statistics.fFileBytes);
}

std::string
image_size_string(const Statistics& statistics)
{
	return bytes_to_string(statistics.fImageSize);
}
