#include "builder/readable_size.h"

#include <cstdio>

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
