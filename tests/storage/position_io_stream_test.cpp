/*
 * Checks a wrapper that adds zero filling and stream-to-stream copying to a positioned stream.
 * Each test puts a PositionIOStream over a RecordingIO, drives the wrapper, then examines the
 * write log, the stored bytes or the position. Copies draw on a CountingSource, whose read log
 * shows how the transfer was cut up. The expected logs fix the pass size at 32768 bytes, so
 * another buffer size in the wrapper would break them even if the data came out right.
 */
#include "storage/position_io_stream.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "recording_io_helpers.h"

namespace {

using Writes = std::vector<std::pair<off_t, size_t>>;

}	// namespace

TEST(PositionIOStreamTest, ForwardsToTheWrappedStream)
{
	RecordingIO io;
	PositionIOStream stream(io);
	EXPECT_EQ(B_OK, stream.InitCheck());
	// The positioned write grows the empty storage to 8 bytes but must not move the position,
	// hence 0 and then 8 below.
	EXPECT_EQ(3, stream.WriteAt(5, "abc", 3));
	EXPECT_EQ(0, stream.Position());
	EXPECT_EQ(8, stream.Seek(0, SEEK_END));
	EXPECT_EQ(2, stream.Write("de", 2));
	EXPECT_EQ(10, stream.Position());
	char buffer[3] = {};
	EXPECT_EQ(3, stream.ReadAt(5, buffer, 3));
	EXPECT_EQ(0, memcmp("abc", buffer, 3));
	// RecordingIO keeps BPositionIO's default.
	EXPECT_EQ(B_ERROR, stream.SetSize(4));
}

TEST(PositionIOStreamTest, ZeroFillsInPassesOfAtMost32768Bytes)
{
	RecordingIO io(50000, 0xAA);
	PositionIOStream stream(io);

	EXPECT_EQ(0, stream.Zero(0));
	EXPECT_EQ(0, stream.ZeroAt(100, 0));
	EXPECT_TRUE(io.fWrites.empty());

	EXPECT_EQ(40000, stream.ZeroAt(1000, 40000));
	// The second pass starts at 1000 + 32768 = 33768 and carries the remaining 40000 - 32768 =
	// 7232 bytes.
	EXPECT_EQ((Writes{{1000, 32768}, {33768, 7232}}), io.fWrites);
	ASSERT_EQ(50000u, io.fData.size());
	for (size_t i = 0; i < io.fData.size(); i++) {
		bool inside = i >= 1000 && i < 41000;
		ASSERT_EQ(inside ? 0x00 : 0xAA, io.fData[i]) << i;
	}
	EXPECT_EQ(0, stream.Position());

	// At the current position, which advances.
	io.fWrites.clear();
	stream.Seek(10, SEEK_SET);
	EXPECT_EQ(5, stream.Zero(5));
	EXPECT_EQ(15, stream.Position());
	EXPECT_EQ((Writes{{10, 5}}), io.fWrites);
}

TEST(PositionIOStreamTest, CopyStopsWhenTheSourceRunsDry)
{
	RecordingIO io;
	PositionIOStream stream(io);
	CountingSource source(70000);

	// Two full reads and one of 4464 bytes make 70000. The fourth read asks for the 30000 still
	// missing, gets 0 and ends the copy without an error.
	EXPECT_EQ(70000, stream.WriteAt(4096, source, 100000));
	// A short read is not the end; only a read of 0 bytes is.
	EXPECT_EQ((std::vector<size_t>{32768, 32768, 32768, 30000}), source.fReads);
	EXPECT_EQ((Writes{{4096, 32768}, {36864, 32768}, {69632, 4464}}), io.fWrites);
	ASSERT_EQ(4096u + 70000u, io.fData.size());
	for (size_t i = 0; i < 70000; i++)
		ASSERT_EQ(CountingSource::ByteAt(i), io.fData[4096 + i]) << i;
}

TEST(PositionIOStreamTest, CopyConsumesExactlyTheBytesAsked)
{
	RecordingIO io;
	PositionIOStream stream(io);
	CountingSource source(100000);

	EXPECT_EQ(40000, stream.Write(source, 40000));
	EXPECT_EQ(40000u, source.fConsumed);
	// The last request is cut to 7232, since a full pass would swallow bytes that the next copy
	// needs.
	EXPECT_EQ((std::vector<size_t>{32768, 7232}), source.fReads);
	EXPECT_EQ(40000, stream.Position());

	// The next copy goes on with the next byte of the source.
	EXPECT_EQ(10, stream.Write(source, 10));
	EXPECT_EQ(CountingSource::ByteAt(40000), io.fData[40000]);
	EXPECT_EQ(40010u, source.fConsumed);
}

TEST(PositionIOStreamTest, ErrorsEndTheTransferWithTheirStatus)
{
	{
		RecordingIO io;
		PositionIOStream stream(io);
		CountingSource source(100000);
		// Reads are numbered from 0, so the second one fails.
		source.fFailAt = 1;
		EXPECT_EQ(B_IO_ERROR, stream.WriteAt(0, source, 100000));
		// The first pass stays written.
		EXPECT_EQ((Writes{{0, 32768}}), io.fWrites);
	}
	{
		RecordingIO io;
		io.fFailAt = 1;
		io.fFailStatus = B_DEVICE_FULL;
		PositionIOStream stream(io);
		EXPECT_EQ(B_DEVICE_FULL, stream.ZeroAt(0, 100000));
		// The failed write is logged too, so two entries mean that no third pass was tried.
		EXPECT_EQ(2u, io.fWrites.size());
	}
}
