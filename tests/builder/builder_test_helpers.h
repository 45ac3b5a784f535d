// Fixtures for builder tests: a scratch source tree, a listener that records
// every message, and byte access to a finished image.
#pragma once

#include <string>
#include <vector>

#include "builder/progress_listener.h"
#include "builder/statistics.h"
#include "records/endian.h"

#include "common/scratch_directory.h"

// Records every message a build sends, one line each, prefixed by its kind:
// "E:" errors, "W:" warnings, "1:" to "3:" updates of that level.
class RecordingListener : public ProgressListener {
public:
	void OnStart(const char* sourceDirectory, const char* outputFile,
		const char* udfVolumeName, uint16 udfRevision) const override;
	void OnError(const char* message) const override;
	void OnWarning(const char* message) const override;
	void OnUpdate(VerbosityLevel level, const char* message) const override;
	void OnCompletion(status_t result, const Statistics& statistics) const override;

	std::vector<std::string> Lines(const std::string& prefix) const;
	bool Contains(const std::string& line) const;

	mutable std::vector<std::string> lines;
	mutable int starts = 0;
	mutable int completions = 0;
	mutable status_t result = 1;
	mutable Statistics statistics;
};

// A finished image read whole into memory.
class ImageBytes {
public:
	explicit ImageBytes(const std::string& path, uint32 blockSize = 2048);

	size_t Size() const { return fBytes.size(); }
	uint32 Blocks() const { return uint32(fBytes.size() / fBlockSize); }
	const uint8* Block(uint32 block) const { return fBytes.data() + size_t(block) * fBlockSize; }
	const uint8* At(size_t offset) const { return fBytes.data() + offset; }
	bool BlockIsZero(uint32 block) const;

	uint16 U16(uint32 block, uint32 offset) const { return Records::get_u16(Block(block) + offset); }
	uint32 U32(uint32 block, uint32 offset) const { return Records::get_u32(Block(block) + offset); }
	uint64 U64(uint32 block, uint32 offset) const { return Records::get_u64(Block(block) + offset); }

	// With a metadata partition (2.50 and 2.60), the image block of each of
	// its blocks, as the metadata file's short allocation descriptors lay
	// them out; empty without one.
	const std::vector<uint32>& MetadataBlocks() const { return fMetadataBlocks; }
	// The image block of a block of the partition of that reference: the
	// physical one (0), or the metadata partition (1) where there is one.
	uint32 ImageBlock(uint16 partition, uint32 block) const;

	// A file entry or extended file entry at block icb of the partition
	// that ICBs lie in (the metadata partition where there is one), and
	// the data its long (or, for the metadata file, short) allocation
	// descriptors point at.
	struct Entry {
		uint16 tagId = 0;
		uint8 fileType = 0;
		uint16 linkCount = 0;
		uint64 informationLength = 0;
		uint64 blocksRecorded = 0;
		uint64 uniqueId = 0;
		uint16 icbFlags = 0;
		uint32 uid = 0;
		uint32 gid = 0;
		uint32 permissions = 0;
		std::string extendedAttributes;
		std::vector<std::pair<uint32, uint32>> extents;	// (partition block, length)
		std::vector<uint16> partitions;		// each extent's partition reference
	};
	Entry ReadEntry(uint32 icb) const;
	std::string ReadData(uint32 icb) const;

	// The file identifier descriptors of the directory at partition block icb.
	struct Identifier {
		std::string name;		// the CS0 bytes, compression id first
		uint8 characteristics;
		uint32 icb;				// partition block
		uint32 uniqueId;		// from the ICB's implementation use
		uint32 tagLocation;
		uint32 offset;			// where it starts in the directory's data
	};
	std::vector<Identifier> ReadDirectory(uint32 icb) const;

	// The partition of the ICBs: 1 with a metadata partition, else 0.
	uint16 IcbPartition() const { return fMetadataBlocks.empty() ? 0 : 1; }
	// The image block of the ICB at block icb of that partition.
	uint32 IcbImageBlock(uint32 icb) const { return ImageBlock(IcbPartition(), icb); }

private:
	void _ReadMetadataPartition();
	Entry _ReadEntryAt(uint32 block) const;

	uint32 fBlockSize;
	std::vector<uint8> fBytes;
	std::vector<uint32> fMetadataBlocks;
};

constexpr uint32 kPartitionStartBlock = 257;

// The CS0 form of an ASCII name: compression id 8, then the name.
std::string cs0(const std::string& ascii);

// The identifier descriptor of that CS0 name, or null.
const ImageBytes::Identifier* find(const std::vector<ImageBytes::Identifier>& ids,
	const std::string& name);

// Runs one build with 2048-byte blocks, truncating an existing image unless
// told not to; returns the build's status, or the InitCheck status when
// construction failed.
status_t build_image(const std::string& source, const std::string& image,
	const RecordingListener& listener, uint16 revision = 0x0201,
	const char* volumeName = "Test Volume", bool truncate = true);

// The same with -p: links, owners, modes and special files recorded; the
// entries that match excludePatterns left out.
status_t build_posix_image(const std::string& source, const std::string& image,
	const RecordingListener& listener, uint16 revision = 0x0201,
	const std::vector<std::string>& excludePatterns = {});
