// An owning heap buffer for descriptors built in a block-sized or
// computed-size buffer. Allocation never throws; InitCheck() tells.
#pragma once

#include <cstdlib>

#include "platform/support_defs.h"

namespace Udf {

class MemoryChunk {
public:
	explicit MemoryChunk(uint32 size)
		:
		fSize(size),
		fData(malloc(size == 0 ? 1 : size)),
		fOwnsData(true)
	{
	}

	// Wraps a caller's buffer without taking ownership.
	MemoryChunk(uint32 size, void* data, bool takeOwnership)
		:
		fSize(size),
		fData(data),
		fOwnsData(takeOwnership)
	{
	}

	~MemoryChunk()
	{
		if (fOwnsData)
			free(fData);
	}

	MemoryChunk(const MemoryChunk&) = delete;
	MemoryChunk& operator=(const MemoryChunk&) = delete;

	status_t InitCheck() const { return fData != nullptr ? B_OK : B_NO_MEMORY; }
	void* Data() const { return fData; }
	uint32 Size() const { return fSize; }

private:
	uint32 fSize;
	void* fData;
	bool fOwnsData;
};

}	// namespace Udf
