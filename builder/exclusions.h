// The entries a build leaves out: shell-style patterns over names and
// over paths from the source root.
#pragma once

#include <string>
#include <vector>

class Exclusions {
public:
	// A pattern without `/' matches an entry's name at any depth; one with a
	// `/' matches its path from the source root ("/build", "/docs/*.tmp";
	// "docs/*.tmp" is read as "/docs/*.tmp"). A trailing `/' restricts the
	// pattern to directories ("cache/" leaves out directories named cache,
	// not files). "/" alone matches the root.
	// REQUIRES: each pattern is well-formed (path_pattern_is_well_formed).
	explicit Exclusions(const std::vector<std::string>& patterns);

	bool Empty() const { return fPatterns.empty(); }

	// The pattern, as given, that leaves out the entry at path (from the
	// root, "/a/b") named name; null when none does. Patterns for
	// directories only are tried when isDirectory is true. For the root
	// (path "/", name null) only path patterns are tried: it has no name.
	const char* Match(const char* path, const char* name, bool isDirectory) const;

	// Whether a pattern applies to directories only: a caller that does not
	// know an entry's kind yet must then learn it before it may decide.
	bool HasDirectoryPatterns() const { return fHasDirectoryPatterns; }

private:
	struct pattern {
		std::string given;		// as the user wrote it
		std::string match;		// what is matched: the name or path pattern
		bool onPath;			// matched against the path, else the name
		bool directoryOnly;
	};

	std::vector<pattern> fPatterns;
	bool fHasDirectoryPatterns;
};
