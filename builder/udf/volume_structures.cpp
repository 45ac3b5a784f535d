#include "builder/udf/volume_structures.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "builder/udf/node_writer.h"
#include "udf/memory_chunk.h"

namespace {

constexpr uint32 kReservedAreaLength = 32768;	// ECMA 167r3 2/8.3: bytes 0 to 32767
constexpr uint32 kVsdLength = 2048;				// volume structure descriptor, 2/9.1
constexpr uint32 kAnchorBlock = 256;			// UDF 2.2.3: an anchor at sector 256
// The reserve sequence fills the 16 blocks right below the first anchor, far
// from the main one behind the recognition sequence, so that damage to one
// spot leaves a readable copy (ECMA 167r3 3/8.4.2).
constexpr uint32 kReserveVdsBlock = kAnchorBlock - kVdsBlocks;
// The integrity sequence: the integrity descriptor and its terminator.
constexpr uint32 kIntegrityBlocks = 2;
// The metadata mirror is copied through a buffer of this many bytes.
constexpr uint32 kMirrorCopyBytes = 64 * 1024;

// The length a descriptor's tag covers: all of it but the tag itself.
constexpr uint16
crc_length(uint32 recordedLength)
{
	return uint16(recordedLength - sizeof(Udf::descriptor_tag));
}

}	// namespace

VolumeStructures::VolumeStructures(BuildContext& context, const Udf::String& volumeName)
	:
	fContext(context),
	fReport(context.Report()),
	fImage(context.Image()),
	fVolumeName(volumeName)
{
	fPartitionDescriptor.clear();
	fFileSetDescriptor.clear();
}

status_t
VolumeStructures::WriteReservedArea()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing reserved area");
	fReport.Reserving(VERBOSITY_HIGH, "reserved area");
	const Udf::extent_address area(0, kReservedAreaLength);
	status_t status = fContext.ImageAllocator().GetExtent(area);
	if (status == B_OK) {
		fReport.Placed(area);
		status = fContext.Flushed(Udf::check_size_error(fImage.Zero(kReservedAreaLength),
			kReservedAreaLength));
	}
	if (status != B_OK)
		fReport.StatusError("Error creating reserved area", nullptr, status);
	return status;
}

status_t
VolumeStructures::WriteRecognitionSequence()
{
	// Volume recognition sequence, ECMA 167r3 2/8.3 and 3/9.1: BEA01, NSR0x,
	// TEA01, written back to back from byte 32768 at the stream's position.
	struct {
		const char* name;
		const char* id;
	} const descriptors[] = {
		{"bea descriptor", Udf::kVSDID_BEA},
		{"nsr descriptor",
			fContext.Revision() <= 0x0150 ? Udf::kVSDID_ECMA167_2 : Udf::kVSDID_ECMA167_3},
		{"tea descriptor", Udf::kVSDID_TEA},
	};
	constexpr uint32 headerLength = sizeof(Udf::volume_structure_descriptor_header);

	status_t status = B_OK;
	Udf::extent_address extent;
	for (const auto& descriptor : descriptors) {
		fReport.Update(VERBOSITY_MEDIUM, "udf: Writing %s", descriptor.name);
		Udf::volume_structure_descriptor_header header(0, descriptor.id, 1);
		if (status == B_OK) {
			fReport.Reserving(VERBOSITY_HIGH, descriptor.name);
			status = fContext.ImageAllocator().GetNextExtent(kVsdLength, true, extent, 0);
		}
		if (status == B_OK) {
			fReport.Placed(extent);
			status = Udf::check_size_error(fImage.Write(&header, headerLength), headerLength);
		}
		if (status == B_OK) {
			status = fContext.Flushed(Udf::check_size_error(
				fImage.Zero(kVsdLength - headerLength), kVsdLength - headerLength));
		}
	}
	if (status != B_OK)
		fReport.StatusError("Error writing udf vrs", nullptr, status);
	return status;
}

status_t
VolumeStructures::WriteVolumeDescriptorSequences()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing anchor%ld", long(kAnchorBlock));
	status_t status = _ReserveSequences();
	if (status == B_OK)
		status = _WriteAnchor(kAnchorBlock);
	if (status == B_OK)
		status = _WritePrimaryVolumeDescriptor();
	if (status == B_OK)
		status = _WritePartitionDescriptor();
	if (status == B_OK)
		status = _WriteUnallocatedSpaceDescriptor();
	if (status == B_OK)
		status = _WriteLogicalVolumeDescriptor();
	if (status == B_OK)
		status = _WriteImplementationUseDescriptor();
	if (status == B_OK)
		status = _WriteTerminatingDescriptor();
	if (status != B_OK)
		fReport.StatusError("Error writing udf vds", nullptr, status);
	return status;
}

status_t
VolumeStructures::_ReserveSequences()
{
	// The first anchor, then both sequences, each zeroed whole so that the
	// slots behind the terminator read as empty.
	const uint32 sequenceLength = kVdsBlocks * fContext.BlockSize();
	Allocator& allocator = fContext.ImageAllocator();

	char anchorName[32];
	snprintf(anchorName, sizeof(anchorName), "anchor%ld", long(kAnchorBlock));
	fReport.Reserving(VERBOSITY_HIGH, anchorName);
	status_t status = allocator.GetBlock(kAnchorBlock);
	if (status == B_OK) {
		fReport.Placed(Udf::extent_address(kAnchorBlock, fContext.BlockSize()));
		fReport.Reserving(VERBOSITY_HIGH, "primary vds");
		status = allocator.GetNextExtent(sequenceLength, true, fLayout.mainVds, 0);
	}
	if (status == B_OK) {
		fReport.Placed(fLayout.mainVds);
		status = Udf::check_size_error(fImage.ZeroAt(
			fContext.Offset(fLayout.mainVds.location()), sequenceLength), sequenceLength);
	}
	if (status == B_OK) {
		fReport.Reserving(VERBOSITY_HIGH, "reserve vds");
		fLayout.reserveVds = Udf::extent_address(kReserveVdsBlock, sequenceLength);
		// Its place taken: the next free one. Memory that ran out is no
		// reason to move it.
		const status_t placed = allocator.GetExtent(fLayout.reserveVds);
		if (placed == B_NO_MEMORY)
			status = placed;
		else if (placed != B_OK)
			status = allocator.GetNextExtent(sequenceLength, true, fLayout.reserveVds, 0);
	}
	if (status == B_OK) {
		fReport.Placed(fLayout.reserveVds);
		status = Udf::check_size_error(fImage.ZeroAt(
			fContext.Offset(fLayout.reserveVds.location()), sequenceLength), sequenceLength);
	}
	return status;
}

status_t
VolumeStructures::_WritePrimaryVolumeDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing primary volume descriptor");
	Udf::primary_volume_descriptor primary;
	fill_udf_primary_volume_descriptor(primary, fContext, fVolumeName);
	if (fVolumeName.Cs0Length() > primary.volume_identifier.length() - 1) {
		fReport.Warning("udf: Truncating volume name as stored in primary volume "
			"descriptor to 31 byte limit. This shouldn't matter, as the complete name "
			"is %d bytes long, which is short enough to fit completely in the logical "
			"volume descriptor.", int(fVolumeName.Cs0Length()));
	}
	return _WriteDescriptorPair(primary.tag, sizeof(primary), VDS_SLOT_PRIMARY);
}

status_t
VolumeStructures::_WritePartitionDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing partition descriptor");
	// The partition begins at the first block not yet reserved: the one
	// right after the first anchor.
	fill_partition_descriptor(fPartitionDescriptor, fContext,
		fContext.ImageAllocator().Length());
	return _WriteDescriptorPair(fPartitionDescriptor.tag, sizeof(fPartitionDescriptor),
		VDS_SLOT_PARTITION);
}

status_t
VolumeStructures::_WriteUnallocatedSpaceDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing unallocated space descriptor");
	Udf::unallocated_space_descriptor unallocated;
	fill_unallocated_space_descriptor(unallocated, fContext);
	return _WriteDescriptorPair(unallocated.tag, sizeof(unallocated), VDS_SLOT_UNALLOCATED);
}

status_t
VolumeStructures::_WriteLogicalVolumeDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing logical volume descriptor");
	Udf::logical_volume_descriptor logical;
	// The name was checked when the builder was made; a name the d-string
	// cannot hold whole is never recorded cut.
	if (fVolumeName.Cs0Length() > logical.logical_volume_identifier.length() - 1)
		return B_ERROR;

	fReport.Reserving(VERBOSITY_HIGH, "file set descriptor");
	// The extent of the sequence: the descriptor, and its terminator when
	// there is one. With a metadata partition it comes first there, and
	// the metadata file's entry right behind the metadata file's first run.
	status_t status = fContext.ReserveMetadata(fContext.FileSetBlocks() * fContext.BlockSize(),
		fLayout.fileSet);
	if (status == B_OK && fContext.MetadataPartition()) {
		fReport.Reserving(VERBOSITY_HIGH, "metadata file entry");
		Udf::extent_address extent;
		status = fContext.Partition().GetNextExtent(fContext.BlockSize(), true,
			fMetadataFileIcb, extent);
		if (status == B_OK) {
			fReport.Placed(fMetadataFileIcb, extent);
			fLayout.metadataFile = fMetadataFileIcb.block();
		}
	}
	if (status == B_OK) {
		status = fContext.ImageAllocator().GetNextExtent(
			kIntegrityBlocks * fContext.BlockSize(), true, fLayout.integrity, 0);
	}
	if (status == B_OK)
		status = _WriteLogicalVolumeDescriptorPair();
	return status;
}

status_t
VolumeStructures::_WriteLogicalVolumeDescriptorPair()
{
	Udf::logical_volume_descriptor logical;
	const uint32 length = fill_logical_volume_descriptor(logical, fContext, fVolumeName,
		fLayout);
	return _WriteDescriptorPair(logical.tag, length, VDS_SLOT_LOGICAL);
}

status_t
VolumeStructures::_WriteImplementationUseDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing implementation use descriptor");
	Udf::implementation_use_descriptor use;
	fill_implementation_use_descriptor(use, fContext, fVolumeName);
	return _WriteDescriptorPair(use.tag, sizeof(use), VDS_SLOT_IMPLEMENTATION_USE);
}

status_t
VolumeStructures::_WriteTerminatingDescriptor()
{
	Udf::terminating_descriptor terminator;
	fill_terminating_descriptor(terminator, fContext, 0);
	return _WriteDescriptorPair(terminator.tag, sizeof(terminator), VDS_SLOT_TERMINATOR);
}

status_t
VolumeStructures::WriteFileSetDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing file set descriptor");
	fill_file_set_descriptor(fFileSetDescriptor, fContext, fVolumeName, fLayout.fileSet);
	status_t status = _WriteFileSetDescriptor();
	if (status != B_OK || !fContext.TerminatesFileSet())
		return status;
	// The terminator, in the sequence's second block; it names its
	// partition block as the descriptor does.
	Udf::long_address second = fLayout.fileSet;
	second.set_block(fLayout.fileSet.block() + 1);
	Udf::terminating_descriptor terminator;
	fill_terminating_descriptor(terminator, fContext, second.block());
	terminator.tag.finish(crc_length(sizeof(terminator)));
	return _WriteDescriptorAt(&terminator, sizeof(terminator), fContext.ImageBlock(second));
}

status_t
VolumeStructures::FinalizeFileSetDescriptor(const Udf::long_address& rootIcb)
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Finalizing file set descriptor");
	fFileSetDescriptor.root_directory_icb = rootIcb;
	return _WriteFileSetDescriptor();
}

status_t
VolumeStructures::_WriteFileSetDescriptor()
{
	// Written before the walk and again once the root is known; the tag
	// keeps its location, its CRC and checksum are finished anew.
	fFileSetDescriptor.tag.finish(crc_length(sizeof(fFileSetDescriptor)));
	return _WriteDescriptorAt(&fFileSetDescriptor, sizeof(fFileSetDescriptor),
		fContext.ImageBlock(fLayout.fileSet));
}

status_t
VolumeStructures::FinalizeMetadataPartition()
{
	if (!fContext.MetadataPartition())
		return B_OK;
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing metadata mirror");
	const MetadataPartitionAllocator& metadata = fContext.Metadata();
	PhysicalPartitionAllocator& partition = fContext.Partition();
	const uint32 blockSize = fContext.BlockSize();
	const uint32 length = metadata.Length();

	// The mirror's data at the end of the partition, as far from the main
	// copy at its start as the layout allows, and its entry right behind.
	fReport.Reserving(VERBOSITY_HIGH, "metadata mirror");
	uint32 mirrorBlock = 0;
	std::list<Udf::extent_address> padding;
	status_t status = partition.GetAlignedRun(length, metadata.UnitBlocks(), mirrorBlock,
		padding);
	for (const Udf::extent_address& skipped : padding) {
		if (status == B_OK) {
			status = Udf::check_size_error(fImage.ZeroAt(fContext.Offset(skipped.location()),
				skipped.length()), skipped.length());
		}
	}
	const uint32 mirrorIcbBlock = fContext.ImageAllocator().Length();
	if (status == B_OK) {
		fReport.Placed(Udf::extent_address(partition.Offset() + mirrorBlock, length * blockSize));
		fReport.Reserving(VERBOSITY_HIGH, "metadata mirror file entry");
		status = fContext.ImageAllocator().GetBlock(mirrorIcbBlock);
	}
	if (status != B_OK)
		return status;
	fReport.Placed(Udf::extent_address(mirrorIcbBlock, blockSize));
	fLayout.metadataMirrorFile = mirrorIcbBlock - partition.Offset();

	// The main copy's extents, up to its length, and the mirror's.
	node_data main;
	node_data mirror;
	main.icb_address = fMetadataFileIcb;
	mirror.icb_address = Udf::long_address(0, fLayout.metadataMirrorFile, blockSize);
	try {
		uint32 left = length;
		for (const MetadataPartitionAllocator::run& run : metadata.Runs()) {
			if (left == 0)
				break;
			const uint32 blocks = run.blocks < left ? run.blocks : left;
			main.allocation_descriptors.emplace_back(0, run.partitionBlock,
				blocks * blockSize);
			left -= blocks;
		}
		for (uint32 done = 0; done < length;) {
			const uint32 blocks = length - done < metadata.MaxRunBlocks()
				? length - done : metadata.MaxRunBlocks();
			mirror.allocation_descriptors.emplace_back(0, mirrorBlock + done,
				blocks * blockSize);
			done += blocks;
		}
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}

	status = _CopyMetadata(main.allocation_descriptors, partition.Offset() + mirrorBlock);
	if (status == B_OK)
		status = _WriteMetadataFileEntry(Udf::kIcbFileTypeMetadata, main, length);
	if (status == B_OK)
		status = _WriteMetadataFileEntry(Udf::kIcbFileTypeMetadataMirror, mirror, length);
	// The map names the mirror's entry now.
	if (status == B_OK)
		status = _WriteLogicalVolumeDescriptorPair();
	return fContext.Flushed(status);
}

status_t
VolumeStructures::_CopyMetadata(const std::list<Udf::long_address>& extents,
	uint32 mirrorImageBlock)
{
	// Everything written so far is read back: the write buffer hands it
	// over first. A measuring build writes nothing to read.
	std::unique_ptr<uint8[]> buffer(new (std::nothrow) uint8[kMirrorCopyBytes]);
	if (buffer == nullptr)
		return B_NO_MEMORY;
	off_t target = fContext.Offset(mirrorImageBlock);
	for (const Udf::long_address& extent : extents) {
		off_t source = fContext.Offset(BuildContext::ImageBlock(extent.block()));
		uint32 left = extent.length();
		while (left > 0) {
			const uint32 piece = left < kMirrorCopyBytes ? left : kMirrorCopyBytes;
			status_t status;
			if (fImage.MeasuresOnly())
				status = Udf::check_size_error(fImage.ZeroAt(target, piece), piece);
			else {
				status = Udf::check_size_error(fImage.ReadAt(source, buffer.get(), piece),
					piece);
				if (status == B_OK) {
					status = Udf::check_size_error(fImage.WriteAt(target, buffer.get(),
						piece), piece);
				}
			}
			if (status != B_OK)
				return status;
			source += piece;
			target += piece;
			left -= piece;
		}
	}
	return B_OK;
}

status_t
VolumeStructures::_WriteMetadataFileEntry(uint8 fileType, const node_data& node,
	uint32 blocks)
{
	NodeWriter writer(fContext);
	status_t status = writer.InitCheck();
	if (status != B_OK)
		return status;
	// Its extents all go into its one ICB block.
	if (node.allocation_descriptors.size() > writer.MaxShortAllocationDescriptors()) {
		fReport.Error("Too many extents for the metadata file: it takes %ld, its file entry "
			"holds at most %ld", long(node.allocation_descriptors.size()),
			long(writer.MaxShortAllocationDescriptors()));
		return status_from_errno(EFBIG);
	}
	// Times of the build; it is no node of the tree.
	node_stat stats{};
	const timespec built{fContext.BuildTime(), 0};
	stats.st_atim = built;
	stats.st_mtim = built;
	stats.st_ctim = built;
	stats.st_crtime = fContext.BuildTime();
	return writer.WriteEntry(node_entry{fileType, 1, uint64(blocks) * fContext.BlockSize(), 0,
		stats, node, true});
}

status_t
VolumeStructures::FinalizePartitionDescriptor()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Finalizing partition descriptor");
	fPartitionDescriptor.partition_length = fContext.Partition().Length();
	status_t status = _WriteDescriptorPair(fPartitionDescriptor.tag,
		sizeof(fPartitionDescriptor), VDS_SLOT_PARTITION);
	if (status != B_OK)
		fReport.StatusError("Error writing udf vds", nullptr, status);
	return status;
}

status_t
VolumeStructures::WriteIntegritySequence()
{
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing logical volume integrity sequence");
	const uint32 blockSize = fContext.BlockSize();
	Udf::MemoryChunk chunk(blockSize);
	if (chunk.InitCheck() != B_OK)
		return B_NO_MEMORY;
	uint8* buffer = static_cast<uint8*>(chunk.Data());
	const uint32 location = fLayout.integrity.location();
	const off_t position = fContext.Offset(location);

	memset(buffer, 0, blockSize);
	auto* integrity = reinterpret_cast<Udf::logical_volume_integrity_descriptor*>(buffer);
	integrity->tag.finish(crc_length(fill_integrity_descriptor(buffer, fContext, location)));
	status_t status = Udf::check_size_error(fImage.WriteAt(position, buffer, blockSize),
		blockSize);

	// The terminating descriptor closing the sequence.
	if (status == B_OK) {
		memset(buffer, 0, blockSize);
		auto* terminator = reinterpret_cast<Udf::terminating_descriptor*>(buffer);
		fill_terminating_descriptor(*terminator, fContext, location + 1);
		terminator->tag.finish(crc_length(sizeof(*terminator)));
		status = Udf::check_size_error(fImage.WriteAt(position + blockSize, buffer,
			blockSize), blockSize);
	}
	return fContext.Flushed(status);
}

status_t
VolumeStructures::WriteLastAnchor()
{
	// The last anchor's lines name it "anchorN" as they are, unlike the first
	// one's.
	fReport.Update(VERBOSITY_MEDIUM, "udf: Writing anchorN");
	fReport.Reserving(VERBOSITY_HIGH, "anchorN");
	const uint32 block = fContext.ImageAllocator().Length();
	status_t status = fContext.ImageAllocator().GetBlock(block);
	if (status == B_OK) {
		fReport.Placed(Udf::extent_address(block, fContext.BlockSize()));
		status = _WriteAnchor(block);
	}
	return status;
}

status_t
VolumeStructures::WritePadding(uint32 blocks)
{
	Allocator& allocator = fContext.ImageAllocator();
	const uint32 start = allocator.Length();
	if (blocks == 0)
		return B_OK;
	fReport.Update(VERBOSITY_MEDIUM, "Writing padding");
	fReport.Reserving(VERBOSITY_HIGH, "padding");
	const Udf::extent_address padding(start, blocks * fContext.BlockSize());
	status_t status = allocator.GetExtent(padding);
	if (status == B_OK) {
		fReport.Placed(padding);
		const size_t length = size_t(blocks) * fContext.BlockSize();
		status = fContext.Flushed(Udf::check_size_error(fImage.ZeroAt(
			fContext.Offset(start), length), ssize_t(length)));
	}
	return status;
}

status_t
VolumeStructures::PadImage()
{
	fImage.Seek(0, SEEK_END);
	const uint64 remainder = uint64(fImage.Position()) % fContext.BlockSize();
	if (remainder == 0)
		return B_OK;
	const size_t padding = fContext.BlockSize() - size_t(remainder);
	return Udf::check_size_error(fImage.Zero(padding), padding);
}

status_t
VolumeStructures::_WriteDescriptorAt(const void* descriptor, uint32 length, uint32 block)
{
	const off_t position = fContext.Offset(block);
	const uint32 blockSize = fContext.BlockSize();
	status_t status = Udf::check_size_error(fImage.WriteAt(position, descriptor, length),
		length);
	if (status == B_OK && length < blockSize) {
		status = Udf::check_size_error(fImage.ZeroAt(position + length, blockSize - length),
			blockSize - length);
	}
	// Each volume descriptor reaches the file before the next step, so that
	// a failure ends the sequence right where it happened.
	return fContext.Flushed(status);
}

status_t
VolumeStructures::_WriteDescriptorPair(Udf::descriptor_tag& tag, uint32 length,
	uint32 slot)
{
	// The same descriptor into the main and the reserve sequence: the copies
	// differ only in their tag location and checksum.
	tag.location = fLayout.mainVds.location() + slot;
	tag.finish(crc_length(length));
	status_t status = _WriteDescriptorAt(&tag, length, fLayout.mainVds.location() + slot);
	if (status == B_OK) {
		tag.location = fLayout.reserveVds.location() + slot;
		tag.finish(crc_length(length));
		status = _WriteDescriptorAt(&tag, length, fLayout.reserveVds.location() + slot);
	}
	return status;
}

status_t
VolumeStructures::_WriteAnchor(uint32 block)
{
	Udf::anchor_volume_descriptor anchor;
	fill_anchor(anchor, fContext, fLayout, block);
	anchor.tag.finish(crc_length(sizeof(anchor)));

	const uint32 blockSize = fContext.BlockSize();
	fImage.Seek(fContext.Offset(block), SEEK_SET);
	status_t status = Udf::check_size_error(fImage.Write(&anchor, sizeof(anchor)),
		sizeof(anchor));
	if (status == B_OK && sizeof(anchor) < blockSize) {
		status = Udf::check_size_error(fImage.Zero(blockSize - sizeof(anchor)),
			blockSize - sizeof(anchor));
	}
	return fContext.Flushed(status);
}
