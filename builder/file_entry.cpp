// The ICB of a node: a file entry (UDF 1.50) or an extended file entry
// (UDF 2.01) with its long allocation descriptors, one block each.
#include <cstring>

#include "builder/udf_builder.h"
#include "storage/memory_stream.h"
#include "udf/file_structures.h"

namespace {

// Read and execute for others, group and owner (ECMA 167r3 4/14.9.5); the
// owner is left undefined (UDF 3.3.3.1, 2.3.6.4: 0xFFFFFFFF).
constexpr uint32 kPermissions = 0x14A5;
constexpr uint32 kNoOwner = 0xFFFFFFFF;

}	// namespace

uint32
UdfBuilder::_MaxAllocationDescriptors() const
{
	uint32 fixedSize = fUdfRevision > 0x0150 ? Udf::extended_file_icb_entry::kFixedSize
		: Udf::file_icb_entry::kFixedSize;
	return (fBlockSize - fixedSize) / sizeof(Udf::long_address);
}

status_t
UdfBuilder::_ZeroBlockTail(const std::list<Udf::extent_address>& extents)
{
	// The rest of the data's last block is zeroed rather than left as the
	// output file held it: an existing file that is not truncated would
	// otherwise show its old bytes there, and neighbouring structures are
	// written in one piece.
	if (extents.empty())
		return B_OK;
	const Udf::extent_address& last = extents.back();
	const uint32 used = last.length() & (fBlockSize - 1);
	if (used == 0)
		return B_OK;
	const off_t position = (off_t(last.location()) << fBlockShift) + last.length();
	const size_t length = fBlockSize - used;
	return Udf::check_size_error(fOutputFile.WriteAt(position, fZeroBlock.get(), length),
		ssize_t(length));
}

status_t
UdfBuilder::_WriteNodeEntry(uint8 fileType, uint16 fileLinkCount, uint64 dataLength,
	const node_stat& stats, uint64 uniqueId, const node_data& node,
	const Udf::extent_address& icbExtent)
{
	uint8* block = fEntryBlock.get();
	memset(block, 0, fBlockSize);

	const uint32 descriptorsLength
		= uint32(node.allocation_descriptors.size() * sizeof(Udf::long_address));
	if (fUdfRevision > 0x0150) {
		return _WriteFileEntry(reinterpret_cast<Udf::extended_file_icb_entry*>(block),
			fileType, fileLinkCount, dataLength, dataLength, stats, uniqueId,
			descriptorsLength, Udf::TAGID_EXTENDED_FILE_ENTRY, node.icb_address, icbExtent,
			node.allocation_descriptors);
	}
	return _WriteFileEntry(reinterpret_cast<Udf::file_icb_entry*>(block), fileType,
		fileLinkCount, dataLength, dataLength, stats, uniqueId, descriptorsLength,
		Udf::TAGID_FILE_ENTRY, node.icb_address, icbExtent, node.allocation_descriptors);
}

template<class Record>
status_t
UdfBuilder::_WriteFileEntry(Record* icb, uint8 fileType, uint16 fileLinkCount,
	uint64 dataLength, uint64 objectSize, const node_stat& stats, uint64 uniqueId,
	uint32 allocationDescriptorsLength, Udf::tag_id tagId, Udf::long_address icbAddress,
	Udf::extent_address icbExtent, const std::list<Udf::long_address>& extents)
{
	/* ICB Tag (ECMA 167r3 4/14.6): strategy 4, long allocation descriptors */
	Udf::icb_entry_tag& icbTag = icb->icb_tag;
	icbTag.prior_recorded_number_of_direct_entries = 0;
	icbTag.strategy_type = 4;
	icbTag.strategy_parameter = 0;
	icbTag.maximum_number_of_entries = 1;
	icbTag.reserved = 0;
	icbTag.file_type = fileType;
	icbTag.parent_icb_location = kNullLogicalBlock;
	icbTag.flags = Udf::kIcbFlagsLongAllocationDescriptors | Udf::kIcbFlagArchive;

	icb->uid = kNoOwner;
	icb->gid = kNoOwner;
	icb->permissions = kPermissions;
	icb->file_link_count = fileLinkCount;
	icb->record_format = 0;
	icb->record_display_attributes = 0;
	icb->record_length = 0;
	icb->information_length = dataLength;
	icb->set_object_size(objectSize);
	icb->logical_blocks_recorded = uint64(fAllocator.BlocksFor(off_t(dataLength)));

	const Udf::timestamp creationTime(stats.st_crtime);
	icb->access_time = Udf::timestamp(stats.st_atime);
	icb->modification_time = Udf::timestamp(stats.st_mtime);
	icb->set_creation_time(creationTime);
	icb->attribute_time = creationTime;

	icb->checkpoint = 1;
	icb->extended_attribute_icb = kNullAddress;
	icb->set_stream_directory_icb(kNullAddress);
	icb->implementation_id = Udf::kImplementationId;
	icb->unique_id = uniqueId;
	icb->extended_attributes_length = 0;
	icb->allocation_descriptors_length = allocationDescriptorsLength;
	icb->tag.set(tagId, fUdfDescriptorVersion, icbAddress.block());

	// The descriptors go right after the fixed part; the memory stream never
	// writes past the block.
	status_t status = B_OK;
	uint8* descriptors = icb->_end() + uint32(icb->extended_attributes_length);
	const size_t room = fBlockSize - size_t(descriptors - reinterpret_cast<uint8*>(icb));
	MemoryStream stream(descriptors, allocationDescriptorsLength <= room
		? allocationDescriptorsLength : room);
	status = stream.InitCheck();
	for (const Udf::long_address& extent : extents) {
		if (status != B_OK)
			break;
		status = Udf::check_size_error(stream.Write(&extent, sizeof(extent)),
			sizeof(extent));
	}

	icb->tag.finish(uint16(Record::kFixedSize + uint32(icb->extended_attributes_length)
		+ allocationDescriptorsLength - sizeof(Udf::descriptor_tag)));

	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing icb");
		status = Udf::check_size_error(fOutputFile.WriteAt(
			off_t(icbExtent.location()) << fBlockShift, icb, fBlockSize), fBlockSize);
	}
	return status;
}
