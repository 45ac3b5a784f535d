/*
 * Packs file identifier descriptors into a buffer and writes it out when the next one would not
 * fit. Each descriptor's tag takes its block from the partition extents, while the bytes go
 * through a stream over the image extents. Finish() must follow the last Add(), or the buffered
 * tail is never written.
 */
#include "builder/udf/directory_writer.h"

#include <cstring>
#include <new>
#include <utility>


// Walks the extents, with begin as the data offset where each starts. With 2048-byte blocks and
// extents of 4096 bytes at block 10 and 2048 at block 50, offset 5000 gives block 50 and offset
// 6144 B_ERROR.
status_t
block_for_offset(off_t offset, const std::list<Udf::long_address>& extents,
	uint32 blockSize, uint32& block)
{
	if (offset < 0)
		return B_BAD_VALUE;
	off_t begin = 0;
	for (const Udf::long_address& extent : extents) {
		off_t length = extent.length();
		if (begin <= offset && offset < begin + length) {
			block = extent.block() + uint32((offset - begin) / blockSize);
			return B_OK;
		}
		begin += length;
	}
	return B_ERROR;
}

DirectoryWriter::DirectoryWriter(DataStream& image,
	const std::list<Udf::long_address>& allocationDescriptors,
	std::list<Udf::extent_address> imageExtents, uint32 blockSize,
	uint64 dataLength, uint16 descriptorVersion)
	:
	fAllocationDescriptors(allocationDescriptors),
	fImageExtents(std::move(imageExtents)),
	fStream(image, fImageExtents, blockSize),
	fBlockSize(blockSize),
	fDataLength(dataLength),
	fDescriptorVersion(descriptorVersion),
	fBuffer(new (std::nothrow) uint8[kBufferSize]),
	fBuffered(0),
	fPosition(0)
{
}

DirectoryWriter::~DirectoryWriter()
{
}

status_t
DirectoryWriter::InitCheck() const
{
	if (fBuffer == nullptr)
		return B_NO_MEMORY;
	return fStream.InitCheck();
}

status_t
DirectoryWriter::Add(uint8 characteristics, const Udf::long_address& icb,
	const uint8* name, uint8 nameLength)
{
	const uint32 length = file_id_descriptor_length(nameLength);
	if (fPosition + length > fDataLength)
		return B_BAD_VALUE;
	// An empty buffer takes any descriptor: kMaxDescriptorLength fits.
	if (fBuffered + length > kBufferSize) {
		status_t status = _Flush();
		if (status != B_OK)
			return status;
	}

	uint32 block;
	// The tag names the block where the descriptor starts, even if it runs on into the next.
	status_t status = block_for_offset(off_t(fPosition), fAllocationDescriptors, fBlockSize,
		block);
	if (status != B_OK)
		return status;

	uint8* bytes = fBuffer.get() + fBuffered;
	// Clears the padding too, as the buffer may hold bytes of earlier descriptors.
	memset(bytes, 0, length);
	auto* descriptor = reinterpret_cast<Udf::file_id_descriptor*>(bytes);
	descriptor->version_number = 1;
	descriptor->characteristics = characteristics;
	descriptor->id_length = nameLength;
	descriptor->icb = icb;
	descriptor->implementation_use_length = 0;
	if (nameLength > 0)
		memcpy(descriptor->id(), name, nameLength);
	descriptor->tag.set(Udf::TAGID_FILE_ID_DESCRIPTOR, fDescriptorVersion, block);
	descriptor->tag.finish(uint16(length - sizeof(Udf::descriptor_tag)));

	fBuffered += length;
	fPosition += length;
	return B_OK;
}

status_t
DirectoryWriter::Finish()
{
	return _Flush();
}

status_t
DirectoryWriter::_Flush()
{
	if (fBuffered == 0)
		return B_OK;
	// The buffer's first byte in the data: position 40000 with 7240 bytes buffered starts at
	// 32760.
	off_t start = off_t(fPosition - fBuffered);
	ssize_t written = fStream.WriteAt(start, fBuffer.get(), fBuffered);
	status_t status = Udf::check_size_error(written, fBuffered);
	// Emptied even after a failed write, whose bytes are not tried again.
	fBuffered = 0;
	return status;
}
