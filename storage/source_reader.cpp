/*
 * Forwards reads to the file and sorts each result into a failure, a dry source or copied bytes;
 * an empty request is none of these.
 */
#include "storage/source_reader.h"

SourceReader::SourceReader(BFile& file, const char* path)
	:
	fFile(file),
	fPath(path),
	fError(B_OK),
	fRanDry(false)
{
}

ssize_t
SourceReader::Read(void* buffer, size_t size)
{
	ssize_t result = fFile.Read(buffer, size);
	if (result < 0)
		fError = status_t(result);
	else if (result == 0 && size > 0)
		fRanDry = true;
	else if (result > 0)
		Copied(uint64(result));
	return result;
}

void
SourceReader::Copied(uint64)
{
}
