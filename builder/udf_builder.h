// Builds one UDF image from a source directory tree.
#pragma once

#include <cstdarg>
#include <list>
#include <memory>
#include <string>

#include "builder/node_data.h"
#include "platform/entry.h"
#include "platform/node_stat.h"
#include "platform/support_defs.h"
#include "shell/progress_listener.h"
#include "shell/statistics.h"
#include "storage/allocator.h"
#include "storage/file_stream.h"
#include "storage/physical_partition_allocator.h"
#include "udf/addresses.h"
#include "udf/descriptor_tag.h"
#include "udf/file_structures.h"
#include "udf/identifiers.h"
#include "udf/timestamp.h"
#include "udf/udf_string.h"
#include "udf/volume_descriptors.h"

class BDirectory;
class DirectoryWriter;

// The application identifier of the primary volume descriptor.
extern const Udf::entity_id kApplicationId;
extern const Udf::long_address kNullAddress;
extern const Udf::extent_address kNullExtent;
extern const Udf::logical_block_address kNullLogicalBlock;

// The partition starts right after the first anchor at block 256.
constexpr uint32 kPartitionStart = 257;

// The partition-relative block holding byte offset of a node's data.
status_t block_for_offset(off_t offset, const std::list<Udf::long_address>& extents,
	uint32 blockSize, uint32& block);

class UdfBuilder {
public:
	UdfBuilder(const char* outputFile, uint32 blockSize, bool doUdf,
		const char* udfVolumeName, uint16 udfRevision, bool doIso,
		const char* isoVolumeName, const char* rootDirectory,
		const ProgressListener& listener, bool truncate);
	~UdfBuilder();

	status_t InitCheck() const;
	status_t Build();

	UdfBuilder(const UdfBuilder&) = delete;
	UdfBuilder& operator=(const UdfBuilder&) = delete;

private:
	// Why an entry of a directory is left out of the image, if it is.
	enum entry_kind {
		ENTRY_FILE,
		ENTRY_DIRECTORY,
		ENTRY_SYMLINK,		// counted and warned about, never recorded
		ENTRY_SPECIAL,		// FIFO, socket or device: warned about, left out
		ENTRY_OUTPUT,		// the image being written: warned about, left out
		ENTRY_UNKNOWN,		// not known without the entry's status
	};

	// Shared services
	uint64 _NextUniqueId();
	void _SetBuildTime(time_t time);
	status_t _FormatString(char* buffer, const char* format, va_list arguments) const;
	void _PrintError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
	void _PrintWarning(const char* format, ...) const __attribute__((format(printf, 2, 3)));
	void _PrintUpdate(VerbosityLevel level, const char* format, ...) const
		__attribute__((format(printf, 3, 4)));
	// An error with a status: "<what>: 0x%lx, `<text>'", with " `<path>'"
	// after what when path is given.
	void _PrintStatusError(const char* what, const char* path, status_t status) const;
	enum message_kind { MESSAGE_ERROR, MESSAGE_WARNING, MESSAGE_UPDATE };
	void _Print(message_kind kind, VerbosityLevel level, const char* format,
		va_list arguments) const;

	// Volume structures
	status_t _Flushed(status_t status);
	status_t _WriteReservedArea();
	status_t _WriteRecognitionSequence();
	status_t _WriteVolumeDescriptorSequences();
	status_t _WriteDescriptorAt(const void* descriptor, uint32 length, uint32 block);
	status_t _WriteDescriptorPair(Udf::descriptor_tag& tag, uint32 length, uint32 offset);
	status_t _WriteAnchor(uint32 block);
	void _FillFileSetDescriptor();
	status_t _WriteFileSetDescriptor();
	status_t _WriteIntegritySequence();

	// The tree
	status_t _ProcessDirectory(BEntry& entry, const char* path, const node_stat& stats,
		node_data& node, Udf::long_address parentIcbAddress, bool isRootDirectory);
	status_t _ProcessFile(BEntry& entry, const char* path, node_stat stats,
		node_data& node);
	entry_kind _KindOf(const node_stat& stats) const;
	entry_kind _KindOfHint(const BEntry& entry) const;
	status_t _NextEntry(BDirectory& directory, BEntry& entry, const char* path) const;
	uint32 _RecordedName(const char* leaf, bool& changed);
	status_t _NameCollision(const char* path, const char* first, const char* second) const;
	status_t _ReserveIcb(node_data& node, Udf::extent_address& icbExtent);
	status_t _ReserveData(const char* path, off_t length, bool contiguous, node_data& node,
		std::list<Udf::extent_address>& dataExtents);
	template<class Record>
	status_t _WriteFileEntry(Record* icb, uint8 fileType, uint16 fileLinkCount,
		uint64 dataLength, uint64 objectSize, const node_stat& stats, uint64 uniqueId,
		uint32 allocationDescriptorsLength, Udf::tag_id tagId,
		Udf::long_address icbAddress, Udf::extent_address icbExtent,
		const std::list<Udf::long_address>& extents);
	status_t _WriteNodeEntry(uint8 fileType, uint16 fileLinkCount, uint64 dataLength,
		const node_stat& stats, uint64 uniqueId, const node_data& node,
		const Udf::extent_address& icbExtent);
	uint32 _MaxAllocationDescriptors() const;
	status_t _ZeroBlockTail(const std::list<Udf::extent_address>& extents);

	status_t fInitStatus;
	FileStream fOutputFile;
	std::string fOutputFilename;
	uint32 fBlockSize;
	uint32 fBlockShift;
	bool fDoUdf;
	Udf::String fUdfVolumeName;
	uint16 fUdfRevision;
	uint16 fUdfDescriptorVersion;
	const Udf::entity_id* fUdfDomainId;
	bool fDoIso;
	Udf::String fIsoVolumeName;
	BEntry fRootDirectory;
	std::string fRootDirectoryName;
	const ProgressListener& fListener;
	Allocator fAllocator;
	PhysicalPartitionAllocator fPartitionAllocator;
	Statistics fStatistics;
	time_t fBuildTime;
	Udf::timestamp fBuildTimeStamp;
	uint64 fNextUniqueId;

	// Build state shared by the steps of one Build()
	Udf::extent_address fMainVds;
	Udf::extent_address fReserveVds;
	Udf::extent_address fIntegrityExtent;
	Udf::long_address fFileSetAddress;
	Udf::extent_address fFileSetExtent;
	Udf::partition_descriptor fPartitionDescriptor;
	Udf::file_set_descriptor fFileSetDescriptor;
	dev_t fOutputDevice;
	ino_t fOutputInode;

	// Levels of the walk now entered, and how many the stack holds.
	uint32 fDepth;
	uint32 fMaxDepth;

	// One block for building file entries in, and one of zeros; allocated
	// once per build rather than once per node.
	std::unique_ptr<uint8[]> fEntryBlock;
	std::unique_ptr<uint8[]> fZeroBlock;

	// The CS0 form of the name being counted or added: 255 characters of
	// 16 bits and the compression identifier. A member rather than a local,
	// so that deep trees do not grow the stack by it at every level.
	uint8 fNameBuffer[2 * 255 + 2];
};
