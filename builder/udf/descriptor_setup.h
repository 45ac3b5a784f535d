// One function per descriptor of the volume structures, each filling its
// record from the build's context; the caller reserves, writes and reports.
#pragma once

#include "builder/build_context.h"
#include "udf/file_structures.h"
#include "udf/udf_string.h"
#include "udf/volume_descriptors.h"

// Each volume descriptor sequence covers 16 blocks (UDF 2.2.3).
constexpr uint32 kVdsBlocks = 16;

// The descriptors of each volume descriptor sequence in their order: the
// block of each within the sequence, which is also its volume descriptor
// sequence number (ECMA 167r3 3/8.4.3), telling a reader which is the
// most recent.
enum vds_slot : uint32 {
	VDS_SLOT_PRIMARY = 0,
	VDS_SLOT_PARTITION = 1,
	VDS_SLOT_UNALLOCATED = 2,
	VDS_SLOT_LOGICAL = 3,
	VDS_SLOT_IMPLEMENTATION_USE = 4,
	VDS_SLOT_TERMINATOR = 5,
};

// The places the volume descriptors point at.
struct volume_layout {
	Udf::extent_address mainVds;
	Udf::extent_address reserveVds;
	Udf::extent_address integrity;
	Udf::long_address fileSet;		// partition address of the file set descriptor
	// With a metadata partition: the physical partition blocks of the
	// metadata file's entry and of its mirror's (Udf::kNoMetadataBitmapFile
	// until the mirror is placed).
	uint32 metadataFile = 0;
	uint32 metadataMirrorFile = Udf::kNoMetadataBitmapFile;
};

// REQUIRES: layout.mainVds and layout.reserveVds reserved.
void fill_anchor(Udf::anchor_volume_descriptor& anchor, const BuildContext& context,
	const volume_layout& layout, uint32 block);

void fill_udf_primary_volume_descriptor(Udf::primary_volume_descriptor& primary,
	const BuildContext& context, const Udf::String& volumeName);

// The partition starts at startBlock; its length is set at finalization.
void fill_partition_descriptor(Udf::partition_descriptor& partition,
	const BuildContext& context, uint32 startBlock);

void fill_unallocated_space_descriptor(Udf::unallocated_space_descriptor& unallocated,
	const BuildContext& context);

// REQUIRES: volumeName fits the 128-byte d-string (at most 127 CS0 bytes);
// layout.fileSet and layout.integrity reserved. Returns the recorded
// length: the fixed part and the partition maps.
uint32 fill_logical_volume_descriptor(Udf::logical_volume_descriptor& logical,
	const BuildContext& context, const Udf::String& volumeName,
	const volume_layout& layout);

void fill_implementation_use_descriptor(Udf::implementation_use_descriptor& use,
	const BuildContext& context, const Udf::String& volumeName);

void fill_terminating_descriptor(Udf::terminating_descriptor& terminator,
	const BuildContext& context, uint32 location);

// With a null root directory ICB: the walk sets it at finalization.
void fill_file_set_descriptor(Udf::file_set_descriptor& fileSet,
	const BuildContext& context, const Udf::String& volumeName,
	const Udf::long_address& location);

// Fills a closed integrity descriptor with its tables and implementation
// use into buffer and returns its recorded length.
// REQUIRES: buffer holds a zeroed block.
uint32 fill_integrity_descriptor(uint8* buffer, BuildContext& context, uint32 location);
