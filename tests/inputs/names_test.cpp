// Names as Linux allows them (any bytes but "/" and NUL) through the real
// program and back out of 7-Zip: invalid UTF-8, names that would be recorded
// alike, and names at the length limit of a file identifier.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_helpers.h"

namespace {

// A source name and the name a reader shows for it, in UTF-8.
struct Name {
	const char* source;
	const char* recorded;
};

std::string
repeat(const std::string& text, size_t count)
{
	std::string result;
	for (size_t i = 0; i < count; i++)
		result += text;
	return result;
}

// Builds source into image and expects a clean build.
void
expect_build(const std::string& source, const std::string& image,
	const std::vector<std::string>& options = {})
{
	std::vector<std::string> arguments = options;
	arguments.insert(arguments.end(), {source, image, "Input Names"});
	Outcome build = run_platterpress(arguments);
	EXPECT_TRUE(build.Exited(0)) << build.Describe();
	EXPECT_EQ(build.Lines("Finished").size(), 1u) << build.Describe();
	EXPECT_TRUE(build.Lines("ERROR").empty()) << build.Describe();
}

// 7-Zip must list and extract exactly the expected tree.
void
expect_read_back(const std::string& image, const std::string& extractTo,
	const TreeListing& expected)
{
	SevenZipView view = read_with_7zip(image, extractTo);
	EXPECT_EQ(view.problems, "");
	TreeListing expectedListing;
	for (const auto& [path, content] : expected) {
		expectedListing[path] = content == kDirectoryMark ? content
			: std::to_string(content.size());
	}
	EXPECT_EQ(view.listed, expectedListing);
	EXPECT_EQ(view.extracted, expected);
}

TEST(NamesTest, InvalidUtf8NamesMakeValidImages)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	// Every byte that starts no valid sequence stands for the character of
	// its value; characters above U+FFFF become "_".
	const Name kFiles[] = {
		{"\xff", "\xc3\xbf"},									// lone 0xFF: U+00FF
		{"\xfe\xfe", "\xc3\xbe\xc3\xbe"},
		{"\x80", "\xc2\x80"},									// lone continuation byte
		{"\xc3\x28", "\xc3\x83("},								// lead byte, then ASCII
		{"a\xe0\x80", "a\xc3\xa0\xc2\x80"},						// sequence cut short
		{"\xe2\x82\xac\xff", "\xe2\x82\xac\xc3\xbf"},			// after U+20AC: 16-bit
		{"\xf0\x9f\x98\x80\x80", "_\xc2\x80"},					// after U+1F600
		// A lead byte 0xF8 to 0xFF would start a value beyond U+10FFFF: it
		// stands for itself, and the character after it is kept.
		{"\xff\xe2\x82\xac", "\xc3\xbf\xe2\x82\xac"},
		{"plain", "plain"},
	};
	// A directory with an ISO 8859-1 name, holding one too.
	const Name kDirectory = {"\xe9t\xe9", "\xc3\xa9t\xc3\xa9"};
	const Name kInner = {"caf\xe9", "caf\xc3\xa9"};

	ScratchDirectory scratch;
	std::string source = scratch / "source";
	make_directory(source);
	TreeListing expected;
	int number = 0;
	for (const Name& name : kFiles) {
		std::string content = "file " + std::to_string(number++) + " " + name.recorded;
		write_file(source + "/" + name.source, content);
		expected[name.recorded] = content;
	}
	make_directory(source + "/" + kDirectory.source);
	write_file(source + "/" + kDirectory.source + "/" + kInner.source, "inner");
	expected[kDirectory.recorded] = kDirectoryMark;
	expected[std::string(kDirectory.recorded) + "/" + kInner.recorded] = "inner";
	ASSERT_FALSE(HasFatalFailure());

	for (const char* revision : {"2.01", "1.50"}) {
		SCOPED_TRACE(revision);
		std::string image = scratch / ("names-" + std::string(revision) + ".udf");
		expect_build(source, image, {"-r", revision});
		expect_read_back(image, scratch / ("out-" + std::string(revision)), expected);
	}
}

// Overlong forms decode to characters that no Linux name can hold, or to the
// names of the directory and its parent: recorded as decoded they would name
// a path, be cut short at the NUL by readers, or shadow "." and "..". Either
// the build refuses them, naming the path, or their bytes stand for
// themselves like any other invalid sequence.
TEST(NamesTest, OverlongFormsRecordNoSeparatorNulOrDotName)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	const Name kCases[] = {
		{"\xc0\xaf", "\xc3\x80\xc2\xaf"},						// "/"
		{"x\xe0\x80\xaf", "x\xc3\xa0\xc2\x80\xc2\xaf"},			// "x/", three bytes
		{"a\xc0\x80", "a\xc3\x80\xc2\x80"},						// "a", NUL
		{"\xc0\xae", "\xc3\x80\xc2\xae"},						// "."
		{"\xc0\xae\xc0\xae", "\xc3\x80\xc2\xae\xc3\x80\xc2\xae"},	// ".."
	};
	for (const Name& name : kCases) {
		SCOPED_TRACE(testing::PrintToString(std::string(name.source)));
		ScratchDirectory scratch;
		std::string source = scratch / "source";
		make_directory(source);
		write_file(source + "/plain", "plain");
		write_file(source + "/" + name.source, "overlong");
		ASSERT_FALSE(HasFatalFailure());

		Outcome build = run_platterpress({source, scratch / "out.udf", "Overlong"});
		if (build.Exited(1)) {
			std::vector<std::string> errors = build.Lines("ERROR");
			ASSERT_EQ(errors.size(), 1u) << build.Describe();
			EXPECT_NE(errors[0].find(std::string("`/") + name.source + "'"),
				std::string::npos) << errors[0];
			continue;
		}
		EXPECT_TRUE(build.Exited(0)) << build.Describe();
		expect_read_back(scratch / "out.udf", scratch / "out",
			{{"plain", "plain"}, {name.recorded, "overlong"}});
	}
}

// UTF-8 has no form for a surrogate: ED A0 80 to ED BF BF, alone or as the
// halves of a pair, are bytes of no character, recorded and warned about as
// every other such byte is, on the UDF side as on the Joliet side. A
// symbolic link cannot point at such a name.
TEST(NamesTest, EncodedSurrogatesAreInvalidUtf8)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	const Name kLone = {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"};			// U+D800
	const Name kPair = {"p\xed\xa0\xbd\xed\xb8\x80",							// U+1F600
		"p\xc3\xad\xc2\xa0\xc2\xbd\xc3\xad\xc2\xb8\xc2\x80"};
	const Name kDirectory = {"d\xed\xbf\xbf", "d\xc3\xad\xc2\xbf\xc2\xbf"};		// U+DFFF
	ScratchDirectory scratch;
	const std::string source = scratch / "source";
	make_directory(source);
	write_file(source + "/" + kLone.source, "lone");
	write_file(source + "/" + kPair.source, "pair");
	make_directory(source + "/" + kDirectory.source);
	write_file(source + "/" + kDirectory.source + "/f", "inner");
	ASSERT_FALSE(HasFatalFailure());

	const std::string image = scratch / "surrogates.udf";
	Outcome build = run_platterpress({"--iso", source, image, "Surrogates"});
	ASSERT_TRUE(build.Exited(0)) << build.Describe();
	std::vector<std::string> warnings = build.Lines("WARNING");
	std::sort(warnings.begin(), warnings.end());
	// As printed: a byte 0x80 that continues no character, and the C1
	// control U+0080 it is recorded as, are escaped.
	const auto printed = [](std::string text) {
		for (size_t at; (at = text.find("\xc2\x80")) != std::string::npos;)
			text.replace(at, 2, "\\xc2\\x80");
		for (size_t at; (at = text.find('\x80')) != std::string::npos;)
			text.replace(at, 1, "\\x80");
		return text;
	};
	std::vector<std::string> expected;
	for (const Name& name : {kLone, kPair, kDirectory}) {
		expected.push_back("WARNING: `/" + printed(name.source) + "' is recorded as `/"
			+ printed(name.recorded) + "': bytes that are not UTF-8 are recorded as their "
			"Latin-1 characters");
	}
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(warnings, expected);

	const TreeListing tree = {{kLone.recorded, "lone"}, {kPair.recorded, "pair"},
		{kDirectory.recorded, kDirectoryMark},
		{std::string(kDirectory.recorded) + "/f", "inner"}};
	expect_read_back(image, scratch / "out", tree);
	// The Joliet names, as 7-Zip's ISO 9660 reader lists them.
	Outcome joliet = run_command({"7zz", "l", "-tiso", "-slt", image});
	ASSERT_TRUE(joliet.Exited(0)) << joliet.Describe();
	std::vector<std::string> paths = joliet.Lines("Path = ");
	std::vector<std::string> expectedPaths = {"Path = " + image};
	for (const auto& [path, content] : tree)
		expectedPaths.push_back("Path = " + path);
	std::sort(paths.begin(), paths.end());
	std::sort(expectedPaths.begin(), expectedPaths.end());
	EXPECT_EQ(paths, expectedPaths);

	const std::string links = scratch / "links";
	make_directory(links);
	ASSERT_EQ(symlink((std::string("x") + kLone.source).c_str(), (links + "/link").c_str()), 0);
	build = run_platterpress({"-p", links, scratch / "links.udf", "Links"});
	EXPECT_TRUE(build.Exited(1)) << build.Describe();
	EXPECT_EQ(build.Lines("ERROR"), std::vector<std::string>{std::string("ERROR: Symlink "
		"`/link' cannot be recorded: the name `x") + printed(kLone.source) + "' in its target is no "
		"valid UTF-8 or holds characters above U+FFFF, which OSTA CS0 cannot record as they "
		"are"});
}

TEST(NamesTest, NamesRecordedAlikeFailNamingBoth)
{
	const struct {
		const char* first;
		const char* second;
		bool firstIsDirectory;
	} kCases[] = {
		{"a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x81", false},	// both "a_"
		{"\xf0\x9f\x98\x80", "_", false},					// changed and unchanged
		{"\xff", "\xc3\xbf", false},						// invalid 0xFF and U+00FF
		{"x\xe9", "x\xc3\xa9", true},						// a directory and a file
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(testing::PrintToString(std::string(test.first)));
		ScratchDirectory scratch;
		std::string source = scratch / "source";
		make_directory(source);
		make_directory(source + "/dir");
		write_file(source + "/dir/ok", "fine");
		if (test.firstIsDirectory)
			make_directory(source + "/dir/" + test.first);
		else
			write_file(source + "/dir/" + test.first, "1");
		write_file(source + "/dir/" + test.second, "2");
		ASSERT_FALSE(HasFatalFailure());

		Outcome build = run_platterpress({source, scratch / "out.udf", "Collide"});
		EXPECT_TRUE(build.Exited(1)) << build.Describe();
		EXPECT_TRUE(build.Lines("Finished").empty()) << build.Describe();
		// The walk meets the two in the order the directory lists them.
		std::vector<std::string> errors = build.Lines("ERROR");
		ASSERT_EQ(errors.size(), 1u) << build.Describe();
		std::string first = std::string("`/dir/") + test.first + "'";
		std::string second = std::string("`/dir/") + test.second + "'";
		EXPECT_TRUE(errors[0] == "ERROR: Names collide: " + first + " and " + second
				+ " would be recorded under the same name"
			|| errors[0] == "ERROR: Names collide: " + second + " and " + first
				+ " would be recorded under the same name") << errors[0];
	}
}

TEST(NamesTest, NamesOfTheLongestRecordableLengthReadBack)
{
	REQUIRE_PROGRAM("7zz", "7zip");
	// 255 CS0 bytes each: the compression identifier, then 254 8-bit or 127
	// 16-bit characters.
	const std::string narrow = repeat("n", 253) + "\xc3\xa9";			// ...e-acute
	const std::string wide = repeat("\xc4\x80", 126) + "\xce\xa9";	// U+0100..., U+03A9
	ScratchDirectory scratch;
	std::string source = scratch / "source";
	make_directory(source);
	write_file(source + "/" + repeat("a", 254), "ascii");
	make_directory(source + "/" + wide);
	write_file(source + "/" + wide + "/" + narrow, "latin");
	write_file(source + "/" + wide + "/" + repeat("\xd0\x96", 127), "cyrillic");
	ASSERT_FALSE(HasFatalFailure());

	TreeListing expected = {
		{repeat("a", 254), "ascii"},
		{wide, kDirectoryMark},
		{wide + "/" + narrow, "latin"},
		{wide + "/" + repeat("\xd0\x96", 127), "cyrillic"},
	};
	expect_build(source, scratch / "long.udf");
	expect_read_back(scratch / "long.udf", scratch / "out", expected);
}

TEST(NamesTest, NamesLongerThanRecordableFailNamingThePath)
{
	const struct {
		std::string name;
		long cs0Bytes;
	} kCases[] = {
		{repeat("m", 255), 256},						// 8-bit, one byte over
		{"\xc4\x80" + repeat("m", 127), 257},			// 128 16-bit characters
	};
	for (const auto& test : kCases) {
		SCOPED_TRACE(test.cs0Bytes);
		ScratchDirectory scratch;
		std::string source = scratch / "source";
		make_directory(source);
		make_directory(source + "/sub");
		write_file(source + "/sub/" + test.name, "too long");
		ASSERT_FALSE(HasFatalFailure());

		Outcome build = run_platterpress({source, scratch / "out.udf", "Long"});
		EXPECT_TRUE(build.Exited(1)) << build.Describe();
		EXPECT_TRUE(build.Lines("Finished").empty()) << build.Describe();
		std::vector<std::string> errors = build.Lines("ERROR");
		ASSERT_EQ(errors.size(), 1u) << build.Describe();
		EXPECT_EQ(errors[0], "ERROR: Name too long: `/sub/" + test.name + "' takes "
			+ std::to_string(test.cs0Bytes) + " bytes in OSTA CS0, at most 255 can be recorded");
	}
}

}	// namespace
