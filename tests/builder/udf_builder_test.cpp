// Construction-time checks of the builder and their messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

struct ConfigCase {
	const char* name;
	uint32 blockSize;
	bool doUdf;
	bool doIso;
	uint16 revision;
	std::string volumeName;
	std::string isoName;
	const char* message;	// the one error expected, or null for success
};

void
PrintTo(const ConfigCase& test, std::ostream* out)
{
	*out << test.name;
}

class ConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTest, ValidatesInOrder)
{
	const ConfigCase& test = GetParam();
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	RecordingListener listener;
	{
		UdfBuilder builder((scratch / "out.udf").c_str(), test.blockSize, test.doUdf,
			test.volumeName.c_str(), test.revision, test.doIso, test.isoName.c_str(),
			(scratch / "source").c_str(), listener, true);
		if (test.message == nullptr) {
			EXPECT_EQ(builder.InitCheck(), B_OK);
			EXPECT_TRUE(listener.lines.empty());
		} else {
			EXPECT_EQ(builder.InitCheck(), B_NO_INIT);
			ASSERT_EQ(listener.lines.size(), 1u);
			EXPECT_EQ(listener.lines[0], std::string("E:") + test.message);
			// Build refuses without a word to the listener.
			EXPECT_EQ(builder.Build(), B_NO_INIT);
			EXPECT_EQ(listener.starts, 0);
			EXPECT_EQ(listener.completions, 0);
		}
	}
	// The image was to replace the output once built: a builder that never
	// built leaves no output, and no temporary file either.
	struct stat st;
	EXPECT_NE(stat((scratch / "out.udf").c_str(), &st), 0);
	EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>{});
}

TEST(ConfigTest, WithoutTruncateTheOutputIsCreatedBeforeTheChecks)
{
	// Written in place, the output is created when the builder opens it,
	// before anything is validated, and stays.
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	RecordingListener listener;
	{
		UdfBuilder builder((scratch / "out.udf").c_str(), 256, true, "Vol", 0x0201, false,
			"ISO_VOLUME", (scratch / "source").c_str(), listener, false);
		EXPECT_EQ(builder.InitCheck(), B_NO_INIT);
	}
	struct stat st;
	EXPECT_EQ(stat((scratch / "out.udf").c_str(), &st), 0);
	EXPECT_EQ(hidden_entries(scratch.Path()), std::vector<std::string>{});
}

const std::string k126(126, 'a');
const std::string k127(127, 'a');
std::string
repeat(const std::string& unit, int count)
{
	std::string result;
	for (int i = 0; i < count; i++)
		result += unit;
	return result;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigTest, ::testing::Values(
	ConfigCase{"Defaults", 2048, true, false, 0x0201, "Vol", "ISO_VOLUME", nullptr},
	ConfigCase{"Udf150", 2048, true, false, 0x0150, "Vol", "ISO_VOLUME", nullptr},
	ConfigCase{"SmallBlock", 256, true, false, 0x0201, "Vol", "ISO_VOLUME",
		"Invalid block size: 256"},
	ConfigCase{"OddBlock", 3000, true, false, 0x0201, "Vol", "ISO_VOLUME",
		"Error creating block allocator: 0x8000000d, `Not initialized'"},
	ConfigCase{"NoFileSystems", 2048, false, false, 0x0201, "Vol", "ISO_VOLUME",
		"No filesystems requested."},
	ConfigCase{"Revision200", 2048, true, false, 0x0200, "Vol", "ISO_VOLUME",
		"Invalid UDF revision 0x0200"},
	// A 128-byte d-string holds 127 bytes of the name: 126 Latin-1 characters.
	ConfigCase{"Name126", 2048, true, false, 0x0201, k126, "ISO_VOLUME", nullptr},
	ConfigCase{"Name127", 2048, true, false, 0x0201, k127, "ISO_VOLUME",
		"Udf volume name too long (128 bytes, max length is 127 bytes."},
	ConfigCase{"Wide63", 2048, true, false, 0x0201, repeat("\xe2\x82\xac", 63), "ISO_VOLUME",
		nullptr},
	ConfigCase{"Wide64", 2048, true, false, 0x0201, repeat("\xe2\x82\xac", 64), "ISO_VOLUME",
		"Udf volume name too long (129 bytes, max length is 127 bytes."},
	ConfigCase{"Iso32", 2048, true, true, 0x0201, "Vol", std::string(32, 'I'), nullptr},
	ConfigCase{"Iso33", 2048, true, true, 0x0201, "Vol", std::string(33, 'I'),
		"Iso volume name too long (33 bytes, max length is 32 bytes."},
	// It is recorded as given: printable ASCII only.
	ConfigCase{"IsoNotAscii", 2048, true, true, 0x0201, "Vol", "caf\xc3\xa9",
		"Invalid ISO volume name `caf\xc3\xa9': byte 0xc3 is no printable ASCII"},
	// The ISO 9660 side places its sectors of 2048 bytes by image block.
	ConfigCase{"IsoBlock4096", 4096, true, true, 0x0201, "Vol", "ISO_VOLUME",
		"Invalid block size with the ISO 9660 side: 4096 bytes (it takes 2048 only)"}),
	[](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(ConfigTest, UnwritableOutputAndMissingSource)
{
	ScratchDirectory scratch;
	RecordingListener listener;
	UdfBuilder unwritable((scratch / "missing/out.udf").c_str(), 2048, true, "V", 0x0201,
		false, "ISO_VOLUME", scratch.Path().c_str(), listener, true);
	EXPECT_EQ(unwritable.InitCheck(), B_NO_INIT);
	ASSERT_EQ(listener.lines.size(), 1u);
	EXPECT_EQ(listener.lines[0].rfind("E:Error opening output file: 0x", 0), 0u);
	EXPECT_NE(listener.lines[0].find("`No such file or directory'"), std::string::npos);

	listener.lines.clear();
	UdfBuilder missing((scratch / "out.udf").c_str(), 2048, true, "V", 0x0201, false,
		"ISO_VOLUME", (scratch / "nowhere").c_str(), listener, true);
	EXPECT_EQ(missing.InitCheck(), B_NO_INIT);
	ASSERT_EQ(listener.lines.size(), 2u);
	EXPECT_EQ(listener.lines[0].rfind("E:Error initializing root directory entry: 0x", 0), 0u);
	EXPECT_EQ(listener.lines[1], "E:Source directory `" + (scratch / "nowhere")
		+ "' does not exist");
}

TEST(ConfigTest, EmptyVolumeNameIsReplaced)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	RecordingListener listener;
	ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener, 0x0201, ""), B_OK);
	ImageBytes image(scratch / "out.udf");
	// Logical volume identifier of the logical volume descriptor.
	EXPECT_EQ(memcmp(image.Block(22) + 85, "(Unnamed UDF Volume)", 20), 0);
	EXPECT_EQ(image.Block(22)[84 + 127], 21);
}

TEST(ConfigTest, ALibraryCallersMalformedPatternIsRefused)
{
	// The command line refuses it first, as a usage error; a caller of the
	// builder gets the builder's own message.
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	RecordingListener listener;
	BuildOptions options;
	options.outputFile = scratch / "out.udf";
	options.sourceDirectory = scratch / "source";
	options.udfVolumeName = "Vol";
	options.excludePatterns = { "*.o", "a[b" };
	UdfBuilder builder(options, listener);
	EXPECT_EQ(builder.InitCheck(), B_NO_INIT);
	EXPECT_EQ(listener.lines,
		std::vector<std::string>{ "E:Invalid exclusion pattern `a[b': a `[' is never closed" });
}

TEST(ConfigTest, LongVolumeNameIsCutInThePrimaryDescriptorOnly)
{
	ScratchDirectory scratch;
	scratch.MakeDirectory("source");
	for (int length : {30, 31, 126}) {
		RecordingListener listener;
		std::string name(length, 'n');
		ASSERT_EQ(build_image(scratch / "source", scratch / "out.udf", listener, 0x0201,
			name.c_str()), B_OK);
		ImageBytes image(scratch / "out.udf");
		auto warnings = listener.Lines("W:");
		if (length == 30) {
			EXPECT_TRUE(warnings.empty());
			EXPECT_EQ(image.Block(19)[24 + 31], 31);
		} else {
			ASSERT_EQ(warnings.size(), 1u);
			EXPECT_NE(warnings[0].find("the complete name is " + std::to_string(length + 1)
				+ " bytes long"), std::string::npos);
			EXPECT_EQ(image.Block(19)[24 + 31], 31);	// compression id and 30 characters
			// Whole in the logical volume, implementation use and file set
			// descriptors, even at the longest name allowed.
			const uint8 recorded = uint8(length + 1);
			EXPECT_EQ(image.Block(22)[84 + 127], recorded);
			EXPECT_EQ(image.Block(23)[116 + 127], recorded);
			EXPECT_EQ(image.Block(257)[112 + 127], recorded);
			EXPECT_EQ(image.Block(22)[84 + recorded - 1], 'n');
		}
	}
}

}	// namespace
