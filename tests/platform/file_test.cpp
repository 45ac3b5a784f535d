#include "platform/file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir_helpers.h"

namespace {

std::string
read_all(const std::string& path)
{
	BFile file(path.c_str(), B_READ_ONLY);
	std::string contents;
	char buffer[256];
	ssize_t count;
	while ((count = file.Read(buffer, sizeof(buffer))) > 0)
		contents.append(buffer, size_t(count));
	return contents;
}

}	// namespace

TEST(FileTest, OpenModes)
{
	TempDir dir;
	struct Case {
		const char* what;
		bool exists;
		uint32 mode;
		status_t status;
		const char* contentsAfter;	// null: no file
	} cases[] = {
		{"create missing", false, B_READ_WRITE | B_CREATE_FILE, B_OK, ""},
		{"no create, missing", false, B_READ_WRITE, status_from_errno(ENOENT), nullptr},
		{"create keeps bytes", true, B_READ_WRITE | B_CREATE_FILE, B_OK, "old bytes"},
		{"erase", true, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE, B_OK, ""},
		{"read only", true, B_READ_ONLY, B_OK, "old bytes"},
		{"unknown flag", true, B_READ_ONLY | 0x0100, B_BAD_VALUE, "old bytes"},
		{"bad access mode", true, 3, B_BAD_VALUE, "old bytes"},
	};
	int index = 0;
	for (const Case& c : cases) {
		std::string name = "file" + std::to_string(index++);
		if (c.exists) {
			ASSERT_TRUE(dir.MakeFile(name.c_str(), "old bytes"));
		}
		std::string path = dir.Child(name.c_str());
		{
			BFile file(path.c_str(), c.mode);
			EXPECT_EQ(c.status, file.InitCheck()) << c.what;
			EXPECT_EQ(c.status == B_OK, file.Descriptor() >= 0) << c.what;
		}
		struct stat stats;
		bool present = stat(path.c_str(), &stats) == 0;
		EXPECT_EQ(c.contentsAfter != nullptr, present) << c.what;
		if (present && c.contentsAfter != nullptr) {
			EXPECT_EQ(c.contentsAfter, read_all(path)) << c.what;
		}
	}
}

TEST(FileTest, NewFilesGetMode0666LessTheUmask)
{
	TempDir dir;
	mode_t old = umask(022);
	BFile file(dir.Child("new").c_str(), B_WRITE_ONLY | B_CREATE_FILE);
	umask(old);
	ASSERT_EQ(B_OK, file.InitCheck());
	node_stat stats;
	ASSERT_EQ(B_OK, file.GetStat(&stats));
	EXPECT_EQ(0644u, stats.st_mode & 07777u);
}

TEST(FileTest, PositionedAndSequentialTransfers)
{
	TempDir dir;
	BFile file(dir.Child("data").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(B_OK, file.InitCheck());

	EXPECT_EQ(5, file.Write("hello", 5));
	EXPECT_EQ(5, file.Position());
	// Positioned writes past the end extend the file, leaving a hole of zeros,
	// and leave the position alone.
	EXPECT_EQ(3, file.WriteAt(10, "end", 3));
	EXPECT_EQ(5, file.Position());
	EXPECT_EQ(13, file.Seek(0, SEEK_END));
	EXPECT_EQ(11, file.Seek(-2, SEEK_CUR));
	EXPECT_EQ(1, file.Seek(1, SEEK_SET));

	char buffer[16] = {};
	EXPECT_EQ(4, file.Read(buffer, 4));
	EXPECT_EQ(std::string("ello"), std::string(buffer, 4));
	EXPECT_EQ(5, file.Position());
	EXPECT_EQ(13, file.ReadAt(0, buffer, sizeof(buffer)));
	EXPECT_EQ(std::string("hello\0\0\0\0\0end", 13), std::string(buffer, 13));
	EXPECT_EQ(0, file.ReadAt(13, buffer, 1));

	EXPECT_EQ(B_OK, file.SetSize(2));
	EXPECT_EQ(2, file.Seek(0, SEEK_END));
	EXPECT_EQ(B_BAD_VALUE, file.Seek(0, 3));
	EXPECT_EQ(status_from_errno(EINVAL), file.Seek(-100, SEEK_SET));
	EXPECT_EQ(B_BAD_VALUE, file.ReadAt(-1, buffer, 1));
	EXPECT_EQ(B_BAD_VALUE, file.WriteAt(0, nullptr, 1));
}

TEST(FileTest, ErrorsCarryTheirOwnStatus)
{
	TempDir dir;
	ASSERT_TRUE(dir.MakeFile("existing", "x"));
	BFile readOnly(dir.Child("existing").c_str(), B_READ_ONLY);
	EXPECT_EQ(status_from_errno(EBADF), readOnly.Write("y", 1));
	EXPECT_EQ(status_from_errno(EBADF), readOnly.WriteAt(0, "y", 1));

	BFile full("/dev/full", B_WRITE_ONLY);
	if (full.InitCheck() == B_OK) {
		EXPECT_EQ(status_from_errno(ENOSPC), full.Write("y", 1));
		EXPECT_STREQ("No space left on device", status_text(full.Write("y", 1)));
	}

	BFile unopened;
	char byte;
	EXPECT_EQ(B_NO_INIT, unopened.InitCheck());
	EXPECT_EQ(B_NO_INIT, unopened.Read(&byte, 1));
	EXPECT_EQ(B_NO_INIT, unopened.Sync());
}

// A write that makes partial progress before failing reports the failure,
// not the partial count.
TEST(FileTest, ErrorAfterPartialProgressIsReturned)
{
	TempDir dir;
	BFile file(dir.Child("limited").c_str(), B_READ_WRITE | B_CREATE_FILE);
	ASSERT_EQ(B_OK, file.InitCheck());

	struct rlimit old;
	ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
	struct rlimit limit = old;
	limit.rlim_cur = 4096;
	void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
	ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));

	std::string data(10000, 'a');
	ssize_t sequential = file.Write(data.data(), data.size());
	ssize_t positioned = file.WriteAt(1000, data.data(), data.size());

	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, oldHandler);

	EXPECT_EQ(status_from_errno(EFBIG), sequential);
	EXPECT_EQ(status_from_errno(EFBIG), positioned);
	node_stat stats;
	ASSERT_EQ(B_OK, file.GetStat(&stats));
	EXPECT_EQ(4096, stats.st_size);
}
