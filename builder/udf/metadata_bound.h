// How many metadata blocks a tree takes at most: what the metadata file's
// first run is sized by, so that the metadata of a tree that does not
// change during the build lies in one extent.
#pragma once

#include "builder/tree_survey.h"
#include "platform/support_defs.h"

// The file set descriptor's sequence (fileSetBlocks), a file entry for
// the root and for every name the survey saw, and every directory's data,
// each name counted at its longest OSTA CS0 form (two bytes per UTF-8
// byte), with room for a file the build adds (the boot catalog).
uint64 metadata_blocks_bound(const tree_totals& totals, uint32 blockSize,
	uint32 fileSetBlocks);
