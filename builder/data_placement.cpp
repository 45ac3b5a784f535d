#include "builder/data_placement.h"

#include <new>

DataPlacement::DataPlacement(BuildContext& context)
	:
	fContext(context),
	fZeroBlock(new (std::nothrow) uint8[context.BlockSize()]())
{
}

status_t
DataPlacement::InitCheck() const
{
	return fZeroBlock != nullptr ? B_OK : B_NO_MEMORY;
}

status_t
DataPlacement::Reserve(const char* path, off_t length, bool contiguous, bool aligned,
	uint32 maxPieces, node_data& node)
{
	const Reporter& report = fContext.Report();
	PhysicalPartitionAllocator& partition = fContext.Partition();
	const uint32 alignment = aligned ? kDataAlignment : 0;
	// The image extents only serve the report here: the node keeps its
	// partition addresses, which they mirror.
	std::list<Udf::extent_address> placed;
	std::list<Udf::extent_address> padding;
	status_t status;
	if (contiguous && length > off_t(Udf::kMaxLongAddressLength)) {
		// A long address holds less than 1 GiB: larger data is one run of
		// blocks recorded as several extents that follow each other.
		status = partition.GetNextRun(length, alignment, node.allocation_descriptors, placed,
			padding);
	} else if (contiguous) {
		Udf::long_address address;
		Udf::extent_address extent;
		status = partition.GetNextAlignedExtent(uint32(length), true, alignment, address,
			extent, padding);
		if (status == B_OK) {
			node.allocation_descriptors.push_back(address);
			placed.push_back(extent);
		}
	} else {
		status = partition.GetNextAlignedExtents(length, alignment, node.allocation_descriptors,
			placed, padding);
	}
	if (status == B_DEVICE_FULL)
		_ReportNoRoom(path, length);
	if (status != B_OK)
		return status;

	// What the skipped blocks held stays out of the image: an existing output
	// that is not truncated would show its old bytes there.
	for (const Udf::extent_address& skipped : padding) {
		status = _Zero(fContext.Offset(skipped.location()), skipped.length());
		if (status != B_OK)
			return status;
	}

	if (placed.size() > 1)
		report.Update(VERBOSITY_HIGH, "udf: Reserved %d extents", int(placed.size()));
	auto extent = placed.begin();
	for (const Udf::long_address& address : node.allocation_descriptors)
		report.Placed(address, *extent++);

	return _CheckPieces(path, node, maxPieces);
}

void
DataPlacement::_ReportNoRoom(const char* path, off_t length) const
{
	fContext.Report().Error("No room for `%s' (%Lu bytes): the image would pass its limit "
		"of 4294967295 blocks of %ld bytes", path, static_cast<unsigned long long>(length),
		long(fContext.BlockSize()));
}

status_t
DataPlacement::_CheckPieces(const char* path, const node_data& node, uint32 maxPieces) const
{
	// All allocation descriptors must fit in the node's one ICB block: no
	// allocation extent descriptors are written.
	if (node.allocation_descriptors.size() > maxPieces) {
		fContext.Report().Error("Too many extents for `%s': its data needs %ld allocation "
			"descriptors, its file entry holds at most %ld", path,
			long(node.allocation_descriptors.size()), long(maxPieces));
		return status_from_errno(EFBIG);
	}
	return B_OK;
}

status_t
DataPlacement::ReserveDirectory(const char* path, off_t length, uint32 maxPieces,
	node_data& node)
{
	if (!fContext.MetadataPartition())
		return Reserve(path, length, false, false, maxPieces, node);
	// Pieces of whole blocks that a long address holds.
	const uint32 pieceLimit = Udf::kMaxLongAddressLength / fContext.BlockSize()
		* fContext.BlockSize();
	off_t left = length;
	do {
		const uint32 piece = left > off_t(pieceLimit) ? pieceLimit : uint32(left);
		Udf::long_address address;
		status_t status = fContext.ReserveMetadata(piece, address);
		if (status == B_DEVICE_FULL)
			_ReportNoRoom(path, length);
		if (status != B_OK)
			return status;
		try {
			node.allocation_descriptors.push_back(address);
		} catch (const std::bad_alloc&) {
			return B_NO_MEMORY;
		}
		left -= piece;
	} while (left > 0);
	return _CheckPieces(path, node, maxPieces);
}

status_t
DataPlacement::ZeroBlockTail(const node_data& node)
{
	// The rest of the data's last block is zeroed rather than left as the
	// output file held it: an existing file that is not truncated would
	// otherwise show its old bytes there, and neighbouring structures are
	// written in one piece.
	if (node.allocation_descriptors.empty())
		return B_OK;
	const Udf::long_address& last = node.allocation_descriptors.back();
	const uint32 blockSize = fContext.BlockSize();
	const uint32 used = last.length() & (blockSize - 1);
	if (used == 0)
		return B_OK;
	// The last block's own place: a metadata extent may lie in several runs.
	const uint32 lastBlock = last.length() / blockSize;
	Udf::long_address tail = last;
	tail.set_block(last.block() + lastBlock);
	const off_t position = fContext.Offset(fContext.ImageBlock(tail)) + used;
	return _Zero(position, blockSize - used);
}

status_t
DataPlacement::_Zero(off_t position, size_t length)
{
	const size_t blockSize = fContext.BlockSize();
	while (length > 0) {
		const size_t piece = length < blockSize ? length : blockSize;
		status_t status = Udf::check_size_error(fContext.Image().WriteAt(position,
			fZeroBlock.get(), piece), ssize_t(piece));
		if (status != B_OK)
			return status;
		position += off_t(piece);
		length -= piece;
	}
	return B_OK;
}
