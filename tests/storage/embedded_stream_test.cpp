/*
 * Checks that a stream laid over bytes 1000..1099 of another one shifts positions by 1000 and cuts
 * transfers at its end: 200 bytes at 60 become 40 at 1060, none at 100.
 */
#include "storage/embedded_stream.h"

#include <vector>

#include <gtest/gtest.h>

#include "recording_io_helpers.h"
#include "storage/position_io_stream.h"

TEST(EmbeddedStreamTest, MapsOneWindow)
{
	RecordingIO io;
	PositionIOStream underlying(io);
	EmbeddedStream stream(underlying, 1000, 100);
	uint8 buffer[200] = {};

	EXPECT_EQ(100, stream.Seek(0, SEEK_END));
	EXPECT_EQ(40, stream.WriteAt(60, buffer, 200));
	EXPECT_EQ(0, stream.WriteAt(100, buffer, 1));
	EXPECT_EQ(10, stream.ZeroAt(0, 10));
	EXPECT_EQ(B_BAD_VALUE, stream.ReadAt(-1, buffer, 1));
	EXPECT_EQ((std::vector<std::pair<off_t, size_t>>{{1060, 40}, {1000, 10}}), io.fWrites);
}
