#include "storage/memory_stream.h"

// The base only stores the reference; the memory stream is built right after.
MemoryStream::MemoryStream(void* buffer, size_t length)
	:
	PositionIOStream(fMemory),
	fMemory(buffer, length),
	fInitStatus(buffer != nullptr ? B_OK : B_NO_INIT)
{
}

status_t
MemoryStream::InitCheck() const
{
	return fInitStatus;
}
