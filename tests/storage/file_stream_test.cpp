#include "storage/file_stream.h"
#include "storage/source_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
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
	std::string Directory() const { return fDirectory; }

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

namespace {

// A source file of size pattern bytes at path.
std::string
write_source(const std::string& path, size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; i++)
		bytes[i] = char((i * 131 + i / 4093) & 0xFF);
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0 || write(fd, bytes.data(), size) != ssize_t(size))
		bytes.clear();
	if (fd >= 0)
		close(fd);
	return bytes;
}

}	// namespace

// Copies from a source file, inside the kernel and (with the environment's
// switch) through read and write: the same bytes land in the same place. A
// small write still buffered where the copy goes must not land over it
// later, and one right behind it stays; a source that holds less than asked
// gives a short count that the source is blamed for.
TEST(FileStreamTest, CopiesFromASourceFileEitherWay)
{
	for (bool inKernel : {true, false}) {
		SCOPED_TRACE(inKernel ? "in the kernel" : "through read and write");
		ScratchPath scratch;
		const std::string source = scratch.Directory() + "/source";
		const std::string bytes = write_source(source, 100000);
		ASSERT_EQ(bytes.size(), 100000u);
		if (!inKernel)
			setenv("PLATTERPRESS_NO_COPY_RANGE", "1", 1);
		{
			FileStream stream(scratch.Path().c_str(), B_READ_WRITE | B_CREATE_FILE);
			unsetenv("PLATTERPRESS_NO_COPY_RANGE");
			ASSERT_EQ(B_OK, stream.InitCheck());
			EXPECT_EQ(inKernel, stream.CopiesInKernel());

			ASSERT_EQ(100, stream.WriteAt(4096 + 1000, std::string(100, 'a').data(), 100));
			BFile file(source.c_str(), B_READ_ONLY);
			SourceReader reader(file);
			EXPECT_EQ(90000, stream.WriteAt(4096, reader, 90000));
			EXPECT_EQ(90000, file.Position());
			ASSERT_EQ(10, stream.WriteAt(4096 + 90000, std::string(10, 'b').data(), 10));

			// The rest of the source, 10000 bytes of the 20000 asked.
			EXPECT_EQ(10000, stream.WriteAt(200000, reader, 20000));
			EXPECT_TRUE(reader.RanDry());
			EXPECT_EQ(B_OK, reader.Error());
			ASSERT_EQ(B_OK, stream.Flush());
			EXPECT_EQ(B_OK, stream.LastWriteError());
		}
		const std::string image = contents(scratch.Path());
		ASSERT_EQ(image.size(), 210000u);
		EXPECT_EQ(image.substr(0, 4096), std::string(4096, '\0'));
		EXPECT_TRUE(image.compare(4096, 90000, bytes, 0, 90000) == 0);
		EXPECT_EQ(image.substr(4096 + 90000, 10), std::string(10, 'b'));
		EXPECT_TRUE(image.compare(200000, 10000, bytes, 90000, 10000) == 0);
		unlink((scratch.Directory() + "/source").c_str());
	}
}

// A source's holes: an image made anew (a temporary file that replaces the
// output) keeps them as holes, which read as the zeros the source holds;
// an image written in place over an earlier file gets the zeros written,
// since a hole left there would show the earlier file's bytes.
TEST(FileStreamTest, KeepsASourcesHolesOnlyInAnImageMadeAnew)
{
	constexpr size_t kHole = 1 << 20;
	constexpr size_t kData = 128 * 1024;
	constexpr size_t kSize = 3 * kHole + kData;
	for (bool replaced : {true, false}) {
		SCOPED_TRACE(replaced ? "replaced" : "in place");
		ScratchPath scratch;
		// A hole, data, and a hole to the end.
		const std::string source = scratch.Directory() + "/source";
		const std::string data = write_source(source + ".data", kData);
		int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ssize_t(kData), pwrite(fd, data.data(), kData, kHole));
		ASSERT_EQ(0, ftruncate(fd, kSize));
		close(fd);
		// An earlier output, every byte of it 'x'.
		fd = open(scratch.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		const std::string earlier(kSize + 8192, 'x');
		ASSERT_EQ(ssize_t(earlier.size()), write(fd, earlier.data(), earlier.size()));
		close(fd);
		{
			FileStream stream(scratch.Path().c_str(), replaced
				? FileStream::OUTPUT_REPLACED : FileStream::OUTPUT_IN_PLACE);
			ASSERT_EQ(B_OK, stream.InitCheck());
			BFile file(source.c_str(), B_READ_ONLY);
			SourceReader reader(file);
			EXPECT_EQ(ssize_t(kSize), stream.WriteAt(4096, reader, kSize));
			EXPECT_EQ(off_t(kSize), file.Position());
			EXPECT_FALSE(reader.RanDry());
			ASSERT_EQ(4096, stream.WriteAt(0, std::string(4096, 'a').data(), 4096));
			ASSERT_EQ(4096, stream.WriteAt(4096 + kSize, std::string(4096, 'b').data(), 4096));
			ASSERT_EQ(B_OK, stream.Sync());
			ASSERT_EQ(B_OK, stream.Commit());
		}
		std::string expected = std::string(4096, 'a') + std::string(kHole, '\0') + data
			+ std::string(2 * kHole, '\0') + std::string(4096, 'b');
		EXPECT_TRUE(contents(scratch.Path()) == expected);

		// Where the file system keeps holes (the source's own), the image
		// made anew keeps them: it takes far less room than its size.
		struct stat sourceStat, imageStat;
		ASSERT_EQ(0, stat(source.c_str(), &sourceStat));
		ASSERT_EQ(0, stat(scratch.Path().c_str(), &imageStat));
		if (replaced && off_t(sourceStat.st_blocks) * 512 < off_t(kHole)) {
			EXPECT_LT(off_t(imageStat.st_blocks) * 512, off_t(kHole));
		}
		unlink(source.c_str());
		unlink((source + ".data").c_str());
	}
}
