/*
 * Runs image builds for the tests and reads the results back from raw bytes. The build functions
 * set up a UdfBuilder and call Build once InitCheck has passed, while the listener keeps the
 * messages, counts and statistics for later checks. ImageBytes loads the whole file in its
 * constructor and then looks for a metadata partition, because the later mapping of ICB blocks
 * depends on the list this fills. ReadEntry and ReadData turn partition blocks into image blocks
 * through ImageBlock, and ReadDirectory parses the bytes ReadData has joined.
 */
#include "builder_test_helpers.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "builder/udf_builder.h"

// The callbacks are const in the listener interface, so the counters and lines they change are
// mutable members.
void
RecordingListener::OnStart(const char*, const char*, const char*, uint16) const
{
	starts++;
}

void
RecordingListener::OnError(const char* message) const
{
	lines.push_back(std::string("E:") + message);
}

void
RecordingListener::OnWarning(const char* message) const
{
	lines.push_back(std::string("W:") + message);
}

void
RecordingListener::OnUpdate(VerbosityLevel level, const char* message) const
{
	lines.push_back(std::to_string(int(level)) + ":" + message);
}

void
RecordingListener::OnCompletion(status_t status, const Statistics& stats) const
{
	completions++;
	result = status;
	// Kept as a copy, so a test can still read the counts after build_image has returned and its
	// builder is gone.
	statistics = stats;
}

std::vector<std::string>
RecordingListener::Lines(const std::string& prefix) const
{
	std::vector<std::string> result;
	for (const std::string& line : lines) {
		// A line shorter than the prefix compares unequal, and an empty prefix matches every line.
		// Matches keep the order in which they were sent.
		if (line.compare(0, prefix.size(), prefix) == 0)
			result.push_back(line);
	}
	return result;
}

bool
RecordingListener::Contains(const std::string& line) const
{
	for (const std::string& candidate : lines) {
		// The whole line must match, kind prefix included; Lines is the one to use for a partial
		// match.
		if (candidate == line)
			return true;
	}
	return false;
}

ImageBytes::ImageBytes(const std::string& path, uint32 blockSize)
	:
	fBlockSize(blockSize)
{
	// A file that cannot be opened leaves fBytes empty, so Size() is 0 and the metadata search
	// below ends at once.
	std::ifstream in(path, std::ios::binary);
	fBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	_ReadMetadataPartition();
}

void
ImageBytes::_ReadMetadataPartition()
{
	// The anchor at 256 names the main sequence; its logical volume
	// descriptor's second map, when it is a metadata partition map, the
	// metadata file's entry.
	constexpr uint32 kAnchor = 256;
	// The size test comes first so that the tag of block 256 is read only when the image has that
	// block.
	if (Blocks() <= kAnchor || U16(kAnchor, 0) != 2)
		return;
	const uint32 sequence = U32(kAnchor, 20);
	for (uint32 block = sequence; block < sequence + 16 && block < Blocks(); block++) {
		if (U16(block, 0) != 6)
			continue;
		// The first map takes six bytes from 440, so the second starts at 446 with its type byte.
		// With fewer than two maps, or another type, the list stays empty and blocks map to the
		// physical partition.
		if (U32(block, 268) < 2 || Block(block)[440 + 6] != 2)
			return;
		const uint32 metadataFile = U32(block, 440 + 6 + 40);
		const Entry entry = _ReadEntryAt(kPartitionStartBlock + metadataFile);
		// Spreads the extents into one image block per metadata block. An extent of 8192 bytes at
		// partition block 32 adds 289, 290, 291 and 292 when blocks are 2048 bytes.
		for (const auto& [start, length] : entry.extents) {
			for (uint32 i = 0; i < length / fBlockSize; i++)
				fMetadataBlocks.push_back(kPartitionStartBlock + start + i);
		}
		return;
	}
}

uint32
ImageBytes::ImageBlock(uint16 partition, uint32 block) const
{
	// A metadata block past the end of the list gives 0xFFFFFFFF, which callers must not read.
	// Reference 0, or 1 without a metadata partition, just adds the start: block 3 is image block
	// 260.
	if (partition == 1 && !fMetadataBlocks.empty())
		return block < fMetadataBlocks.size() ? fMetadataBlocks[block] : 0xFFFFFFFF;
	return kPartitionStartBlock + block;
}

bool
ImageBytes::BlockIsZero(uint32 block) const
{
	const uint8* bytes = Block(block);
	for (uint32 i = 0; i < fBlockSize; i++) {
		if (bytes[i] != 0)
			return false;
	}
	return true;
}

status_t
build_image(const std::string& source, const std::string& image,
	const RecordingListener& listener, uint16 revision, const char* volumeName, bool truncate)
{
	UdfBuilder builder(image.c_str(), 2048, true, volumeName, revision, false, "ISO_VOLUME",
		source.c_str(), listener, truncate);
	status_t status = builder.InitCheck();
	// Build is called only on a builder that was set up without error; otherwise the caller gets
	// the setup status.
	if (status != B_OK)
		return status;
	return builder.Build();
}

std::string
cs0(const std::string& ascii)
{
	return std::string(1, '\x08') + ascii;
}

const ImageBytes::Identifier*
find(const std::vector<ImageBytes::Identifier>& ids, const std::string& name)
{
	for (const auto& id : ids) {
		// Compares raw CS0 bytes and returns the first match. The pointer leads into the caller's
		// vector and is valid only while that vector lives unchanged.
		if (id.name == name)
			return &id;
	}
	return nullptr;
}

status_t
build_posix_image(const std::string& source, const std::string& image,
	const RecordingListener& listener, uint16 revision,
	const std::vector<std::string>& excludePatterns)
{
	BuildOptions options;
	options.outputFile = image;
	options.sourceDirectory = source;
	options.udfVolumeName = "Test Volume";
	options.udfRevision = revision;
	options.posix = true;
	options.excludePatterns = excludePatterns;
	UdfBuilder builder(options, listener);
	status_t status = builder.InitCheck();
	if (status != B_OK)
		return status;
	return builder.Build();
}

ImageBytes::Entry
ImageBytes::ReadEntry(uint32 icb) const
{
	return _ReadEntryAt(ImageBlock(IcbPartition(), icb));
}

ImageBytes::Entry
ImageBytes::_ReadEntryAt(uint32 block) const
{
	Entry entry;
	entry.tagId = U16(block, 0);
	// The two kinds of entry share the offsets up to 56; after that the extended one places its
	// fields further on, so each later offset is chosen by kind.
	bool extended = entry.tagId == 266;
	entry.fileType = Block(block)[16 + 11];
	entry.linkCount = U16(block, 48);
	entry.informationLength = U64(block, 56);
	entry.blocksRecorded = U64(block, extended ? 72 : 64);
	entry.uniqueId = U64(block, extended ? 200 : 160);
	entry.icbFlags = U16(block, 16 + 18);
	entry.uid = U32(block, 36);
	entry.gid = U32(block, 40);
	entry.permissions = U32(block, 44);
	uint32 fixed = extended ? 216 : 176;
	uint32 extendedAttributes = U32(block, fixed - 8);
	entry.extendedAttributes.assign(reinterpret_cast<const char*>(Block(block) + fixed),
		extendedAttributes);
	uint32 descriptors = U32(block, fixed - 4);
	// Short ones are the metadata files', of the physical partition.
	const bool isShort = (entry.icbFlags & 7) == 0;
	const uint16 partition = 0;
	for (uint32 offset = 0; offset < descriptors; offset += isShort ? 8 : 16) {
		// Descriptors follow the extended attributes. With a fixed part of 216 and no attributes,
		// long ones start at 216, 232 and so on.
		uint32 at = fixed + extendedAttributes + offset;
		// The length comes before the block number, and its top two bits hold the extent type, so
		// the mask keeps the byte count alone.
		entry.extents.emplace_back(U32(block, at + 4), U32(block, at) & 0x3FFFFFFF);
		entry.partitions.push_back(isShort ? partition : U16(block, at + 8));
	}
	return entry;
}

std::string
ImageBytes::ReadData(uint32 icb) const
{
	Entry entry = ReadEntry(icb);
	std::string data;
	for (size_t i = 0; i < entry.extents.size(); i++) {
		const auto& [start, length] = entry.extents[i];
		// Block by block: a metadata extent may lie in several runs.
		for (uint32 done = 0; done < length; done += fBlockSize) {
			// The last piece may be shorter than a block: an extent of 5000 bytes is read as 2048,
			// 2048 and 904.
			const uint32 piece = length - done < fBlockSize ? length - done : fBlockSize;
			const uint32 block = ImageBlock(entry.partitions[i], start + done / fBlockSize);
			data.append(reinterpret_cast<const char*>(Block(block)), piece);
		}
	}
	return data;
}

std::vector<ImageBytes::Identifier>
ImageBytes::ReadDirectory(uint32 icb) const
{
	Entry entry = ReadEntry(icb);
	std::string data = ReadData(icb);
	std::vector<Identifier> result;
	const uint8* bytes = reinterpret_cast<const uint8*>(data.data());
	// Stops when fewer than the 38 fixed bytes of a descriptor remain.
	for (uint32 offset = 0; offset + 38 <= data.size();) {
		const uint8* fid = bytes + offset;
		Identifier id;
		// This length counts the compression id, and is 0 for the parent entry.
		uint8 nameLength = fid[19];
		uint16 useLength = Records::get_u16(fid + 36);
		id.name.assign(reinterpret_cast<const char*>(fid + 38 + useLength), nameLength);
		id.characteristics = fid[18];
		id.icb = Records::get_u32(fid + 24);
		id.uniqueId = Records::get_u32(fid + 32);
		id.tagLocation = Records::get_u32(fid + 12);
		id.offset = offset;
		result.push_back(id);
		// Descriptors are padded to a multiple of four. The name "sub" takes 4 CS0 bytes, so 38 +
		// 4 = 42 becomes 44.
		offset += (38 + useLength + nameLength + 3) & ~3u;
	}
	return result;
}
