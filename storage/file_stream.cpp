#include "storage/file_stream.h"

// The base only stores the reference; the file is opened right after.
FileStream::FileStream(const char* path, uint32 openMode)
	:
	PositionIOStream(fFile),
	fFile(path, openMode)
{
}

status_t
FileStream::InitCheck() const
{
	return fFile.InitCheck();
}

status_t
FileStream::Sync()
{
	return fFile.Sync();
}

status_t
FileStream::GetStat(node_stat* stats) const
{
	return fFile.GetStat(stats);
}
