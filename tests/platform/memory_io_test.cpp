/*
 * Drives BMemoryIO over small local buffers and pins down where transfers are cut off, how the
 * position moves and what a null buffer yields.
 */
#include "platform/memory_io.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(MemoryIOTest, WritesStopAtTheEndOfTheBuffer)
{
	// Two bytes more than the object is told of, so a write past its 8 would show at index 8 or 9.
	char buffer[10] = {};
	BMemoryIO io(buffer, 8);
	EXPECT_EQ(6, io.WriteAt(0, "abcdef", 6));
	EXPECT_EQ(2, io.WriteAt(6, "ghij", 4));
	EXPECT_EQ(0, io.WriteAt(8, "k", 1));
	EXPECT_EQ(0, io.WriteAt(100, "k", 1));
	EXPECT_EQ(0, memcmp(buffer, "abcdefgh\0\0", 10));

	EXPECT_EQ(5, io.Seek(5, SEEK_SET));
	EXPECT_EQ(3, io.Write("XYZW", 4));
	EXPECT_EQ(8, io.Position());
	EXPECT_EQ(0, io.Write("Q", 1));
	EXPECT_EQ(0, buffer[8]);
}

TEST(MemoryIOTest, ReadsStopAtTheEndAndSeekModes)
{
	char buffer[] = "0123456789";
	BMemoryIO io(buffer, 10);
	char out[16] = {};
	EXPECT_EQ(4, io.ReadAt(6, out, 8));
	EXPECT_STREQ("6789", out);
	EXPECT_EQ(0, io.ReadAt(10, out, 1));
	EXPECT_EQ(0, io.Position());

	EXPECT_EQ(10, io.Seek(0, SEEK_END));
	EXPECT_EQ(7, io.Seek(-3, SEEK_CUR));
	EXPECT_EQ(3, io.Read(out, 5));
	EXPECT_EQ(10, io.Position());
	// 10 - 11 is before the start, so the seek fails and the position stays 10.
	EXPECT_EQ(B_BAD_VALUE, io.Seek(-11, SEEK_END));
	EXPECT_EQ(B_BAD_VALUE, io.Seek(0, 7));
	EXPECT_EQ(10, io.Position());
	EXPECT_EQ(B_BAD_VALUE, io.ReadAt(-1, out, 1));
}

TEST(MemoryIOTest, NullBufferTransfersNothing)
{
	BMemoryIO io(nullptr, 32);
	char byte = 0;
	EXPECT_EQ(0, io.WriteAt(0, &byte, 1));
	EXPECT_EQ(0, io.ReadAt(0, &byte, 1));
}
