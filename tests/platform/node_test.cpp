#include "platform/node.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "temp_dir_helpers.h"

TEST(NodeTest, SyncReportsSuccessAndFailure)
{
	TempDir dir;
	BFile file(dir.Child("image").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(B_OK, file.InitCheck());
	ASSERT_EQ(4, file.Write("data", 4));
	EXPECT_EQ(B_OK, file.Sync());

	// fsync is refused on a FIFO: the refusal must come back.
	ASSERT_TRUE(dir.MakeFifo("fifo"));
	BFile fifo(dir.Child("fifo").c_str(), B_READ_WRITE);
	ASSERT_EQ(B_OK, fifo.InitCheck());
	EXPECT_EQ(status_from_errno(EINVAL), fifo.Sync());
}

TEST(NodeTest, GetStatAndClose)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("five", "12345"));
	int descriptor;
	{
		BFile file(dir.Child("five").c_str(), B_READ_ONLY);
		node_stat stats;
		ASSERT_EQ(B_OK, file.GetStat(&stats));
		EXPECT_EQ(S_IFREG, stats.st_mode & S_IFMT);
		EXPECT_EQ(5, stats.st_size);
		EXPECT_NE(0u, stats.st_ino);
		// The birth time, or the modification time where none is recorded.
		EXPECT_NE(0, stats.st_crtime);
		EXPECT_LE(stats.st_crtime, stats.st_mtime);
		descriptor = file.Descriptor();
		ASSERT_GE(descriptor, 0);
		EXPECT_NE(-1, fcntl(descriptor, F_GETFD));
		EXPECT_NE(0, fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
	}
	// Closed with its object.
	EXPECT_EQ(-1, fcntl(descriptor, F_GETFD));
}
