// The order of the records within a directory of the ISO 9660 side, and of
// the directories of one level in its path tables.
#pragma once

#include <string_view>

// Whether primary identifier a comes before b in a directory (ECMA-119
// 9.3): by file name, then by extension, each compared as if the shorter
// were padded with spaces, then by version number, highest first. A
// directory identifier is a file name without extension or version. The
// path tables order the directories of one parent the same way (9.4).
bool primary_identifier_less(std::string_view a, std::string_view b);

// Whether Joliet identifier a (UCS-2 big-endian bytes) comes before b: by
// their code units, a prefix before the longer identifier. For big-endian
// bytes that is the order of the bytes.
bool joliet_identifier_less(std::string_view a, std::string_view b);
