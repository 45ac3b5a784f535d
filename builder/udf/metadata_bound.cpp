#include "builder/udf/metadata_bound.h"

#include "builder/udf/directory_writer.h"

namespace {

// The added file: its entry, and a block of directory data it may start.
constexpr uint64 kBuiltEntryBlocks = 2;
// The longest name a built entry has, in bytes.
constexpr uint64 kBuiltNameBytes = 255;

}	// namespace

uint64
metadata_blocks_bound(const tree_totals& totals, uint32 blockSize, uint32 fileSetBlocks)
{
	const uint64 directories = totals.directories + 1;
	const uint64 names = totals.entries + 1;
	// Each identifier descriptor: its fixed part, the compression id, the
	// name at two bytes a byte, padded to four bytes; each directory also
	// its parent entry, and a block it only starts.
	const uint64 descriptorBytes = names * (file_id_descriptor_length(1) + 3)
		+ 2 * (totals.nameBytes + kBuiltNameBytes)
		+ directories * file_id_descriptor_length(0);
	return fileSetBlocks + names + kBuiltEntryBlocks
		+ (descriptorBytes + blockSize - 1) / blockSize + directories;
}
