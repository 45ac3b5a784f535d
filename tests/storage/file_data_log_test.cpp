#include "storage/file_data_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

node_stat
source_stat(ino_t inode, off_t size)
{
	node_stat stats{};
	stats.st_mode = S_IFREG;
	stats.st_dev = 7;
	stats.st_ino = inode;
	stats.st_size = size;
	stats.st_mtim = timespec{1700000000, 123};
	return stats;
}

}	// namespace

// Data that fills a hole below what was placed before goes in its place;
// the records come back for each piece whatever the order; no byte has two
// sources; a write over placed data is kept, one beside it is not.
TEST(FileDataLogTest, KeepsPiecesInImageOrderAndWritesOverThem)
{
	FileDataLog log;
	ASSERT_EQ(B_OK, log.InitCheck());
	ASSERT_EQ(B_OK, log.Add(10240, 5000, "/late", source_stat(1, 9000), 4000));
	ASSERT_EQ(B_OK, log.Add(2048, 100, "/hole", source_stat(2, 100), 0));
	ASSERT_EQ(B_OK, log.Add(20480, 1, "/end", source_stat(3, 1), 0));
	EXPECT_EQ(B_ERROR, log.Add(15000, 2048, "/twice", source_stat(4, 2048), 0));
	EXPECT_EQ(B_ERROR, log.Add(2000, 50, "/twice", source_stat(4, 50), 0));

	ASSERT_EQ(3u, log.Pieces().size());
	EXPECT_EQ(2048, log.Pieces()[0].position);
	EXPECT_EQ(10240, log.Pieces()[1].position);
	EXPECT_EQ(20480, log.Pieces()[2].position);
	FileDataLog::source_record record;
	ASSERT_EQ(B_OK, log.ReadRecord(log.Pieces()[1], record));
	EXPECT_EQ("/late", record.path);
	EXPECT_EQ(4000, record.offset);
	EXPECT_EQ(9000, record.size);
	EXPECT_EQ(ino_t(1), record.inode);
	EXPECT_EQ(123, record.modification.tv_nsec);
	ASSERT_EQ(B_OK, log.ReadRecord(log.Pieces()[0], record));
	EXPECT_EQ("/hole", record.path);

	EXPECT_FALSE(log.Meets(2148, 8092));
	EXPECT_TRUE(log.Meets(2147, 1));
	EXPECT_TRUE(log.Meets(15239, 1));
	EXPECT_FALSE(log.Meets(15240, 5240));
	ASSERT_EQ(B_OK, log.Written(2148, "tail", 4));
	ASSERT_EQ(B_OK, log.Written(10248, "table", 5));
	ASSERT_EQ(1u, log.Overlays().size());
	EXPECT_EQ(10248, log.Overlays()[0].position);
	EXPECT_EQ(5u, log.Overlays()[0].bytes.size());
}
