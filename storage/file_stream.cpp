#include "storage/file_stream.h"

// The base only stores the reference; the file is opened right after.
FileStream::FileStream(const char* path, uint32 openMode)
	:
	PositionIOStream(fWriteBuffer),
	fFile(path, openMode),
	fWriteBuffer(fFile)
{
}

status_t
FileStream::InitCheck() const
{
	return fFile.InitCheck();
}

status_t
FileStream::Flush()
{
	return fWriteBuffer.Flush();
}

status_t
FileStream::Sync()
{
	status_t status = fWriteBuffer.Flush();
	if (status != B_OK)
		return status;
	return fFile.Sync();
}

status_t
FileStream::GetStat(node_stat* stats) const
{
	return fFile.GetStat(stats);
}
