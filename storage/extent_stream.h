// A SimulatedStream over a list of extents of the underlying stream: the
// extents, in list order, make up the stream.
#pragma once

#include <list>

#include "storage/simulated_stream.h"
#include "udf/addresses.h"

class ExtentStream : public SimulatedStream {
public:
	// Each extent's location is a block number of the underlying stream, its
	// length a byte count. The caller keeps the list alive and unchanged
	// while the stream exists.
	ExtentStream(DataStream& stream, const std::list<Udf::extent_address>& extentList,
		uint32 blockSize);

protected:
	status_t _GetExtent(off_t pos, size_t size, data_extent& extent) override;
	off_t _Size() override;

private:
	const std::list<Udf::extent_address>& fExtentList;
	uint32 fBlockSize;
	off_t fSize;		// the sum of the extent lengths
};
