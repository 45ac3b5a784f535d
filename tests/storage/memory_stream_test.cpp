/*
 * Checks that a stream over a caller's memory keeps to the size given: the buffer has 40 bytes,
 * the stream gets 32, and byte 32 must stay 0xEE.
 */
#include "storage/memory_stream.h"

#include <cstring>

#include <gtest/gtest.h>

#include "recording_io_helpers.h"

TEST(MemoryStreamTest, WritesNeverPassTheEnd)
{
	uint8 buffer[40];
	memset(buffer, 0xEE, sizeof(buffer));
	MemoryStream stream(buffer, 32);
	ASSERT_EQ(B_OK, stream.InitCheck());
	EXPECT_EQ(0, stream.Position());

	uint8 data[16];
	memset(data, 0x11, sizeof(data));
	EXPECT_EQ(16, stream.Write(data, 16));
	EXPECT_EQ(16, stream.Write(data, 16));
	EXPECT_LT(stream.Write(data, 16), 16);
	EXPECT_EQ(0xEE, buffer[32]);

	// The copy and zero-fill transfer only what fits, too.
	CountingSource source(100);
	// Position 20 leaves 12 of the 32 bytes, and position 30 leaves 2.
	EXPECT_EQ(12, stream.WriteAt(20, source, 100));
	EXPECT_EQ(2, stream.ZeroAt(30, 8));
	EXPECT_EQ(0x00, buffer[31]);
	EXPECT_EQ(0xEE, buffer[32]);
}

TEST(MemoryStreamTest, NullBufferIsNotInitialized)
{
	MemoryStream stream(nullptr, 32);
	EXPECT_EQ(B_NO_INIT, stream.InitCheck());
}
