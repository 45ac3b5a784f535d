// The volume descriptors of the ISO 9660 side: the primary volume
// descriptor, the Joliet supplementary volume descriptor and the set
// terminator, each filled by one function.
#pragma once

#include <ctime>
#include <string>

#include "iso9660/records.h"
#include "platform/support_defs.h"

// The application identifier of both descriptors (a-characters).
inline constexpr char kIsoApplicationIdentifier[] = "PLATTERPRESS";

// What the descriptors say of the volume as a whole.
struct iso_volume {
	std::string primary_identifier;	// d-characters, at most 32
	std::string joliet_identifier;	// UCS-2 big-endian bytes, at most 32
	uint32 volume_space_size;		// blocks in the image
	time_t creation_time;			// creation and modification date
	bool universal = false;			// every date in Greenwich time
};

// What one tree (primary or Joliet) gives its descriptor: its root
// directory and its path tables.
struct iso_tree_extents {
	uint32 root_location;
	uint32 root_length;				// bytes, whole sectors
	time_t root_time;
	bool universal;					// the root's date in Greenwich time
	uint32 path_table_length;		// bytes, either table
	uint32 l_path_table_location;
	uint32 m_path_table_location;
};

// Fills the root directory record of a descriptor (8.4.18).
void fill_root_directory_record(Iso9660::root_directory_record& record,
	const iso_tree_extents& tree);

// The primary volume descriptor (ECMA-119 8.4): the volume identifier in
// d-characters, the application identifier, every other text field spaces,
// one volume of one set, 2048-byte blocks, no optional path tables,
// creation and modification at creation_time, expiration and effective
// date not specified, the application use field spaces.
// REQUIRES: volume.primary_identifier holds d-characters only.
void fill_iso_primary_volume_descriptor(Iso9660::primary_volume_descriptor& descriptor,
	const iso_volume& volume, const iso_tree_extents& tree);

// The Joliet supplementary volume descriptor (8.5 with the UCS-2 level 3
// escape sequence): the same fields as the primary one, the texts in UCS-2
// padded with U+0020, the root and path tables of the Joliet tree.
// REQUIRES: volume.joliet_identifier is an even number of bytes.
void fill_joliet_volume_descriptor(Iso9660::supplementary_volume_descriptor& descriptor,
	const iso_volume& volume, const iso_tree_extents& tree);

// The volume descriptor set terminator (8.3).
void fill_volume_descriptor_set_terminator(
	Iso9660::volume_descriptor_set_terminator& terminator);
