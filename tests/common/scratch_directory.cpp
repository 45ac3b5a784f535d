/*
 * Makes a uniquely named folder on construction, fills it through relative paths, and has a child
 * rm delete it on destruction. The path set by the constructor is the only state the methods
 * share. WriteFile relies on MakeDirectory for parent folders; hidden_entries works on its own.
 */
#include "scratch_directory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "child_process.h"

ScratchDirectory::ScratchDirectory()
{
	const char* base = getenv("TMPDIR");
	std::string pattern = std::string(base != nullptr && *base != '\0' ? base : P_tmpdir)
		+ "/pp-test-XXXXXX";
	// mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) == nullptr)
		throw std::runtime_error(std::string("mkdtemp: ") + strerror(errno));
	fPath = buffer.data();
}

ScratchDirectory::~ScratchDirectory()
{
	// rm works below PATH_MAX and with few descriptors, whatever the depth:
	// deep-tree tests leave thousands of levels here. What it says is seen.
	RunOptions options;
	options.output = Stream::kInherit;
	options.error = Stream::kInherit;
	run_child({"rm", "-rf", "--", fPath}, options);
}

void
ScratchDirectory::MakeDirectory(const std::string& relative) const
{
	std::string path = fPath;
	size_t start = 0;
	// "a/b" makes a, then a/b; the last pass leaves start at size + 1, ending the loop.
	while (start <= relative.size()) {
		size_t end = relative.find('/', start);
		if (end == std::string::npos)
			end = relative.size();
		path += '/';
		path.append(relative, start, end - start);
		// An existing level fails with EEXIST, which is ignored, so calls can share parents.
		mkdir(path.c_str(), 0755);
		start = end + 1;
	}
}

void
ScratchDirectory::WriteFile(const std::string& relative, const std::string& content) const
{
	size_t slash = relative.rfind('/');
	if (slash != std::string::npos)
		MakeDirectory(relative.substr(0, slash));
	std::ofstream out(fPath + "/" + relative, std::ios::binary);
	out << content;
}

// Names come in readdir's order, unsorted; a folder that cannot be opened gives an empty list.
std::vector<std::string>
hidden_entries(const std::string& directory)
{
	std::vector<std::string> names;
	DIR* dir = opendir(directory.c_str());
	if (dir == nullptr)
		return names;
	while (const struct dirent* entry = readdir(dir)) {
		const std::string name = entry->d_name;
		if (name.starts_with(".") && name != "." && name != "..")
			names.push_back(name);
	}
	closedir(dir);
	return names;
}
