// What -p records: owners, modes, times to the microsecond, symbolic links,
// hard links and special files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "builder/build_context.h"
#include "builder/udf/node_writer.h"
#include "builder/udf/symlink_target.h"
#include "builder/udf_builder.h"
#include "builder_test_helpers.h"
#include "udf/crc.h"
#include "udf/timestamp.h"

namespace {

// The identifier descriptor of path ("a/b") below the root; fails the test
// when it is not there.
ImageBytes::Identifier
lookup(const ImageBytes& image, const std::string& path)
{
	// Block 404 of the file set descriptor's offsets holds the root directory's ICB. The same
	// fixed place serves 2.50 and 2.60 too, because there the metadata file's data begins at the
	// partition's start with the file set descriptor.
	uint32 icb = image.U32(kPartitionStartBlock, 404);
	ImageBytes::Identifier found{};
	size_t start = 0;
	// One path component per turn, each looked up in the directory the last one named. For "a/b"
	// the first turn finds "a" and moves start to 2, the second finds "b" and leaves by the break,
	// as no slash follows.
	while (start <= path.size()) {
		size_t slash = path.find('/', start);
		std::string name = path.substr(start, slash == std::string::npos ? slash : slash - start);
		auto ids = image.ReadDirectory(icb);
		const auto* id = find(ids, cs0(name));
		if (id == nullptr) {
			// The function returns a value, so it cannot use a fatal ASSERT. The caller goes on
			// with the last component that was found, or with a zeroed identifier when the first
			// one is missing.
			ADD_FAILURE() << "no entry " << path;
			return found;
		}
		found = *id;
		icb = id->icb;
		if (slash == std::string::npos)
			break;
		start = slash + 1;
	}
	return found;
}

// Path components read back the way the Linux udf driver reads them.
std::string
read_target(const std::string& data)
{
	std::string target;
	size_t offset = 0;
	// A component is a four-byte header (type, identifier length, two bytes that must be zero)
	// followed by the identifier. The loop needs a whole header to go on; leftover bytes show up
	// in the offset check behind it.
	while (offset + 4 <= data.size()) {
		const uint8 type = uint8(data[offset]);
		const uint8 length = uint8(data[offset + 1]);
		EXPECT_EQ(data[offset + 2], 0);
		EXPECT_EQ(data[offset + 3], 0);
		offset += 4;
		switch (type) {
			case 1:
				EXPECT_EQ(length, 0);
				// The root component replaces what was collected and brings its own slash, so
				// "/etc/passwd" builds up as "/", "/etc/", "/etc/passwd/".
				target = "/";
				break;
			case 3:
				target += "../";
				break;
			case 4:
				target += "./";
				break;
			case 5:
				// Only 8-bit names are read here: the first identifier byte is the compression id
				// 8, and the other length - 1 bytes are the characters, taken unconverted. A name
				// outside ASCII would therefore not compare equal to its UTF-8 form.
				EXPECT_EQ(data[offset], '\x08');
				target += data.substr(offset + 1, length - 1) + "/";
				offset += length;
				break;
			default:
				ADD_FAILURE() << "component type " << int(type);
				return target;
		}
	}
	EXPECT_EQ(offset, data.size());
	// Names and dots each left a slash behind them, and the last one goes. A target of "/" alone
	// is kept whole.
	if (target.size() > 1)
		target.pop_back();
	return target;
}

// The mode the Linux udf driver reads from permissions and ICB flags.
mode_t
mode_read_back(uint32 permissions, uint16 flags)
{
	// Each class has five permission bits on disc but three in a mode, so group moves down by 2
	// and owner by 4; the change-attributes and delete bits are masked away. 0x7CA5 gives 05, 050
	// and 0700, which is 0755.
	return mode_t((permissions & 07) | ((permissions >> 2) & 070) | ((permissions >> 4) & 0700)
		| ((flags & 0x40) ? S_ISUID : 0) | ((flags & 0x80) ? S_ISGID : 0)
		| ((flags & 0x100) ? S_ISVTX : 0));
}

// The parameter is the UDF revision. Tests below that use plain TEST under the same suite name run
// once, without it.
class PosixTest : public ::testing::TestWithParam<uint16> {};

TEST_P(PosixTest, ModesOwnersAndFlags)
{
	// Read, write, execute of each class; the owner may change attributes;
	// each class that may write may delete.
	struct {
		// Others sit in bits 0 to 4, group in 5 to 9, owner in 10 to 14: execute, write, read,
		// change attributes, delete. For 01777, others get 0x17, group 0x17 << 5 = 0x2E0 and owner
		// 0x1F << 10 = 0x7C00, together 0x7EF7. Mode 0 still leaves the owner's change-attributes
		// bit, 0x2000.
		mode_t mode;
		uint32 permissions;
		uint16 flags;
	} const cases[] = {
		{0755, 0x7CA5, 0},
		{0700, 0x7C00, 0},
		{0644, 0x7884, 0},
		{0600, 0x7800, 0},
		{04755, 0x7CA5, 0x40},
		{02755, 0x7CA5, 0x80},
		{01777, 0x7EF7, 0x100},
		{0, 0x2000, 0},
	};
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	for (const auto& c : cases) {
		char name[16];
		snprintf(name, sizeof(name), "%04o", unsigned(c.mode));
		scratch.WriteFile(std::string("source/f") + name, "x");
		scratch.MakeDirectory(std::string("source/d") + name);
		// The mode is set after creation because the umask does not touch chmod, and because the
		// content must be written before a mode such as 0 forbids it.
		ASSERT_EQ(chmod((scratch / (std::string("source/f") + name)).c_str(), c.mode), 0);
		ASSERT_EQ(chmod((scratch / (std::string("source/d") + name)).c_str(), c.mode), 0);
	}
	ASSERT_EQ(chmod((scratch / "source").c_str(), 0750), 0);
	// Owners other than one's own need root.
	const bool root = geteuid() == 0;
	if (root) {
		ASSERT_EQ(lchown((scratch / "source/f0644").c_str(), 1234, 5678), 0);
	}

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	ASSERT_EQ(chmod((scratch / "source").c_str(), 0755), 0);
	ImageBytes image(scratch / "out.udf");
	for (const auto& c : cases) {
		char name[16];
		snprintf(name, sizeof(name), "%04o", unsigned(c.mode));
		for (const char* kind : {"f", "d"}) {
			SCOPED_TRACE(std::string(kind) + name);
			const auto entry = image.ReadEntry(lookup(image, std::string(kind) + name).icb);
			EXPECT_EQ(entry.fileType, kind[0] == 'f' ? 5 : 4);
			EXPECT_EQ(entry.permissions, c.permissions);
			// Setuid, setgid and sticky have no place among the permissions; they are the flags
			// 0x40, 0x80 and 0x100, added to the 0x0021 that every one of these entries carries.
			EXPECT_EQ(entry.icbFlags, 0x0021 | c.flags);
			EXPECT_EQ(mode_read_back(entry.permissions, entry.icbFlags), c.mode);
			// As root, f0644 was given another owner above and is checked on its own after the
			// loop.
			if (!root || std::string(kind) + name != "f0644") {
				EXPECT_EQ(entry.uid, uint32(geteuid()));
				EXPECT_EQ(entry.gid, uint32(getegid()));
			}
		}
	}
	const auto rootEntry = image.ReadEntry(image.U32(kPartitionStartBlock, 404));
	EXPECT_EQ(rootEntry.permissions, 0x7CA0u);		// 0750: the root too
	if (root) {
		const auto owned = image.ReadEntry(lookup(image, "f0644").icb);
		EXPECT_EQ(owned.uid, 1234u);
		EXPECT_EQ(owned.gid, 5678u);
	}
}

TEST_P(PosixTest, TimesToTheMicrosecondAndStatusChangeAsAttributeTime)
{
	// Revisions after 1.50 write extended file entries, which have a creation time and place the
	// other times at different offsets.
	const bool extended = GetParam() > 0x0150;
	ScratchDirectory scratch;
	scratch.WriteFile("source/file", "data");
	const struct timespec times[2] = {{1600000000, 123456789}, {1700000000, 987654321}};
	ASSERT_EQ(utimensat(AT_FDCWD, (scratch / "source/file").c_str(), times, 0), 0);
	// Read after utimensat, which itself moves the status change time. That time and the creation
	// time cannot be set from here, so the expected values come from the source file.
	node_stat stats;
	ASSERT_EQ(get_node_stat(AT_FDCWD, (scratch / "source/file").c_str(), 0, &stats), B_OK);

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	ImageBytes image(scratch / "out.udf");
	const uint8* block = image.Block(image.IcbImageBlock(lookup(image, "file").icb));
	auto stamp_at = [&](uint32 offset) { return std::string(reinterpret_cast<const char*>(
		block + offset), 12); };
	// The expected bytes come from the same timestamp class the library offers, so the sub-second
	// digits are also checked by hand below.
	auto stamp_of = [](time_t seconds, long nanoseconds) {
		Udf::timestamp stamp(seconds, nanoseconds);
		return std::string(reinterpret_cast<const char*>(&stamp), 12);
	};
	const uint32 access = extended ? 80 : 72;
	EXPECT_EQ(stamp_at(access), stamp_of(1600000000, 123456789));
	// The fraction is split into three bytes of two digits: 123456789 ns is 12 hundredths of a
	// second, 34 hundreds of microseconds and 56 microseconds. The last 789 ns are dropped.
	EXPECT_EQ(uint8(block[access + 9]), 12);
	EXPECT_EQ(uint8(block[access + 10]), 34);
	EXPECT_EQ(uint8(block[access + 11]), 56);
	EXPECT_EQ(stamp_at(access + 12), stamp_of(1700000000, 987654321));
	// Access, modification and attribute times follow each other at 72, 84 and 96 in a plain
	// entry. In an extended one they are at 80, 92 and 116, with the creation time between them at
	// 104.
	const uint32 attribute = extended ? 116 : 96;
	EXPECT_EQ(stamp_at(attribute), stamp_of(stats.st_ctim.tv_sec, stats.st_ctim.tv_nsec));
	if (extended) {
		EXPECT_EQ(stamp_at(104), stamp_of(stats.st_crtime, stats.st_crtime_nsec));
	}
}

TEST_P(PosixTest, SymbolicLinksRecordTheirTargetsAsTheyAre)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/dir/file", "contents");
	const std::map<std::string, std::string> links = {
		{"relative", "dir/file"},
		{"absolute", "/etc/passwd"},
		{"dangling", "no/such/thing"},
		{"to_dir", "dir"},
		{"to_link", "relative"},
		{"root", "/"},
		{"dots", "./../dir/./.."},
		{"unicode", "d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC"},
		{"dir/up", "../dir/file"},
	};
	// symlink() does not look at its target, so the order of the map does not matter and dangling
	// links can be made. Only the directory of "dir/up" has to exist, which writing dir/file took
	// care of.
	for (const auto& [name, target] : links)
		ASSERT_EQ(symlink(target.c_str(), (scratch / ("source/" + name)).c_str()), 0);

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	EXPECT_TRUE(listener.Lines("W:").empty());
	ImageBytes image(scratch / "out.udf");
	for (const auto& [name, target] : links) {
		SCOPED_TRACE(name);
		const auto id = lookup(image, name);
		EXPECT_EQ(id.characteristics, 0);
		const auto entry = image.ReadEntry(id.icb);
		EXPECT_EQ(entry.fileType, 12);
		EXPECT_EQ(entry.linkCount, 1);
		EXPECT_EQ(entry.permissions, 0x7EF7u);		// 0777
		const std::string data = image.ReadData(id.icb);
		EXPECT_EQ(entry.informationLength, data.size());
		// read_target takes 8-bit names only, and this target has a 16-bit component as well as
		// characters whose CS0 byte differs from their UTF-8 bytes. Its raw bytes are compared
		// below instead.
		if (name != "unicode") {
			EXPECT_EQ(read_target(data), target);
		}
		EXPECT_TRUE(listener.Contains("1:Adding `/" + name + "' -> `" + target + "'"));
	}
	// Exact bytes where the CS0 form differs from the name: 8-bit and
	// 16-bit components.
	EXPECT_EQ(image.ReadData(lookup(image, "unicode").icb), std::string(
		"\x05\x05\x00\x00\x08" "d\xE9j\xE0" "\x05\x03\x00\x00\x10\x20\xAC", 16));
	// The length is given because the literal holds zero bytes, at which a string built from the
	// pointer alone would end.
	EXPECT_EQ(image.ReadData(lookup(image, "root").icb), std::string("\x01\x00\x00\x00", 4));
	// Recorded links are counted in fLinks; fSymlinks stays at zero when they are kept as links.
	EXPECT_EQ(listener.statistics.fLinks, long(links.size()));
	EXPECT_EQ(listener.statistics.fSymlinks, 0);
	EXPECT_EQ(listener.statistics.fFiles, 1);
}

TEST_P(PosixTest, TargetLongerThanABlockTakesSeveralBlocks)
{
	// 40 components of 99 bytes and 39 slashes, one more byte: 4000 bytes;
	// 4161 bytes as path components.
	std::string target;
	// Each component is filled with the letter of its position, so a lost or misplaced one changes
	// the result. The whole stays below the 4096 bytes Linux allows for a path.
	for (int i = 0; i < 40; i++)
		target += (i > 0 ? "/" : "") + std::string(99, char('a' + i % 26));
	target += "z";
	ASSERT_EQ(target.size(), 4000u);
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	ASSERT_EQ(symlink(target.c_str(), (scratch / "source/long").c_str()), 0);

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	ImageBytes image(scratch / "out.udf");
	const auto id = lookup(image, "long");
	const auto entry = image.ReadEntry(id.icb);
	// The 4000 bytes less 39 slashes are 3961 characters; each of the 40 components adds a
	// four-byte header and a compression id, 200 bytes in all. 4161 bytes need three blocks of
	// 2048, since two hold only 4096.
	EXPECT_EQ(entry.informationLength, 4161u);
	EXPECT_EQ(entry.blocksRecorded, 3u);
	EXPECT_EQ(read_target(image.ReadData(id.icb)), target);
	// The build succeeds and the link is complete in the image; the limit of one reader is worth a
	// warning, not an error.
	EXPECT_EQ(listener.Lines("W:"), std::vector<std::string>{"W:Symlink `/long' takes 4161 "
		"bytes as path components: the Linux udf driver reads no symlink of more than one "
		"block (2048 bytes)"});
}

TEST_P(PosixTest, HardLinksShareOneEntryCountingTheNamesInTheImage)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a/x", "shared data");
	scratch.MakeDirectory("source/b");
	scratch.MakeDirectory("outside");
	ASSERT_EQ(link((scratch / "source/a/x").c_str(), (scratch / "source/b/y").c_str()), 0);
	ASSERT_EQ(link((scratch / "source/a/x").c_str(), (scratch / "source/b/z").c_str()), 0);
	// A name outside the tree counts in st_nlink, not in the image.
	ASSERT_EQ(link((scratch / "source/a/x").c_str(), (scratch / "outside/w").c_str()), 0);
	// Two names, both inside: the count written first stands.
	scratch.WriteFile("source/pair1", "pair");
	ASSERT_EQ(link((scratch / "source/pair1").c_str(), (scratch / "source/pair2").c_str()), 0);
	// One name inside, one outside.
	scratch.WriteFile("source/alone", "alone");
	ASSERT_EQ(link((scratch / "source/alone").c_str(), (scratch / "outside/alone").c_str()), 0);
	// A link to a symlink is the symlink's other name.
	ASSERT_EQ(symlink("a/x", (scratch / "source/sym1").c_str()), 0);
	// With flags 0, linkat links the symlink itself and does not follow it to a/x.
	ASSERT_EQ(linkat(AT_FDCWD, (scratch / "source/sym1").c_str(), AT_FDCWD,
		(scratch / "source/sym2").c_str(), 0), 0);

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	ImageBytes image(scratch / "out.udf");
	const auto x = lookup(image, "a/x");
	for (const char* other : {"b/y", "b/z"}) {
		SCOPED_TRACE(other);
		const auto id = lookup(image, other);
		// Sharing means the same ICB block in each identifier, not equal copies, and the unique id
		// goes with the entry, not with the name.
		EXPECT_EQ(id.icb, x.icb);
		EXPECT_EQ(id.uniqueId, x.uniqueId);
	}
	const auto entry = image.ReadEntry(x.icb);
	// Three names are in the image, though st_nlink of the source file is 4.
	EXPECT_EQ(entry.linkCount, 3);
	EXPECT_EQ(image.ReadData(x.icb), "shared data");
	// The entry holds the unique id in 64 bits and the identifier only in 32, so the low half is
	// compared.
	EXPECT_EQ(uint32(entry.uniqueId), x.uniqueId);
	EXPECT_EQ(lookup(image, "pair1").icb, lookup(image, "pair2").icb);
	EXPECT_EQ(image.ReadEntry(lookup(image, "pair1").icb).linkCount, 2);
	EXPECT_EQ(image.ReadEntry(lookup(image, "alone").icb).linkCount, 1);
	EXPECT_EQ(lookup(image, "sym1").icb, lookup(image, "sym2").icb);
	EXPECT_EQ(image.ReadEntry(lookup(image, "sym1").icb).linkCount, 2);

	// Each entry's tag still checks out after its count was written again.
	const uint8* block = image.Block(image.IcbImageBlock(x.icb));
	// The tag takes the first 16 bytes, with the CRC at 8 and its length at 10, and the CRC covers
	// what follows the tag. A link count changed without a new CRC would fail here.
	const uint16 crcLength = Records::get_u16(block + 10);
	EXPECT_EQ(Records::get_u16(block + 8), Udf::calculate_crc(block + 16, crcLength));

	const Statistics& counts = listener.statistics;
	EXPECT_EQ(counts.fFiles, 3);		// x, pair, alone
	EXPECT_EQ(counts.fHardLinks, 4);	// y, z, pair2, sym2
	EXPECT_EQ(counts.fLinks, 1);
	// The content counts once per file, 11, 4 and 5 bytes, plus one block for each of the three
	// entries. Further names add nothing.
	EXPECT_EQ(counts.fFileBytes, 11u + 4 + 5 + 3 * 2048);
	int names = 0;
	for (const std::string& line : listener.Lines("1:"))
		names += line.find("(hard link to `/") != std::string::npos;
	EXPECT_EQ(names, 4);
}

TEST(PosixTest, NamesLeftOutByAnExclusionDoNotCountInTheLinkCount)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a/x", "three names");
	scratch.MakeDirectory("source/b");
	ASSERT_EQ(link((scratch / "source/a/x").c_str(), (scratch / "source/b/y").c_str()), 0);
	ASSERT_EQ(link((scratch / "source/a/x").c_str(), (scratch / "source/b/z").c_str()), 0);
	// A bare pattern such as "z" names an entry in whatever directory it is, while one with a
	// leading slash is a path from the source root; "/a" takes the directory and everything in it.
	// All cases build from the same tree into the same output file.
	const struct {
		std::vector<std::string> patterns;
		std::vector<std::string> names;		// left in the image
	} cases[] = {
		{{"z"}, {"a/x", "b/y"}},
		// The first name in the walk may be the one left out.
		{{"/a/x"}, {"b/y", "b/z"}},
		{{"/a"}, {"b/y", "b/z"}},
		{{"y", "z"}, {"a/x"}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.patterns[0]);
		RecordingListener listener;
		ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, 0x0201,
			c.patterns), B_OK);
		ImageBytes image(scratch / "out.udf");
		const auto first = lookup(image, c.names[0]);
		for (const std::string& name : c.names)
			EXPECT_EQ(lookup(image, name).icb, first.icb) << name;
		// The source file has three links in every case, so a count taken from st_nlink would be
		// wrong each time.
		EXPECT_EQ(image.ReadEntry(first.icb).linkCount, c.names.size());
		EXPECT_EQ(image.ReadData(first.icb), "three names");
		EXPECT_EQ(listener.statistics.fFiles, 1);
		// The first name kept counts as the file and each further one as a hard link, so a single
		// remaining name gives zero.
		EXPECT_EQ(listener.statistics.fHardLinks, int64(c.names.size() - 1));
		// Nothing names a name the image does not hold.
		const bool keepsX = c.names[0] == "a/x";
		// When a/x is excluded, the message about a further hard link has to refer to a name that
		// was recorded, such as /b/y.
		for (const std::string& line : listener.Lines("1:"))
			EXPECT_TRUE(keepsX || line.find("/a/x") == std::string::npos) << line;
	}
}

TEST(PosixTest, WithoutTheOptionHardLinksAreCopies)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/x", "data");
	ASSERT_EQ(link((scratch / "source/x").c_str(), (scratch / "source/y").c_str()), 0);
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener), B_OK);
	ImageBytes image(scratch / "out.udf");
	EXPECT_NE(lookup(image, "x").icb, lookup(image, "y").icb);
	EXPECT_EQ(image.ReadEntry(lookup(image, "x").icb).linkCount, 1);
	// Without the option the source's mode is not recorded: 0x14A5 is read and execute for each
	// class (5, 5 << 5, 5 << 10), with no write, delete or change-attributes bit.
	EXPECT_EQ(image.ReadEntry(lookup(image, "y").icb).permissions, 0x14A5u);
}

// The device extended attribute as the Linux udf driver reads it: behind an
// extended attribute header descriptor whose tag names the ICB's block.
void
expect_device_attributes(const ImageBytes::Entry& entry, uint32 icb, uint32 major,
	uint32 minor, uint16 version)
{
	const std::string& ea = entry.extendedAttributes;
	// The area is a 24-byte header descriptor and one 56-byte attribute. The assertion has to be
	// fatal, as the reads below go up to the end of these 80 bytes; it leaves only this helper,
	// not the calling test.
	ASSERT_EQ(ea.size(), 80u);
	const uint8* bytes = reinterpret_cast<const uint8*>(ea.data());
	EXPECT_EQ(Records::get_u16(bytes), 262);
	EXPECT_EQ(Records::get_u16(bytes + 2), version);
	EXPECT_EQ(Records::get_u32(bytes + 12), icb);
	EXPECT_EQ(Records::get_u16(bytes + 10), 8);
	EXPECT_EQ(Records::get_u16(bytes + 8), Udf::calculate_crc(bytes + 16, 8));
	uint8 checksum = 0;
	// The tag checksum is the sum of the tag's 16 bytes modulo 256, leaving out byte 4, where the
	// checksum itself is kept.
	for (int i = 0; i < 16; i++)
		checksum = uint8(checksum + (i == 4 ? 0 : bytes[i]));
	EXPECT_EQ(bytes[4], checksum);
	// These two locations would point to further groups of attributes; 0xFFFFFFFF lies beyond the
	// area and so names none.
	EXPECT_EQ(Records::get_u32(bytes + 16), 0xFFFFFFFFu);
	EXPECT_EQ(Records::get_u32(bytes + 20), 0xFFFFFFFFu);
	const uint8* device = bytes + 24;
	EXPECT_EQ(Records::get_u32(device), 12u);
	EXPECT_EQ(device[4], 1);
	// The attribute's length of 56 is 24 bytes up to and including the minor number, plus the 32
	// bytes of implementation use, which hold an identifier with its text starting at the second
	// byte.
	EXPECT_EQ(Records::get_u32(device + 8), 56u);
	EXPECT_EQ(Records::get_u32(device + 12), 32u);
	EXPECT_EQ(Records::get_u32(device + 16), major);
	EXPECT_EQ(Records::get_u32(device + 20), minor);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(device + 25), 13), "*Tessaron UDF");
}

TEST_P(PosixTest, SpecialFilesHaveAnEntryAndNoData)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	ASSERT_EQ(mkfifo((scratch / "source/fifo").c_str(), 0640), 0);
	const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(sock, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	const std::string socketPath = scratch / "source/socket";
	// sun_path is a short fixed array. The strict comparison keeps room for the terminating zero
	// that strcpy writes.
	ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
	strcpy(address.sun_path, socketPath.c_str());
	ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
	// bind made the node in the file system, and it stays there after the descriptor is closed.
	close(sock);
	// Devices need the right to make them; they are never opened.
	const bool devices = mknod((scratch / "source/char").c_str(), S_IFCHR | 0600,
		makedev(1, 3)) == 0 && mknod((scratch / "source/block").c_str(), S_IFBLK | 0660,
		makedev(259, 70000)) == 0
		&& chmod((scratch / "source/block").c_str(), 0660) == 0;

	RecordingListener listener;
	ASSERT_EQ(build_posix_image(scratch / "source", scratch / "out.udf", listener, GetParam()),
		B_OK);
	EXPECT_TRUE(listener.Lines("W:").empty());
	ImageBytes image(scratch / "out.udf");
	// Both device numbers of the block device matter: 259 does not fit in 8 bits and 70000 does
	// not fit in 16, so a narrower field would show.
	struct {
		const char* name;
		uint8 fileType;
		const char* line;
	} const cases[] = {
		{"fifo", 9, "1:Adding `/fifo' (FIFO)"},
		{"socket", 10, "1:Adding `/socket' (socket)"},
		{"char", 7, "1:Adding `/char' (character device 1, 3)"},
		{"block", 6, "1:Adding `/block' (block device 259, 70000)"},
	};
	for (const auto& c : cases) {
		// Without the right to make devices, only the FIFO and the socket are checked, and the
		// counts at the end are 2 instead of 4.
		if (!devices && (c.fileType == 6 || c.fileType == 7))
			continue;
		SCOPED_TRACE(c.name);
		const auto id = lookup(image, c.name);
		const auto entry = image.ReadEntry(id.icb);
		EXPECT_EQ(entry.fileType, c.fileType);
		EXPECT_EQ(entry.informationLength, 0u);
		EXPECT_EQ(entry.blocksRecorded, 0u);
		EXPECT_TRUE(entry.extents.empty());
		EXPECT_TRUE(listener.Contains(c.line));
		if (c.fileType == 9 || c.fileType == 10) {
			EXPECT_TRUE(entry.extendedAttributes.empty());
		}
	}
	if (devices) {
		// Descriptor tags carry version 3 in revisions after 1.50 and version 2 up to it.
		const uint16 version = GetParam() > 0x0150 ? 3 : 2;
		const auto charId = lookup(image, "char");
		expect_device_attributes(image.ReadEntry(charId.icb), charId.icb, 1, 3, version);
		const auto blockId = lookup(image, "block");
		expect_device_attributes(image.ReadEntry(blockId.icb), blockId.icb, 259, 70000,
			version);
		EXPECT_EQ(image.ReadEntry(blockId.icb).permissions, 0x7AC0u);	// 0660
	}
	EXPECT_EQ(listener.statistics.fRecordedSpecials, devices ? 4 : 2);
	// A special file has no data, so each one adds just the block of its entry.
	EXPECT_EQ(listener.statistics.fSpecialBytes, uint64(devices ? 4 : 2) * 2048);
}

// The revisions cover both sides of each difference tested: plain entries up to 1.50, extended
// ones after it, and the metadata partition from 2.50 on.
INSTANTIATE_TEST_SUITE_P(Revisions, PosixTest,
	::testing::Values(0x0102, 0x0150, 0x0201, 0x0250, 0x0260));

TEST(PosixTest, TargetsThatCannotBeRecordedFailTheBuildNamingTheLink)
{
	// An empty name arises from a doubled, trailing or second leading slash. 255 characters fail
	// because the compression id makes them 256 bytes. The last target is valid UTF-8 for a
	// character above U+FFFF, which CS0's 16-bit form cannot hold.
	struct {
		std::string target;
		std::string message;
	} const cases[] = {
		{"a//b", "E:Symlink `/link' cannot be recorded: its target `a//b' holds an empty name"},
		{"dir/", "E:Symlink `/link' cannot be recorded: its target `dir/' holds an empty name"},
		{"//x", "E:Symlink `/link' cannot be recorded: its target `//x' holds an empty name"},
		{"a/" + std::string(255, 'n'), "E:Symlink `/link' cannot be recorded: the name `"
			+ std::string(255, 'n') + "' in its target takes 256 bytes in OSTA CS0, at most "
			"255 can be recorded"},
		{"bad\xFF", "E:Symlink `/link' cannot be recorded: the name `bad\xFF' in its target is "
			"no valid UTF-8 or holds characters above U+FFFF"},
		{"\xF0\x9F\x98\x80", "E:Symlink `/link' cannot be recorded: the name `\xF0\x9F\x98\x80' "
			"in its target is no valid UTF-8"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.target);
		ScratchDirectory scratch;
		scratch.MakeDirectory("source");
		ASSERT_EQ(symlink(c.target.c_str(), (scratch / "source/link").c_str()), 0);
		RecordingListener listener;
		EXPECT_NE(build_posix_image(scratch / "source", scratch / "out.udf", listener), B_OK);
		const auto errors = listener.Lines("E:");
		ASSERT_EQ(errors.size(), 1u);
		// Only the start is compared, so an expected message may stop before the end of the real
		// one.
		EXPECT_EQ(errors[0].substr(0, c.message.size()), c.message);
	}
}

TEST(PosixTest, ComponentOf255BytesIsRecorded)
{
	// 254 characters and the compression id: the longest name there is.
	const std::string name(254, 'n');
	const symlink_data data = record_symlink_target("/" + name + "/..");
	ASSERT_EQ(data.problem, symlink_data::FITS);
	EXPECT_EQ(read_target(data.bytes), "/" + name + "/..");
	// Four bytes for the root, a header of four and 255 for the name, four for the parent. 255 is
	// also the most the one-byte length can say.
	EXPECT_EQ(data.bytes.size(), 4u + 4 + 255 + 4);
	// The file system offers no way to test this: Linux refuses to make a symlink with an empty
	// target.
	EXPECT_EQ(record_symlink_target("").problem, symlink_data::EMPTY_TARGET);
}

// What the node writer makes of owners and devices no test tree can hold:
// the owner 4294967295, devices made up without the right to make them.
TEST(PosixTest, NodeWriterRecordsOwnersAndDeviceNumbersAsGiven)
{
	ScratchDirectory scratch;
	// One revision for each entry format, plain and extended.
	for (uint16 revision : {uint16(0x0150), uint16(0x0201)}) {
		SCOPED_TRACE(revision);
		BuildOptions options;
		options.outputFile = scratch / "out.udf";
		options.udfRevision = revision;
		options.posix = true;
		// Written in place, so that the file holds the entry once it is flushed.
		options.truncate = false;
		RecordingListener listener;
		BuildContext context(options, listener);
		ASSERT_EQ(context.SetBlockShift(), B_OK);
		NodeWriter nodes(context);
		ASSERT_EQ(nodes.InitCheck(), B_OK);

		node_stat stats;
		memset(&stats, 0, sizeof(stats));
		stats.st_mode = S_IFCHR | 0620;
		// chown takes this value as "leave the owner alone", so no file can be given it that way.
		// The entry must hold it unchanged.
		stats.st_uid = 4294967295u;
		stats.st_gid = 4294967295u;
		// The largest numbers Linux has room for, 12 bits of major and 20 bits of minor.
		stats.st_rdev = makedev(4095, 1048575);
		stats.st_nlink = 1;
		node_data node;
		// The block has to be reserved first, because the entry's tag and that of its extended
		// attributes name the block they are in.
		ASSERT_EQ(nodes.ReserveIcb(node), B_OK);
		ASSERT_EQ(nodes.WriteEntry(node_entry{7, 1, 0, 16, stats, node}), B_OK);
		ASSERT_EQ(context.Image().Flush(), B_OK);

		ImageBytes image(scratch / "out.udf");
		// Stops the test before it reads beyond the end of the file if the entry was not written
		// out.
		ASSERT_GT(image.Blocks(), kPartitionStartBlock + node.icb_address.block());
		const auto entry = image.ReadEntry(node.icb_address.block());
		EXPECT_EQ(entry.uid, 4294967295u);
		EXPECT_EQ(entry.gid, 4294967295u);
		// Mode 0620: the owner's change-attributes and delete bits, write 0x0800 and read 0x1000,
		// then the group's write 0x0040 and delete 0x0200.
		EXPECT_EQ(entry.permissions, 0x6000u | 0x0800 | 0x1000 | 0x0040 | 0x0200);
		expect_device_attributes(entry, node.icb_address.block(), 4095, 1048575,
			revision > 0x0150 ? 3 : 2);
		// The allocation descriptors (none) start after the attributes, and
		// the tag covers both.
		const uint8* block = image.Block(kPartitionStartBlock + node.icb_address.block());
		const uint32 fixed = revision > 0x0150 ? 216 : 176;
		// The CRC length counts from behind the 16-byte tag: 216 + 80 - 16 = 280 bytes for an
		// extended entry, 176 + 80 - 16 = 240 for a plain one.
		EXPECT_EQ(Records::get_u16(block + 10), fixed + 80 - 16);
		EXPECT_EQ(Records::get_u16(block + 8), Udf::calculate_crc(block + 16, fixed + 80 - 16));
	}
}

}	// namespace
