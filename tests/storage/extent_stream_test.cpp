/*
 * Tests a stream that joins scattered extents of an underlying stream into one continuous range.
 * Calls on the extent stream pass through a position stream into a recording IO, whose list of
 * writes shows where each piece landed and how long it was. The fixture covers splitting,
 * clamping, copying and errors on a mapping of 4196 bytes; the edge tests build their own streams
 * for empty extents and for offsets beyond 32 bits.
 */
#include "storage/extent_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <list>
#include <vector>

#include <gtest/gtest.h>

#include "recording_io_helpers.h"
#include "storage/file_stream.h"
#include "storage/position_io_stream.h"

namespace {

using Writes = std::vector<std::pair<off_t, size_t>>;

}	// namespace

// Block size 2048, extents (10, 4096) and (20, 100): the stream is bytes
// 20480..24575 and 40960..41059 of the underlying stream.
class ExtentStreamTest : public ::testing::Test {
protected:
	ExtentStreamTest()
		:
		fUnderlying(fIO),
		fExtents{Udf::extent_address(10, 4096), Udf::extent_address(20, 100)},
		fStream(fUnderlying, fExtents, 2048)
	{
		memset(fBuffer, 0x5A, sizeof(fBuffer));
	}

	// The order of these members matters, since C++ initializes them as declared: fUnderlying is
	// built from fIO, and fStream from fUnderlying and fExtents.
	RecordingIO fIO;
	PositionIOStream fUnderlying;
	std::list<Udf::extent_address> fExtents;
	ExtentStream fStream;
	uint8 fBuffer[5000];
};

TEST_F(ExtentStreamTest, WriteAtCrossesExtents)
{
	EXPECT_EQ(B_OK, fStream.InitCheck());
	EXPECT_EQ(4196, fStream.Seek(0, SEEK_END));
	fStream.Seek(0, SEEK_SET);

	// The first extent has 96 bytes left at 4000, which map to 20480 + 4000 = 24480. The next 100
	// fill the second extent, and the last 4 of the 200 are dropped.
	EXPECT_EQ(196, fStream.WriteAt(4000, fBuffer, 200));
	EXPECT_EQ((Writes{{24480, 96}, {40960, 100}}), fIO.fWrites);
	EXPECT_EQ(0, fStream.Position());

	// Read back across the same boundary.
	uint8 back[300] = {};
	EXPECT_EQ(196, fStream.ReadAt(4000, back, 300));
	EXPECT_EQ(0, memcmp(back, fBuffer, 196));
}

TEST_F(ExtentStreamTest, WriteStopsAtTheEndOfTheMapping)
{
	// The buffer is longer than the mapping, so the count is short. Once the position is at the
	// end, further writes and zero-fills return 0 and record nothing.
	EXPECT_EQ(4196, fStream.Write(fBuffer, 5000));
	EXPECT_EQ(4196, fStream.Position());
	EXPECT_EQ(0, fStream.Write(fBuffer, 10));
	EXPECT_EQ(0, fStream.Zero(10));
	EXPECT_EQ((Writes{{20480, 4096}, {40960, 100}}), fIO.fWrites);
}

TEST_F(ExtentStreamTest, SeekIsClampedToTheMapping)
{
	struct Case {
		off_t start;
		off_t position;
		uint32 mode;
		off_t result;
	} cases[] = {
		{0, 0, SEEK_END, 4196},
		{0, 10, SEEK_END, 4196},
		{0, -5, SEEK_SET, 0},
		{4150, 100, SEEK_CUR, 4196},
		{4150, -150, SEEK_CUR, 4000},
		{0, -96, SEEK_END, 4100},
		{100, 50, 7, 100},
		{100, INT64_MAX, SEEK_CUR, 4196},
	};
	// The last two cases are the odd ones: an unknown mode (7) leaves the position at 100, and 100
	// + INT64_MAX, which does not fit an off_t, must end at 4196 rather than wrap.
	for (const Case& c : cases) {
		fStream.Seek(c.start, SEEK_SET);
		EXPECT_EQ(c.result, fStream.Seek(c.position, c.mode))
			<< c.start << " " << c.position << " " << c.mode;
		EXPECT_EQ(c.result, fStream.Position());
	}
	EXPECT_EQ(B_ERROR, fStream.SetSize(10000));
}

TEST_F(ExtentStreamTest, CopyAndZeroFillFollowTheExtents)
{
	CountingSource source(10000);
	fStream.Seek(4000, SEEK_SET);
	EXPECT_EQ(196, fStream.Write(source, 1000));
	EXPECT_EQ(4196, fStream.Position());
	// Each piece took exactly its share of the source.
	EXPECT_EQ(196u, source.fConsumed);
	// Source bytes 0..95 fill the first extent up to 24575, so byte 96 has to open the second one
	// at 40960.
	EXPECT_EQ(CountingSource::ByteAt(95), fIO.fData[24575]);
	EXPECT_EQ(CountingSource::ByteAt(96), fIO.fData[40960]);

	fIO.fWrites.clear();
	EXPECT_EQ(4196, fStream.ZeroAt(0, 10000));
	EXPECT_EQ((Writes{{20480, 4096}, {40960, 100}}), fIO.fWrites);
}

TEST_F(ExtentStreamTest, Failures)
{
	EXPECT_EQ(B_BAD_VALUE, fStream.Write(nullptr, 10));
	EXPECT_EQ(B_BAD_VALUE, fStream.ReadAt(0, nullptr, 10));
	EXPECT_EQ(B_BAD_VALUE, fStream.WriteAt(-1, fBuffer, 10));
	EXPECT_EQ(B_BAD_VALUE, fStream.ZeroAt(-1, 10));
	EXPECT_TRUE(fIO.fWrites.empty());

	// An error in the second piece: the first stays written and the current
	// position has moved over it.
	fIO.fFailAt = 1;
	fStream.Seek(4000, SEEK_SET);
	EXPECT_EQ(B_IO_ERROR, fStream.Write(fBuffer, 200));
	// The call returns the error and not a count, so the position, 4000 + 96, is what tells how
	// far the write got.
	EXPECT_EQ(4096, fStream.Position());
}

TEST(ExtentStreamEdgeTest, EmptyListAndZeroLengthExtents)
{
	RecordingIO io;
	PositionIOStream underlying(io);
	std::list<Udf::extent_address> none;
	ExtentStream empty(underlying, none, 2048);
	uint8 buffer[16] = {};
	EXPECT_EQ(0, empty.Seek(0, SEEK_END));
	EXPECT_EQ(0, empty.Write(buffer, 16));
	EXPECT_EQ(0, empty.ReadAt(0, buffer, 16));
	EXPECT_EQ(0, empty.Zero(16));
	EXPECT_TRUE(io.fWrites.empty());

	std::list<Udf::extent_address> gaps{Udf::extent_address(1, 0),
		Udf::extent_address(2, 10), Udf::extent_address(3, 0), Udf::extent_address(4, 10)};
	ExtentStream skipping(underlying, gaps, 2048);
	// The extents of length 0 are stepped over. One write of 16 takes 10 bytes at 2 * 2048 and 6
	// at 4 * 2048; the other gets the 4 that are left, at 8192 + 6.
	EXPECT_EQ(20, skipping.Write(buffer, 16) + skipping.Write(buffer, 16));
	EXPECT_EQ((Writes{{4096, 10}, {8192, 6}, {8198, 4}}), io.fWrites);
}

// An extent far into the image maps beyond 4 GiB of the underlying file.
TEST(ExtentStreamEdgeTest, MapsBeyondFourGigabytes)
{
	std::error_code error;
	std::string name = std::filesystem::temp_directory_path(error).string()
		+ "/platterpress-sparse-XXXXXX";
	char* path = name.data();
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	{
		FileStream file(path, B_READ_WRITE);
		ASSERT_EQ(B_OK, file.InitCheck());
		// Block 3000000 * 2048 is byte 6144000000, which does not fit 32 bits; the pread below
		// looks there.
		std::list<Udf::extent_address> extents{Udf::extent_address(3000000, 4096)};
		ExtentStream stream(file, extents, 2048);
		ssize_t written = stream.Write("far away", 8);
		if (written == status_from_errno(EFBIG)) {
			// GTEST_SKIP returns from the test, so the file has to be removed first.
			unlink(path);
			GTEST_SKIP() << "the scratch file system holds no files beyond 4 GiB";
		}
		EXPECT_EQ(8, written);
	}
	fd = open(path, O_RDONLY);
	char back[8] = {};
	EXPECT_EQ(8, pread(fd, back, 8, 6144000000LL));
	EXPECT_EQ(0, memcmp("far away", back, 8));
	close(fd);
	unlink(path);
}
