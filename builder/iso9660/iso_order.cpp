/*
 * Splits primary identifiers into name, extension and version and compares the parts in that
 * order; Joliet identifiers are compared as raw bytes.
 */
#include "builder/iso9660/iso_order.h"

#include <cstdlib>

#include "iso9660/records.h"

namespace {

struct identifier_parts {
	std::string_view name;
	std::string_view extension;
	unsigned long version;
};

identifier_parts
split(std::string_view identifier)
{
	// Without separators the whole identifier is the name, with an empty extension and version 0,
	// which is how directory identifiers pass through.
	identifier_parts parts{identifier, {}, 0};
	size_t separator2 = identifier.find(Iso9660::kSeparator2);
	if (separator2 != std::string_view::npos) {
		std::string_view digits = identifier.substr(separator2 + 1);
		for (char c : digits)
			parts.version = parts.version * 10 + unsigned(c - '0');
		identifier = identifier.substr(0, separator2);
		parts.name = identifier;
	}
	// The version is already cut off here, so "README.TXT;1" ends as name "README", extension
	// "TXT" and version 1.
	size_t separator1 = identifier.find(Iso9660::kSeparator1);
	if (separator1 != std::string_view::npos) {
		parts.name = identifier.substr(0, separator1);
		parts.extension = identifier.substr(separator1 + 1);
	}
	return parts;
}

// <0, 0 or >0 as a sorts before, with or after b, the shorter one padded
// with spaces (ECMA-119 9.3).
int
compare_padded(std::string_view a, std::string_view b)
{
	size_t length = a.size() > b.size() ? a.size() : b.size();
	for (size_t i = 0; i < length; i++) {
		unsigned char ca = i < a.size() ? (unsigned char)a[i] : ' ';
		unsigned char cb = i < b.size() ? (unsigned char)b[i] : ' ';
		if (ca != cb)
			return ca < cb ? -1 : 1;
	}
	return 0;
}

}	// namespace

bool
primary_identifier_less(std::string_view a, std::string_view b)
{
	identifier_parts pa = split(a);
	identifier_parts pb = split(b);
	int order = compare_padded(pa.name, pb.name);
	if (order == 0)
		order = compare_padded(pa.extension, pb.extension);
	if (order != 0)
		return order < 0;
	return pa.version > pb.version;
}

bool
joliet_identifier_less(std::string_view a, std::string_view b)
{
	// std::string_view compares chars as unsigned, so a byte of 0x80 or more sorts after the ASCII
	// ones, as code unit order needs.
	return a < b;
}
