#include "shell/printable_text.h"

#include "platform/utf8.h"

namespace {

void
append_hex(std::string& out, unsigned char byte)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	out += "\\x";
	out += kDigits[byte >> 4];
	out += kDigits[byte & 0xF];
}

// Whether byte is a C0 control or DEL.
bool
is_ascii_control(unsigned char byte)
{
	return byte < 0x20 || byte == 0x7F;
}

}	// namespace

std::string
printable_text(std::string_view text, std::vector<size_t>* starts)
{
	std::string out;
	out.reserve(text.size());
	size_t offset = 0;
	while (offset < text.size()) {
		if (starts != nullptr)
			starts->push_back(out.size());
		const unsigned char byte = static_cast<unsigned char>(text[offset]);
		if (byte < 0x80) {
			if (!is_ascii_control(byte))
				out += char(byte);
			else if (byte == '\n')
				out += "\\n";
			else if (byte == '\t')
				out += "\\t";
			else if (byte == '\r')
				out += "\\r";
			else if (byte == 0x1B)
				out += "\\033";
			else
				append_hex(out, byte);
			offset++;
			continue;
		}
		uint32 codePoint = 0;
		const size_t length = utf8_sequence_length(text, offset, codePoint);
		if (length == 0) {
			// A byte of its own: from 0x80 to 0x9F a terminal that reads
			// 8-bit controls takes it for one (0x9b opens a sequence as
			// ESC [ does).
			if (byte <= 0x9F)
				append_hex(out, byte);
			else
				out += char(byte);
			offset++;
			continue;
		}
		const bool control = codePoint >= 0x80 && codePoint <= 0x9F;
		for (size_t i = 0; i < length; i++) {
			if (control)
				append_hex(out, static_cast<unsigned char>(text[offset + i]));
			else
				out += text[offset + i];
		}
		offset += length;
	}
	return out;
}

std::string
printable_text(const char* text)
{
	return text != nullptr ? printable_text(std::string_view(text)) : std::string();
}
