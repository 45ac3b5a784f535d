#include "platform/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/file_contents.h"
#include "platform/node_stat.h"
#include "temp_dir_helpers.h"

namespace {

// Whatever took the earlier file's name before the commit, the new file
// takes the earlier one's owner and mode only when that very file is still
// there; it replaces the name in its own folder, never what a link there
// leads to.
TEST(TemporaryFileTest, TakesOwnerAndModeOnlyOfTheFileItReplaces)
{
	// As root the earlier file is given to another user, whom the new file
	// must name only when it is the same file; otherwise the owner stays.
	const bool root = geteuid() == 0;
	const uid_t other = root ? 12345 : geteuid();
	const gid_t otherGroup = root ? 12345 : getegid();
	enum change { UNCHANGED, ANOTHER_FILE, A_LINK, REMOVED };
	const struct {
		const char* name;
		change what;
	} cases[] = {
		{"the same file", UNCHANGED},
		{"another file in its place", ANOTHER_FILE},
		{"a link in its place", A_LINK},
		{"removed", REMOVED},
	};
	const mode_t mask = umask(022);
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		TempDir dir;
		ASSERT_TRUE(dir.MakeFile("image", "earlier"));
		ASSERT_TRUE(dir.MakeFile("elsewhere", "not to be touched"));
		const std::string image = dir.Child("image");
		ASSERT_EQ(chmod(image.c_str(), 0604), 0);
		ASSERT_EQ(chown(image.c_str(), other, otherGroup), 0) << strerror(errno);
		node_stat earlier;
		ASSERT_EQ(get_node_stat(AT_FDCWD, image.c_str(), AT_SYMLINK_NOFOLLOW, &earlier), B_OK);

		const int folder = open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		ASSERT_GE(folder, 0);
		BTemporaryFile file(folder, "image", &earlier);
		close(folder);
		ASSERT_EQ(file.InitCheck(), B_OK);
		// While it is written, the file is the caller's, with no bit that
		// either mode lacks.
		struct stat own;
		ASSERT_EQ(fstat(file.Descriptor(), &own), 0);
		EXPECT_EQ(own.st_uid, geteuid());
		EXPECT_EQ(own.st_mode & 07777, 0604u & 0644u);
		ASSERT_EQ(file.Write("new image", 9), 9);
		ASSERT_EQ(file.Sync(), B_OK);

		switch (c.what) {
			case UNCHANGED:
				break;
			case ANOTHER_FILE:
				ASSERT_TRUE(dir.MakeFile("other", "someone else's"));
				ASSERT_EQ(chown(dir.Child("other").c_str(), other, otherGroup), 0);
				ASSERT_EQ(rename(dir.Child("other").c_str(), image.c_str()), 0);
				break;
			case A_LINK:
				ASSERT_EQ(unlink(image.c_str()), 0);
				ASSERT_TRUE(dir.MakeSymlink("image", "elsewhere"));
				break;
			case REMOVED:
				ASSERT_EQ(unlink(image.c_str()), 0);
				break;
		}
		ASSERT_EQ(file.Commit(), B_OK);

		struct stat now;
		ASSERT_EQ(lstat(image.c_str(), &now), 0);
		EXPECT_TRUE(S_ISREG(now.st_mode));
		EXPECT_EQ(read_file(image), "new image");
		EXPECT_EQ(read_file(dir.Child("elsewhere")), "not to be touched");
		if (c.what == UNCHANGED) {
			EXPECT_EQ(now.st_uid, other);
			EXPECT_EQ(now.st_gid, otherGroup);
			EXPECT_EQ(now.st_mode & 07777, 0604u);
		} else {
			EXPECT_EQ(now.st_uid, geteuid());
			EXPECT_EQ(now.st_mode & 07777, 0644u);
		}
	}
	umask(mask);
}

TEST(TemporaryFileTest, RefusesALeafThatIsNoName)
{
	TempDir dir;
	const int folder = open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(folder, 0);
	for (const char* leaf : {"", "sub/image"}) {
		BTemporaryFile file(folder, leaf, nullptr);
		EXPECT_EQ(file.InitCheck(), B_BAD_VALUE) << leaf;
	}
	close(folder);
}

}	// namespace
