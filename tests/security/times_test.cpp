// Times are the tree owner's to choose: any second a 64-bit time holds, in
// a build whose time zone is root's. The trees lie on a tmpfs, which keeps
// every such time, in a mount namespace of the test's own.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/scratch_directory.h"
#include "security/security_helpers.h"

namespace {

// A file of the tree; each has a length of its own, by which its file entry
// is found in the image.
struct TimedFile {
	const char* name;
	int64_t access;
	int64_t modification;
};

// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 in UTC.
constexpr int64_t kFirstSecond = -62135596800;
constexpr int64_t kLastSecond = 253402300799;

const TimedFile kFiles[] = {
	{"ok", 1700000000, 1700000000},
	{"minus1199", -99999999999, -99999999999},
	{"year0", kFirstSecond - 1, kFirstSecond - 1},
	{"year10000", kLastSecond + 1, kLastSecond + 1},
	{"year3170843", 99999999999999, 99999999999999},
	// Beyond what broken-down time holds: the year is no int.
	{"unconvertible", -100000000000000000, -100000000000000000},
	{"mixed", -99999999999, 99999999999999},
	{"first", kFirstSecond, kFirstSecond},
	{"last", kLastSecond, kLastSecond},
};
// A directory whose time lies after the years, holding a file.
constexpr int64_t kDirectoryTime = kLastSecond + 86400;

// The script that makes the tree on the tmpfs ($0) and builds $1 with the
// options that follow: files of 1, 2, ... bytes, in the order of kFiles.
std::string
tree_script()
{
	std::string script = "cd \"$0\" || exit 125\nmkdir src src/dir || exit 125\n"
		"head -c 100 /dev/zero > src/dir/in || exit 125\n";
	size_t length = 1;
	for (const TimedFile& file : kFiles) {
		script += "head -c " + std::to_string(length++) + " /dev/zero > src/" + file.name
			+ " && touch -a -d @" + std::to_string(file.access) + " src/" + file.name
			+ " && touch -m -d @" + std::to_string(file.modification) + " src/" + file.name
			+ " || exit 125\n";
	}
	script += "touch -d @" + std::to_string(kDirectoryTime) + " src/dir || exit 125\n";
	script += "image=$1; shift; exec \"$@\" src \"$image\" Times\n";
	return script;
}

// The times a file entry (4/14.9) or an extended file entry (4/14.17)
// records, twelve raw bytes each, with the length of its data and its type.
struct EntryTimes {
	uint8_t fileType = 0;
	uint64_t length = 0;
	std::string access;
	std::string modification;
	std::string creation;	// extended file entries only
};

std::vector<EntryTimes>
entry_times(const std::string& image)
{
	std::vector<EntryTimes> entries;
	for (const ImageDescriptor& descriptor : descriptors_of(image)) {
		const std::string& block = descriptor.block;
		if (descriptor.tag == 261) {
			entries.push_back(EntryTimes{uint8_t(block[27]), le64_at(block, 56), block.substr(72, 12),
				block.substr(84, 12), ""});
		} else if (descriptor.tag == 266) {
			entries.push_back(EntryTimes{uint8_t(block[27]), le64_at(block, 56), block.substr(80, 12),
				block.substr(92, 12), block.substr(104, 12)});
		}
	}
	return entries;
}

// A timestamp in UTC (type 1, offset 0) as its twelve bytes.
std::string
utc_stamp(int year, int month, int day, int hour, int minute, int second, int fraction = 0)
{
	const uint8_t bytes[12] = {0x00, 0x10, uint8_t(year), uint8_t(year >> 8), uint8_t(month),
		uint8_t(day), uint8_t(hour), uint8_t(minute), uint8_t(second), uint8_t(fraction),
		uint8_t(fraction), uint8_t(fraction)};
	return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

const std::string kFirst = utc_stamp(1, 1, 1, 0, 0, 0);
const std::string kLast = utc_stamp(9999, 12, 31, 23, 59, 59);

std::string
warning(const char* path, const char* recorded)
{
	return std::string("WARNING: `") + path + "' has a time outside the years 1 to 9999: "
		"recorded as " + recorded;
}

class TimesTest : public testing::Test {
protected:
	// Builds a new tree into image, in the time zone given, with options.
	Outcome Build(const std::string& image, const std::string& zone,
		const std::vector<std::string>& options = {})
	{
		const std::string mount = fScratch / ("tree-" + std::to_string(fTrees++));
		make_directory(mount);
		std::vector<std::string> arguments = {image, "env", "TZ=" + zone, PLATTERPRESS_BINARY};
		arguments.insert(arguments.end(), options.begin(), options.end());
		return run_with_tmpfs(mount, tree_script(), arguments);
	}

	ScratchDirectory fScratch;
	int fTrees = 0;
};

TEST_F(TimesTest, TimesOutsideTheYearsAreClampedWithOneWarningAnEntry)
{
	REQUIRE_MOUNT_NAMESPACE();
	REQUIRE_PROGRAM("7zz", "7zip");
	REQUIRE_PROGRAM("udfinfo", "udftools");
	for (const bool posix : {false, true}) {
		SCOPED_TRACE(posix ? "-p" : "plain");
		const std::string image = fScratch / (posix ? "posix.udf" : "plain.udf");
		const Outcome build = Build(image, "UTC0",
			posix ? std::vector<std::string>{"-p"} : std::vector<std::string>{});
		ASSERT_TRUE(build.Exited(0)) << build.Describe();

		std::vector<std::string> warnings = build.Lines("WARNING");
		std::sort(warnings.begin(), warnings.end());
		std::vector<std::string> expected = {
			warning("/minus1199", "0001-01-01 00:00:00"),
			warning("/year0", "0001-01-01 00:00:00"),
			warning("/year10000", "9999-12-31 23:59:59"),
			warning("/year3170843", "9999-12-31 23:59:59"),
			warning("/unconvertible", "0001-01-01 00:00:00"),
			"WARNING: `/mixed' has times outside the years 1 to 9999: recorded as "
				"0001-01-01 00:00:00 and 9999-12-31 23:59:59",
			warning("/dir", "9999-12-31 23:59:59"),
		};
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(warnings, expected);

		// -p records the last microsecond of the years; other images whole
		// seconds.
		const std::string last = posix ? utc_stamp(9999, 12, 31, 23, 59, 59, 99) : kLast;
		const std::map<uint64_t, std::pair<std::string, std::string>> kExpected = {
			{1, {utc_stamp(2023, 11, 14, 22, 13, 20), utc_stamp(2023, 11, 14, 22, 13, 20)}},
			{2, {kFirst, kFirst}}, {3, {kFirst, kFirst}}, {4, {last, last}}, {5, {last, last}},
			{6, {kFirst, kFirst}}, {7, {kFirst, last}}, {8, {kFirst, kFirst}},
			{9, {kLast, kLast}},
		};
		std::map<uint64_t, std::pair<std::string, std::string>> files;
		bool directoryClamped = false;
		for (const EntryTimes& entry : entry_times(read_file(image))) {
			if (entry.fileType == 5 && entry.length <= 9)
				files[entry.length] = {entry.access, entry.modification};
			if (entry.fileType == 4 && entry.modification == last)
				directoryClamped = true;
		}
		EXPECT_EQ(files, kExpected);
		EXPECT_TRUE(directoryClamped);

		// 7-Zip reads the times it can show (none before 1601), and every file.
		const Outcome listing = run_command({"env", "TZ=UTC0", "7zz", "l", "-slt", image});
		ASSERT_TRUE(listing.Exited(0)) << listing.Describe();
		const std::string shown = std::string("Modified = 9999-12-31 23:59:59.")
			+ (posix ? "999999" : "000000");
		for (const char* name : {"year10000", "year3170843", "mixed", "dir"}) {
			const size_t at = listing.output.find(std::string("Path = ") + name + "\n");
			ASSERT_NE(at, std::string::npos) << name << "\n" << listing.output;
			const size_t end = listing.output.find("\n\n", at);
			EXPECT_NE(listing.output.substr(at, end - at).find(shown), std::string::npos)
				<< listing.output.substr(at, end - at);
		}
		const SevenZipView view = read_with_7zip(image, fScratch / (posix ? "out-p" : "out"));
		EXPECT_EQ(view.problems, "");
		EXPECT_EQ(view.extracted.size(), std::size(kFiles) + 2);
		// udfinfo finds the volume whole (the kernel's reading of the times
		// is security.kernel_times).
		std::map<std::string, std::string> info = read_with_udfinfo(image);
		EXPECT_EQ(info["integrity"], "closed");
		EXPECT_EQ(info["numfiles"], std::to_string(std::size(kFiles) + 1));
	}
}

// TZ allows offsets of almost 25 hours; a timestamp holds one day at most,
// or -2047 for no time zone. Every timestamp of the image says that, with
// the local time of that zone.
TEST_F(TimesTest, AZoneBeyondADayIsRecordedAsNoTimeZone)
{
	REQUIRE_MOUNT_NAMESPACE();
	for (const char* zone : {"XYZ-24:59", "XYZ+24:59"}) {
		SCOPED_TRACE(zone);
		const std::string image = fScratch / "zone.udf";
		const Outcome build = Build(image, zone);
		ASSERT_TRUE(build.Exited(0)) << build.Describe();

		int timestamps = 0;
		for (const ImageDescriptor& descriptor : descriptors_of(read_file(image))) {
			std::vector<size_t> offsets;
			if (descriptor.tag == 1)				// primary volume descriptor
				offsets = {376};
			else if (descriptor.tag == 9 || descriptor.tag == 256)	// integrity, file set
				offsets = {16};
			else if (descriptor.tag == 266)		// extended file entry
				offsets = {80, 92, 104, 116};
			for (size_t offset : offsets) {
				EXPECT_EQ(le16_at(descriptor.block, offset), 0x1801u)
					<< "tag " << descriptor.tag << " at " << offset;
				timestamps++;
			}
		}
		// Two primary volume descriptors, the integrity and file set
		// descriptors, and four times of each of the 12 file entries.
		EXPECT_EQ(timestamps, 2 + 1 + 1 + 4 * 12);

		// 2023-11-14 22:13:20 UTC is the next day's 23:12:20 east of UTC, and
		// the same day's 21:14:20 west of it.
		const bool east = std::string(zone) == "XYZ-24:59";
		std::string ok;
		for (const EntryTimes& entry : entry_times(read_file(image))) {
			if (entry.fileType == 5 && entry.length == 1)
				ok = entry.modification;
		}
		std::string expected = utc_stamp(2023, 11, east ? 15 : 13, east ? 23 : 21,
			east ? 12 : 14, 20);
		expected[0] = 0x01;
		expected[1] = 0x18;
		EXPECT_EQ(ok, expected);
	}
}

}	// namespace
