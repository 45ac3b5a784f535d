/*
 * Checks the identifier records of a UDF volume: entity ids, character set descriptions and volume
 * structure headers. The predefined constants are compared byte by byte with independently written
 * text and suffixes, and the constructors and setters are tried with text that is short, exactly
 * fitting or too long. Text fields have a fixed width and carry no terminator when full, so the
 * tests compare them by length and not as C strings.
 */
#include "udf/identifiers.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_at;
using byte_view::bytes_of;
using byte_view::padded_text;

namespace {

// The constants are usable in constant expressions, so they are complete
// before any code of the build runs.
static_assert(Udf::kImplementationId.identifier[0] == '*');
static_assert(Udf::kCs0CharacterSet.character_set_info[0] == 'O');

TEST(EntityIdTest, ImplementationIdBytes)
{
	// An entity id is 32 bytes: one for the flags, 23 for the identifier and 8 for the suffix.
	std::vector<uint8> expected = bytes({0x00});
	std::vector<uint8> text = padded_text("*Tessaron UDF", 23);
	expected.insert(expected.end(), text.begin(), text.end());
	std::vector<uint8> suffix = bytes({0x08, 0x00, 0, 0, 0, 0, 0, 0});
	expected.insert(expected.end(), suffix.begin(), suffix.end());

	EXPECT_EQ(bytes_of(Udf::kImplementationId), expected);
}

TEST(EntityIdTest, ConstantSuffixes)
{
	const struct {
		const char* name;
		// A reference, so that the checks look at the constant itself and not at a copy.
		const Udf::entity_id& id;
		const char* text;
		std::vector<uint8> suffix;
	} kCases[] = {
		{"kDomainId102", Udf::kDomainId102, "*OSTA UDF Compliant",
			bytes({0x02, 0x01, 0x01, 0, 0, 0, 0, 0})},
		{"kDomainId150", Udf::kDomainId150, "*OSTA UDF Compliant",
			bytes({0x50, 0x01, 0x01, 0, 0, 0, 0, 0})},
		{"kDomainId201", Udf::kDomainId201, "*OSTA UDF Compliant",
			bytes({0x01, 0x02, 0x01, 0, 0, 0, 0, 0})},
		{"kLogicalVolumeInfoId102", Udf::kLogicalVolumeInfoId102,
			"*UDF LV Info", bytes({0x02, 0x01, 0x08, 0x00, 0, 0, 0, 0})},
		{"kLogicalVolumeInfoId150", Udf::kLogicalVolumeInfoId150,
			"*UDF LV Info", bytes({0x50, 0x01, 0x08, 0x00, 0, 0, 0, 0})},
		{"kLogicalVolumeInfoId201", Udf::kLogicalVolumeInfoId201,
			"*UDF LV Info", bytes({0x01, 0x02, 0x08, 0x00, 0, 0, 0, 0})},
		{"kPartitionContentsId1xx", Udf::kPartitionContentsId1xx, "+NSR02",
			std::vector<uint8>(8, 0)},
		{"kPartitionContentsId2xx", Udf::kPartitionContentsId2xx, "+NSR03",
			std::vector<uint8>(8, 0)},
		{"kVirtualPartitionMapId", Udf::kVirtualPartitionMapId,
			"*UDF Virtual Partition", std::vector<uint8>(8, 0)},
		{"kSparablePartitionMapId", Udf::kSparablePartitionMapId,
			"*UDF Sparable Partition", std::vector<uint8>(8, 0)},
		{"kMetadataPartitionMapId", Udf::kMetadataPartitionMapId,
			"*UDF Metadata Partition", std::vector<uint8>(8, 0)},
	};
	for (const auto& testCase : kCases) {
		// The loop runs the same three checks for every constant, so a failure needs the name to
		// tell which one it was.
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(testCase.id.flags, 0);
		EXPECT_EQ(bytes_at(testCase.id, 1, 23), padded_text(testCase.text, 23));
		// The revision in the name is stored low byte first: kDomainId150 begins with 0x50, 0x01,
		// which is 0x0150.
		EXPECT_EQ(bytes_at(testCase.id, 24, 8), testCase.suffix);
	}
}

TEST(EntityIdTest, IdentifierFillAndCut)
{
	// Exactly 23 characters: no terminator. Longer: the first 23 bytes.
	const char* text23 = "ABCDEFGHIJKLMNOPQRSTUVW";
	Udf::entity_id full(0, text23);
	// The explicit length leaves out the terminator of the literal, which has no place in the
	// field.
	EXPECT_EQ(bytes_at(full, 1, 23), bytes_of(text23, 23));
	EXPECT_EQ(bytes_at(full, 24, 8), std::vector<uint8>(8, 0));

	Udf::entity_id cut(0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
	EXPECT_EQ(bytes_at(cut, 1, 23), bytes_of(text23, 23));
	// Zeros here show that the X, the 24th character, did not spill into the suffix.
	EXPECT_EQ(bytes_at(cut, 24, 8), std::vector<uint8>(8, 0));

	EXPECT_EQ(bytes_of(Udf::entity_id()), std::vector<uint8>(32, 0));
}

TEST(EntityIdTest, RawSuffixAndFlags)
{
	const uint8 suffix[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	Udf::entity_id id(0x03, "x", suffix);
	EXPECT_EQ(id.flags, 0x03);
	// Text shorter than the field is followed by a zero.
	EXPECT_EQ(bytes_at(id, 1, 2), bytes({'x', 0}));
	EXPECT_EQ(bytes_at(id, 24, 8), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(EntityIdTest, MatchesComparesIdentifierOnly)
{
	// The two ids carry the same identifier but different suffixes, 0x0150 and 0x0201, so the
	// suffix must not count. The next line does the same for the flags.
	EXPECT_TRUE(Udf::kDomainId150.matches(Udf::kDomainId201));
	EXPECT_TRUE(Udf::kDomainId150.matches(Udf::entity_id(1, "*OSTA UDF Compliant")));
	EXPECT_FALSE(Udf::kDomainId150.matches(Udf::kLogicalVolumeInfoId150));
	// These differ in the last character only, so a comparison that stops early would fail here.
	EXPECT_FALSE(Udf::kPartitionContentsId1xx.matches(Udf::kPartitionContentsId2xx));
}

TEST(CharspecTest, Cs0CharacterSetBytes)
{
	std::vector<uint8> expected = bytes({0x00});
	std::vector<uint8> info = padded_text("OSTA Compressed Unicode", 63);
	expected.insert(expected.end(), info.begin(), info.end());
	EXPECT_EQ(bytes_of(Udf::kCs0CharacterSet), expected);
}

TEST(CharspecTest, SetInfoClearsThenCopiesAtMost63Bytes)
{
	// Starts with a text longer than its replacement, so leftovers would show behind "short" if
	// the field were not cleared first.
	Udf::charspec spec(1, "a long text that is going to be replaced by a shorter one");
	spec.set_character_set_info("short");
	EXPECT_EQ(spec.character_set_type, 1);
	EXPECT_EQ(bytes_at(spec, 1, 63), padded_text("short", 63));

	std::string longText(70, 'z');
	// Of the 70 characters 63 fit, and they fill the field with no room for a terminator.
	spec.set_character_set_info(longText.c_str());
	EXPECT_EQ(bytes_at(spec, 1, 63), std::vector<uint8>(63, 'z'));

	// A null pointer is accepted and leaves the field empty.
	spec.set_character_set_info(nullptr);
	EXPECT_EQ(bytes_at(spec, 1, 63), std::vector<uint8>(63, 0));
}

TEST(VolumeStructureDescriptorHeaderTest, BytesAndMatching)
{
	Udf::volume_structure_descriptor_header header(0, Udf::kVSDID_ECMA167_3, 1);
	// Seven bytes: the type, five characters of id without a terminator, and the version.
	EXPECT_EQ(bytes_of(header), bytes({0x00, 'N', 'S', 'R', '0', '3', 0x01}));

	EXPECT_TRUE(header.id_matches("NSR03"));
	// Only the first five characters are compared, so longer text still matches. In "NSR0" the
	// fifth byte is the terminator, which differs from '3'.
	EXPECT_TRUE(header.id_matches("NSR03 and more"));
	EXPECT_FALSE(header.id_matches("NSR02"));
	EXPECT_FALSE(header.id_matches("NSR0"));

	const struct {
		const char* id;
		const char* text;
	} kIds[] = {
		{Udf::kVSDID_BEA, "BEA01"}, {Udf::kVSDID_TEA, "TEA01"},
		{Udf::kVSDID_BOOT, "BOOT2"}, {Udf::kVSDID_ISO, "CD001"},
		{Udf::kVSDID_ECMA167_2, "NSR02"}, {Udf::kVSDID_ECMA167_3, "NSR03"},
		{Udf::kVSDID_ECMA168, "CDW02"},
	};
	for (const auto& id : kIds)
		EXPECT_STREQ(id.id, id.text);
}

}	// namespace
