/*
 * Makes a uniquely named directory under the system's temporary folder, creates fixtures in it and
 * deletes the tree on destruction. If the directory can't be made, the path stays empty and
 * nothing is deleted.
 */
#include "temp_dir_helpers.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

int
remove_one(const char* path, const struct stat*, int, struct FTW*)
{
	// The result is ignored: a nonzero return would end the walk and leave the rest behind.
	remove(path);
	return 0;
}

}	// namespace

TempDir::TempDir()
{
	std::error_code error;
	std::string pattern = std::filesystem::temp_directory_path(error).string()
		+ "/platterpress-test-XXXXXX";
	// mkdtemp fills in the X's in place, so it needs a writable, terminated copy.
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back('\0');
	if (mkdtemp(buffer.data()) != nullptr)
		fPath = buffer.data();
}

TempDir::~TempDir()
{
	if (!fPath.empty())
		nftw(fPath.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

std::string
TempDir::Child(const char* name) const
{
	return fPath + "/" + name;
}

bool
TempDir::MakeFile(const char* name, const std::string& contents) const
{
	FILE* file = fopen(Child(name).c_str(), "wb");
	if (file == nullptr)
		return false;
	bool ok = fwrite(contents.data(), 1, contents.size(), file) == contents.size();
	return fclose(file) == 0 && ok;
}

bool
TempDir::MakeDirectory(const char* name) const
{
	return mkdir(Child(name).c_str(), 0755) == 0;
}

bool
TempDir::MakeSymlink(const char* name, const char* target) const
{
	return symlink(target, Child(name).c_str()) == 0;
}

bool
TempDir::MakeFifo(const char* name) const
{
	return mkfifo(Child(name).c_str(), 0644) == 0;
}
