/*
 * Decodes one sequence at a time: the lead byte fixes the length and the bounds of the second
 * byte, and each later byte adds six bits.
 */
#include "platform/utf8.h"

size_t
utf8_sequence_length(std::string_view text, size_t offset, uint32& codePoint)
{
	const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
	const unsigned char lead = byte(offset);
	size_t length;
	uint32 value;
	// The range the second byte must lie in rules out overlong forms,
	// surrogates and values past U+10FFFF at once.
	unsigned char low = 0x80;
	unsigned char high = 0xBF;
	// C0 and C1 are left out, as they could only encode values below 0x80.
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
		value = lead & 0x1F;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		value = lead & 0x0F;
		if (lead == 0xE0)
			low = 0xA0;
		else if (lead == 0xED)
			high = 0x9F;
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		value = lead & 0x07;
		if (lead == 0xF0)
			low = 0x90;
		else if (lead == 0xF4)
			high = 0x8F;
	} else
		return 0;
	if (text.size() - offset < length)
		return 0;
	for (size_t i = 1; i < length; i++) {
		const unsigned char next = byte(offset + i);
		if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
			return 0;
		// For E2 82 AC, value goes from 0x2 to 0x82 to 0x20AC.
		value = (value << 6) | (next & 0x3F);
	}
	// Set only on success, so a caller must check for 0 before reading it.
	codePoint = value;
	return length;
}

size_t
utf8_character_length(std::string_view text, size_t offset)
{
	uint32 codePoint;
	const size_t length = utf8_sequence_length(text, offset, codePoint);
	return length != 0 ? length : 1;
}
