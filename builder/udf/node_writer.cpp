#include "builder/udf/node_writer.h"

#include <cstring>
#include <new>

#include "builder/udf/device_attributes.h"
#include "builder/udf/posix_attributes.h"
#include "udf/file_structures.h"

namespace {

// Read and execute for others, group and owner (ECMA 167r3 4/14.9.5); the
// owner is left undefined (UDF 3.3.3.1, 2.3.6.4: 0xFFFFFFFF).
constexpr uint32 kPermissions = 0x14A5;
constexpr uint32 kNoOwner = 0xFFFFFFFF;

}	// namespace

NodeWriter::NodeWriter(BuildContext& context)
	:
	fContext(context),
	fEntryBlock(new (std::nothrow) uint8[context.BlockSize()])
{
}

status_t
NodeWriter::InitCheck() const
{
	return fEntryBlock != nullptr ? B_OK : B_NO_MEMORY;
}

status_t
NodeWriter::ReserveIcb(node_data& node)
{
	Udf::long_address icbAddress;
	status_t status = fContext.ReserveMetadata(fContext.BlockSize(), icbAddress);
	if (status == B_OK)
		node.icb_address = icbAddress;
	return status;
}

uint32
NodeWriter::MaxAllocationDescriptors() const
{
	return _DescriptorRoom() / sizeof(Udf::long_address);
}

uint32
NodeWriter::MaxShortAllocationDescriptors() const
{
	return _DescriptorRoom() / sizeof(Udf::short_address);
}

uint32
NodeWriter::_DescriptorRoom() const
{
	const uint32 fixedSize = fContext.ExtendedEntries()
		? Udf::extended_file_icb_entry::kFixedSize : Udf::file_icb_entry::kFixedSize;
	return fContext.BlockSize() - fixedSize;
}

status_t
NodeWriter::WriteEntry(const node_entry& entry)
{
	uint8* block = fEntryBlock.get();
	memset(block, 0, fContext.BlockSize());
	if (fContext.ExtendedEntries()) {
		return _FillEntry(*reinterpret_cast<Udf::extended_file_icb_entry*>(block), entry,
			Udf::TAGID_EXTENDED_FILE_ENTRY);
	}
	return _FillEntry(*reinterpret_cast<Udf::file_icb_entry*>(block), entry,
		Udf::TAGID_FILE_ENTRY);
}

// One writer for both records: the file entry lacks the object size, the
// creation time and the stream directory, and its setters for them do
// nothing.
template<class Record>
status_t
NodeWriter::_FillEntry(Record& icb, const node_entry& entry, Udf::tag_id tagId)
{
	const std::list<Udf::long_address>& extents = entry.node.allocation_descriptors;
	const uint32 descriptorSize = entry.metadataFile
		? sizeof(Udf::short_address) : sizeof(Udf::long_address);
	const uint32 descriptorsLength = uint32(extents.size() * descriptorSize);

	/* ICB Tag (ECMA 167r3 4/14.6): one direct entry, long allocation descriptors */
	Udf::icb_entry_tag& icbTag = icb.icb_tag;
	icbTag.prior_recorded_number_of_direct_entries = 0;
	icbTag.strategy_type = Udf::kIcbStrategyType4;
	icbTag.strategy_parameter = 0;
	icbTag.maximum_number_of_entries = 1;
	icbTag.reserved = 0;
	icbTag.file_type = entry.fileType;
	icbTag.parent_icb_location = kNullLogicalBlock;
	icbTag.flags = Udf::kIcbFlagsWritten;
	if (entry.metadataFile) {
		icbTag.flags = uint16((icbTag.flags & ~Udf::kIcbFlagsAllocationDescriptorMask)
			| Udf::kIcbFlagsShortAllocationDescriptors);
	}

	const node_stat& stats = entry.stats;
	if (fContext.Posix() && !entry.metadataFile) {
		// The owner as it is: 4294967295 means "none" here as in the source.
		icbTag.flags = uint16(icbTag.flags | mode_icb_flags(stats.st_mode));
		icb.uid = uint32(stats.st_uid);
		icb.gid = uint32(stats.st_gid);
		icb.permissions = udf_permissions(stats.st_mode);
	} else {
		icb.uid = kNoOwner;
		icb.gid = kNoOwner;
		icb.permissions = kPermissions;
	}
	icb.file_link_count = entry.linkCount;
	icb.record_format = 0;
	icb.record_display_attributes = 0;
	icb.record_length = 0;
	icb.information_length = entry.dataLength;
	icb.set_object_size(entry.dataLength);
	icb.logical_blocks_recorded = uint64(fContext.ImageAllocator().BlocksFor(
		off_t(entry.dataLength)));

	// Every time goes through the context, which records them in UTC and
	// clamps them in a reproducible image. -p keeps them to the microsecond,
	// and its attribute time is the status change time, as the Linux driver
	// keeps them.
	const BuildContext::node_times times = fContext.TimesOf(stats);
	if (fContext.Posix()) {
		icb.access_time = fContext.Stamp(times.access);
		icb.modification_time = fContext.Stamp(times.modification);
		icb.set_creation_time(fContext.Stamp(times.creation));
		icb.attribute_time = fContext.Stamp(times.attribute);
	} else {
		const Udf::timestamp creationTime = fContext.Stamp(times.creation.tv_sec);
		icb.access_time = fContext.Stamp(times.access.tv_sec);
		icb.modification_time = fContext.Stamp(times.modification.tv_sec);
		icb.set_creation_time(creationTime);
		icb.attribute_time = creationTime;
	}

	icb.checkpoint = 1;
	icb.extended_attribute_icb = kNullAddress;
	icb.set_stream_directory_icb(kNullAddress);
	icb.implementation_id = Udf::kImplementationId;
	icb.unique_id = entry.uniqueId;
	// A device's numbers go into its extended attributes, right after the
	// fixed part; nothing else has any.
	uint32 attributesLength = 0;
	if (entry.fileType == Udf::kIcbFileTypeCharacterDevice
		|| entry.fileType == Udf::kIcbFileTypeBlockDevice) {
		attributesLength = fill_device_attributes(icb._end(), fContext.DescriptorVersion(),
			entry.node.icb_address.block(), stats.st_rdev);
	}
	icb.extended_attributes_length = attributesLength;
	icb.allocation_descriptors_length = descriptorsLength;
	icb.tag.set(tagId, fContext.DescriptorVersion(), entry.node.icb_address.block());

	// The descriptors go right after the fixed part and the extended
	// attributes, and never past the block.
	uint8* descriptors = icb.allocation_descriptors();
	const uint32 blockSize = fContext.BlockSize();
	if (uint32(descriptors - reinterpret_cast<uint8*>(&icb)) + descriptorsLength > blockSize)
		return B_BAD_VALUE;
	for (const Udf::long_address& extent : extents) {
		if (entry.metadataFile) {
			const Udf::short_address address(extent.block(), extent.length(), extent.type());
			memcpy(descriptors, &address, sizeof(address));
		} else
			memcpy(descriptors, &extent, sizeof(extent));
		descriptors += descriptorSize;
	}
	icb.tag.finish(uint16(Record::kFixedSize + uint32(icb.extended_attributes_length)
		+ descriptorsLength - sizeof(Udf::descriptor_tag)));

	fContext.Report().Update(VERBOSITY_MEDIUM, "udf: Writing icb");
	const off_t position = fContext.Offset(fContext.ImageBlock(entry.node.icb_address));
	return Udf::check_size_error(fContext.Image().WriteAt(position, &icb, blockSize),
		blockSize);
}
