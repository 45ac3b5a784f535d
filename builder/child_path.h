// The path from the source root of a directory's entry.
#pragma once

#include <string>

// childPath becomes path + "/" + name (one slash, also below the root "/").
inline void
make_child_path(std::string& childPath, const char* path, const char* name)
{
	childPath.assign(path);
	if (childPath.empty() || childPath.back() != '/')
		childPath += '/';
	childPath += name;
}
