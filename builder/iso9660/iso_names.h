// The names of the ISO 9660 side, made from one directory's UTF-8 leaf
// names at a time: level-1 identifiers of d-characters for the primary
// tree, UCS-2 identifiers for the Joliet tree, and the volume identifiers.
//
// Both kinds are made the same way: every name that can be recorded as it
// is keeps its recorded form; the others are mapped, cut, and given a "~N"
// suffix where that is needed to tell them apart, with the smallest N that
// is free. The names are taken in the byte order of their UTF-8 form, so a
// directory gets the same identifiers whatever order its entries are
// listed in.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "iso9660/records.h"
#include "platform/support_defs.h"

// One entry of a directory as its names are made from it.
struct iso_leaf {
	const char* name;		// UTF-8, not empty
	bool is_directory;
};

// The longest level-1 identifier of a directory, and of a file with its
// dot and version: "LONGFILE.TXT;1".
inline constexpr uint32 kPrimaryDirectoryIdentifierLength = 8;
inline constexpr uint32 kPrimaryFileIdentifierLength = 8 + 1 + 3 + 2;

// The level-1 file identifiers of a directory's entries, identifiers[i]
// for leaves[i] (ECMA-119 7.5, 7.6, 10.1):
//   - files: a name of at most 8 d-characters ("A" to "Z", "0" to "9",
//     "_"), ".", an extension of at most 3, and the version ";1": "A.TXT;1",
//     "MAKEFILE.;1";
//   - directories: at most 8 d-characters, no dot.
// A name that fits once its letters are in upper case is kept so; any other
// is mapped (lower case to upper case, every other character outside the
// d-characters to one "_"), cut to 8 + 3 characters (the extension being
// what follows the last dot that is not a leading one), and given "~N"
// before its extension when the result is taken: "LongFileName1.txt" and
// "longfilename1.TXT" become "LONGFILE.TXT;1" and "LONGFI~1.TXT;1".
// Identifiers are unique within the directory without their ".;1" tail, as
// readers show them, so file "foo" and directory "FOO" stay apart.
// REQUIRES: the names are distinct and none is empty.
// Returns B_BAD_VALUE for an empty name, and status_from_errno(EEXIST) when
// no suffix up to "~999999" is free.
status_t make_primary_identifiers(std::span<const iso_leaf> leaves,
	std::vector<std::string>& identifiers);

// Directory identifiers unique among those it made and those it was told
// of: an identifier as it is, or, once taken, with "~N" as its last
// characters within the 8 d-characters of a directory identifier ("H~1").
// For names that make_primary_identifiers() did not make together: the
// directories moved into one relocation directory from all over the tree.
class IsoDirectoryIdentifiers {
public:
	// REQUIRES: identifier is a directory identifier.
	void Take(std::string_view identifier);
	// Returns an empty identifier when no suffix up to "~999999" is free.
	std::string Make(std::string_view identifier);

private:
	std::unordered_set<std::string> fTaken;
	// The next number worth trying for an identifier.
	std::unordered_map<std::string, uint32> fNext;
};

// The characters a Joliet name may take on request, instead of the 64 that
// Joliet allows: 103, what Windows reads.
inline constexpr uint32 kJolietLongIdentifierCharacters = 103;

// The longest Joliet path kept by default, in characters: "/" and the name
// of every directory on the way, "/" and the entry's name. Longer paths stop
// readers (libarchive gives up the whole listing at the first one over 512).
inline constexpr uint32 kJolietMaxPathCharacters = 240;

// What a directory's Joliet names may take.
struct joliet_limits {
	// The characters of one name.
	uint32 name_characters = Iso9660::kJolietMaxIdentifierCharacters;
	// Keep every path within kJolietMaxPathCharacters, the directory's own
	// path being parent_path characters long ("/a/b": 4, the root: 0).
	bool limit_paths = true;
	uint32 parent_path = 0;
};

// The Joliet identifiers of a directory's entries: UCS-2 big-endian bytes,
// identifiers[i] for leaves[i]. Characters Joliet does not allow ("*", "/",
// ":", ";", "?", "\" and U+0000 to U+001F) and characters above U+FFFF,
// which UCS-2 cannot hold, become "_" each, and so does the last character
// of a name that ends in "." ("dot." as "dot_", "..." as ".._"): readers
// drop such a dot, or take "..." for "..". Names of more than
// limits.name_characters are cut to that many, keeping an extension of up
// to 16 characters; a name that is changed by any of this and then taken by
// another gets "~N" before its extension. Names are unique without regard
// to the case of the letters of ASCII and ISO 8859-1, as Windows and the
// Linux kernel look them up: of "LongFileName1.txt" and
// "longfilename1.TXT" the second becomes "longfilename1~1.TXT". Names that
// need none of this are kept exactly.
//
// With limits.limit_paths, a name is also cut (the same way) where its
// path would pass kJolietMaxPathCharacters: a file's name to what its
// path leaves; a directory's to what leaves 32 characters for the entries
// below it, and to no less than a quarter of what its path leaves, so that
// a deep tree of long names is cut at each level instead of leaving nothing
// for its deepest entries. No name is cut below its first character and
// the "~N" it needs: only where that is longer than what the path leaves,
// below directories whose paths have all but reached the limit, does a
// path pass it.
//
// File identifiers carry no ";1" version. Of the readers the tests use,
// 7-Zip, libcdio, xorriso and the Linux kernel drop a ";1" from a Joliet
// name and show the same name either way, while isoinfo -J shows it as
// part of the name (and wants it given to extract the file); without it,
// every one of them shows the real name, and all its characters are the
// name's.
// REQUIRES: the names are distinct and none is empty;
// limits.name_characters is at least 8.
// Returns B_BAD_VALUE for an empty name, and status_from_errno(EEXIST) when
// no suffix up to "~999999" is free.
status_t make_joliet_identifiers(std::span<const iso_leaf> leaves,
	std::vector<std::string>& identifiers, const joliet_limits& limits = joliet_limits());

// The primary volume identifier made from a name: letters in upper case,
// every character outside the d-characters as "_", cut to 32 characters;
// "_" for an empty name.
std::string primary_volume_identifier(const char* utf8);

// A text as UCS-2 big-endian bytes of at most maxCharacters characters,
// with the characters Joliet does not allow mapped as in its identifiers:
// the Joliet volume identifier (16 characters) and other text fields.
std::string joliet_text(const char* utf8, uint32 maxCharacters);
