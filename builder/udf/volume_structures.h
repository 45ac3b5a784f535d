// The volume structures of the image around its tree: the reserved area,
// the recognition sequence, the anchors, both volume descriptor sequences,
// the file set descriptor, the integrity sequence and the padding.
#pragma once

#include <list>

#include "builder/build_context.h"
#include "builder/node_data.h"
#include "builder/udf/descriptor_setup.h"
#include "udf/file_structures.h"
#include "udf/udf_string.h"
#include "udf/volume_descriptors.h"

class VolumeStructures {
public:
	// The writer keeps a reference to volumeName.
	VolumeStructures(BuildContext& context, const Udf::String& volumeName);

	// Blocks 0 to 15 of zeros (ECMA 167r3 2/8.3).
	// REQUIRES: the image stands at byte 0.
	status_t WriteReservedArea();

	// BEA01, NSR02 or NSR03, TEA01 back to back at the image's position.
	// REQUIRES: the reserved area was written just before.
	status_t WriteRecognitionSequence();

	// The first anchor and both sequences; reserves the file set descriptor
	// and the integrity sequence on the way.
	status_t WriteVolumeDescriptorSequences();

	// The file set descriptor, first with a null root, then with the root
	// directory's ICB.
	// REQUIRES: WriteVolumeDescriptorSequences succeeded.
	status_t WriteFileSetDescriptor();
	status_t FinalizeFileSetDescriptor(const Udf::long_address& rootIcb);

	// With a metadata partition: the mirror at the partition's end, a copy
	// of the metadata file's data, both files' entries, and the logical
	// volume descriptor again, its map naming the mirror. Nothing without.
	// REQUIRES: the walk is done and the file set descriptor finalized.
	status_t FinalizeMetadataPartition();

	// The partition descriptor again, now with the partition's length.
	status_t FinalizePartitionDescriptor();

	// The closed integrity descriptor with the counts, and its terminator.
	status_t WriteIntegritySequence();

	// Zeros over the next blocks blocks from the first one not yet
	// reserved; outside the partition, counted by the volume's size.
	// REQUIRES: FinalizePartitionDescriptor was called, when there is a UDF
	// side.
	status_t WritePadding(uint32 blocks);

	// The anchor at the first block after everything else.
	status_t WriteLastAnchor();

	// Zeros to the end of the last block of the image.
	status_t PadImage();

private:
	status_t _WriteDescriptorAt(const void* descriptor, uint32 length, uint32 block);
	status_t _WriteDescriptorPair(Udf::descriptor_tag& tag, uint32 length, uint32 offset);
	status_t _WriteAnchor(uint32 block);
	status_t _WriteFileSetDescriptor();

	status_t _ReserveSequences();
	status_t _WritePrimaryVolumeDescriptor();
	status_t _WritePartitionDescriptor();
	status_t _WriteUnallocatedSpaceDescriptor();
	status_t _WriteLogicalVolumeDescriptor();
	status_t _WriteLogicalVolumeDescriptorPair();
	// Copies the metadata file's data in extents (of the physical
	// partition) to the image blocks from mirrorImageBlock on.
	status_t _CopyMetadata(const std::list<Udf::long_address>& extents,
		uint32 mirrorImageBlock);
	status_t _WriteMetadataFileEntry(uint8 fileType, const node_data& node, uint32 blocks);
	status_t _WriteImplementationUseDescriptor();
	status_t _WriteTerminatingDescriptor();

	BuildContext& fContext;
	const Reporter& fReport;
	FileStream& fImage;
	const Udf::String& fVolumeName;
	volume_layout fLayout;
	// The metadata file's entry, in the physical partition.
	Udf::long_address fMetadataFileIcb;
	// Kept for their second writing at finalization.
	Udf::partition_descriptor fPartitionDescriptor;
	Udf::file_set_descriptor fFileSetDescriptor;
};
