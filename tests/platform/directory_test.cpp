/*
 * Tests listing a directory and opening what the listing gives. The fixture makes one entry of
 * each of four types, and the tests walk them with GetNextEntry() until a status other than B_OK
 * ends the loop. They check that a rewind repeats the order, that entries report the type of the
 * node itself and not of a link's target, and that failed opens keep their status. The last test
 * covers Sort(), whose listing is fixed at the time of the call.
 */
#include "platform/directory.h"

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "temp_dir_helpers.h"

namespace {

// The names of one enumeration, in order, and the status that ended it.
std::vector<std::string>
enumerate(BDirectory& directory, status_t& end)
{
	// The status is assigned inside the condition, so the one that stops the loop is left in end.
	// Callers can then tell the end of the listing from an error.
	std::vector<std::string> names;
	BEntry entry;
	while ((end = directory.GetNextEntry(&entry)) == B_OK) {
		EXPECT_EQ(B_OK, entry.InitCheck());
		names.push_back(entry.Name());
	}
	return names;
}

}	// namespace

class DirectoryTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A failed assertion in SetUp() keeps the test body from running, so the tests may count
		// on all four entries.
		ASSERT_TRUE(fDir.MakeFile("file", "contents"));
		ASSERT_TRUE(fDir.MakeDirectory("dir"));
		ASSERT_TRUE(fDir.MakeSymlink("link", "dir"));
		ASSERT_TRUE(fDir.MakeFifo("fifo"));
	}

	TempDir fDir;
};

TEST_F(DirectoryTest, EnumeratesTwiceInTheSameOrder)
{
	BEntry root(fDir.Path().c_str());
	BDirectory directory(&root);
	ASSERT_EQ(B_OK, directory.InitCheck());

	status_t end;
	std::vector<std::string> first = enumerate(directory, end);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, end);
	BEntry past;
	// Asking again after the end gives the end again, until Rewind().
	EXPECT_EQ(B_ENTRY_NOT_FOUND, directory.GetNextEntry(&past));
	ASSERT_EQ(B_OK, directory.Rewind());
	std::vector<std::string> second = enumerate(directory, end);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, end);

	// Four means that "." and ".." are not listed. The order itself is up to the file system, so
	// the two passes are compared only with each other.
	EXPECT_EQ(4u, first.size());
	EXPECT_EQ(first, second);
}

TEST_F(DirectoryTest, EntriesGiveTheirOwnStatus)
{
	BEntry root(fDir.Path().c_str());
	BDirectory directory(&root);
	ASSERT_EQ(B_OK, directory.InitCheck());

	std::map<std::string, mode_t> types;
	BEntry entry;
	while (directory.GetNextEntry(&entry) == B_OK) {
		node_stat stats;
		ASSERT_EQ(B_OK, entry.GetStat(&stats)) << entry.Name();
		types[entry.Name()] = stats.st_mode & S_IFMT;
		// The listing's hints agree with the status where the file system
		// gives them.
		if (entry.TypeHint() != 0) {
			EXPECT_EQ(entry.TypeHint(), stats.st_mode & S_IFMT) << entry.Name();
		}
		EXPECT_EQ(entry.InodeHint(), stats.st_ino) << entry.Name();
	}
	std::map<std::string, mode_t> expected = {
		{"file", S_IFREG}, {"dir", S_IFDIR}, {"link", S_IFLNK}, {"fifo", S_IFIFO}};
	// Comparing whole maps catches an entry left out as well as an unexpected one.
	EXPECT_EQ(expected, types);
}

TEST_F(DirectoryTest, EnumeratedEntriesOpenAsFilesAndDirectories)
{
	BEntry root(fDir.Path().c_str());
	BDirectory directory(&root);
	BEntry entry;
	// Counts the branches that ran to their end; without it the test would pass on an empty
	// listing.
	int opened = 0;
	while (directory.GetNextEntry(&entry) == B_OK) {
		std::string name = entry.Name();
		if (name == "file") {
			BFile file(&entry, B_READ_ONLY);
			ASSERT_EQ(B_OK, file.InitCheck());
			// Zeroed and larger than the 8 bytes read, so the contents end in a null for the
			// string comparison.
			char buffer[16] = {};
			EXPECT_EQ(8, file.Read(buffer, sizeof(buffer)));
			EXPECT_STREQ("contents", buffer);
			opened++;
		} else if (name == "dir") {
			BDirectory child(&entry);
			EXPECT_EQ(B_OK, child.InitCheck());
			BEntry grandchild;
			EXPECT_EQ(B_ENTRY_NOT_FOUND, child.GetNextEntry(&grandchild));
			opened++;
		} else if (name == "link") {
			// Never followed, whether opened as a directory or as a file.
			EXPECT_NE(B_OK, BDirectory(&entry).InitCheck());
			// ELOOP is what open() gives for a symbolic link under O_NOFOLLOW.
			EXPECT_EQ(status_from_errno(ELOOP), BFile(&entry, B_READ_ONLY).InitCheck());
		}
	}
	EXPECT_EQ(2, opened);
}

TEST_F(DirectoryTest, OpenFailures)
{
	// A path whose final component is a link to a directory.
	BEntry link(fDir.Child("link").c_str());
	// The entry itself is fine, since the link exists; it is opening it as a directory that fails.
	ASSERT_EQ(B_OK, link.InitCheck());
	BDirectory fromLink(&link);
	EXPECT_NE(B_OK, fromLink.InitCheck());
	BEntry entry;
	// A directory that failed to open answers later calls with the status of that failure.
	EXPECT_EQ(fromLink.InitCheck(), fromLink.GetNextEntry(&entry));

	BEntry file(fDir.Child("file").c_str());
	EXPECT_EQ(status_from_errno(ENOTDIR), BDirectory(&file).InitCheck());

	BEntry missing(fDir.Child("missing").c_str());
	EXPECT_EQ(status_from_errno(ENOENT), BDirectory(&missing).InitCheck());

	EXPECT_EQ(B_BAD_VALUE, BDirectory(nullptr).InitCheck());
	EXPECT_EQ(B_NO_INIT, BDirectory().InitCheck());

	BEntry root(fDir.Path().c_str());
	BDirectory directory(&root);
	// The directory is open and valid here, so B_BAD_VALUE comes from the arguments alone.
	EXPECT_EQ(B_BAD_VALUE, directory.GetNextEntry(&entry, true));
	EXPECT_EQ(B_BAD_VALUE, directory.GetNextEntry(nullptr));
}

TEST(SortedDirectoryTest, ListsInByteOrderOfTheNamesAndAgainAfterRewind)
{
	TempDir dir;
	// Made out of order; bytes above 0x7F sort after ASCII, capitals
	// before small letters.
	for (const char* name : {"b", "\xc3\xa9t\xc3\xa9", "B", "a.txt", "a", "~", "0"})
		ASSERT_TRUE(dir.MakeFile(name, ""));
	ASSERT_TRUE(dir.MakeDirectory("Dir"));
	BEntry entry(dir.Path().c_str());
	BDirectory directory(&entry);
	ASSERT_EQ(B_OK, directory.Sort());
	// A name comes before a longer one that it begins, as "a" before "a.txt". "~" is 0x7E and the
	// last name starts with 0xC3. The directory is sorted in among the files.
	const std::vector<std::string> expected
		= {"0", "B", "Dir", "a", "a.txt", "b", "~", "\xc3\xa9t\xc3\xa9"};
	status_t end;
	EXPECT_EQ(enumerate(directory, end), expected);
	EXPECT_EQ(B_ENTRY_NOT_FOUND, end);
	// The sorted listing is what a rewind starts over, and the entries it
	// gives stand for the real ones.
	ASSERT_TRUE(dir.MakeFile("made after sorting", ""));
	ASSERT_EQ(B_OK, directory.Rewind());
	BEntry first;
	ASSERT_EQ(B_OK, directory.GetNextEntry(&first));
	node_stat stats;
	ASSERT_EQ(B_OK, first.GetStat(&stats));
	EXPECT_TRUE(S_ISREG(stats.st_mode));
	// One entry was already taken after the rewind, so 7 of the 8 remain. The file made after
	// sorting would have made it 8.
	EXPECT_EQ(enumerate(directory, end).size(), expected.size() - 1);
}
