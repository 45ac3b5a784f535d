// The build sequence: reserved area, recognition sequence, anchors, both
// volume descriptor sequences, the file set descriptor, the tree, and the
// finalization of everything that depends on the totals.
#include <cstdio>
#include <cstring>
#include <new>

#include "builder/udf_builder.h"
#include "platform/real_time_clock.h"
#include "udf/memory_chunk.h"

namespace {

constexpr uint32 kReservedAreaLength = 32768;	// ECMA-167 2/8.3: bytes 0 to 32767
constexpr uint32 kVsdLength = 2048;			// volume structure descriptor, 2/9.1
constexpr uint32 kVsdHeaderLength = 7;
constexpr uint32 kAnchorBlock = 256;			// UDF 2.2.3: anchor at sector 256
constexpr uint32 kAnchorLength = 512;
constexpr uint32 kVdsBlocks = 16;				// UDF 2.2.3: each sequence >= 16 sectors
// With 16 blocks this sequence covers blocks 240 to 255 and ends right before the anchor at 256.
constexpr uint32 kReserveVdsBlock = 240;
constexpr uint32 kIntegrityBlocks = 2;
constexpr uint32 kDescriptorLength = 512;
// The fixed part and the single partition map that follows it; the CRC and the write both go by
// this length.
constexpr uint32 kLogicalVolumeDescriptorLength
	= Udf::kLogicalVolumeDescriptorBaseSize + sizeof(Udf::physical_partition_map);
// The fixed 80 bytes, one 4-byte entry in each of the two partition tables, and 46 bytes of
// implementation use: 134 in all.
constexpr uint32 kIntegrityDescriptorLength = 80 + 8 + 46;

// Copies a text into a d-string field of the field's length (ECMA-167 1/7.2.12).
template<uint32 N>
void
set_dstring(Udf::array<char, N>& field, const Udf::String& text)
{
	// N comes from the field's type. If the conversion does not yield exactly N bytes, the field
	// is zeroed, so it never holds part of a text or old contents.
	Udf::DString dstring(text, N);
	if (dstring.Length() == N)
		memcpy(field.data, dstring.Data(), N);
	else
		memset(field.data, 0, N);
}

template<uint32 N>
void
set_dstring(Udf::array<char, N>& field, const char* text)
{
	set_dstring(field, Udf::String(text));
}

}	// namespace

// Runs the steps in the order in which they claim blocks, since that order decides the image's
// layout. A failing step does not return: its status makes the later steps skip themselves, and
// control still reaches the listener's completion call. Descriptors that depend on totals are
// written early to hold their place and rewritten after the walk.
status_t
UdfBuilder::Build()
{
	status_t status = InitCheck();
	// This return comes before OnStart, so the listener gets neither a start nor a completion
	// call.
	if (status != B_OK)
		return status;

	fStatistics.Reset();
	// One time for the whole build: the volume descriptors' time stamps and the volume set
	// identifier below are taken from it, so it must be set before they are filled.
	_SetBuildTime(fStatistics.fStartTime);

	fEntryBlock.reset(new (std::nothrow) uint8[fBlockSize]);
	// The trailing parentheses zero this block; the entry block above starts with undefined
	// contents. A failed allocation is kept in status, so that OnStart and OnCompletion still come
	// as a pair.
	fZeroBlock.reset(new (std::nothrow) uint8[fBlockSize]());
	if (fEntryBlock == nullptr || fZeroBlock == nullptr)
		status = B_NO_MEMORY;

	// The reserved area and the recognition sequence are written at the stream's position, so it
	// has to start at byte 0.
	fOutputFile.Seek(0, SEEK_SET);
	{
		// Remember the image's own node, so that the walk leaves it out when
		// it lies inside the source tree.
		node_stat outputStat;
		// A failure here does not fail the build; the output's device and inode are then just not
		// recorded.
		if (fOutputFile.GetStat(&outputStat) == B_OK) {
			fOutputDevice = outputStat.st_dev;
			fOutputInode = outputStat.st_ino;
		}
	}

	fListener.OnStart(fRootDirectoryName.c_str(), fOutputFilename.c_str(),
		fUdfVolumeName.Utf8(), fUdfRevision);
	_PrintUpdate(VERBOSITY_LOW, "Initializing volume");

	if (status == B_OK)
		status = _WriteReservedArea();
	if (status == B_OK && fDoIso)
		_PrintUpdate(VERBOSITY_MEDIUM, "iso: Writing primary volume descriptor");
	if (status == B_OK && fDoUdf)
		status = _WriteRecognitionSequence();
	if (status == B_OK && fDoUdf)
		status = _WriteVolumeDescriptorSequences();

	// Without the UDF side nothing above reserved the file set descriptor's
	// block, so every UDF structure after this point is skipped as well; the
	// tree is still walked (the command line always builds UDF).
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing file set descriptor");
		// The root directory's address is not known yet. This first write puts a descriptor with a
		// null root in the reserved block, and the finalization below replaces it.
		_FillFileSetDescriptor();
		status = _WriteFileSetDescriptor();
	}

	node_data rootNode;
	if (status == B_OK) {
		node_stat rootStat;
		status = fRootDirectory.GetStat(&rootStat);
		if (status == B_OK) {
			// The walk fills rootNode, whose ICB address the file set descriptor needs. Flushing
			// here makes a buffered write that fails late count as the walk's failure, before any
			// finalization starts.
			status = _Flushed(_ProcessDirectory(fRootDirectory, "/", rootStat, rootNode,
				kNullAddress, true));
			// The walk names the source entries that fail; a write to the
			// image that failed meanwhile is named here, once.
			if (status != B_OK && status == fOutputFile.LastWriteError()) {
				_PrintStatusError("Error writing image", fOutputFilename.c_str(), status);
			}
		}
	}

	if (status == B_OK)
		_PrintUpdate(VERBOSITY_LOW, "Finalizing volume");
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Finalizing file set descriptor");
		// The descriptor kept since before the walk changes in this one field and goes back to the
		// same block.
		fFileSetDescriptor.root_directory_icb = rootNode.icb_address;
		status = _WriteFileSetDescriptor();
	}
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Finalizing partition descriptor");
		// The length is final only after the walk. The integrity sequence reads the same allocator
		// length later, so nothing may be allocated from the partition in between, or the two
		// records would disagree.
		fPartitionDescriptor.partition_length = fPartitionAllocator.Length();
		// Offset 1 is where the first version of this descriptor was written, so both copies are
		// overwritten in place.
		status = _WriteDescriptorPair(fPartitionDescriptor.tag, kDescriptorLength, 1);
		if (status != B_OK) {
			_PrintStatusError("Error writing udf vds", nullptr, status);
		}
	}
	if (status == B_OK && fDoUdf) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing logical volume integrity sequence");
		status = _Flushed(_WriteIntegritySequence());
	}
	if (status == B_OK && fDoUdf) {
		// The first block behind everything allocated. If blocks 0 to 4999 are taken, the anchor
		// goes to block 5000 and the image has 5001 blocks. Anything allocated after this point
		// would stop the anchor from being in the last block.
		uint32 block = fAllocator.Length();
		// The last anchor's lines name it "anchorN" as they are, unlike the
		// first one's.
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing anchorN");
		_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for anchorN");
		status = fAllocator.GetBlock(block);
		if (status == B_OK) {
			_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)", long(block),
				long(fBlockSize));
			status = _WriteAnchor(block);
		}
	}

	if (status == B_OK) {
		// Pad the image to a whole number of blocks.
		fOutputFile.Seek(0, SEEK_END);
		// With 2048-byte blocks, 10000 bytes leave a remainder of 1808 and get 240 bytes of
		// padding. A remainder of 0 must add nothing, or a whole extra block would follow the last
		// anchor.
		uint64 remainder = uint64(fOutputFile.Position()) % fBlockSize;
		if (remainder != 0) {
			size_t padding = fBlockSize - size_t(remainder);
			status = Udf::check_size_error(fOutputFile.Zero(padding), padding);
		}
	}
	if (status == B_OK) {
		// The stream stands at the end of the file here, with or without padding, so its position
		// is the image's size.
		fStatistics.fImageSize = uint64(fOutputFile.Position());
		_PrintUpdate(VERBOSITY_LOW, "Flushing image data");
		// A failed flush means the image may not be on disk: that is a failed
		// build, not a finished one.
		status = fOutputFile.Sync();
	}

	// Reached on failure too; the listener gets the first error that stopped the sequence.
	fListener.OnCompletion(status, fStatistics);
	return status;
}

// An error passed in comes back unchanged and nothing is flushed, so a later flush error cannot
// hide the first failure. The wrapped call runs before this one, as its argument.
status_t
UdfBuilder::_Flushed(status_t status)
{
	// Small writes wait in the image's write buffer: each descriptor and
	// each step writes them out before it goes on or reports, so that a
	// failure is the failing step's own.
	return status == B_OK ? fOutputFile.Flush() : status;
}

status_t
UdfBuilder::_WriteReservedArea()
{
	_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing reserved area");
	_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for reserved area");
	// A fixed extent, with its location in blocks and its length in bytes: 16 blocks of 2048
	// bytes. It must be claimed before any request for the next free extent, which could otherwise
	// be given block 0.
	status_t status = fAllocator.GetExtent(Udf::extent_address(0, kReservedAreaLength));
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)", 0L,
			long(kReservedAreaLength));
		// Leaves the stream at byte 32768, where the recognition sequence goes on without a seek.
		status = _Flushed(Udf::check_size_error(fOutputFile.Zero(kReservedAreaLength),
			kReservedAreaLength));
	}
	if (status != B_OK) {
		_PrintStatusError("Error creating reserved area", nullptr, status);
	}
	return status;
}

// Depends on _WriteReservedArea having just run: the bytes go to the stream's position, while the
// extents from the allocator keep the space reserved and supply the numbers for the messages. No
// seek may come between the two methods.
status_t
UdfBuilder::_WriteRecognitionSequence()
{
	// Volume recognition sequence, ECMA-167 2/8.3 and 3/9.1: BEA01, NSR0x,
	// TEA01, written back to back from byte 32768 at the stream's position.
	struct {
		const char* name;
		const char* id;
	} const descriptors[] = {
		{"bea", Udf::kVSDID_BEA},
		{"nsr", fUdfRevision <= 0x0150 ? Udf::kVSDID_ECMA167_2 : Udf::kVSDID_ECMA167_3},
		{"tea", Udf::kVSDID_TEA},
	};

	status_t status = B_OK;
	Udf::extent_address extent;
	// After a failure the loop still prints the remaining descriptors' headlines but reserves and
	// writes nothing more.
	for (const auto& descriptor : descriptors) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing %s descriptor", descriptor.name);
		Udf::volume_structure_descriptor_header header(0, descriptor.id, 1);
		if (status == B_OK) {
			_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for %s descriptor",
				descriptor.name);
			// With 2048-byte blocks the three descriptors take blocks 16, 17 and 18, right behind
			// the reserved area.
			status = fAllocator.GetNextExtent(kVsdLength, true, extent, 0);
		}
		if (status == B_OK) {
			_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)",
				long(extent.location()), long(extent.length()));
			// Seven bytes are the type, the five-character identifier and the version; the 2041
			// bytes after them are written as zeros.
			status = Udf::check_size_error(fOutputFile.Write(&header, kVsdHeaderLength),
				kVsdHeaderLength);
		}
		if (status == B_OK) {
			status = _Flushed(Udf::check_size_error(
				fOutputFile.Zero(kVsdLength - kVsdHeaderLength), kVsdLength - kVsdHeaderLength));
		}
	}
	if (status != B_OK) {
		_PrintStatusError("Error writing udf vrs", nullptr, status);
	}
	return status;
}

// Writes one descriptor at the start of a block and clears the rest of that block. length must not
// exceed the block size, since the next block may hold another descriptor.
status_t
UdfBuilder::_WriteDescriptorAt(const void* descriptor, uint32 length, uint32 block)
{
	// Widened before the shift: block 2097152 with a shift of 11 is byte 4294967296, which 32 bits
	// would turn into 0.
	off_t position = off_t(block) << fBlockShift;
	ssize_t written = fOutputFile.WriteAt(position, descriptor, length);
	status_t status = Udf::check_size_error(written, length);
	// A 512-byte descriptor in a 2048-byte block is followed by 1536 zeros, so nothing the output
	// held before shows behind it.
	if (status == B_OK && length < fBlockSize) {
		status = Udf::check_size_error(fOutputFile.ZeroAt(position + length,
			fBlockSize - length), fBlockSize - length);
	}
	// Each volume descriptor reaches the file before the next step, so that
	// a failure ends the sequence right where it happened.
	return _Flushed(status);
}

// The tag must be the descriptor's first member, because length bytes are written starting from
// its address. offset counts blocks from the start of each sequence, and both sequences must have
// been reserved. The tag is left with the reserve copy's location; a later call sets it anew.
status_t
UdfBuilder::_WriteDescriptorPair(Udf::descriptor_tag& tag, uint32 length, uint32 offset)
{
	// The same descriptor into the main and the reserve sequence: the copies
	// differ only in their tag location and checksum.
	tag.location = fMainVds.location() + offset;
	// The CRC covers what follows the 16-byte tag, 496 bytes of a 512-byte descriptor. The fields
	// must therefore be complete before the call, and the location set before the tag's checksum
	// is made.
	tag.finish(uint16(length - sizeof(Udf::descriptor_tag)));
	status_t status = _WriteDescriptorAt(&tag, length, fMainVds.location() + offset);
	if (status == B_OK) {
		tag.location = fReserveVds.location() + offset;
		tag.finish(uint16(length - sizeof(Udf::descriptor_tag)));
		status = _WriteDescriptorAt(&tag, length, fReserveVds.location() + offset);
	}
	return status;
}

// Serves both block 256 and the image's last block. Both sequence extents must be set before the
// first call, since the anchor is how a reader finds them.
status_t
UdfBuilder::_WriteAnchor(uint32 block)
{
	/* Anchor Volume Descriptor Pointer (ECMA 167r3 3/10.2) */
	Udf::anchor_volume_descriptor anchor;
	anchor.clear();
	// Extent lengths are in bytes: 16 blocks of 2048 bytes are 32768.
	anchor.main_vds = Udf::extent_address(fMainVds.location(), kVdsBlocks * fBlockSize);
	anchor.reserve_vds = Udf::extent_address(fReserveVds.location(),
		kVdsBlocks * fBlockSize);
	// The tag records the block it lies in, so the anchors at two places cannot be byte copies of
	// each other.
	anchor.tag.set(Udf::TAGID_ANCHOR_VOLUME_DESCRIPTOR_POINTER, fUdfDescriptorVersion, block);
	anchor.tag.finish(kAnchorLength - sizeof(Udf::descriptor_tag));

	fOutputFile.Seek(off_t(block) << fBlockShift, SEEK_SET);
	status_t status = Udf::check_size_error(fOutputFile.Write(&anchor, kAnchorLength),
		kAnchorLength);
	if (status == B_OK && kAnchorLength < fBlockSize) {
		status = Udf::check_size_error(fOutputFile.Zero(fBlockSize - kAnchorLength),
			fBlockSize - kAnchorLength);
	}
	return _Flushed(status);
}

// Reserves the fixed places first, then writes the descriptors to offsets 0 to 5 of both
// sequences, numbering the first five 0 to 4. On the way it reserves the file set descriptor and
// the integrity sequence, because the logical volume descriptor must name both before either is
// written.
status_t
UdfBuilder::_WriteVolumeDescriptorSequences()
{
	const uint32 sequenceLength = kVdsBlocks * fBlockSize;

	_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing anchor%ld", long(kAnchorBlock));
	_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for anchor%ld", long(kAnchorBlock));
	// Claimed before the sequences, so that the search for their free space cannot take the
	// anchor's block.
	status_t status = fAllocator.GetBlock(kAnchorBlock);
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)",
			long(kAnchorBlock), long(fBlockSize));
		_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for primary vds");
		status = fAllocator.GetNextExtent(sequenceLength, true, fMainVds, 0);
	}
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)",
			long(fMainVds.location()), long(fMainVds.length()));
		// All 16 blocks are cleared before the first descriptor goes in. Those behind the
		// terminator stay zero, and old data of the output cannot be read as descriptors.
		status = Udf::check_size_error(fOutputFile.ZeroAt(
			off_t(fMainVds.location()) << fBlockShift, sequenceLength), sequenceLength);
	}
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for reserve vds");
		fReserveVds = Udf::extent_address(kReserveVdsBlock, sequenceLength);
		// Blocks from 240 are a preference: if part of them is taken, the sequence goes wherever
		// there is room, and only a failure of that second request counts. The anchor records the
		// place chosen.
		if (fAllocator.GetExtent(fReserveVds) != B_OK)
			status = fAllocator.GetNextExtent(sequenceLength, true, fReserveVds, 0);
	}
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_HIGH, "udf: (location: %ld, length: %ld)",
			long(fReserveVds.location()), long(fReserveVds.length()));
		status = Udf::check_size_error(fOutputFile.ZeroAt(
			off_t(fReserveVds.location()) << fBlockShift, sequenceLength), sequenceLength);
	}
	if (status == B_OK)
		status = _WriteAnchor(kAnchorBlock);

	// Primary Volume Descriptor (ECMA 167r3 3/10.1)
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing primary volume descriptor");
		Udf::primary_volume_descriptor primary;
		primary.clear();
		primary.tag.set(Udf::TAGID_PRIMARY_VOLUME_DESCRIPTOR, fUdfDescriptorVersion, 0);
		primary.volume_descriptor_sequence_number = 0;
		primary.primary_volume_descriptor_number = 0;
		// The last byte of a d-string holds its length, so a 32-byte field has room for 31. A
		// longer name is a warning here; the logical volume descriptor below is where a name can
		// be refused.
		if (fUdfVolumeName.Cs0Length() > primary.volume_identifier.length() - 1) {
			_PrintWarning("udf: Truncating volume name as stored in primary volume "
				"descriptor to 31 byte limit. This shouldn't matter, as the complete name "
				"is %d bytes long, which is short enough to fit completely in the logical "
				"volume descriptor.", int(fUdfVolumeName.Cs0Length()));
		}
		set_dstring(primary.volume_identifier, fUdfVolumeName);
		primary.volume_sequence_number = 1;
		primary.maximum_volume_sequence_number = 1;
		primary.interchange_level = 2;
		primary.maximum_interchange_level = 3;
		primary.character_set_list = 1;
		primary.maximum_character_set_list = 1;
		char volumeSetText[37];
		// Eight hex digits, eight dashes and the 20-character text make 36, plus the terminator.
		// The cast to 32 bits keeps the time at eight digits where long is wider.
		snprintf(volumeSetText, sizeof(volumeSetText), "%08lX--------(unnamed volume set)",
			static_cast<unsigned long>(uint32(fBuildTime)));
		set_dstring(primary.volume_set_identifier, volumeSetText);
		primary.descriptor_character_set = Udf::kCs0CharacterSet;
		primary.explanatory_character_set = Udf::kCs0CharacterSet;
		primary.volume_abstract = kNullExtent;
		primary.volume_copyright_notice = kNullExtent;
		primary.application_identifier = kApplicationId;
		primary.recording_date_and_time = fBuildTimeStamp;
		primary.implementation_identifier = Udf::kImplementationId;
		primary.predecessor_volume_descriptor_sequence_location = 0;
		primary.flags = 0;
		status = _WriteDescriptorPair(primary.tag, kDescriptorLength, 0);
	}

	// Partition Descriptor (ECMA 167r3 3/10.5); kept for finalization.
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing partition descriptor");
		// A reference to the member, not a local, because Build() fills in the length after the
		// walk and writes the descriptor again.
		Udf::partition_descriptor& partition = fPartitionDescriptor;
		partition.clear();
		partition.tag.set(Udf::TAGID_PARTITION_DESCRIPTOR, fUdfDescriptorVersion, 0);
		partition.volume_descriptor_sequence_number = 1;
		partition.partition_flags = 1;		// space allocated
		partition.partition_number = 0;
		// Splits at the same revision as the NSR identifier of the recognition sequence, and the
		// two have to agree.
		partition.partition_contents = fUdfRevision <= 0x0150
			? Udf::kPartitionContentsId1xx : Udf::kPartitionContentsId2xx;
		partition.access_type = 1;			// read-only
		// The partition begins behind everything reserved so far: at 257 if block 256 is the
		// highest one taken. The anchor and both sequences must therefore be reserved before this
		// line.
		partition.partition_starting_location = fAllocator.Length();
		partition.partition_length = 0;
		partition.implementation_identifier = Udf::kImplementationId;
		status = _WriteDescriptorPair(partition.tag, kDescriptorLength, 1);
	}

	// Unallocated Space Descriptor (ECMA 167r3 3/10.8), with no extents.
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing unallocated space descriptor");
		Udf::unallocated_space_descriptor unallocated;
		unallocated.clear();
		unallocated.tag.set(Udf::TAGID_UNALLOCATED_SPACE_DESCRIPTOR, fUdfDescriptorVersion, 0);
		unallocated.volume_descriptor_sequence_number = 2;
		unallocated.number_of_allocation_descriptors = 0;
		// Here the CRC covers just the structure, as there are no extents behind it; the rest of
		// the block is zero-filled by the write.
		status = _WriteDescriptorPair(unallocated.tag, sizeof(unallocated), 2);
	}

	// Logical Volume Descriptor (ECMA 167r3 3/10.6) with one type 1 map.
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing logical volume descriptor");
		Udf::logical_volume_descriptor logical;
		logical.clear();
		// This descriptor holds the complete name, so one too long for it fails the build instead
		// of being cut: a 128-byte field takes up to 127 bytes.
		if (fUdfVolumeName.Cs0Length() > logical.logical_volume_identifier.length() - 1)
			status = B_ERROR;
		if (status == B_OK) {
			logical.tag.set(Udf::TAGID_LOGICAL_VOLUME_DESCRIPTOR, fUdfDescriptorVersion, 0);
			logical.volume_descriptor_sequence_number = 3;
			logical.descriptor_character_set = Udf::kCs0CharacterSet;
			set_dstring(logical.logical_volume_identifier, fUdfVolumeName);
			logical.logical_block_size = fBlockSize;
			logical.domain_identifier = *fUdfDomainId;
			logical.logical_volume_contents_use = kNullAddress;

			_PrintUpdate(VERBOSITY_HIGH, "udf: Reserving space for file set descriptor");
			// The first request to the partition's allocator in this sequence. It yields two forms
			// of one place: the address counts from the partition's start and goes into
			// descriptors, the extent counts from the image's start and is used for writing.
			status = fPartitionAllocator.GetNextExtent(fBlockSize, true, fFileSetAddress,
				fFileSetExtent);
		}
		if (status == B_OK) {
			_PrintUpdate(VERBOSITY_HIGH, "udf: (partition: %d, location: %ld, length: %ld) "
				"=> (location: %ld, length: %ld)", int(fFileSetAddress.partition()),
				long(fFileSetAddress.block()), long(fFileSetAddress.length()),
				long(fFileSetExtent.location()), long(fFileSetExtent.length()));
			logical.logical_volume_contents_use = fFileSetAddress;
			logical.map_table_length = sizeof(Udf::physical_partition_map);
			logical.number_of_partition_maps = 1;
			logical.implementation_identifier = Udf::kImplementationId;
			// One block for the integrity descriptor and one for its terminator. They are written
			// after the walk, when the totals they record are known.
			status = fAllocator.GetNextExtent(kIntegrityBlocks * fBlockSize, true,
				fIntegrityExtent, 0);
		}
		if (status == B_OK) {
			logical.integrity_sequence_extent = fIntegrityExtent;
			Udf::physical_partition_map map;
			map.partition_map_type = 1;
			map.partition_map_length = sizeof(Udf::physical_partition_map);
			map.volume_sequence_number = 1;
			// Must equal the partition_number of the partition descriptor, which is what the map
			// refers to.
			map.partition_number = 0;
			// The map lies in the byte area behind the fixed fields. It must be in place before
			// the pair is written, as the CRC includes it.
			memcpy(logical.partition_maps, &map, sizeof(map));
			status = _WriteDescriptorPair(logical.tag, kLogicalVolumeDescriptorLength, 3);
		}
	}

	// Implementation Use Volume Descriptor (ECMA 167r3 3/10.4) holding the
	// Logical Volume Information of UDF 2.2.7.
	if (status == B_OK) {
		_PrintUpdate(VERBOSITY_MEDIUM, "udf: Writing implementation use descriptor");
		Udf::implementation_use_descriptor implementationUse;
		implementationUse.clear();
		implementationUse.tag.set(Udf::TAGID_IMPLEMENTATION_USE_VOLUME_DESCRIPTOR,
			fUdfDescriptorVersion, 0);
		implementationUse.volume_descriptor_sequence_number = 4;
		implementationUse.implementation_identifier = fUdfRevision <= 0x0150
			? Udf::kLogicalVolumeInfoId150 : Udf::kLogicalVolumeInfoId201;
		Udf::logical_volume_info& info = implementationUse.implementation_use;
		info.lvi_charset = Udf::kCs0CharacterSet;
		set_dstring(info.logical_volume_identifier, fUdfVolumeName);
		set_dstring(info.lv_info_1, "Logical Volume Info #1");
		set_dstring(info.lv_info_2, "Logical Volume Info #2");
		set_dstring(info.lv_info_3, "Logical Volume Info #3");
		info.implementation_id = Udf::kImplementationId;
		status = _WriteDescriptorPair(implementationUse.tag, kDescriptorLength, 4);
	}

	// Terminating Descriptor (ECMA 167r3 3/10.9)
	if (status == B_OK) {
		Udf::terminating_descriptor terminator;
		terminator.clear();
		terminator.tag.set(Udf::TAGID_TERMINATING_DESCRIPTOR, fUdfDescriptorVersion, 0);
		// Ends the sequence for a reader, so a new descriptor has to go before it and move this
		// offset up.
		status = _WriteDescriptorPair(terminator.tag, kDescriptorLength, 5);
	}

	// The one report for all the steps above, whichever of them set the status.
	if (status != B_OK) {
		_PrintStatusError("Error writing udf vds", nullptr, status);
	}
	return status;
}

// Needs fFileSetAddress, so the volume descriptor sequences must have been written first. Calling
// it again after the walk would clear the root directory's address.
void
UdfBuilder::_FillFileSetDescriptor()
{
	/* File Set Descriptor (ECMA 167r3 4/14.1), with no root directory yet */
	Udf::file_set_descriptor& fileSet = fFileSetDescriptor;
	fileSet.clear();
	// Inside the partition a tag's location counts from the partition's start, unlike the tags of
	// the volume descriptors, which hold image blocks.
	fileSet.tag.set(Udf::TAGID_FILE_SET_DESCRIPTOR, fUdfDescriptorVersion,
		fFileSetAddress.block());
	fileSet.recording_date_and_time = fBuildTimeStamp;
	fileSet.interchange_level = 3;
	fileSet.maximum_interchange_level = 3;
	fileSet.character_set_list = 1;
	fileSet.maximum_character_set_list = 1;
	fileSet.file_set_number = 0;
	fileSet.file_set_descriptor_number = 0;
	fileSet.logical_volume_identifier_character_set = Udf::kCs0CharacterSet;
	set_dstring(fileSet.logical_volume_identifier, fUdfVolumeName);
	fileSet.file_set_character_set = Udf::kCs0CharacterSet;
	// This field is shorter than the one for the logical volume, so a long name can be complete
	// there and cut here.
	set_dstring(fileSet.file_set_identifier, fUdfVolumeName);
	fileSet.root_directory_icb = kNullAddress;
	fileSet.domain_identifier = *fUdfDomainId;
	fileSet.next_extent = kNullAddress;
	fileSet.system_stream_directory_icb = kNullAddress;
}

status_t
UdfBuilder::_WriteFileSetDescriptor()
{
	// Written before the walk and again once the root is known; the tag
	// keeps its location, its CRC and checksum are finished anew.
	Udf::file_set_descriptor& fileSet = fFileSetDescriptor;
	fileSet.tag.finish(kDescriptorLength - sizeof(Udf::descriptor_tag));
	// The write needs the image block, so it uses the extent and not the partition address that is
	// in the tag.
	return _WriteDescriptorAt(&fileSet, kDescriptorLength, fFileSetExtent.location());
}

// Runs after the walk: the next unique ID, the counts of files and directories and the partition's
// length are final only then. One block-sized buffer serves both descriptors in turn.
status_t
UdfBuilder::_WriteIntegritySequence()
{
	Udf::MemoryChunk chunk(fBlockSize);
	if (chunk.InitCheck() != B_OK)
		return B_NO_MEMORY;
	uint8* buffer = static_cast<uint8*>(chunk.Data());
	const uint32 location = fIntegrityExtent.location();
	const off_t position = off_t(location) << fBlockShift;

	/* Logical Volume Integrity Descriptor (ECMA 167r3 3/10.10, UDF 2.2.6) */
	memset(buffer, 0, fBlockSize);
	auto* integrity = reinterpret_cast<Udf::logical_volume_integrity_descriptor*>(buffer);
	// The time of closing, read anew, and so later than the build time in the other descriptors if
	// the walk took a while.
	integrity->recording_date_and_time = Udf::timestamp(time_t(real_time_clock()));
	integrity->integrity_type = 1;		// close integrity descriptor
	integrity->next_integrity_extent = kNullExtent;
	*integrity->_next_unique_id() = _NextUniqueId();
	integrity->number_of_partitions = 1;
	integrity->length_of_implementation_use = sizeof(
		Udf::logical_volume_integrity_implementation_use);
	uint32 partitionLength = fPartitionAllocator.Length();
	// Free space table (0 free blocks), then the size table.
	Udf::put_u32(buffer + 80, 0);
	// One partition means one 4-byte entry per table: free space at byte 80, size at byte 84, and
	// the implementation use from byte 88.
	Udf::put_u32(buffer + 84, partitionLength);
	auto* use = reinterpret_cast<Udf::logical_volume_integrity_implementation_use*>(
		integrity->_accessor());
	use->implementation_id = Udf::kImplementationId;
	use->number_of_files = uint32(fStatistics.fFiles);
	use->number_of_directories = uint32(fStatistics.fDirectories);
	use->minimum_udf_read_revision = fUdfRevision;
	use->minimum_udf_write_revision = fUdfRevision;
	use->maximum_udf_write_revision = fUdfRevision;
	integrity->tag.set(Udf::TAGID_LOGICAL_VOLUME_INTEGRITY_DESCRIPTOR, fUdfDescriptorVersion,
		location);
	// Comes after the last field is set, as the CRC covers the 118 bytes between the 16-byte tag
	// and byte 134.
	integrity->tag.finish(kIntegrityDescriptorLength - sizeof(Udf::descriptor_tag));
	status_t status = Udf::check_size_error(
		fOutputFile.WriteAt(position, buffer, fBlockSize), fBlockSize);

	/* Terminating Descriptor (ECMA 167r3 3/10.9) closing the sequence */
	if (status == B_OK) {
		// Clears the integrity descriptor out of the shared buffer, or its fields would remain
		// behind the terminator's tag.
		memset(buffer, 0, fBlockSize);
		auto* terminator = reinterpret_cast<Udf::terminating_descriptor*>(buffer);
		// The location in the tag and the write position below must both name the second block of
		// the extent.
		terminator->tag.set(Udf::TAGID_TERMINATING_DESCRIPTOR, fUdfDescriptorVersion,
			location + 1);
		terminator->tag.finish(kDescriptorLength - sizeof(Udf::descriptor_tag));
		status = Udf::check_size_error(fOutputFile.WriteAt(position + fBlockSize, buffer,
			fBlockSize), fBlockSize);
	}
	// Nothing is flushed here; Build() wraps the call in _Flushed, which makes a late write
	// failure this step's own.
	return status;
}
