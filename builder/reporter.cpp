#include "builder/reporter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/interruption.h"
#include "platform/utf8.h"

namespace {

// "…", U+2026, in UTF-8.
constexpr char kEllipsis[] = "\xe2\x80\xa6";
constexpr size_t kEllipsisLength = sizeof(kEllipsis) - 1;

// A text a message quotes, between ` and ', without the quotes.
struct quoted_text {
	size_t start;
	size_t length;
};

std::vector<quoted_text>
quoted_texts(const std::string& message)
{
	std::vector<quoted_text> texts;
	size_t at = 0;
	for (;;) {
		const size_t open = message.find('`', at);
		if (open == std::string::npos)
			break;
		const size_t close = message.find('\'', open + 1);
		if (close == std::string::npos)
			break;
		texts.push_back({open + 1, close - open - 1});
		at = close + 1;
	}
	return texts;
}

// The bytes taken off the quoted texts when each keeps at most cap bytes.
size_t
saved_with_cap(const std::vector<quoted_text>& texts, size_t cap)
{
	size_t saved = 0;
	for (const quoted_text& text : texts) {
		if (text.length > cap)
			saved += text.length - cap;
	}
	return saved;
}

// text in at most cap bytes: its start and its end around "…", each cut at
// a character's edge.
// REQUIRES: cap > kEllipsisLength
std::string
shortened_in_middle(std::string_view text, size_t cap)
{
	const size_t kept = cap - kEllipsisLength;
	size_t head = 0;
	while (head < text.size()) {
		const size_t next = head + utf8_character_length(text, head);
		if (next > kept / 2)
			break;
		head = next;
	}
	// What the head left over goes to the end, which names the entry.
	const size_t tailFrom = text.size() - (kept - head);
	size_t tail = head;
	while (tail < tailFrom)
		tail += utf8_character_length(text, tail);
	std::string result(text.substr(0, head));
	result += kEllipsis;
	result += text.substr(tail);
	return result;
}

}	// namespace

std::string
shortened_message(const std::string& message, size_t limit)
{
	if (message.size() <= limit)
		return message;
	const std::vector<quoted_text> texts = quoted_texts(message);
	const size_t excess = message.size() - limit;
	size_t longest = 0;
	for (const quoted_text& text : texts)
		longest = std::max(longest, text.length);
	if (longest <= kMinimumQuoted)
		return message;
	// The largest cap on the quoted texts that saves enough: only the
	// longest texts are shortened, to about the same length.
	size_t cap = kMinimumQuoted;
	if (saved_with_cap(texts, cap) >= excess) {
		size_t low = kMinimumQuoted;	// saves enough
		size_t high = longest;			// saves nothing
		while (high - low > 1) {
			const size_t middle = low + (high - low) / 2;
			if (saved_with_cap(texts, middle) >= excess)
				low = middle;
			else
				high = middle;
		}
		cap = low;
	}
	std::string result;
	result.reserve(limit);
	size_t at = 0;
	for (const quoted_text& text : texts) {
		result.append(message, at, text.start - at);
		const std::string_view quoted(message.data() + text.start, text.length);
		if (text.length > cap)
			result += shortened_in_middle(quoted, cap);
		else
			result += quoted;
		at = text.start + text.length;
	}
	result.append(message, at, std::string::npos);
	return result;
}

Reporter::Reporter(const ProgressListener& listener)
	:
	fListener(listener)
{
}

void
Reporter::_Send(message_kind kind, VerbosityLevel level, const char* format,
	va_list arguments) const
{
	if (format == nullptr)
		return;
	// Most messages fit here; a longer one is formatted again whole, so that
	// its shortening keeps the reason at its end.
	char buffer[kMessageLimit + 1];
	va_list again;
	va_copy(again, arguments);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
	const int length = vsnprintf(buffer, sizeof(buffer), format, arguments);
	std::string whole;
	if (length >= 0 && size_t(length) >= sizeof(buffer)) {
		whole.resize(size_t(length));
		vsnprintf(whole.data(), whole.size() + 1, format, again);
		whole = shortened_message(whole, kMessageLimit);
	}
#pragma GCC diagnostic pop
	va_end(again);
	if (length < 0)
		buffer[0] = '\0';
	const char* message = whole.empty() ? buffer : whole.c_str();
	switch (kind) {
		case MESSAGE_ERROR:
			fListener.OnError(message);
			break;
		case MESSAGE_WARNING:
			fListener.OnWarning(message);
			break;
		case MESSAGE_UPDATE:
			fListener.OnUpdate(level, message);
			break;
	}
}

void
Reporter::Error(const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_ERROR, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
Reporter::Warning(const char* format, ...) const
{
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_WARNING, VERBOSITY_NONE, format, arguments);
	va_end(arguments);
}

void
Reporter::Update(VerbosityLevel level, const char* format, ...) const
{
	if (!Wants(level))
		return;
	va_list arguments;
	va_start(arguments, format);
	_Send(MESSAGE_UPDATE, level, format, arguments);
	va_end(arguments);
}

void
Reporter::StatusError(const char* what, const char* path, status_t status) const
{
	// A step cut short by an interruption failed for no reason of its own;
	// the interruption is reported once, by the caller of the build.
	if (is_interruption(status))
		return;
	if (path != nullptr) {
		Error("%s `%s': 0x%lx, `%s'", what, path, status_hex(status), status_text(status));
	} else
		Error("%s: 0x%lx, `%s'", what, status_hex(status), status_text(status));
}

void
Reporter::Reserving(VerbosityLevel level, const char* what) const
{
	Update(level, "udf: Reserving space for %s", what);
}

void
Reporter::Placed(const Udf::extent_address& extent) const
{
	Update(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)", long(extent.location()),
		long(extent.length()));
}

void
Reporter::Placed(const Udf::long_address& address, const Udf::extent_address& extent) const
{
	Update(VERBOSITY_HIGH, "udf: (partition: %d, location: %ld, length: %ld) "
		"=> (location: %ld, length: %ld)", int(address.partition()), long(address.block()),
		long(address.length()), long(extent.location()), long(extent.length()));
}
