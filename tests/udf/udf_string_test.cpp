/*
 * Checks how text travels between UTF-8 and CS0, where an identifier byte is followed by 8-bit or
 * big-endian 16-bit units. Udf::String is set from either form and asked for both, and
 * Udf::DString packs the CS0 bytes into a field of fixed length that String can read back. The
 * conversion functions are also called directly, to pin down their return values, pointer movement
 * and treatment of broken input. Most tests walk a table of input and exact expected bytes, with a
 * trace naming the failing row.
 */
#include "udf/udf_string.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_of;

namespace {

// Takes the length from the string instead of looking for a terminator, because 16-bit CS0
// contains zero bytes: "a" beside a euro sign is stored as 00 61.
std::vector<uint8>
cs0_of(const Udf::String& string)
{
	return bytes_of(string.Cs0(), string.Cs0Length());
}

// Returns the whole field, so a comparison also covers the padding and the count byte.
std::vector<uint8>
field_of(const Udf::DString& field)
{
	return bytes_of(field.Data(), field.Length());
}

// A d-string field: used bytes, zeros, and the count in the last byte.
std::vector<uint8>
dstring_field(std::vector<uint8> used, size_t length)
{
	// Needs a length of at least 1 and at most length - 1 used bytes, or the copy would collide
	// with the count byte or overrun the field. For "abc" in 8 bytes the result is 08 61 62 63 00
	// 00 00 04: the count of 4 includes the identifier.
	std::vector<uint8> field(length, 0);
	std::copy(used.begin(), used.end(), field.begin());
	field[length - 1] = uint8(used.size());
	return field;
}

// One character above U+00FF turns the whole text into 16-bit units, so the "a" in front of a euro
// sign widens too. A character beyond U+FFFF becomes an underscore (5F), which fits in 8 bits and
// so does not force the wide form by itself.
TEST(Utf8ToCs0Test, Conversions)
{
	// changed: the CS0 form does not read back as the text's own bytes.
	const struct {
		const char* utf8;
		std::vector<uint8> cs0;
		bool changed;
	} kCases[] = {
		{"abc", bytes({0x08, 'a', 'b', 'c'}), false},
		{"", bytes({0x08}), false},
		{"\xC3\xA9", bytes({0x08, 0xE9}), false},				// é stays 8-bit
		{"\xC3\xBF", bytes({0x08, 0xFF}), false},				// U+00FF too
		{"a\xC3\xA9\xE2\x82\xAC", bytes({0x10, 0x00, 'a', 0x00, 0xE9, 0x20, 0xAC}), false},
		{"\xF0\x9F\x98\x80", bytes({0x08, 0x5F}), true},		// U+1F600
		{"\xE2\x82\xAC\xF0\x9F\x98\x80", bytes({0x10, 0x20, 0xAC, 0x00, 0x5F}), true},
		// Invalid bytes stand for themselves.
		{"\xFF", bytes({0x08, 0xFF}), true},
		{"\xC3", bytes({0x08, 0xC3}), true},
		{"\xC3" "b", bytes({0x08, 0xC3, 'b'}), true},
		{"\x80" "a", bytes({0x08, 0x80, 'a'}), true},
		{"\xE2\x82", bytes({0x08, 0xE2, 0x82}), true},
		{"\xC1\xA1", bytes({0x08, 0xC1, 0xA1}), true},		// overlong "a": broken
		// An encoded surrogate is no UTF-8 either, alone or in a pair.
		{"\xED\xA0\x80", bytes({0x08, 0xED, 0xA0, 0x80}), true},
		{"a\xED\xBF\xBF", bytes({0x08, 'a', 0xED, 0xBF, 0xBF}), true},
		{"\xED\xA0\xBD\xED\xB8\x80", bytes({0x08, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), true},
		{"\xE2\x82\xAC\xED\xB0\x80", bytes({0x10, 0x20, 0xAC, 0x00, 0xED, 0x00, 0xB0, 0x00,
			0x80}), true},
		// Its neighbours are characters.
		{"\xED\x9F\xBF", bytes({0x10, 0xD7, 0xFF}), false},	// U+D7FF
		{"\xEE\x80\x80", bytes({0x10, 0xE0, 0x00}), false},	// U+E000
	};
	for (const auto& testCase : kCases) {
		// Printed as bytes because several rows are not valid UTF-8.
		SCOPED_TRACE(testing::PrintToString(bytes_of(testCase.utf8,
			strlen(testCase.utf8))));
		Udf::String string(testCase.utf8);
		EXPECT_EQ(cs0_of(string), testCase.cs0);
		ASSERT_NE(string.Utf8(), nullptr);
		// The string hands back the text exactly as given, even where the CS0 form has lost or
		// reinterpreted something.
		EXPECT_STREQ(string.Utf8(), testCase.utf8);

		// The buffer form gives the same bytes, and nothing when they do not fit.
		uint8 buffer[16];
		// Starts as the opposite of the expected value, so the check below fails if the function
		// leaves the flag unwritten in either case.
		bool changed = !testCase.changed;
		uint32 length = Udf::utf8_to_cs0(testCase.utf8, strlen(testCase.utf8), buffer,
			sizeof(buffer), &changed);
		EXPECT_EQ(std::vector<uint8>(buffer, buffer + length), testCase.cs0);
		EXPECT_EQ(changed, testCase.changed);
		uint8 small[1] = {0xAA};
		// Empty text needs just the identifier byte, which fits into one byte, so that row has no
		// "too small" case.
		if (length > 1) {
			// The return value is the length needed, not the length written, so a caller can tell
			// that the buffer was too small. The flag argument may be left out.
			EXPECT_EQ(Udf::utf8_to_cs0(testCase.utf8, strlen(testCase.utf8), small, 1),
				length);
			// Not even the identifier is written when the whole result does not fit.
			EXPECT_EQ(small[0], 0xAA);
		}
	}
}

TEST(Utf8ToCs0Test, LooksAtNoByteBeyondTheLength)
{
	// A sequence the length cuts short is broken, whatever follows it; the
	// texts lie in buffers of exactly their length, unterminated.
	const struct {
		std::string text;
		size_t length;
		std::vector<uint8> cs0;
	} kCases[] = {
		{"\xC3\xA9", 1, bytes({0x08, 0xC3})},
		{"a\xE2\x82\xAC", 3, bytes({0x08, 'a', 0xE2, 0x82})},
		{"\xF0\x9F\x98\x80", 3, bytes({0x08, 0xF0, 0x9F, 0x98})},
		{"\xF0\x9F\x98\x80", 4, bytes({0x08, 0x5F})},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testing::PrintToString(bytes_of(testCase.text.data(), testCase.length)));
		// The copy drops the rest of the character, which the std::string still holds. For the
		// first row just C3 remains, and it must come out as the single unit C3, not as é.
		std::vector<char> exact(testCase.text.begin(),
			testCase.text.begin() + ptrdiff_t(testCase.length));
		uint8 buffer[16];
		bool changed = false;
		uint32 length = Udf::utf8_to_cs0(exact.data(), exact.size(), buffer, sizeof(buffer),
			&changed);
		EXPECT_EQ(std::vector<uint8>(buffer, buffer + length), testCase.cs0);
		// Holds for the complete four-byte row as well, since its character is replaced by an
		// underscore.
		EXPECT_TRUE(changed);
	}
}

// Null differs from empty text: "" gives one CS0 byte, the identifier 08, while null leaves
// neither form. A string that held text must drop both.
TEST(Utf8ToCs0Test, NullTextIsEmpty)
{
	Udf::String string("abc");
	string.SetTo(static_cast<const char*>(nullptr));
	EXPECT_EQ(string.Cs0(), nullptr);
	EXPECT_EQ(string.Cs0Length(), 0u);
	EXPECT_EQ(string.Utf8(), nullptr);

	Udf::String empty;
	EXPECT_EQ(empty.Cs0Length(), 0u);
	EXPECT_EQ(empty.Utf8(), nullptr);
}

// Identifiers FE and FF are read like 08 and 10. The constructor with a length takes CS0, the one
// without takes UTF-8.
TEST(Cs0ToUtf8Test, Conversions)
{
	const struct {
		std::vector<uint8> cs0;
		const char* utf8;
	} kCases[] = {
		{bytes({0x08, 'a', 'b', 'c'}), "abc"},
		{bytes({0x08, 0xE9}), "\xC3\xA9"},
		{bytes({0xFE, 'a', 0xE9}), "a\xC3\xA9"},
		{bytes({0x10, 0x00, 'a', 0x20, 0xAC}), "a\xE2\x82\xAC"},
		{bytes({0xFF, 0x00, 'a', 0x20, 0xAC}), "a\xE2\x82\xAC"},
		{bytes({0x08}), ""},
		{bytes({0x10}), ""},
		// A zero character ends the text; an odd trailing byte is no unit.
		{bytes({0x08, 'a', 0x00, 'b'}), "a"},
		{bytes({0x10, 0x00, 'a', 0x00, 0x00, 0x00, 'b'}), "a"},
		{bytes({0x10, 0x00, 'a', 0x00}), "a"},
		// A surrogate has no UTF-8 form: it reads as U+FFFD.
		{bytes({0x10, 0xD8, 0x00, 0x00, 'a', 0xDF, 0xFF}), "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testing::PrintToString(testCase.cs0));
		Udf::String string(reinterpret_cast<const char*>(testCase.cs0.data()),
			uint32(testCase.cs0.size()));
		// The CS0 bytes are kept as given, including those after a zero character or an odd
		// trailing byte that the UTF-8 form leaves out.
		EXPECT_EQ(cs0_of(string), testCase.cs0);
		ASSERT_NE(string.Utf8(), nullptr);
		EXPECT_STREQ(string.Utf8(), testCase.utf8);
	}
}

// With an identifier that names no known unit size the UTF-8 form is null, not empty, so callers
// must check it before use.
TEST(Cs0ToUtf8Test, UnknownIdentifierKeepsCs0Only)
{
	const uint8 cs0[] = {0x07, 'a', 'b'};
	Udf::String string(reinterpret_cast<const char*>(cs0), sizeof(cs0));
	EXPECT_EQ(cs0_of(string), bytes({0x07, 'a', 'b'}));
	EXPECT_EQ(string.Utf8(), nullptr);

	// A length of zero clears the string although the pointer is valid.
	string.SetTo(reinterpret_cast<const char*>(cs0), 0);
	EXPECT_EQ(string.Cs0(), nullptr);
	EXPECT_EQ(string.Cs0Length(), 0u);
}

TEST(DStringTest, Fields)
{
	// Twenty 16-bit characters: 41 CS0 bytes.
	std::string euros;
	for (int i = 0; i < 20; i++)
		euros += "\xE2\x82\xAC";
	std::vector<uint8> euroCs0 = {0x10};
	// The last byte of a 32-byte field is the count, leaving 31: the identifier and 15 characters
	// of two bytes. A 33-byte field leaves 32, but the extra byte would hold half a character, so
	// it stays zero and the count is still 31.
	for (int i = 0; i < 15; i++) {
		euroCs0.push_back(0x20);
		euroCs0.push_back(0xAC);
	}
	// Gives 41 CS0 bytes, of which a 32-byte field keeps the identifier and 30 characters.
	std::string latin(40, 'x');

	const struct {
		const char* name;
		const char* utf8;
		uint8 fieldLength;
		std::vector<uint8> field;
	} kCases[] = {
		{"abc", "abc", 32, dstring_field(bytes({0x08, 'a', 'b', 'c'}), 32)},
		{"empty text", "", 32, dstring_field(bytes({0x08}), 32)},
		{"null text", nullptr, 32, std::vector<uint8>(32, 0)},
		{"16-bit into 32", euros.c_str(), 32, dstring_field(euroCs0, 32)},
		{"16-bit into 33", euros.c_str(), 33, dstring_field(euroCs0, 33)},
		{"8-bit cut", latin.c_str(), 32,
			dstring_field(bytes_of(("\x08" + latin).c_str(), 31), 32)},
		{"field of 1", "abc", 1, bytes({0x00})},
		{"field of 2", "abc", 2, bytes({0x08, 0x01})},
		{"16-bit into 2", "\xE2\x82\xAC", 2, bytes({0x10, 0x01})},
		{"field of 0", "abc", 0, {}},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		Udf::DString field(testCase.utf8, testCase.fieldLength);
		EXPECT_EQ(field.Length(), testCase.fieldLength);
		EXPECT_EQ(field_of(field), testCase.field);

		// Going through a String must cut and pad exactly like the direct route, null text
		// included.
		Udf::DString fromString(Udf::String(testCase.utf8), testCase.fieldLength);
		EXPECT_EQ(field_of(fromString), testCase.field);
	}
	EXPECT_EQ(Udf::DString("abc", 0).Data(), nullptr);
}

// The count byte covers the identifier, so a count of 3 yields two 8-bit characters.
TEST(DStringTest, ReadBack)
{
	Records::array<char, 32> field;
	memset(field.data, 'q', sizeof(field.data));
	field.data[0] = 0x08;

	// A count beyond the field uses the 31 bytes before the count byte.
	field.data[31] = 40;
	Udf::String string(field);
	EXPECT_EQ(string.Cs0Length(), 31u);
	EXPECT_EQ(std::string(string.Utf8()), std::string(30, 'q'));

	field.data[31] = 3;
	string = field;
	EXPECT_STREQ(string.Utf8(), "qq");

	// A count of 1 leaves room for the identifier alone and reads as no text at all, with a null
	// UTF-8 form. The same lone identifier passed with an explicit length reads as "".
	for (uint8 count : {0, 1}) {
		field.data[31] = char(count);
		string.SetTo(field);
		EXPECT_EQ(string.Cs0Length(), 0u) << int(count);
		EXPECT_EQ(string.Utf8(), nullptr) << int(count);
	}

	// Round trip through a 128-byte field.
	Udf::DString recorded("a\xC3\xA9\xE2\x82\xAC", 128);
	Records::array<char, 128> wide;
	// The array is as long as the recorded field, so the count lands in its last byte, where the
	// reader looks for it.
	memcpy(wide.data, recorded.Data(), recorded.Length());
	EXPECT_STREQ(Udf::String(wide).Utf8(), "a\xC3\xA9\xE2\x82\xAC");
}

TEST(StringTest, CopiesAreIndependent)
{
	Udf::String original("a\xE2\x82\xAC");
	Udf::String copy(original);
	Udf::String assigned("x");
	assigned = original;
	// Changed after copying, so a copy that shared storage with it would show the new text.
	original.SetTo("changed");

	for (const Udf::String* string : {&copy, &assigned}) {
		EXPECT_EQ(cs0_of(*string), bytes({0x10, 0x00, 'a', 0x20, 0xAC}));
		EXPECT_STREQ(string->Utf8(), "a\xE2\x82\xAC");
	}

	// Set from its own forms.
	copy = copy;
	// The argument points into the string's own storage, so SetTo must not release or overwrite
	// that storage before it has read the text.
	copy.SetTo(copy.Utf8());
	EXPECT_STREQ(copy.Utf8(), "a\xE2\x82\xAC");
	assigned.SetTo(assigned.Cs0(), assigned.Cs0Length());
	EXPECT_STREQ(assigned.Utf8(), "a\xE2\x82\xAC");

	Udf::String empty;
	copy = empty;
	EXPECT_EQ(copy.Cs0(), nullptr);
	EXPECT_EQ(copy.Utf8(), nullptr);
}

TEST(DStringTest, CopiesAreIndependent)
{
	Udf::DString original("abc", 8);
	Udf::DString copy(original);
	Udf::DString assigned;
	assigned = original;
	// Changes the length as well as the content, so a copy sharing either would be noticed.
	original.SetTo("xyz", 4);
	assigned = assigned;

	const std::vector<uint8> abc = dstring_field(bytes({0x08, 'a', 'b', 'c'}), 8);
	EXPECT_EQ(field_of(copy), abc);
	EXPECT_EQ(field_of(assigned), abc);

	copy.SetTo(Udf::DString());
	EXPECT_EQ(copy.Data(), nullptr);
	EXPECT_EQ(copy.Length(), 0);
}

// The values sit on both sides of each change in encoded length: 7F takes one byte and 80 two, 7FF
// two and 800 three, FFFF three and 10000 four.
TEST(CodePointTest, DecodeAndEncode)
{
	const struct {
		uint32 c;
		std::vector<uint8> utf8;
	} kCases[] = {
		{0x00, bytes({0x00})},
		{0x7F, bytes({0x7F})},
		{0x80, bytes({0xC2, 0x80})},
		{0x7FF, bytes({0xDF, 0xBF})},
		{0x800, bytes({0xE0, 0xA0, 0x80})},
		{0xFFFF, bytes({0xEF, 0xBF, 0xBF})},
		{0x10000, bytes({0xF0, 0x90, 0x80, 0x80})},
		{0x10FFFF, bytes({0xF4, 0x8F, 0xBF, 0xBF})},
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.c);
		char buffer[8] = {};
		char* out = buffer;
		Udf::unicode_to_utf8(testCase.c, &out);
		EXPECT_EQ(bytes_of(buffer, size_t(out - buffer)), testCase.utf8);

		const char* in = buffer;
		EXPECT_EQ(Udf::utf8_to_unicode(&in), testCase.c);
		// Decoding must stop where encoding stopped, also for U+0000, which takes one byte and is
		// not treated as the end of the text.
		EXPECT_EQ(in, out);
	}

	char buffer[8] = {};
	char* out = buffer;
	// A value beyond U+10FFFF writes nothing and leaves the output pointer where it was.
	Udf::unicode_to_utf8(0x110000, &out);
	EXPECT_EQ(out, buffer);
}

TEST(CodePointTest, DecodeEdgeCases)
{
	EXPECT_EQ(Udf::utf8_to_unicode(nullptr), 0u);
	const char* null = nullptr;
	EXPECT_EQ(Udf::utf8_to_unicode(&null), 0u);
	EXPECT_EQ(null, nullptr);

	// A broken sequence gives its lead byte and advances by one.
	const char* broken = "\xE2\x82" "a";
	const char* in = broken;
	EXPECT_EQ(Udf::utf8_to_unicode(&in), 0xE2u);
	// Advancing by one lets the caller go on at the next byte, here 82, and guarantees progress
	// through broken text.
	EXPECT_EQ(in, broken + 1);

	// Overlong forms and values beyond U+10FFFF are broken sequences too:
	// C0 AF must never read as "/", nor E0 80 80 as NUL.
	const struct {
		const char* text;
		uint32 lead;
	} kBroken[] = {
		{"\xC0\xAF", 0xC0}, {"\xC1\xBF", 0xC1}, {"\xE0\x80\x80", 0xE0},
		{"\xE0\x9F\xBF", 0xE0}, {"\xF0\x8F\xBF\xBF", 0xF0}, {"\xF4\x90\x80\x80", 0xF4},
		{"\xF8\x88\x80\x80", 0xF8}, {"\xED\xA0\x80", 0xED}, {"\xED\xBF\xBF", 0xED},
	};
	// The rows break different rules: F4 90 80 80 would be 110000, one past the last code point,
	// and ED A0 80 would be the surrogate D800.
	for (const auto& test : kBroken) {
		in = test.text;
		EXPECT_EQ(Udf::utf8_to_unicode(&in), test.lead) << testing::PrintToString(
			std::string(test.text));
		EXPECT_EQ(in, test.text + 1);
	}
	// The shortest forms at each length still decode.
	const struct {
		const char* text;
		uint32 value;
	} kShortest[] = {{"\xC2\x80", 0x80}, {"\xE0\xA0\x80", 0x800},
		{"\xF0\x90\x80\x80", 0x10000}, {"\xF4\x8F\xBF\xBF", 0x10FFFF},
		{"\xED\x9F\xBF", 0xD7FF}, {"\xEE\x80\x80", 0xE000}};
	for (const auto& test : kShortest) {
		in = test.text;
		EXPECT_EQ(Udf::utf8_to_unicode(&in), test.value);
		EXPECT_EQ(in, test.text + strlen(test.text));
	}
}

}	// namespace
