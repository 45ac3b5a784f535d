// Messages are formatted whole and held to their limit by shortening the
// names they quote, never the reason.
#include "builder/reporter.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "builder_test_helpers.h"
#include "platform/utf8.h"

namespace {

// Checks how messages are cut down once they pass kMessageLimit. The Reporter tests send a message
// through a RecordingListener and look at the one line it collected, which starts with a
// two-character mark for the kind of message. The ShortenedMessage tests call shortened_message
// directly, one of them with limits of its own to move the cut across character edges. A cut
// leaves an ellipsis where the middle of a quoted text was, so counting ellipses tells how many
// texts were shortened.
const std::string kEllipsis = "\xe2\x80\xa6";

size_t
count_of(const std::string& text, const std::string& piece)
{
	size_t count = 0;
	// Going on from the next byte, not from the end of the match, counts overlapping matches too:
	// "aa" is found twice in "aaa".
	for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
		count++;
	return count;
}

// Whether every byte of text belongs to a well-formed character.
bool
is_valid_utf8(const std::string& text)
{
	for (size_t at = 0; at < text.size();) {
		uint32 codePoint;
		const size_t length = utf8_sequence_length(text, at, codePoint);
		// A length of 0 condemns only bytes from 0x80 up; an ASCII byte that gets 0 is stepped
		// over as one byte below.
		if (length == 0 && static_cast<unsigned char>(text[at]) >= 0x80)
			return false;
		at += length != 0 ? length : 1;
	}
	return true;
}

TEST(Reporter, ADeepPathsErrorKeepsItsReason)
{
	// Grows to 3000 * 2 + 5 = 6005 bytes, so the path has to be cut.
	std::string path;
	for (int level = 0; level < 3000; level++)
		path += "/d";
	path += "/leaf";
	RecordingListener listener;
	Reporter report(listener);
	report.StatusError("Error opening directory", path.c_str(), status_from_errno(EMFILE));
	ASSERT_EQ(listener.lines.size(), 1u);
	const std::string& line = listener.lines[0];
	// The "E:" comes on top of the limit. The message fills the limit exactly because an ASCII
	// path can be cut at any byte.
	EXPECT_EQ(line.size(), 2 + kMessageLimit);
	// Searching backwards from position 0 can match only at the start, so this is a prefix test.
	EXPECT_EQ(line.rfind("E:Error opening directory `/d/d/d/", 0), 0u) << line;
	const std::string reason = "/d/d/leaf': 0x90000018, `Too many open files'";
	// Without this stop a shorter line would wrap the subtraction below, and substr would throw
	// instead of failing the test.
	ASSERT_GE(line.size(), reason.size());
	EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
	EXPECT_EQ(count_of(line, kEllipsis), 1u) << line;
}

TEST(Reporter, MessagesUpToTheLimitArePassedWhole)
{
	// The fixed buffer of the common case ends exactly here.
	for (size_t length : { kMessageLimit - 1, kMessageLimit }) {
		const std::string name(length - 3, 'n');
		RecordingListener listener;
		Reporter report(listener);
		report.Warning("`%s'", name.c_str());
		ASSERT_EQ(listener.lines.size(), 1u);
		EXPECT_EQ(listener.lines[0], "W:`" + name + "'");
	}
	// A long message that quotes nothing has nothing to shorten: it is
	// passed whole rather than cut.
	const std::string words(3000, 'w');
	RecordingListener listener;
	Reporter(listener).Update(VERBOSITY_LOW, "%s", words.c_str());
	ASSERT_EQ(listener.lines.size(), 1u);
	EXPECT_EQ(listener.lines[0], "1:" + words);
}

TEST(ShortenedMessage, ShortensTheLongestQuotedTextsOnly)
{
	const std::string a(900, 'a');
	const std::string b(700, 'b');
	const std::string c(100, 'c');
	struct Case {
		const char* what;
		std::string message;
		// The quoted texts of the result, and its words around them.
		std::vector<size_t> lengths;
		std::string words;
	};
	// Where the quoted texts are shortened, the result takes the limit exactly:
	// their lengths follow from the words around them.
	const std::string collide = "Names collide: `' and `' would be recorded under the same name";
	// These words take 22 + 300 = 322 bytes. With the 100 bytes of c kept whole, the long name is
	// left kMessageLimit - 422.
	const std::string recorded = "`' is recorded as `': " + std::string(300, 'w');
	const Case cases[] = {
		{ "one long name and a status text",
			"Error reading `" + a + a + "': 0x90000018, `Too many open files'",
			{ kMessageLimit - 32 - 19, 19 }, "Error reading `': 0x90000018, `'" },
		{ "the longest first, to the length of the next",
			"Names collide: `" + a + "' and `" + b + "' would be recorded under the same name",
			{ (kMessageLimit - collide.size()) / 2, (kMessageLimit - collide.size()) / 2 },
			collide },
		{ "a short name stays whole",
			"`" + a + "' is recorded as `" + c + "': " + std::string(300, 'w'),
			{ kMessageLimit - recorded.size() - 100, 100 }, recorded },
		{ "no text shorter than the minimum: the message stays too long",
			"`" + c + "' `" + c + "' " + std::string(1000, 'w') + " `Bad value'",
			{ kMinimumQuoted, kMinimumQuoted, 9 }, "`' `' " + std::string(1000, 'w') + " `'" },
		{ "an open quote that never closes holds nothing",
			"Tree too deep: `" + a + a, {}, "Tree too deep: `" + a + a },
	};
	// From here on c is the case and hides the string c above.
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		const std::string result = shortened_message(c.message, kMessageLimit);
		std::vector<size_t> lengths;
		std::string words;
		size_t at = 0;
		// Splits the result into quoted lengths and the words around them. Both quote marks stay
		// with the words, as at is left on the closing one: "x `abc' y" gives the length 3 and the
		// words "x `' y".
		for (size_t open = result.find('`'); open != std::string::npos;
				open = result.find('`', at)) {
			const size_t close = result.find('\'', open + 1);
			if (close == std::string::npos)
				break;
			lengths.push_back(close - open - 1);
			words += result.substr(at, open + 1 - at);
			at = close;
		}
		words += result.substr(at);
		EXPECT_EQ(lengths, c.lengths);
		EXPECT_EQ(words, c.words);
		// A result may stay over the limit only when its first quoted text is already down to the
		// minimum.
		if (result.size() > kMessageLimit && !c.lengths.empty()) {
			EXPECT_EQ(c.lengths.front(), kMinimumQuoted);
		}
	}
	const std::string fits = "Error reading `" + a + "': 0x90000018, `Too many open files'";
	EXPECT_EQ(shortened_message(fits, kMessageLimit), fits);
}

TEST(ShortenedMessage, KeepsBothEndsAndCutsNoCharacter)
{
	// Three bytes each: no cap falls on a character's edge by chance.
	std::string name = "/start/";
	for (int i = 0; i < 700; i++)
		name += "\xe2\x82\xac";
	name += "/end.txt";
	// 200, 201 and 202 leave different remainders by 3, so the cut is tried at each offset within
	// a three-byte character.
	for (size_t limit : { size_t(200), size_t(201), size_t(202), size_t(1024) }) {
		SCOPED_TRACE(limit);
		const std::string message = "Adding `" + name + "' (12 bytes)";
		const std::string result = shortened_message(message, limit);
		EXPECT_LE(result.size(), limit);
		// Dropping characters whole can leave a few bytes of the limit unused, so an exact size
		// can't be asked for here.
		EXPECT_GE(result.size(), limit - 3);
		EXPECT_TRUE(is_valid_utf8(result)) << result;
		EXPECT_EQ(result.rfind("Adding `/start/\xe2\x82\xac", 0), 0u) << result;
		const std::string end = "\xe2\x82\xac/end.txt' (12 bytes)";
		EXPECT_EQ(result.substr(result.size() - end.size()), end) << result;
		EXPECT_EQ(count_of(result, kEllipsis), 1u) << result;
	}
}

}	// namespace
