// A scratch directory for tests that touch the file system, removed with
// everything in it when the object goes.
#pragma once

#include <string>

class TempDir {
public:
	TempDir();
	~TempDir();

	const std::string& Path() const { return fPath; }
	// Path() + "/" + name.
	std::string Child(const char* name) const;

	// Small fixtures; each returns false when the call failed.
	bool MakeFile(const char* name, const std::string& contents) const;
	bool MakeDirectory(const char* name) const;
	bool MakeSymlink(const char* name, const char* target) const;
	bool MakeFifo(const char* name) const;

	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

private:
	std::string fPath;
};
