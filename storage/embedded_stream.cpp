/*
 * Maps a position in the window to the underlying stream by adding fOffset, and cuts the run at
 * the window's end.
 */
#include "storage/embedded_stream.h"

EmbeddedStream::EmbeddedStream(DataStream& stream, off_t offset, size_t size)
	:
	SimulatedStream(stream),
	fOffset(offset),
	fSize(size)
{
}

status_t
EmbeddedStream::_GetExtent(off_t pos, size_t size, data_extent& extent)
{
	if (pos < 0)
		return B_BAD_VALUE;
	extent.offset = fOffset + pos;
	// The end is reported as an empty run, not as an error.
	if (uint64(pos) >= fSize) {
		extent.size = 0;
		return B_OK;
	}
	size_t rest = fSize - size_t(pos);
	extent.size = rest < size ? rest : size;
	return B_OK;
}

off_t
EmbeddedStream::_Size()
{
	return off_t(fSize);
}
