// Names a hostile owner of a tree may choose, each with the text the program
// prints for it: control characters escaped, everything else as it is.
#pragma once

struct HostileName {
	const char* raw;
	const char* printed;
};

// No two of them are recorded alike, and none holds a `/': each can be a
// file of one directory.
inline constexpr HostileName kHostileNames[] = {
	{ "new\nline", "new\\nline" },
	{ "tab\tand\rreturn", "tab\\tand\\rreturn" },
	{ "title\033]0;owned\007", "title\\033]0;owned\\x07" },		// sets the window title
	{ "clear\033[2J\033[H", "clear\\033[2J\\033[H" },
	{ "bell\007del\177", "bell\\x07del\\x7f" },
	{ "c0\001\037", "c0\\x01\\x1f" },
	{ "raw csi\x9b" "1m", "raw csi\\x9b1m" },					// 8-bit CSI, no UTF-8
	{ "encoded csi\xc2\x9b" "2J", "encoded csi\\xc2\\x9b2J" },	// U+009B in UTF-8
	{ "c1 ends\xc2\x80\xc2\x9f", "c1 ends\\xc2\\x80\\xc2\\x9f" },
	{ "overlong\xc1\x9b", "overlong\xc1\\x9b" },				// no sequence: two bytes
	{ "cut short\xe2\x82" "x", "cut short\xe2\\x82x" },
	{ "caf\xc3\xa9", "caf\xc3\xa9" },							// U+00E9: no control
	{ "euro \xe2\x82\xac", "euro \xe2\x82\xac" },				// 0x82 inside U+20AC
	{ "nbsp\xc2\xa0", "nbsp\xc2\xa0" },							// U+00A0, past C1
	{ "latin-1 \xe9t\xe9", "latin-1 \xe9t\xe9" },				// stray bytes above 0x9F
	{ "back\\slash\\n", "back\\slash\\n" },						// backslashes stay
};

// A name that would forge a line of the log if printed raw.
inline constexpr HostileName kForgedLine = {
	"x\nERROR: forged", "x\\nERROR: forged"
};
