#include "storage/file_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

// A fresh path in a scratch directory, removed afterwards.
class ScratchPath {
public:
	ScratchPath()
	{
		std::error_code error;
		std::string pattern = std::filesystem::temp_directory_path(error).string()
			+ "/platterpress-stream-XXXXXX";
		if (mkdtemp(pattern.data()) != nullptr)
			fDirectory = pattern;
	}

	~ScratchPath()
	{
		unlink(Path().c_str());
		rmdir(fDirectory.c_str());
	}

	std::string Path() const { return fDirectory + "/image"; }

private:
	std::string fDirectory;
};

std::string
contents(const std::string& path)
{
	std::string result;
	int fd = open(path.c_str(), O_RDONLY);
	char buffer[256];
	ssize_t count;
	while (fd >= 0 && (count = read(fd, buffer, sizeof(buffer))) > 0)
		result.append(buffer, size_t(count));
	if (fd >= 0)
		close(fd);
	return result;
}

}	// namespace

TEST(FileStreamTest, CreatesKeepsOrErasesTheFile)
{
	ScratchPath scratch;
	{
		FileStream stream(scratch.Path().c_str(), B_READ_WRITE | B_CREATE_FILE);
		ASSERT_EQ(B_OK, stream.InitCheck());
		EXPECT_EQ(6, stream.Write("abcdef", 6));
		EXPECT_EQ(2, stream.Zero(2));
		EXPECT_EQ(B_OK, stream.Sync());
		node_stat stats;
		ASSERT_EQ(B_OK, stream.GetStat(&stats));
		EXPECT_EQ(8, stats.st_size);
	}
	EXPECT_EQ(std::string("abcdef\0\0", 8), contents(scratch.Path()));
	{
		FileStream stream(scratch.Path().c_str(), B_READ_WRITE | B_CREATE_FILE);
		ASSERT_EQ(B_OK, stream.InitCheck());
		EXPECT_EQ(1, stream.WriteAt(1, "X", 1));
	}
	EXPECT_EQ(std::string("aXcdef\0\0", 8), contents(scratch.Path()));
	{
		FileStream stream(scratch.Path().c_str(),
			B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
		ASSERT_EQ(B_OK, stream.InitCheck());
	}
	EXPECT_EQ("", contents(scratch.Path()));
}

TEST(FileStreamTest, OpenFailureIsThePlatformStatus)
{
	FileStream stream("/nonexistent-directory/image", B_READ_WRITE | B_CREATE_FILE);
	EXPECT_EQ(status_from_errno(ENOENT), stream.InitCheck());
	EXPECT_EQ(status_from_errno(ENOENT), stream.Sync());
}
