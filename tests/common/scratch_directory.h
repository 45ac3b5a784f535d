// A temporary folder for tests that build trees and images, removed with
// everything in it on destruction, however deep the tree in it is.
#pragma once

#include <string>
#include <vector>

class ScratchDirectory {
public:
	// Under $TMPDIR, or the system's temporary folder.
	ScratchDirectory();
	~ScratchDirectory();

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

	// Creates a file (and its parent folders) holding content.
	void WriteFile(const std::string& relative, const std::string& content) const;
	// Creates a folder and its parents.
	void MakeDirectory(const std::string& relative) const;

	ScratchDirectory(const ScratchDirectory&) = delete;
	ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
	std::string fPath;
};

// The hidden entries of a folder, names that start with a dot ("." and ".."
// aside): where a build keeps its temporary file, which none may leave
// behind.
std::vector<std::string> hidden_entries(const std::string& directory);
