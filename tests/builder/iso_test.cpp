// The ISO 9660 side: its names and their order, and where a bridge image puts
// its structures. Real readers judge whole images in tests/e2e.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/iso9660/iso_names.h"
#include "builder/iso9660/iso_order.h"
#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

struct leaf {
	const char* name;
	bool directory;
};

std::vector<iso_leaf>
iso_leaves(const std::vector<leaf>& leaves)
{
	std::vector<iso_leaf> input;
	for (const leaf& l : leaves)
		input.push_back(iso_leaf{l.name, l.directory});
	return input;
}

std::vector<std::string>
primary(std::vector<leaf> leaves)
{
	std::vector<std::string> result;
	EXPECT_EQ(make_primary_identifiers(iso_leaves(leaves), result), B_OK);
	return result;
}

// Joliet identifiers back as UTF-8 of their code units (all below U+0800
// here), for readable expectations.
std::vector<std::string>
joliet(std::vector<leaf> leaves, const joliet_limits& limits = joliet_limits())
{
	std::vector<std::string> raw;
	EXPECT_EQ(make_joliet_identifiers(iso_leaves(leaves), raw, limits), B_OK);
	std::vector<std::string> result;
	for (const std::string& ucs2 : raw) {
		EXPECT_EQ(ucs2.size() % 2, 0u);
		std::string text;
		for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
			unsigned c = (unsigned(uint8(ucs2[i])) << 8) | uint8(ucs2[i + 1]);
			if (c < 0x80) {
				text += char(c);
			} else {
				text += char(0xC0 | (c >> 6));
				text += char(0x80 | (c & 0x3F));
			}
		}
		result.push_back(text);
	}
	return result;
}

TEST(IsoNames, PrimaryIdentifiers)
{
	const struct {
		const char* what;
		std::vector<leaf> leaves;
		std::vector<std::string> identifiers;
	} cases[] = {
		{"level-1 names are kept in upper case",
			{{"readme.txt", false}, {"MAKEFILE", false}, {"docs", true}},
			{"README.TXT;1", "MAKEFILE.;1", "DOCS"}},
		{"names that collide once mangled: the first in byte order keeps the cut name",
			{{"longfilename1.TXT", false}, {"LongFileName1.txt", false}},
			{"LONGFI~1.TXT;1", "LONGFILE.TXT;1"}},
		{"a kept name wins over a mangled one that maps to it",
			{{"a+b.txt", false}, {"A_B.TXT", false}},
			{"A_B~1.TXT;1", "A_B.TXT;1"}},
		{"file and directory apart by the form readers show",
			{{"foo", false}, {"FOO", true}},
			{"FOO~1.;1", "FOO"}},
		{"the extension is what follows the last dot; leading dots are no extension",
			{{"archive.tar.gz", false}, {".profile", false}, {"dir.d", true}},
			{"ARCHIVE_.GZ;1", "_PROFILE.;1", "DIR_D"}},
		{"the suffix grows into the name as numbers get longer",
			{{"abcdefghij1", false}, {"abcdefghij2", false}, {"abcdefghij3", false}},
			{"ABCDEFGH.;1", "ABCDEF~1.;1", "ABCDEF~2.;1"}},
		{"characters outside the d-characters, one underscore each",
			{{"caf\xc3\xa9.txt", false}, {"\xf0\x9f\x98\x80", true}},
			{"CAF_.TXT;1", "_"}},
	};
	for (const auto& test : cases)
		EXPECT_EQ(primary(test.leaves), test.identifiers) << test.what;
}

TEST(IsoNames, ManyCollisionsStayUniqueAndShort)
{
	std::vector<std::string> names;
	for (int i = 0; i < 1200; i++)
		names.push_back("same_prefix_" + std::to_string(i) + ".data");
	std::vector<leaf> leaves;
	for (const std::string& name : names)
		leaves.push_back(leaf{name.c_str(), false});
	std::vector<std::string> identifiers = primary(leaves);
	std::vector<std::string> sorted = identifiers;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
	for (const std::string& identifier : identifiers) {
		const size_t dot = identifier.find('.');
		ASSERT_NE(dot, std::string::npos) << identifier;
		EXPECT_LE(dot, 8u) << identifier;
		EXPECT_EQ(identifier.substr(dot), ".DAT;1") << identifier;
	}
}

TEST(IsoNames, JolietIdentifiers)
{
	const std::string two_hundred = "long_" + std::string(191, '7') + ".txt";
	const std::string cut = "long_" + std::string(55, '7') + ".txt";
	const std::string cut1 = "long_" + std::string(53, '7') + "~1.txt";
	const std::string other = "long_" + std::string(192, '7') + ".txt";
	const struct {
		const char* what;
		std::vector<leaf> leaves;
		std::vector<std::string> identifiers;
	} cases[] = {
		{"names are kept exactly, without a version",
			{{"LongFileName1.txt", false}, {"Caf\xc3\xa9", true}},
			{"LongFileName1.txt", "Caf\xc3\xa9"}},
		{"names that differ in case alone: the first in byte order keeps its name",
			{{"longfilename1.TXT", false}, {"LongFileName1.txt", false},
				{"CAF\xc3\x89", true}, {"caf\xc3\xa9", false}},
			{"longfilename1~1.TXT", "LongFileName1.txt", "CAF\xc3\x89", "caf\xc3\xa9~1"}},
		{"a name over 64 characters is cut in front of its extension",
			{{two_hundred.c_str(), false}}, {cut}},
		{"two cut names that meet are made unique",
			{{other.c_str(), false}, {two_hundred.c_str(), false}}, {cut1, cut}},
		{"characters Joliet forbids become underscores",
			{{"a:b?c*d;e.txt", false}}, {"a_b_c_d_e.txt"}},
	};
	for (const auto& test : cases)
		EXPECT_EQ(joliet(test.leaves), test.identifiers) << test.what;
}

// The limits of a directory's names: their length, long or not, and the
// room the directory's path leaves them.
TEST(IsoNames, JolietLimits)
{
	const std::string n64(64, 'n');
	const std::string n103(103, 'n');
	const std::string n110 = std::string(106, 'n') + ".txt";
	const std::string n64txt = n64 + ".txt";
	const std::string n65 = n64 + "f";
	const joliet_limits longNames{kJolietLongIdentifierCharacters, false, 0};
	const struct {
		const char* what;
		joliet_limits limits;
		std::vector<leaf> leaves;
		std::vector<std::string> identifiers;
	} cases[] = {
		{"a closing dot becomes an underscore, and the name has no extension",
			{}, {{"dot.", false}, {"...", false}, {"a.b.", true}, {".hidden", false}},
			{"dot_", ".._", "a.b_", ".hidden"}},
		{"a name its closing dot makes like another one gets a suffix",
			{}, {{"dot.", false}, {"DOT_", false}}, {"dot_~1", "DOT_"}},
		{"103 characters with long names, cut in front of the extension past that",
			longNames, {{n103.c_str(), false}, {n110.c_str(), true}},
			{n103, std::string(99, 'n') + ".txt"}},
		{"64 characters without",
			{}, {{n103.c_str(), false}}, {n64}},
		{"long names take no heed of the path",
			{kJolietLongIdentifierCharacters, false, 1000}, {{n103.c_str(), true}}, {n103}},
		{"a file takes what its path leaves of 240 characters",
			{Iso9660::kJolietMaxIdentifierCharacters, true, 200},
			{{n64txt.c_str(), false}, {"short.txt", false}},
			{std::string(35, 'n') + ".txt", "short.txt"}},
		{"a directory leaves 32 characters for what lies below it",
			{Iso9660::kJolietMaxIdentifierCharacters, true, 150},
			{{n64.c_str(), true}, {n65.c_str(), false}},
			{std::string(57, 'n'), n64}},
		{"or a quarter of what its path leaves, where that is more",
			{Iso9660::kJolietMaxIdentifierCharacters, true, 200},
			{{n64.c_str(), true}}, {std::string(9, 'n')}},
		{"no name is cut below its first character and its suffix",
			{Iso9660::kJolietMaxIdentifierCharacters, true, 239},
			{{"abc.txt", false}, {"abd", true}, {"b", false}}, {"a", "a~1", "b"}},
	};
	for (const auto& test : cases)
		EXPECT_EQ(joliet(test.leaves, test.limits), test.identifiers) << test.what;
}

TEST(IsoNames, VolumeIdentifier)
{
	EXPECT_EQ(primary_volume_identifier("E2E Vol 2.01"), "E2E_VOL_2_01");
	EXPECT_EQ(primary_volume_identifier(std::string(40, 'a').c_str()), std::string(32, 'A'));
	EXPECT_EQ(primary_volume_identifier("\xe6\x97\xa5\xe6\x9c\xac"), "__");
	EXPECT_EQ(primary_volume_identifier(""), "_");
}

TEST(IsoOrder, PrimaryRecordsSortAsEcma119Says)
{
	// By name padded with spaces, then by extension, then highest version
	// first: "A" before "A_" (space below "_"), "AB.;1" before "AB.C;1".
	std::vector<std::string> identifiers = {"B.;1", "A_.;1", "AB.C;1", "A.;1", "AB.;1",
		"A.;2", "Z"};
	std::sort(identifiers.begin(), identifiers.end(),
		[](const std::string& a, const std::string& b) {
			return primary_identifier_less(a, b);
		});
	EXPECT_EQ(identifiers, (std::vector<std::string>{"A.;2", "A.;1", "AB.;1", "AB.C;1",
		"A_.;1", "B.;1", "Z"}));
}

// The volume descriptors and the recognition sequence of a bridge image, and
// the primary descriptor's view of the image.
TEST(IsoLayout, DescriptorsFromSector16ThenTheRecognitionSequence)
{
	// 1.50 with an ISO volume name given, 2.01 with the one made from the
	// UDF name.
	for (uint16 revision : {uint16(0x0150), uint16(0x0201)}) {
		const bool named = revision == 0x0150;
		ScratchDirectory scratch;
		scratch.WriteFile("source/a.txt", "hello");
		scratch.MakeDirectory("source/sub");
		RecordingListener listener;
		UdfBuilder builder((scratch / "out.iso").c_str(), 2048, true, "Bridge Vol", revision,
			true, named ? "my disc" : "", (scratch / "source").c_str(), listener, true);
		ASSERT_EQ(builder.InitCheck(), B_OK);
		ASSERT_EQ(builder.Build(), B_OK);
		ImageBytes image(scratch / "out.iso");

		const struct {
			uint32 sector;
			uint8 type;
			const char* id;
		} sequence[] = {
			{16, 1, "CD001"}, {17, 2, "CD001"}, {18, 255, "CD001"}, {19, 0, "BEA01"},
			{20, 0, revision == 0x0150 ? "NSR02" : "NSR03"}, {21, 0, "TEA01"},
		};
		for (const auto& expected : sequence) {
			const uint8* block = image.Block(expected.sector);
			EXPECT_EQ(block[0], expected.type) << expected.sector;
			EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 1), 5), expected.id)
				<< expected.sector;
			EXPECT_EQ(block[6], 1) << expected.sector;
		}
		for (uint32 sector = 0; sector < 16; sector++)
			EXPECT_TRUE(image.BlockIsZero(sector)) << sector;

		// The primary descriptor: the volume identifier given as it is, or
		// made of the UDF name in d-characters; the image's length in both
		// byte orders.
		const uint8* pvd = image.Block(16);
		const std::string identifier = named ? "my disc" : "BRIDGE_VOL";
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 40), 32),
			identifier + std::string(32 - identifier.size(), ' '));
		EXPECT_EQ(image.U32(16, 80), image.Blocks());
		EXPECT_EQ(Records::get_u32(pvd + 84), __builtin_bswap32(image.Blocks()));
		// Its application use field spaces, where media checks write.
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 883), 512),
			std::string(512, ' '));
		// Joliet: UCS-2 level 3, the name as it is.
		const uint8* svd = image.Block(17);
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(svd + 88), 3), "%/E");
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(svd + 40), 8),
			named ? std::string("\0m\0y\0 \0d", 8) : std::string("\0B\0r\0i\0d", 8));

		// The anchor keeps its place and points at the moved main sequence.
		EXPECT_EQ(image.U16(256, 0), 2u);
		EXPECT_EQ(image.U32(256, 20), 22u);
		EXPECT_EQ(image.U16(image.Blocks() - 1, 0), 2u);

		// The file set descriptor sequence, which the logical volume
		// descriptor (fourth in the main sequence) names, ends with a
		// terminator in its second block.
		const uint32 logical = image.U32(256, 20) + 3;
		EXPECT_EQ(image.U16(logical, 0), 6u);
		EXPECT_EQ(image.U32(logical, 248), 2u * 2048);
		const uint32 fileSet = image.U32(logical, 252);
		EXPECT_EQ(image.U16(kPartitionStartBlock + fileSet, 0), 256u);
		EXPECT_EQ(image.U16(kPartitionStartBlock + fileSet + 1, 0), 8u);
		EXPECT_EQ(image.U32(kPartitionStartBlock + fileSet + 1, 12), fileSet + 1);
	}
}

// A bridge image ends in at least 150 blocks of zeros before its last anchor,
// outside the partition; one with a boot entry has at least the 300 blocks
// UEFI firmware's UDF driver needs.
TEST(IsoLayout, PaddingBeforeTheLastAnchor)
{
	for (const bool boot : {false, true}) {
		SCOPED_TRACE(boot ? "boot" : "plain");
		ScratchDirectory scratch;
		scratch.WriteFile("source/a.txt", "hello");
		scratch.WriteFile("source/sector.bin", std::string(512, 'b'));
		BuildOptions options;
		options.outputFile = scratch / "out.iso";
		options.sourceDirectory = scratch / "source";
		options.udfVolumeName = "Pad";
		options.doIso = true;
		if (boot)
			options.biosBootFile = "sector.bin";
		RecordingListener listener;
		UdfBuilder builder(options, listener);
		ASSERT_EQ(builder.InitCheck(), B_OK);
		ASSERT_EQ(builder.Build(), B_OK);
		ImageBytes image(scratch / "out.iso");
		const uint32 last = image.Blocks() - 1;
		EXPECT_EQ(image.U32(16, 80), image.Blocks());
		EXPECT_EQ(image.U16(last, 0), 2u);
		EXPECT_EQ(image.U32(last, 12), last);
		for (uint32 block = last - 150; block < last; block++)
			ASSERT_TRUE(image.BlockIsZero(block)) << block;
		// The partition (its descriptor second in the main sequence) ends
		// before the padding.
		const uint32 partition = image.U32(256, 20) + 1;
		EXPECT_EQ(image.U16(partition, 0), 5u);
		EXPECT_LE(image.U32(partition, 188) + image.U32(partition, 192), last - 150);
		EXPECT_GE(image.Blocks(), 300u);
	}
}

// Without the UDF side (the builder's doUdf false), the walk still places
// every file's data, and the ISO 9660 side alone names it.
TEST(IsoLayout, WithoutTheUdfSideTheIsoSideAloneNamesTheData)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a.txt", "hello");
	scratch.WriteFile("source/sub/b.txt", "world!");
	RecordingListener listener;
	UdfBuilder builder((scratch / "out.iso").c_str(), 2048, false, "Vol", 0x0201, true,
		"ISO_ONLY", (scratch / "source").c_str(), listener, true);
	ASSERT_EQ(builder.InitCheck(), B_OK);
	ASSERT_EQ(builder.Build(), B_OK);
	ImageBytes image(scratch / "out.iso");
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Block(16) + 1), 5), "CD001");
	// No UDF recognition sequence, no anchor.
	EXPECT_NE(std::string(reinterpret_cast<const char*>(image.Block(19) + 1), 5), "BEA01");
	EXPECT_NE(image.U16(256, 0), 2u);

	// Each record of the primary tree names its extent: a file's, its bytes.
	struct record {
		uint32 sector;
		std::string data;
	};
	const auto records = [&](uint32 sector) {
		std::map<std::string, record> found;
		const uint8* block = image.Block(sector);
		for (uint32 at = 0; at < 2048 && block[at] != 0; at += block[at]) {
			const uint32 extent = Records::get_u32(block + at + 2);
			found[std::string(reinterpret_cast<const char*>(block + at + 33), block[at + 32])]
				= record{extent, std::string(reinterpret_cast<const char*>(image.Block(extent)),
					Records::get_u32(block + at + 10))};
		}
		return found;
	};
	const std::map<std::string, record> top
		= records(Records::get_u32(image.Block(16) + 156 + 2));
	ASSERT_EQ(top.count("A.TXT;1"), 1u);
	EXPECT_EQ(top.at("A.TXT;1").data, "hello");
	ASSERT_EQ(top.count("SUB"), 1u);
	const std::map<std::string, record> sub = records(top.at("SUB").sector);
	ASSERT_EQ(sub.count("B.TXT;1"), 1u);
	EXPECT_EQ(sub.at("B.TXT;1").data, "world!");
}

}	// namespace
