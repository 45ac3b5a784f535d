// Lays a directory's file identifier descriptors back to back into its
// reserved data extents, through one buffer, so that a directory of many
// small descriptors costs one write per buffer and not one per descriptor.
#pragma once

#include <list>
#include <memory>

#include "platform/support_defs.h"
#include "storage/extent_stream.h"
#include "udf/addresses.h"
#include "udf/file_structures.h"

// The recorded length of a file identifier descriptor with a name of
// nameLength bytes and no implementation use: padded to 4 bytes (ECMA 167r3
// 4/14.4.9).
constexpr uint32
file_id_descriptor_length(uint32 nameLength)
{
	return (Udf::file_id_descriptor::kFixedSize + nameLength + 3) & ~3u;
}

// The partition block holding byte offset of data laid out in extents, the
// partition-relative extents of a node's data. B_ERROR past their end.
status_t block_for_offset(off_t offset, const std::list<Udf::long_address>& extents,
	uint32 blockSize, uint32& block);

class DirectoryWriter {
public:
	// The largest descriptor: one with a 255-byte identifier.
	static constexpr uint32 kMaxDescriptorLength = file_id_descriptor_length(255);
	static constexpr uint32 kBufferSize = 32768;
	static_assert(kMaxDescriptorLength <= kBufferSize);

	// allocationDescriptors: the directory's reserved data, partition-relative;
	// kept alive and unchanged by the caller while the writer exists.
	// imageExtents: the image extents they lie on, in order.
	DirectoryWriter(DataStream& image,
		const std::list<Udf::long_address>& allocationDescriptors,
		std::list<Udf::extent_address> imageExtents, uint32 blockSize,
		uint64 dataLength, uint16 descriptorVersion);
	~DirectoryWriter();

	status_t InitCheck() const;

	// Appends one file identifier descriptor (ECMA 167r3 4/14.4). A null name
	// of length 0 makes the parent entry. B_BAD_VALUE when it would run past
	// the data length counted for the directory.
	status_t Add(uint8 characteristics, const Udf::long_address& icb, const uint8* name,
		uint8 nameLength);

	// Writes what is buffered. The caller compares Position() with the data
	// length counted, to tell whether the directory changed meanwhile.
	status_t Finish();

	// Whether a descriptor with a name of nameLength bytes still fits in
	// the data length counted for the directory.
	bool Fits(uint8 nameLength) const
	{
		return fPosition + file_id_descriptor_length(nameLength) <= fDataLength;
	}

	uint64 Position() const { return fPosition; }

private:
	status_t _Flush();

	const std::list<Udf::long_address>& fAllocationDescriptors;
	// The same extents as image blocks, which the stream writes into.
	const std::list<Udf::extent_address> fImageExtents;
	ExtentStream fStream;
	uint32 fBlockSize;
	uint64 fDataLength;
	uint16 fDescriptorVersion;
	std::unique_ptr<uint8[]> fBuffer;
	uint32 fBuffered;
	uint64 fPosition;		// offset of the next descriptor in the data
};
