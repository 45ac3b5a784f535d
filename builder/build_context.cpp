#include "builder/build_context.h"

const Udf::entity_id kApplicationId(0, "*Tessaron platterpress");
const Udf::long_address kNullAddress(0, 0, 0, 0);
const Udf::extent_address kNullExtent(0, 0);
const Udf::logical_block_address kNullLogicalBlock(0, 0);

BuildContext::BuildContext(const BuildOptions& options, const ProgressListener& listener)
	:
	// Opened before anything is validated. Written in place (without
	// truncate, or on a device), the output has been created by then even
	// when a later check fails; replaced, it is not touched before the image
	// is complete, and the temporary file goes with the builder.
	fImage(options.outputFile.c_str(),
		options.truncate ? FileStream::OUTPUT_REPLACED : FileStream::OUTPUT_IN_PLACE),
	fImageName(options.outputFile),
	fSourceName(options.sourceDirectory),
	fBlockSize(options.blockSize),
	fBlockShift(0),
	fRevision(options.udfRevision),
	fPosix(options.posix),
	fAllocator(options.blockSize),
	fPartition(0, kPartitionStart, fAllocator),
	fReporter(listener),
	fBuildTime(0),
	fBuildTimeStamp(),
	fNextUniqueId(16)
{
}

status_t
BuildContext::SetBlockShift()
{
	return Udf::get_block_shift(fBlockSize, fBlockShift);
}

void
BuildContext::SetBuildTime(time_t time)
{
	fBuildTime = time;
	fBuildTimeStamp = Udf::timestamp(time);
}

uint64
BuildContext::NextUniqueId()
{
	uint64 result = fNextUniqueId++;
	// After a wrap of the lower half, resume at 16.
	if ((fNextUniqueId & 0xFFFFFFFFull) == 0)
		fNextUniqueId |= 0x10;
	return result;
}

status_t
BuildContext::Flushed(status_t status)
{
	return status == B_OK ? fImage.Flush() : status;
}
