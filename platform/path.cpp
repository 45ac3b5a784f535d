#include "platform/path.h"

#include <cstring>
#include <new>

BPath::BPath()
	:
	fStatus(B_NO_INIT)
{
}

BPath::BPath(const char* path)
	:
	fStatus(B_NO_INIT)
{
	SetTo(path);
}

status_t
BPath::SetTo(const char* path)
{
	Unset();
	if (path == nullptr || path[0] == '\0')
		return fStatus = B_BAD_VALUE;
	try {
		fPath.assign(path);
	} catch (const std::bad_alloc&) {
		return fStatus = B_NO_MEMORY;
	}
	// Trailing slashes name the same directory; "/" stays as it is.
	while (fPath.size() > 1 && fPath.back() == '/')
		fPath.pop_back();
	return fStatus = B_OK;
}

void
BPath::Unset()
{
	fPath.clear();
	fStatus = B_NO_INIT;
}

status_t
BPath::InitCheck() const
{
	return fStatus;
}

const char*
BPath::Path() const
{
	return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char*
BPath::Leaf() const
{
	if (fStatus != B_OK)
		return nullptr;
	size_t slash = fPath.rfind('/');
	if (slash == std::string::npos || fPath.size() == 1)
		return fPath.c_str();
	return fPath.c_str() + slash + 1;
}
