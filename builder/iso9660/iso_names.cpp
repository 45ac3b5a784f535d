#include "builder/iso9660/iso_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "iso9660/records.h"
#include "udf/udf_string.h"

namespace {

// Level 1: names of 8 characters, extensions of 3 (ECMA-119 10.1).
constexpr uint32 kLevel1NameLength = 8;
constexpr uint32 kLevel1ExtensionLength = 3;

// The largest suffix tried, and the prefix it leaves: "A~999999".
constexpr uint32 kMaxSuffixNumber = 999999;

// A Joliet extension longer than this is cut with the rest of the name.
constexpr uint32 kJolietMaxKeptExtension = 16;

// The longest suffix: "~999999".
constexpr uint32 kMaxSuffixLength = 7;

// What a directory whose path nears the Joliet path limit leaves for the
// entries below it, where that is less than three quarters of what its
// path leaves.
constexpr int64 kJolietDirectoryReserve = 32;

std::vector<uint32>
code_points(const char* utf8)
{
	std::vector<uint32> result;
	const char* end = utf8 + strlen(utf8);
	while (utf8 < end)
		result.push_back(Udf::utf8_to_unicode(&utf8));
	return result;
}

// Where the extension's dot is: the last dot after the leading ones, or
// npos. A name of leading dots only (".profile") has no extension.
size_t
extension_dot(const std::vector<uint32>& name)
{
	size_t leading = 0;
	while (leading < name.size() && name[leading] == '.')
		leading++;
	for (size_t i = name.size(); i > leading; i--) {
		if (name[i - 1] == '.')
			return i - 1;
	}
	return std::string::npos;
}

std::string
suffix_text(uint32 number)
{
	char text[16];
	int length = snprintf(text, sizeof(text), "~%lu", static_cast<unsigned long>(number));
	return std::string(text, size_t(length));
}

// The order names are taken in: the byte order of their UTF-8 form, so
// that the result does not depend on the order of the listing.
std::vector<size_t>
name_order(std::span<const iso_leaf> leaves)
{
	std::vector<size_t> order(leaves.size());
	std::iota(order.begin(), order.end(), size_t(0));
	std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
		return strcmp(leaves[a].name, leaves[b].name) < 0;
	});
	return order;
}

// A name split for making it unique: what comes before the suffix and what
// comes after it ("." and the extension, or nothing).
template<class Text>
struct name_parts {
	Text base;
	Text tail;
	bool kept;		// recorded as it is, needs no suffix
	uint32 limit = 0;	// Joliet: the characters the name may take
};

// Gives every name of parts its recorded form: kept names first, in name
// order, then each of the others in name order, as it is when that form is
// free, else with the smallest free "~N". fit(part, suffixLength) is the
// part's base cut to leave room for its tail and a suffix of that length;
// key(text) is what must be unique. Returns the full forms in result.
template<class Text, class Fit, class Key>
status_t
make_unique(const std::vector<name_parts<Text>>& parts, const std::vector<size_t>& order,
	Fit fit, Key key, std::vector<Text>& result)
{
	std::unordered_set<Text> taken;
	taken.reserve(parts.size() * 2);
	result.assign(parts.size(), Text());
	std::vector<size_t> pending;
	for (size_t index : order) {
		const name_parts<Text>& part = parts[index];
		Text whole = part.base + part.tail;
		if (part.kept && taken.insert(key(whole)).second)
			result[index] = whole;
		else
			pending.push_back(index);
	}

	// The next number worth trying for a prefix and tail: names that share
	// them would otherwise try every number taken before them again.
	std::unordered_map<Text, uint32> nextNumber;
	for (size_t index : pending) {
		const name_parts<Text>& part = parts[index];
		Text whole = fit(part, 0) + part.tail;
		if (taken.insert(key(whole)).second) {
			result[index] = whole;
			continue;
		}
		uint32 number = 1;
		bool found = false;
		while (!found && number <= kMaxSuffixNumber) {
			std::string suffix = suffix_text(number);
			Text prefix = fit(part, uint32(suffix.size()));
			if (prefix.empty())
				break;
			// "/" is in no recorded name: prefix and tail stay apart.
			uint32& next = nextNumber[key(prefix + Text(1, '/') + part.tail)];
			if (next > number) {
				// A number of more digits leaves a shorter prefix.
				size_t digits = suffix.size();
				number = next;
				if (suffix_text(number).size() != digits)
					continue;
				suffix = suffix_text(number);
			}
			Text candidate = prefix + Text(suffix.begin(), suffix.end()) + part.tail;
			if (taken.insert(key(candidate)).second) {
				result[index] = candidate;
				found = true;
			}
			number++;
			next = number;
		}
		if (!found)
			return status_from_errno(EEXIST);
	}
	return B_OK;
}

char
d_character(uint32 c)
{
	if (c >= 'a' && c <= 'z')
		return char(c - 'a' + 'A');
	if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
		return char(c);
	return '_';
}

// The d-characters of name[begin, end), and whether they are the name's
// own characters in upper case.
std::string
d_characters(const std::vector<uint32>& name, size_t begin, size_t end, bool& exact)
{
	std::string result;
	for (size_t i = begin; i < end; i++) {
		char mapped = d_character(name[i]);
		if (mapped == '_' && name[i] != '_')
			exact = false;
		result += mapped;
	}
	return result;
}

char16_t
joliet_character(uint32 c)
{
	if (c < 0x20 || c == '*' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\'
			|| (c >= 0xD800 && c <= 0xDFFF) || c > 0xFFFF)
		return u'_';
	return char16_t(c);
}

std::u16string
joliet_characters(const std::vector<uint32>& name, bool& exact)
{
	std::u16string result;
	for (uint32 c : name) {
		char16_t mapped = joliet_character(c);
		if (mapped != c)
			exact = false;
		result += mapped;
	}
	return result;
}

// The lower case of the letters of ASCII and ISO 8859-1, which every reader
// that ignores case folds alike; other characters as they are.
char16_t
folded_case(char16_t c)
{
	if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
		return char16_t(c + 0x20);
	return c;
}

// The characters a name of a directory with limits may take: files what
// their path leaves; directories that less the reserve for the entries
// below them, or a quarter of it where that is more, so that each level of
// a deep tree of long names still leaves most of the room to the next.
uint32
joliet_name_limit(const joliet_limits& limits, bool isDirectory)
{
	if (!limits.limit_paths)
		return limits.name_characters;
	// "/" and the name follow the directory's path.
	const int64 room = int64(kJolietMaxPathCharacters) - int64(limits.parent_path) - 1;
	const int64 allowed = isDirectory ? std::max(room / 4, room - kJolietDirectoryReserve)
		: room;
	return uint32(std::clamp(allowed, int64(1), int64(limits.name_characters)));
}

std::string
ucs2_bytes(const std::u16string& text)
{
	std::string result;
	result.reserve(text.size() * 2);
	for (char16_t c : text) {
		result += char(c >> 8);
		result += char(c & 0xFF);
	}
	return result;
}

}	// namespace

status_t
make_primary_identifiers(std::span<const iso_leaf> leaves, std::vector<std::string>& identifiers)
{
	std::vector<name_parts<std::string>> parts(leaves.size());
	for (size_t i = 0; i < leaves.size(); i++) {
		if (leaves[i].name == nullptr || leaves[i].name[0] == '\0')
			return B_BAD_VALUE;
		std::vector<uint32> name = code_points(leaves[i].name);
		bool exact = true;
		std::string base;
		std::string extension;
		if (leaves[i].is_directory) {
			base = d_characters(name, 0, name.size(), exact);
		} else {
			size_t dot = extension_dot(name);
			if (dot == std::string::npos) {
				base = d_characters(name, 0, name.size(), exact);
			} else {
				base = d_characters(name, 0, dot, exact);
				extension = d_characters(name, dot + 1, name.size(), exact);
			}
		}
		if (base.empty() && extension.empty())
			base.assign(1, '_');
		bool fits = exact && base.size() <= kLevel1NameLength
			&& extension.size() <= kLevel1ExtensionLength && !base.empty();
		if (extension.size() > kLevel1ExtensionLength)
			extension.resize(kLevel1ExtensionLength);
		parts[i].base = base;
		// Files always carry both separators (ECMA-119 7.5.1); the
		// version is added once the names are unique.
		parts[i].tail = leaves[i].is_directory ? "" : std::string(1, Iso9660::kSeparator1)
			+ extension;
		parts[i].kept = fits;
	}

	auto fit = [](const name_parts<std::string>& part, uint32 suffixLength) {
		return part.base.substr(0, suffixLength >= kLevel1NameLength ? 0
			: kLevel1NameLength - suffixLength);
	};
	// Readers show "NAME.;1" as "NAME": that is the form to keep unique.
	auto key = [](const std::string& text) {
		if (!text.empty() && text.back() == Iso9660::kSeparator1)
			return text.substr(0, text.size() - 1);
		return text;
	};
	status_t status = make_unique(parts, name_order(leaves), fit, key, identifiers);
	if (status != B_OK)
		return status;
	for (size_t i = 0; i < leaves.size(); i++) {
		if (!leaves[i].is_directory)
			identifiers[i] += ";1";
	}
	return B_OK;
}

status_t
make_joliet_identifiers(std::span<const iso_leaf> leaves, std::vector<std::string>& identifiers,
	const joliet_limits& limits)
{
	const uint32 fileLimit = joliet_name_limit(limits, false);
	const uint32 directoryLimit = joliet_name_limit(limits, true);
	std::vector<name_parts<std::u16string>> parts(leaves.size());
	for (size_t i = 0; i < leaves.size(); i++) {
		if (leaves[i].name == nullptr || leaves[i].name[0] == '\0')
			return B_BAD_VALUE;
		std::vector<uint32> name = code_points(leaves[i].name);
		bool exact = true;
		std::u16string mapped = joliet_characters(name, exact);
		// A name that ends in a dot has no extension; the dot is "_".
		size_t dot = extension_dot(name);
		if (mapped.back() == u'.') {
			mapped.back() = u'_';
			exact = false;
			dot = std::string::npos;
		}
		name_parts<std::u16string>& part = parts[i];
		part.limit = leaves[i].is_directory ? directoryLimit : fileLimit;
		// An extension is kept where a cut name still has room for a
		// character in front of it and the longest suffix.
		const size_t tailLength = dot == std::string::npos ? 0 : mapped.size() - dot;
		if (dot != std::string::npos && tailLength - 1 <= kJolietMaxKeptExtension
				&& tailLength + 1 + kMaxSuffixLength <= part.limit) {
			part.base = mapped.substr(0, dot);
			part.tail = mapped.substr(dot);
		} else {
			part.base = mapped;
		}
		part.kept = exact && mapped.size() <= part.limit;
	}

	auto fit = [](const name_parts<std::u16string>& part, uint32 suffixLength) {
		// Never less than the first character: where the path leaves less,
		// the name is still there, and unique.
		const size_t used = part.tail.size() + suffixLength;
		std::u16string prefix = part.base.substr(0, used < part.limit ? part.limit - used : 1);
		// Cut after a dot, the name would end in one.
		if (suffixLength == 0 && part.tail.empty() && !prefix.empty() && prefix.back() == u'.')
			prefix.back() = u'_';
		return prefix;
	};
	// Unique without regard to case: Windows, and the Linux kernel unless
	// told otherwise, look Joliet names up so, and of two names that differ
	// in case alone would find the same file under both.
	auto key = [](const std::u16string& text) {
		std::u16string folded(text);
		for (char16_t& c : folded)
			c = folded_case(c);
		return folded;
	};
	std::vector<std::u16string> result;
	status_t status = make_unique(parts, name_order(leaves), fit, key, result);
	if (status != B_OK)
		return status;
	identifiers.resize(result.size());
	for (size_t i = 0; i < result.size(); i++)
		identifiers[i] = ucs2_bytes(result[i]);
	return B_OK;
}

std::string
primary_volume_identifier(const char* utf8)
{
	std::vector<uint32> name = code_points(utf8 != nullptr ? utf8 : "");
	bool exact = true;
	std::string result = d_characters(name, 0, std::min(name.size(), size_t(32)), exact);
	return result.empty() ? std::string("_") : result;
}

std::string
joliet_text(const char* utf8, uint32 maxCharacters)
{
	std::vector<uint32> name = code_points(utf8 != nullptr ? utf8 : "");
	if (name.size() > maxCharacters)
		name.resize(maxCharacters);
	bool exact = true;
	return ucs2_bytes(joliet_characters(name, exact));
}

void
IsoDirectoryIdentifiers::Take(std::string_view identifier)
{
	fTaken.emplace(identifier);
}

std::string
IsoDirectoryIdentifiers::Make(std::string_view identifier)
{
	if (fTaken.emplace(identifier).second)
		return std::string(identifier);
	uint32& next = fNext[std::string(identifier)];
	for (uint32 number = std::max(next, 1u); number <= kMaxSuffixNumber; number++) {
		const std::string suffix = suffix_text(number);
		std::string candidate(identifier.substr(0, kLevel1NameLength - suffix.size()));
		candidate += suffix;
		if (fTaken.insert(candidate).second) {
			next = number + 1;
			return candidate;
		}
	}
	return std::string();
}
