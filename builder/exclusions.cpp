#include "builder/exclusions.h"

#include "platform/path_pattern.h"

Exclusions::Exclusions(const std::vector<std::string>& patterns)
	:
	fHasDirectoryPatterns(false)
{
	for (const std::string& given : patterns) {
		pattern entry{given, given, false, false};
		// "build/" means directories named build, as a user who writes the
		// slash expects, not a path pattern that nothing would match.
		while (entry.match.size() > 1 && entry.match.back() == '/') {
			entry.match.pop_back();
			entry.directoryOnly = true;
		}
		entry.onPath = entry.match.find('/') != std::string::npos;
		if (entry.onPath && entry.match[0] != '/')
			entry.match.insert(entry.match.begin(), '/');
		fHasDirectoryPatterns |= entry.directoryOnly;
		fPatterns.push_back(std::move(entry));
	}
}

const char*
Exclusions::Match(const char* path, const char* name, bool isDirectory) const
{
	for (const pattern& entry : fPatterns) {
		if ((entry.directoryOnly && !isDirectory) || (!entry.onPath && name == nullptr))
			continue;
		if (entry.onPath ? path_pattern_matches(entry.match.c_str(), path)
				: path_pattern_matches(entry.match.c_str(), name))
			return entry.given.c_str();
	}
	return nullptr;
}
