// UTF-8 as names come: well-formed sequences, and bytes that start none.
// Linux names are any bytes; what is printed or shortened must tell a
// character from a stray byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/support_defs.h"

// The length (2 to 4) of the well-formed UTF-8 sequence of a character
// above U+007F that starts text at offset, and that character in
// codePoint; 0 when the byte there is ASCII or starts no well-formed
// sequence (a stray continuation byte, an overlong form, an encoded
// surrogate, a value past U+10FFFF, a sequence cut short).
// REQUIRES: offset < text.size()
size_t utf8_sequence_length(std::string_view text, size_t offset, uint32& codePoint);

// The bytes of the character at offset: its sequence, or the one byte
// there when it starts none.
// REQUIRES: offset < text.size()
size_t utf8_character_length(std::string_view text, size_t offset);
