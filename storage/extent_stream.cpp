/*
 * Finds the extent that holds a position by walking the list and adding up byte lengths. One
 * lookup never reaches beyond a single extent, so a range that crosses into the next takes
 * another.
 */
#include "storage/extent_stream.h"

ExtentStream::ExtentStream(DataStream& stream,
	const std::list<Udf::extent_address>& extentList, uint32 blockSize)
	:
	SimulatedStream(stream),
	fExtentList(extentList),
	fBlockSize(blockSize),
	fSize(0)
{
	for (const Udf::extent_address& extent : fExtentList)
		fSize += extent.length();
}

status_t
ExtentStream::_GetExtent(off_t pos, size_t size, data_extent& extent)
{
	if (pos < 0)
		return B_BAD_VALUE;

	off_t covered = 0;
	for (const Udf::extent_address& address : fExtentList) {
		off_t length = address.length();
		if (covered <= pos && pos < covered + length) {
			off_t inside = pos - covered;
			// With 2048-byte blocks and extents of 3000 bytes at block 10 and 2048 bytes at block
			// 20, position 3100 is 100 bytes into the second: 20 * 2048 + 100 = 41060.
			extent.offset = off_t(address.location()) * fBlockSize + inside;
			uint64 rest = uint64(length - inside);
			extent.size = rest < size ? size_t(rest) : size;
			return B_OK;
		}
		covered += length;
	}

	// At or past the end: point just behind the last extent.
	extent.offset = 0;
	if (!fExtentList.empty()) {
		const Udf::extent_address& last = fExtentList.back();
		extent.offset = off_t(last.location()) * fBlockSize + last.length();
	}
	extent.size = 0;
	return B_OK;
}

off_t
ExtentStream::_Size()
{
	return fSize;
}
