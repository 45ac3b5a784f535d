#include "builder/build_context.h"

#include <new>

#include "platform/real_time_clock.h"

const Udf::entity_id kApplicationId(0, "*Tessaron platterpress");
const Udf::long_address kNullAddress(0, 0, 0, 0);
const Udf::extent_address kNullExtent(0, 0);
const Udf::logical_block_address kNullLogicalBlock(0, 0);

BuildContext::BuildContext(const BuildOptions& options, const ProgressListener& listener)
	:
	fOptions(options),
	fImage(),
	fBlockShift(0),
	fAllocator(options.blockSize),
	fPartition(0, kPartitionStart, fAllocator),
	fReporter(listener),
	fBuildTime(0),
	fLatestNodeTime{0, 0},
	fBuildTimeStamp(),
	fNextUniqueId(16),
	fExclusions(options.excludePatterns),
	fReportsCopying(false),
	fCopyTotal(0),
	fCopied(0)
{
	if (MetadataPartition())
		fMetadata.emplace(kMetadataReference, fPartition, MetadataUnitBlocks());
	// Opened before anything is validated. Written in place (without
	// truncate, or on a device), the output has been created by then even
	// when a later check fails; replaced, it is not touched before the image
	// is complete, and the temporary file goes with the builder. A measuring
	// build never opens it.
	if (options.measureOnly) {
		fImage.emplace(options.outputFile.c_str(), FileStream::measure_only());
	} else if (options.outputDescriptor >= 0) {
		fImage.emplace(options.outputDescriptor, FileStream::streamed_output());
	} else {
		fImage.emplace(options.outputFile.c_str(),
			options.truncate ? FileStream::OUTPUT_REPLACED : FileStream::OUTPUT_IN_PLACE);
	}
}

status_t
BuildContext::SetBlockShift()
{
	return Udf::get_block_shift(BlockSize(), fBlockShift);
}

void
BuildContext::SetBuildTime(time_t time, long nanoseconds)
{
	fBuildTime = time;
	fLatestNodeTime = timespec{time, nanoseconds};
	fBuildTimeStamp = Stamp(time);
}

const Udf::entity_id&
BuildContext::Domain() const
{
	switch (Revision()) {
		case 0x0102:
			return Udf::kDomainId102;
		case 0x0150:
			return Udf::kDomainId150;
		case 0x0250:
			return Udf::kDomainId250;
		case 0x0260:
			return Udf::kDomainId260;
		default:
			return Udf::kDomainId201;
	}
}

const Udf::entity_id&
BuildContext::LogicalVolumeInfoId() const
{
	switch (Revision()) {
		case 0x0102:
			return Udf::kLogicalVolumeInfoId102;
		case 0x0150:
			return Udf::kLogicalVolumeInfoId150;
		case 0x0250:
			return Udf::kLogicalVolumeInfoId250;
		case 0x0260:
			return Udf::kLogicalVolumeInfoId260;
		default:
			return Udf::kLogicalVolumeInfoId201;
	}
}

uint32
BuildContext::MetadataUnitBlocks() const
{
	constexpr uint32 kUnitBytes = 64 * 1024;
	return BlockSize() < kUnitBytes ? kUnitBytes / BlockSize() : 1;
}

uint32
BuildContext::ImageBlock(const Udf::long_address& address) const
{
	if (address.partition() == kMetadataReference && fMetadata)
		return fMetadata->ImageBlock(address.block());
	return ImageBlock(address.block());
}

status_t
BuildContext::ImageExtents(const std::list<Udf::long_address>& extents,
	std::list<Udf::extent_address>& result) const
{
	try {
		for (const Udf::long_address& extent : extents) {
			if (extent.partition() == kMetadataReference && fMetadata) {
				const status_t status = fMetadata->ImageExtents(extent.block(),
					extent.length(), result);
				if (status != B_OK)
					return status;
			} else
				result.emplace_back(ImageBlock(extent.block()), extent.length());
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

status_t
BuildContext::ReserveMetadata(uint32 length, Udf::long_address& address)
{
	if (!fMetadata) {
		Udf::extent_address extent;
		status_t status = fPartition.GetNextExtent(length, true, address, extent);
		if (status == B_OK)
			fReporter.Placed(address, extent);
		return status;
	}
	std::list<Udf::extent_address> taken;
	status_t status = fMetadata->GetNextExtent(length, address, taken);
	// What the output held there stays out of the image: the metadata
	// file's blocks that nothing fills read as zeros.
	for (const Udf::extent_address& extent : taken) {
		if (status != B_OK)
			break;
		status = Udf::check_size_error(fImage->ZeroAt(Offset(extent.location()),
			extent.length()), extent.length());
	}
	if (status == B_OK) {
		fReporter.Placed(address, Udf::extent_address(ImageBlock(address), length));
	}
	return status;
}

Udf::timestamp
BuildContext::Stamp(time_t time) const
{
	return Udf::timestamp(time, _Zone());
}

Udf::timestamp
BuildContext::Stamp(const timespec& time) const
{
	return Udf::timestamp(time.tv_sec, long(time.tv_nsec), _Zone());
}

BuildContext::node_times
BuildContext::TimesOf(const node_stat& stats) const
{
	if (!Reproducible()) {
		return node_times{stats.st_atim, stats.st_mtim,
			timespec{stats.st_crtime, stats.st_crtime_nsec}, stats.st_ctim};
	}
	// Later than the build time, even by a fraction of its second: the
	// latest time the build lets through.
	const timespec modification = is_later(stats.st_mtim, fLatestNodeTime)
		? fLatestNodeTime : stats.st_mtim;
	return node_times{modification, modification, modification, modification};
}

uint32
BuildContext::TimesOutsideYears(const node_stat& stats) const
{
	const node_times times = TimesOf(stats);
	uint32 outside = 0;
	// The attribute time is recorded apart with -p only; without it, it is
	// the creation time again.
	for (const timespec* time : {&times.access, &times.modification, &times.creation,
			Posix() ? &times.attribute : &times.creation}) {
		switch (Udf::timestamp::year_range_of(time->tv_sec, _Zone())) {
			case Udf::timestamp::BEFORE_YEARS:
				outside |= kTimesBeforeYears;
				break;
			case Udf::timestamp::AFTER_YEARS:
				outside |= kTimesAfterYears;
				break;
			case Udf::timestamp::WITHIN_YEARS:
				break;
		}
	}
	return outside;
}

time_t
BuildContext::ClosingTime() const
{
	return Reproducible() ? fBuildTime : time_t(real_time_clock());
}

void
BuildContext::SetCopyTotal(uint64 total)
{
	fReportsCopying = true;
	fCopyTotal = total;
	fCopied = 0;
}

void
BuildContext::AddCopied(uint64 bytes, const char* path)
{
	if (!fReportsCopying)
		return;
	fCopied += bytes;
	fReporter.Listener().OnProgress(fCopied, fCopyTotal, path);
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
	return status == B_OK ? fImage->Flush() : status;
}
