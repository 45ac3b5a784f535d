// Names as the shell prints them, and the progress line that shows them.
#include "shell/printable_text.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hostile_names.h"
#include "shell/progress_line.h"

namespace {

TEST(PrintableText, EscapesControlsAndKeepsEverythingElse)
{
	for (const HostileName& name : kHostileNames)
		EXPECT_EQ(printable_text(name.raw), name.printed) << testing::PrintToString(name.raw);
	EXPECT_EQ(printable_text(kForgedLine.raw), kForgedLine.printed);
	// Every C0 control and DEL; ESC has a form of its own.
	for (int byte = 0x01; byte < 0x20; byte++) {
		const std::string raw(1, char(byte));
		char expected[8];
		snprintf(expected, sizeof(expected), "\\x%02x", unsigned(byte));
		const char* special = byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : byte == '\r' ? "\\r"
			: byte == 0x1B ? "\\033" : expected;
		EXPECT_EQ(printable_text(raw), special) << byte;
	}
	EXPECT_EQ(printable_text(nullptr), "");
	EXPECT_EQ(printable_text(""), "");
}

TEST(PrintableText, StartsMarkWholeCharactersAndEscapes)
{
	std::vector<size_t> starts;
	const std::string printed = printable_text("a\n\xe2\x82\xac\xc2\x9b\x9b" "b", &starts);
	EXPECT_EQ(printed, "a\\n\xe2\x82\xac\\xc2\\x9b\\x9bb");
	// "a", "\n", "€", the encoded U+009B whole, the byte 0x9b, "b".
	EXPECT_EQ(starts, (std::vector<size_t>{ 0, 1, 3, 6, 14, 18 }));
}

// Everything written to a temporary stream while action runs.
template<typename Action>
std::string
written_by(FILE* stream, Action action)
{
	action();
	fflush(stream);
	std::string text;
	rewind(stream);
	char buffer[4096];
	size_t count;
	while ((count = fread(buffer, 1, sizeof(buffer), stream)) > 0)
		text.append(buffer, count);
	return text;
}

TEST(ProgressLine, PlainFormShowsTheWholePathEscaped)
{
	for (const HostileName& name : kHostileNames) {
		FILE* stream = tmpfile();
		ASSERT_NE(stream, nullptr);
		ProgressLine progress(stream);
		ASSERT_FALSE(progress.OnTerminal());
		const std::string path = std::string("/dir\033[2J/") + name.raw;
		const std::string text = written_by(stream, [&] { progress.Update(1, 2, path.c_str()); });
		fclose(stream);
		EXPECT_EQ(text, std::string(" 50%  1 bytes of 2 bytes  --  --:-- left  /dir\\033[2J/")
			+ name.printed + "\n");
	}
}

// A pseudo-terminal of the given width, its other end read back.
class Terminal {
public:
	explicit Terminal(int columns)
	{
		fMaster = posix_openpt(O_RDWR | O_NOCTTY);
		if (fMaster < 0 || grantpt(fMaster) != 0 || unlockpt(fMaster) != 0)
			return;
		const int slave = open(ptsname(fMaster), O_RDWR | O_NOCTTY);
		if (slave < 0)
			return;
		// Bytes as written: no CR added before a newline.
		struct termios mode;
		tcgetattr(slave, &mode);
		cfmakeraw(&mode);
		tcsetattr(slave, TCSANOW, &mode);
		struct winsize size = {};
		size.ws_col = (unsigned short)columns;
		size.ws_row = 24;
		ioctl(slave, TIOCSWINSZ, &size);
		fStream = fdopen(slave, "w");
	}
	~Terminal()
	{
		if (fStream != nullptr)
			fclose(fStream);
		if (fMaster >= 0)
			close(fMaster);
	}

	FILE* Stream() const { return fStream; }

	// What has reached the terminal so far.
	std::string Read()
	{
		fflush(fStream);
		std::string text;
		fcntl(fMaster, F_SETFL, O_NONBLOCK);
		char buffer[4096];
		ssize_t count;
		while ((count = read(fMaster, buffer, sizeof(buffer))) > 0)
			text.append(buffer, size_t(count));
		return text;
	}

private:
	int fMaster = -1;
	FILE* fStream = nullptr;
};

TEST(ProgressLine, OnATerminalTheCutFallsBetweenWholeEscapes)
{
	constexpr int kColumns = 60;
	// Each ESC prints as four columns, \033: a cut inside one would leave a
	// piece of it; each U+009B as eight.
	struct Case {
		const char* name;
		const char* escape;
	};
	const Case cases[] = { { "\033", "\\033" }, { "\xc2\x9b", "\\xc2\\x9b" } };
	for (const Case& c : cases) {
		Terminal terminal(kColumns);
		ASSERT_NE(terminal.Stream(), nullptr) << strerror(errno);
		ProgressLine progress(terminal.Stream());
		ASSERT_TRUE(progress.OnTerminal());
		std::string path = "/";
		for (int i = 0; i < 40; i++)
			path += c.name;
		progress.Update(2, 2, path.c_str());
		progress.Finish();
		const std::string text = terminal.Read();
		// Drawn once and cleared: the only controls are the program's own.
		const std::string clear = "\r\033[K";
		ASSERT_EQ(text.substr(0, 1), "\r") << text;
		const size_t end = text.find("\033[K");
		ASSERT_NE(end, std::string::npos) << text;
		EXPECT_EQ(text.substr(end), "\033[K" + clear);
		const std::string drawn = text.substr(1, end - 1);
		for (char byte : drawn)
			EXPECT_FALSE((unsigned char)byte < 0x20 || byte == 0x7f) << testing::PrintToString(drawn);
		EXPECT_LE(drawn.size(), size_t(kColumns - 1)) << drawn;
		const size_t dots = drawn.find("  ...");
		ASSERT_NE(dots, std::string::npos) << drawn;
		std::string tail = drawn.substr(dots + 5);
		ASSERT_FALSE(tail.empty()) << drawn;
		EXPECT_EQ(tail.size() % strlen(c.escape), 0u) << drawn;
		for (size_t at = 0; at < tail.size(); at += strlen(c.escape))
			EXPECT_EQ(tail.substr(at, strlen(c.escape)), c.escape) << drawn;
		// The room is used: one escape more would not fit.
		EXPECT_GT(drawn.size() + strlen(c.escape), size_t(kColumns - 1)) << drawn;
	}
}

}	// namespace
