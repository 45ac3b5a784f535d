/*
 * Takes the C library's time and keeps its low 32 bits.
 */
#include "platform/real_time_clock.h"

#include <ctime>

uint32
real_time_clock()
{
	return static_cast<uint32>(time(nullptr));
}
