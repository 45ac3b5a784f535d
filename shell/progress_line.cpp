#include "shell/progress_line.h"

#include <vector>

#include "builder/readable_size.h"
#include "platform/terminal.h"
#include "shell/printable_text.h"

namespace {

// A terminal is redrawn at most this often.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);
// The plain form prints a line each time this many percent more are done.
constexpr int kPlainStep = 5;
// Below this much copying time the rate says too little to be shown.
constexpr double kMinRateSeconds = 0.5;

// "1:05" or "2:03:04".
std::string
duration_string(double seconds)
{
	const uint64 total = uint64(seconds + 0.5);
	char text[48];
	if (total >= 3600) {
		snprintf(text, sizeof(text), "%llu:%02u:%02u",
			static_cast<unsigned long long>(total / 3600), unsigned(total / 60 % 60),
			unsigned(total % 60));
	} else {
		snprintf(text, sizeof(text), "%u:%02u", unsigned(total / 60), unsigned(total % 60));
	}
	return text;
}

// Columns a UTF-8 text takes, one per character.
size_t
columns(const std::string& text)
{
	size_t count = 0;
	for (unsigned char c : text)
		count += (c & 0xC0) != 0x80;
	return count;
}

// Columns the printed character text[start, end) takes: an escape one per
// byte, any other character one.
size_t
character_columns(const std::string& text, size_t start, size_t end)
{
	return static_cast<unsigned char>(text[start]) < 0x80 ? end - start : 1;
}

// The end of a printed text (see printable_text, whose starts mark its
// characters) cut to at most width columns, the cut marked by "...", never
// inside a character or an escape.
std::string
tail_in(const std::string& text, const std::vector<size_t>& starts, size_t width)
{
	size_t total = 0;
	for (size_t i = 0; i < starts.size(); i++) {
		total += character_columns(text, starts[i],
			i + 1 < starts.size() ? starts[i + 1] : text.size());
	}
	if (total <= width)
		return text;
	if (width <= 3)
		return std::string(width, '.');
	size_t start = text.size();
	size_t kept = 0;
	for (size_t i = starts.size(); i > 0; i--) {
		const size_t taken = character_columns(text, starts[i - 1], start);
		if (kept + taken > width - 3)
			break;
		kept += taken;
		start = starts[i - 1];
	}
	return "..." + text.substr(start);
}

}	// namespace

ProgressLine::ProgressLine(FILE* stream)
	:
	fStream(stream),
	fTerminal(is_terminal(stream)),
	fWidth(terminal_width(stream, 80)),
	fDrawn(false),
	fStarted(false),
	fLastStep(-1)
{
}

void
ProgressLine::Update(uint64 copied, uint64 total, const char* path)
{
	const clock::time_point now = clock::now();
	if (!fStarted) {
		fStarted = true;
		fStart = now;
		fLastDraw = now - kRedrawInterval;
	}
	if (fTerminal) {
		const bool done = copied >= total;
		if (now - fLastDraw < kRedrawInterval && !done)
			return;
		fLastDraw = now;
		// One column spare: a line that fills the last one wraps on some
		// terminals, and \r would then redraw only its second half.
		fLine = _Text(copied, total, path, fWidth - 1);
		Show();
		return;
	}
	if (total == 0)
		return;
	const int step = int((copied >= total ? 100 : copied * 100 / total) / kPlainStep);
	if (step <= fLastStep)
		return;
	fLastStep = step;
	fprintf(fStream, "%s\n", _Text(copied, total, path, 0).c_str());
	fflush(fStream);
}

void
ProgressLine::Hide()
{
	if (!fTerminal || !fDrawn)
		return;
	fputs("\r\033[K", fStream);
	fflush(fStream);
	fDrawn = false;
}

void
ProgressLine::Show()
{
	if (!fTerminal || fLine.empty())
		return;
	fprintf(fStream, "\r%s\033[K", fLine.c_str());
	fflush(fStream);
	fDrawn = true;
}

void
ProgressLine::Finish()
{
	Hide();
	fLine.clear();
}

std::string
ProgressLine::_Text(uint64 copied, uint64 total, const char* path, int width) const
{
	const unsigned percent = total == 0 ? 100
		: unsigned(copied >= total ? 100 : copied * 100 / total);
	const double seconds = std::chrono::duration<double>(clock::now() - fStart).count();
	std::string rate = "--";
	std::string left = "--:--";
	if (seconds >= kMinRateSeconds && copied > 0) {
		const double bytesPerSecond = double(copied) / seconds;
		rate = bytes_to_string(uint64(bytesPerSecond)) + "/s";
		left = duration_string(copied >= total ? 0 : double(total - copied) / bytesPerSecond);
	}
	char head[160];
	snprintf(head, sizeof(head), "%3u%%  %s of %s  %s  %s left", percent,
		bytes_to_string(copied).c_str(), bytes_to_string(total).c_str(), rate.c_str(),
		left.c_str());
	std::string text = head;
	// The name is escaped before it is cut: the cut then falls between
	// whole escapes, and no control of the name reaches the stream.
	std::vector<size_t> starts;
	const std::string where = printable_text(path != nullptr ? path : "", &starts);
	if (width <= 0)
		return where.empty() ? text : text + "  " + where;
	// The head is ASCII: one column per byte.
	if (text.size() >= size_t(width))
		return text.substr(0, size_t(width));
	const size_t room = size_t(width) - columns(text);
	if (!where.empty() && room > 2 + 3)
		text += "  " + tail_in(where, starts, room - 2);
	return text;
}
