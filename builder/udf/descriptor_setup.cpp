#include "builder/udf/descriptor_setup.h"

#include <cstdio>
#include <cstring>
#include <new>


namespace {

// Copies a text into a d-string field of the field's length (ECMA-167 1/7.2.12).
// A text that got no memory would be recorded as an empty one: that is a
// build out of memory, thrown as the containers throw it.
template<uint32 N>
void
set_dstring(Records::array<char, N>& field, const Udf::String& text)
{
	static_assert(N > 0 && N <= 255, "a d-string's length is one byte");
	Udf::DString dstring(text, N);
	if (dstring.Length() != N)
		throw std::bad_alloc();
	memcpy(field.data, dstring.Data(), N);
}

template<uint32 N>
void
set_dstring(Records::array<char, N>& field, const char* text)
{
	const Udf::String string(text);
	if (text != nullptr && string.Utf8() == nullptr)
		throw std::bad_alloc();
	set_dstring(field, string);
}

}	// namespace

void
fill_anchor(Udf::anchor_volume_descriptor& anchor, const BuildContext& context,
	const volume_layout& layout, uint32 block)
{
	/* Anchor Volume Descriptor Pointer (ECMA 167r3 3/10.2) */
	const uint32 sequenceLength = kVdsBlocks * context.BlockSize();
	anchor.clear();
	anchor.main_vds = Udf::extent_address(layout.mainVds.location(), sequenceLength);
	anchor.reserve_vds = Udf::extent_address(layout.reserveVds.location(), sequenceLength);
	anchor.tag.set(Udf::TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER, context.DescriptorVersion(),
		block);
}

void
fill_udf_primary_volume_descriptor(Udf::primary_volume_descriptor& primary,
	const BuildContext& context, const Udf::String& volumeName)
{
	/* Primary Volume Descriptor (ECMA 167r3 3/10.1, UDF 2.2.2) */
	primary.clear();
	primary.tag.set(Udf::TAGID_PRIMARY_VOLUME_DESCRIPTOR, context.DescriptorVersion(), 0);
	primary.volume_descriptor_sequence_number = VDS_SLOT_PRIMARY;
	primary.primary_volume_descriptor_number = 0;
	set_dstring(primary.volume_identifier, volumeName);
	primary.volume_sequence_number = 1;
	primary.maximum_volume_sequence_number = 1;
	primary.interchange_level = Udf::kVolumeInterchangeLevelSingleVolume;
	primary.maximum_interchange_level = Udf::kVolumeInterchangeLevelMaximum;
	primary.character_set_list = Udf::kCharacterSetListCs0;
	primary.maximum_character_set_list = Udf::kCharacterSetListCs0;
	// The volume set identifier starts with 8 hex digits of a unique value
	// (UDF 2.2.2.5): the build time.
	char volumeSetText[37];
	snprintf(volumeSetText, sizeof(volumeSetText), "%08lX--------(unnamed volume set)",
		static_cast<unsigned long>(uint32(context.BuildTime())));
	set_dstring(primary.volume_set_identifier, volumeSetText);
	primary.descriptor_character_set = Udf::kCs0CharacterSet;
	primary.explanatory_character_set = Udf::kCs0CharacterSet;
	primary.volume_abstract = kNullExtent;
	primary.volume_copyright_notice = kNullExtent;
	primary.application_identifier = kApplicationId;
	primary.recording_date_and_time = context.BuildTimeStamp();
	primary.implementation_identifier = Udf::kImplementationId;
	primary.predecessor_volume_descriptor_sequence_location = 0;
	primary.flags = 0;
}

void
fill_partition_descriptor(Udf::partition_descriptor& partition,
	const BuildContext& context, uint32 startBlock)
{
	/* Partition Descriptor (ECMA 167r3 3/10.5, UDF 2.2.14) */
	partition.clear();
	partition.tag.set(Udf::TAGID_PARTITION_DESCRIPTOR, context.DescriptorVersion(), 0);
	partition.volume_descriptor_sequence_number = VDS_SLOT_PARTITION;
	partition.partition_flags = Udf::kPartitionFlagAllocated;
	partition.partition_number = 0;
	partition.partition_contents = context.Revision() <= 0x0150
		? Udf::kPartitionContentsId1xx : Udf::kPartitionContentsId2xx;
	partition.access_type = Udf::kAccessTypeReadOnly;
	partition.partition_starting_location = startBlock;
	partition.partition_length = 0;
	partition.implementation_identifier = Udf::kImplementationId;
}

void
fill_unallocated_space_descriptor(Udf::unallocated_space_descriptor& unallocated,
	const BuildContext& context)
{
	/* Unallocated Space Descriptor (ECMA 167r3 3/10.8), with no extents: a
	   read-only image has no space to give out */
	unallocated.clear();
	unallocated.tag.set(Udf::TAGID_UNALLOCATED_SPACE_DESCRIPTOR,
		context.DescriptorVersion(), 0);
	unallocated.volume_descriptor_sequence_number = VDS_SLOT_UNALLOCATED;
	unallocated.number_of_allocation_descriptors = 0;
}

uint32
fill_logical_volume_descriptor(Udf::logical_volume_descriptor& logical,
	const BuildContext& context, const Udf::String& volumeName,
	const volume_layout& layout)
{
	/* Logical Volume Descriptor (ECMA 167r3 3/10.6, UDF 2.2.4) with one
	   type 1 partition map, and a metadata partition map behind it where the
	   revision has one */
	logical.clear();
	logical.tag.set(Udf::TAGID_LOGICAL_VOLUME_DESCRIPTOR, context.DescriptorVersion(), 0);
	logical.volume_descriptor_sequence_number = VDS_SLOT_LOGICAL;
	logical.descriptor_character_set = Udf::kCs0CharacterSet;
	set_dstring(logical.logical_volume_identifier, volumeName);
	logical.logical_block_size = context.BlockSize();
	logical.domain_identifier = context.Domain();
	logical.logical_volume_contents_use = layout.fileSet;
	logical.map_table_length = sizeof(Udf::physical_partition_map);
	logical.number_of_partition_maps = 1;
	logical.implementation_identifier = Udf::kImplementationId;
	logical.integrity_sequence_extent = layout.integrity;

	Udf::physical_partition_map map;
	map.partition_map_type = Udf::kPartitionMapTypePhysical;
	map.partition_map_length = sizeof(Udf::physical_partition_map);
	map.volume_sequence_number = 1;
	map.partition_number = 0;
	memcpy(logical.partition_maps, &map, sizeof(map));
	if (!context.MetadataPartition())
		return Udf::kLogicalVolumeDescriptorBaseSize + sizeof(map);

	/* Metadata Partition Map (UDF 2.2.10) over the same partition; read-only
	   media have no bitmap file, and the mirror holds a copy of its own */
	Udf::metadata_partition_map metadata;
	metadata.clear();
	metadata.partition_map_type = Udf::kPartitionMapTypeOther;
	metadata.partition_map_length = sizeof(metadata);
	metadata.partition_type_identifier = context.Revision() == 0x0250
		? Udf::kMetadataPartitionMapId250 : Udf::kMetadataPartitionMapId260;
	metadata.volume_sequence_number = 1;
	metadata.partition_number = 0;
	metadata.metadata_file_location = layout.metadataFile;
	metadata.metadata_mirror_file_location = layout.metadataMirrorFile;
	metadata.metadata_bitmap_file_location = Udf::kNoMetadataBitmapFile;
	metadata.allocation_unit_size = context.MetadataUnitBlocks();
	metadata.alignment_unit_size = uint16(context.MetadataUnitBlocks());
	metadata.flags = Udf::kMetadataFlagDuplicate;
	static_assert(sizeof(map) + sizeof(metadata) <= sizeof(logical.partition_maps));
	memcpy(logical.partition_maps + sizeof(map), &metadata, sizeof(metadata));
	logical.map_table_length = sizeof(map) + sizeof(metadata);
	logical.number_of_partition_maps = 2;
	return Udf::kLogicalVolumeDescriptorBaseSize + sizeof(map) + sizeof(metadata);
}

void
fill_implementation_use_descriptor(Udf::implementation_use_descriptor& use,
	const BuildContext& context, const Udf::String& volumeName)
{
	/* Implementation Use Volume Descriptor (ECMA 167r3 3/10.4) holding the
	   Logical Volume Information of UDF 2.2.7 */
	use.clear();
	use.tag.set(Udf::TAGID_IMPLEMENTATION_USE_VOLUME_DESCRIPTOR,
		context.DescriptorVersion(), 0);
	use.volume_descriptor_sequence_number = VDS_SLOT_IMPLEMENTATION_USE;
	use.implementation_identifier = context.LogicalVolumeInfoId();
	Udf::logical_volume_info& info = use.implementation_use;
	info.lvi_charset = Udf::kCs0CharacterSet;
	set_dstring(info.logical_volume_identifier, volumeName);
	set_dstring(info.lv_info_1, "Logical Volume Info #1");
	set_dstring(info.lv_info_2, "Logical Volume Info #2");
	set_dstring(info.lv_info_3, "Logical Volume Info #3");
	info.implementation_id = Udf::kImplementationId;
}

void
fill_terminating_descriptor(Udf::terminating_descriptor& terminator,
	const BuildContext& context, uint32 location)
{
	/* Terminating Descriptor (ECMA 167r3 3/10.9) */
	terminator.clear();
	terminator.tag.set(Udf::TAGID_TERMINATING_DESCRIPTOR, context.DescriptorVersion(),
		location);
}

void
fill_file_set_descriptor(Udf::file_set_descriptor& fileSet, const BuildContext& context,
	const Udf::String& volumeName, const Udf::long_address& location)
{
	/* File Set Descriptor (ECMA 167r3 4/14.1, UDF 2.3.2) */
	fileSet.clear();
	fileSet.tag.set(Udf::TAGID_FILE_SET_DESCRIPTOR, context.DescriptorVersion(),
		location.block());
	fileSet.recording_date_and_time = context.BuildTimeStamp();
	fileSet.interchange_level = Udf::kFileSetInterchangeLevel;
	fileSet.maximum_interchange_level = Udf::kFileSetInterchangeLevel;
	fileSet.character_set_list = Udf::kCharacterSetListCs0;
	fileSet.maximum_character_set_list = Udf::kCharacterSetListCs0;
	fileSet.file_set_number = 0;
	fileSet.file_set_descriptor_number = 0;
	fileSet.logical_volume_identifier_character_set = Udf::kCs0CharacterSet;
	set_dstring(fileSet.logical_volume_identifier, volumeName);
	fileSet.file_set_character_set = Udf::kCs0CharacterSet;
	set_dstring(fileSet.file_set_identifier, volumeName);
	fileSet.root_directory_icb = kNullAddress;
	fileSet.domain_identifier = context.Domain();
	fileSet.next_extent = kNullAddress;
	fileSet.system_stream_directory_icb = kNullAddress;
}

uint32
fill_integrity_descriptor(uint8* buffer, BuildContext& context, uint32 location)
{
	/* Logical Volume Integrity Descriptor (ECMA 167r3 3/10.10, UDF 2.2.6) */
	auto* integrity = reinterpret_cast<Udf::logical_volume_integrity_descriptor*>(buffer);
	integrity->recording_date_and_time = context.Stamp(context.ClosingTime());
	integrity->integrity_type = Udf::kIntegrityTypeClose;
	integrity->next_integrity_extent = kNullExtent;
	*integrity->_next_unique_id() = context.NextUniqueId();
	// One entry per partition map: the metadata partition's second.
	const bool metadata = context.MetadataPartition();
	integrity->number_of_partitions = metadata ? 2 : 1;
	integrity->length_of_implementation_use = sizeof(
		Udf::logical_volume_integrity_implementation_use);
	// No partition has free blocks: everything was written at once.
	integrity->free_space_table()[0] = 0;
	integrity->size_table()[0] = context.Partition().Length();
	if (metadata) {
		integrity->free_space_table()[1] = 0;
		integrity->size_table()[1] = context.Metadata().Length();
	}

	auto* use = reinterpret_cast<Udf::logical_volume_integrity_implementation_use*>(
		integrity->_accessor());
	const Statistics& counts = context.Counts();
	use->implementation_id = Udf::kImplementationId;
	// Links and special files count as files, as the Linux driver counts
	// them; a second name of a file does not.
	use->number_of_files = uint32(counts.fFiles + counts.fLinks + counts.fRecordedSpecials);
	use->number_of_directories = uint32(counts.fDirectories);
	// 2.60 adds nothing a read-only volume records beyond 2.50 (its
	// additions serve pseudo-overwrite): a 2.50 reader reads it.
	use->minimum_udf_read_revision = context.Revision() == 0x0260
		? uint16(0x0250) : context.Revision();
	use->minimum_udf_write_revision = context.Revision();
	use->maximum_udf_write_revision = context.Revision();
	integrity->tag.set(Udf::TAGID_LOGICAL_VOLUME_INTEGRITY_DESCRIPTOR,
		context.DescriptorVersion(), location);
	return integrity->total_length();
}
