// Text as the shell prints it. Names are any bytes their owner chose: a
// control character among them would act on the terminal (an escape
// sequence sets its title or clears it) or forge a line of the log (a
// newline, then "ERROR: "). Every text the shell prints that holds a name
// goes through printable_text, wherever the output goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// text with its control characters escaped: \n, \t and \r as such, ESC as
// \033, the other C0 controls and DEL as \xNN, a C1 control (U+0080 to
// U+009F) as \xNN of each of its bytes, whether it comes UTF-8 encoded or
// as a byte 0x80 to 0x9F that starts no well-formed sequence. Everything
// else stays as it is, backslashes, valid UTF-8 and stray bytes from 0xA0
// up included: a text without control characters prints unchanged.
// When starts is given, it receives the offset in the result of each
// character printed (one character of text, or the whole escape of one).
std::string printable_text(std::string_view text, std::vector<size_t>* starts = nullptr);

// The same of a C string; a null one prints as empty.
std::string printable_text(const char* text);
