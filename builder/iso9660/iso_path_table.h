// The path tables of the ISO 9660 side (ECMA-119 9.4, 6.9): one record per
// directory, level by level, and within a level by the number of the
// parent, then by identifier; the type L table little-endian, the type M
// table big-endian.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "platform/support_defs.h"
#include "storage/data_stream.h"

// One directory as the path tables name it.
struct iso_path_directory {
	uint32 parent;					// index of the parent; the root is its own
	uint32 location;				// first block of the directory's extent
	std::string_view identifier;	// the root's is "\0"
};

typedef bool (*iso_identifier_less)(std::string_view a, std::string_view b);

// The directories in path table order: order[n - 1] is the index of the
// directory numbered n.
// REQUIRES: directories[0] is the root; every other directory's parent
// comes before it.
// Returns B_BAD_VALUE when that does not hold, and
// status_from_errno(EOVERFLOW) when a directory numbered above 65535 has
// subdirectories: the 16-bit parent number cannot name it (9.4.4); the
// index of the first such directory is then put in *tooHigh, if given.
status_t iso_path_table_order(std::span<const iso_path_directory> directories,
	iso_identifier_less less, std::vector<uint32>& order, uint32* tooHigh = nullptr);

// The length of either table in bytes: the table's own length, not its
// extent's.
uint32 iso_path_table_length(std::span<const iso_path_directory> directories);

// Writes one table in the order given, from byte position of image on,
// zero to the end of its last sector.
// REQUIRES: order comes from iso_path_table_order() for directories.
status_t write_iso_path_table(DataStream& image, off_t position,
	std::span<const iso_path_directory> directories, const std::vector<uint32>& order,
	bool bigEndian);
