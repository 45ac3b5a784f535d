// What every part of one build shares: the image and its allocators, the
// block geometry, the revision's identifiers, unique ids, the build time,
// the reporter and the statistics.
#pragma once

#include <ctime>
#include <list>
#include <optional>
#include <string>

#include "builder/build_options.h"
#include "builder/exclusions.h"
#include "builder/node_data.h"
#include "builder/reporter.h"
#include "builder/statistics.h"
#include "storage/allocator.h"
#include "storage/file_stream.h"
#include "storage/metadata_partition_allocator.h"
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

	FileStream& Image() { return *fImage; }
	// The options of the build, as the builder was given them.
	const BuildOptions& Options() const { return fOptions; }

	const std::string& ImageName() const { return fOptions.outputFile; }
	// The source directory as the options name it.
	const std::string& SourceName() const { return fOptions.sourceDirectory; }
	Allocator& ImageAllocator() { return fAllocator; }
	PhysicalPartitionAllocator& Partition() { return fPartition; }
	// The metadata partition of the revisions that have one.
	// REQUIRES: MetadataPartition().
	MetadataPartitionAllocator& Metadata() { return *fMetadata; }
	const Reporter& Report() const { return fReporter; }
	Statistics& Counts() { return fStatistics; }
	const Exclusions& Excluded() const { return fExclusions; }

	uint32 BlockSize() const { return fOptions.blockSize; }
	uint32 BlockShift() const { return fBlockShift; }
	status_t SetBlockShift();
	// The byte offset in the image of an image block.
	off_t Offset(uint32 block) const { return off_t(block) << fBlockShift; }
	// The image block of a partition block.
	static uint32 ImageBlock(uint32 partitionBlock) { return partitionBlock + kPartitionStart; }
	// The image block of the first block of an extent of either partition.
	uint32 ImageBlock(const Udf::long_address& address) const;
	// The image extents that extents of either partition lie on, appended
	// to result; the metadata partition's may take several each.
	// B_BAD_VALUE for a metadata extent not reserved.
	status_t ImageExtents(const std::list<Udf::long_address>& extents,
		std::list<Udf::extent_address>& result) const;

	uint16 Revision() const { return fOptions.udfRevision; }
	// Descriptor tag version: 2 up to UDF 1.50 (1.02 included), 3 above
	// (ECMA 167r3 3/7.2.2).
	uint16 DescriptorVersion() const { return Revision() > 0x0150 ? 3 : 2; }
	// Whether nodes get extended file entries (ECMA 167r3 4/14.17), which
	// UDF knows from 2.00 on; 1.02 and 1.50 record plain file entries, the
	// only kind their readers know.
	bool ExtendedEntries() const { return Revision() > 0x0150; }
	// The domain identifier and the logical volume information's
	// implementation identifier, each with the revision in its suffix.
	const Udf::entity_id& Domain() const;
	// Whether the file set descriptor sequence ends with a terminating
	// descriptor in the block behind the descriptor (ECMA 167r3 4/8.3.1):
	// in the revisions from 2.50 on and in every image with the ISO 9660
	// side, whose readers look for it; other images keep the sequence that
	// ends with its extent.
	bool TerminatesFileSet() const { return Revision() >= 0x0250 || fOptions.doIso; }
	// The blocks of the file set descriptor's sequence.
	uint32 FileSetBlocks() const { return TerminatesFileSet() ? 2 : 1; }
	const Udf::entity_id& LogicalVolumeInfoId() const;
	// Whether the file set descriptor, the directories and every file
	// entry lie in a metadata partition over the physical one (UDF 2.2.10),
	// as UDF knows it from 2.50 on; file data stays in the physical one.
	bool MetadataPartition() const { return Revision() >= 0x0250; }
	// The partition reference of the metadata partition: the second map.
	static constexpr uint16 kMetadataReference = 1;
	// The metadata file's allocation unit and alignment unit: an error
	// correction block of a Blu-ray disc, 64 KiB, in blocks.
	uint32 MetadataUnitBlocks() const;
	// Reserves length bytes in the partition of the UDF side's metadata:
	// the metadata partition where there is one, zeroing the blocks it
	// takes for it, else the physical one; contiguous in either.
	status_t ReserveMetadata(uint32 length, Udf::long_address& address);

	// Whether links, owners, modes and special files are recorded (-p).
	bool Posix() const { return fOptions.posix; }
	// Whether what lies on other file systems than the source is left out.
	bool OneFileSystem() const { return fOptions.oneFileSystem; }

	time_t BuildTime() const { return fBuildTime; }
	const Udf::timestamp& BuildTimeStamp() const { return fBuildTimeStamp; }
	// The build time, in whole seconds as the image records it; a
	// reproducible image records no node time later than time and
	// nanoseconds, so that a build time taken from the newest time of the
	// tree leaves that newest time whole, fraction of a second included.
	void SetBuildTime(time_t time, long nanoseconds = 0);

	// A reproducible image depends on nothing but the tree: see
	// BuildOptions::reproducible.
	bool Reproducible() const
		{ return fOptions.reproducible || fOptions.sourceDateEpoch.has_value(); }
	// A time as this build records it: local time, or UTC in a
	// reproducible image, whose bytes must not depend on the time zone.
	Udf::timestamp Stamp(time_t time) const;
	// The same to the microsecond.
	Udf::timestamp Stamp(const timespec& time) const;
	// The times a file entry records of a node, to the nanosecond as the
	// source has them (-p records them to the microsecond, other images
	// the seconds). In a reproducible image the modification time, clamped
	// to the build time, stands for all four: the build's own reads move
	// access times and with them status change times, and no copy of a
	// tree keeps its birth times, so none of those could be the same twice.
	struct node_times {
		timespec access;
		timespec modification;
		timespec creation;
		timespec attribute;		// the status change time
	};
	node_times TimesOf(const node_stat& stats) const;
	// Whether any of those times, as Stamp records them, lies before the
	// year 1 or after the year 9999, where the first or the last moment of
	// those years is recorded instead: kTimesBeforeYears and
	// kTimesAfterYears, 0 when every time lies within them.
	enum { kTimesBeforeYears = 1 << 0, kTimesAfterYears = 1 << 1 };
	uint32 TimesOutsideYears(const node_stat& stats) const;
	// When the volume is closed: now, or the build time in a reproducible
	// image.
	time_t ClosingTime() const;

	// Progress of the copying of file data, against total (from a first
	// walk): each copied piece of the file at path is added and reported.
	void SetCopyTotal(uint64 total);
	void AddCopied(uint64 bytes, const char* path);
	bool ReportsCopying() const { return fReportsCopying; }

	// Unique ids from 16 on; the lower 32 bits never take the reserved
	// values 0 to 15 (UDF 3.2.1.1).
	uint64 NextUniqueId();

	// Small writes wait in the image's write buffer: each descriptor and
	// each step writes them out before it goes on or reports, so that a
	// failure is the failing step's own. Returns status when it is a
	// failure already.
	status_t Flushed(status_t status);

private:
	Udf::timestamp::zone _Zone() const
		{ return Reproducible() ? Udf::timestamp::UNIVERSAL_TIME : Udf::timestamp::LOCAL_TIME; }

	const BuildOptions fOptions;
	std::optional<FileStream> fImage;
	uint32 fBlockShift;
	Allocator fAllocator;
	PhysicalPartitionAllocator fPartition;
	std::optional<MetadataPartitionAllocator> fMetadata;
	Reporter fReporter;
	Statistics fStatistics;
	time_t fBuildTime;
	timespec fLatestNodeTime;
	Udf::timestamp fBuildTimeStamp;
	uint64 fNextUniqueId;
	const Exclusions fExclusions;
	bool fReportsCopying;
	uint64 fCopyTotal;
	uint64 fCopied;
};
