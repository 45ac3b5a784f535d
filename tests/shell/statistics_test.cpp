/*
 * Checks how byte counts and elapsed seconds become text, and that a Statistics record starts out
 * empty. The tables pair inputs with exact strings, mostly on either side of a unit boundary. The
 * elapsed time depends on the running clock, so those tests either retry until the clock holds
 * still or accept a range of start times.
 */
#include "shell/summary_text.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/real_time_clock.h"

namespace {

TEST(BytesToString, PicksLargestUnitReached)
{
	struct Case {
		uint64 bytes;
		const char* text;
	};
	// The last entry is just under 16 times 2^60, so one decimal rounds it up to 16.0.
	const Case cases[] = {
		{ 0, "0 bytes" },
		{ 1, "1 bytes" },
		{ 1023, "1023 bytes" },
		{ 1024, "1.0 KB" },
		{ 1536, "1.5 KB" },
		{ 1048575, "1024.0 KB" },		// unit chosen before rounding
		{ 1048576, "1.0 MB" },
		{ 1ull << 30, "1.0 GB" },
		{ 1ull << 40, "1.0 TB" },
		{ 1ull << 50, "1.0 PB" },
		{ 1ull << 60, "1.0 EB" },
		{ UINT64_MAX, "16.0 EB" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(bytes_to_string(c.bytes), c.text) << c.bytes;
}

// elapsed_time_string() for a start e seconds ago. Repeated if the clock
// ticked meanwhile, so that the text belongs to exactly e.
std::string
elapsed_text(int32 e)
{
	for (int attempt = 0; attempt < 10; attempt++) {
		Statistics statistics;
		uint32 now = real_time_clock();
		// The subtraction is unsigned, so a negative e wraps and puts the start in the future: for
		// e = -5 the start is now + 5.
		statistics.fStartTime = int32(now - uint32(e));
		std::string text = elapsed_time_string(statistics);
		if (real_time_clock() == now)
			return text;
	}
	ADD_FAILURE() << "the clock kept moving";
	return "";
}

TEST(StatisticsElapsedTime, InWords)
{
	struct Case {
		int32 elapsed;
		const char* text;
	};
	// A year counts as 365 days flat, and once a larger unit appears, the smaller ones follow even
	// when zero.
	const Case cases[] = {
		{ 0, "0 seconds" },
		{ 1, "1 second" },
		{ 59, "59 seconds" },
		{ 60, "1 minute, 0 seconds" },
		{ 61, "1 minute, 1 second" },
		{ 121, "2 minutes, 1 second" },
		{ 3600, "1 hour, 0 minutes, 0 seconds" },
		{ 3661, "1 hour, 1 minute, 1 second" },
		{ 86405, "1 day, 0 hours, 0 minutes, 5 seconds" },
		{ 2 * 86400 + 23 * 3600 + 59 * 60 + 59, "2 days, 23 hours, 59 minutes, 59 seconds" },
		{ 365 * 86400, "1 year, 0 days, 0 hours, 0 minutes, 0 seconds" },
		{ 2 * 365 * 86400 + 86400, "2 years, 1 day, 0 hours, 0 minutes, 0 seconds" },
		// A clock set back shows only the signed seconds part.
		{ -1, "-1 seconds" },
		{ -5, "-5 seconds" },
		{ -65, "-5 seconds" },
	};
	for (const Case& c : cases)
		EXPECT_EQ(elapsed_text(c.elapsed), c.text) << c.elapsed;
}

// The caller reads the clock before and after the start time is set, so a tick in between does not
// fail the check.
void
expect_empty(const Statistics& record, uint32 before, uint32 after)
{
	EXPECT_GE(uint32(record.fStartTime), before);
	EXPECT_LE(uint32(record.fStartTime), after);
	EXPECT_EQ(record.fDirectories, 0);
	EXPECT_EQ(record.fFiles, 0);
	EXPECT_EQ(record.fSymlinks, 0);
	EXPECT_EQ(record.fDirectoryBytes, 0u);
	EXPECT_EQ(record.fFileBytes, 0u);
	EXPECT_EQ(record.fImageSize, 0u);
}

TEST(Statistics, FreshAndResetRecordsAreEmptyAndStartNow)
{
	uint32 before = real_time_clock();
	Statistics statistics;
	expect_empty(statistics, before, real_time_clock());

	// Moves the start below the next lower bound, so a Reset() that left it alone would fail.
	statistics.fStartTime -= 1000;
	statistics.fDirectories = 3;
	statistics.fFiles = 4;
	statistics.fSymlinks = 5;
	statistics.fDirectoryBytes = 6;
	statistics.fFileBytes = 7;
	statistics.fImageSize = 8;

	before = real_time_clock();
	statistics.Reset();
	expect_empty(statistics, before, real_time_clock());
}

TEST(Statistics, SizeStringsReadTheirOwnMember)
{
	// Three different values, so that a function reading another's member would give the wrong
	// text.
	Statistics statistics;
	statistics.fDirectoryBytes = 2048;
	statistics.fFileBytes = 1536;
	statistics.fImageSize = 3ull << 20;

	EXPECT_EQ(directory_bytes_string(statistics), "2.0 KB");
	EXPECT_EQ(file_bytes_string(statistics), "1.5 KB");
	EXPECT_EQ(image_size_string(statistics), "3.0 MB");
}

}	// namespace
