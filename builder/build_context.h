// What every part of one build shares: the image and its allocators, the
// block geometry, the revision's identifiers, unique ids, the build time,
// the reporter and the statistics.
#pragma once

#include <string>

#include "builder/build_options.h"
#include "builder/node_data.h"
#include "builder/reporter.h"
#include "builder/statistics.h"
#include "storage/allocator.h"
#include "storage/file_stream.h"
#include "storage/physical_partition_allocator.h"
#include "udf/addresses.h"
#include "udf/identifiers.h"
#include "udf/timestamp.h"

// The application identifier of the primary volume descriptor.
extern const Udf::entity_id kApplicationId;
extern const Udf::long_address kNullAddress;
extern const Udf::extent_address kNullExtent;
extern const Udf::logical_block_address kNullLogicalBlock;

class BuildContext {
public:
	// Opens the image as options say; the caller checks Image().InitCheck()
	// and the allocator's, and sets the block shift once the block size has
	// been validated.
	BuildContext(const BuildOptions& options, const ProgressListener& listener);

	FileStream& Image() { return fImage; }
	const std::string& ImageName() const { return fImageName; }
	// The source directory as the options name it.
	const std::string& SourceName() const { return fSourceName; }
	Allocator& ImageAllocator() { return fAllocator; }
	PhysicalPartitionAllocator& Partition() { return fPartition; }
	const Reporter& Report() const { return fReporter; }
	Statistics& Counts() { return fStatistics; }

	uint32 BlockSize() const { return fBlockSize; }
	uint32 BlockShift() const { return fBlockShift; }
	status_t SetBlockShift();
	// The byte offset in the image of an image block.
	off_t Offset(uint32 block) const { return off_t(block) << fBlockShift; }
	// The image block of a partition block.
	static uint32 ImageBlock(uint32 partitionBlock) { return partitionBlock + kPartitionStart; }

	uint16 Revision() const { return fRevision; }
	// Descriptor tag version: 2 up to UDF 1.50, 3 above (ECMA 167r3 3/7.2.2).
	uint16 DescriptorVersion() const { return fRevision > 0x0150 ? 3 : 2; }
	const Udf::entity_id& Domain() const
		{ return fRevision == 0x0150 ? Udf::kDomainId150 : Udf::kDomainId201; }

	// Whether links, owners, modes and special files are recorded (-p).
	bool Posix() const { return fPosix; }

	time_t BuildTime() const { return fBuildTime; }
	const Udf::timestamp& BuildTimeStamp() const { return fBuildTimeStamp; }
	void SetBuildTime(time_t time);

	// Unique ids from 16 on; the lower 32 bits never take the reserved
	// values 0 to 15 (UDF 3.2.1.1).
	uint64 NextUniqueId();

	// Small writes wait in the image's write buffer: each descriptor and
	// each step writes them out before it goes on or reports, so that a
	// failure is the failing step's own. Returns status when it is a
	// failure already.
	status_t Flushed(status_t status);

private:
	FileStream fImage;
	std::string fImageName;
	std::string fSourceName;
	uint32 fBlockSize;
	uint32 fBlockShift;
	uint16 fRevision;
	bool fPosix;
	Allocator fAllocator;
	PhysicalPartitionAllocator fPartition;
	Reporter fReporter;
	Statistics fStatistics;
	time_t fBuildTime;
	Udf::timestamp fBuildTimeStamp;
	uint64 fNextUniqueId;
};
