// Where the Rock Ridge entries of one record go: into its System Use field
// while they fit, else the field ends with CE and the rest goes on in
// continuation areas of the directory. Each area lies within one block, as
// readers take it from one block read; an area that cannot hold the rest
// ends with CE in turn.
//
// A directory's continuation areas fill blocks of their own, reserved with
// the directory right after its records: one after the other in the order
// of the records, an area that would cross a block's end starting the next
// block. Without an image the writer only counts, so that the blocks
// reserved and the bytes written come from the same steps.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/support_defs.h"
#include "storage/data_stream.h"

class IsoContinuationWriter {
public:
	// Counts only.
	IsoContinuationWriter();
	// Writes the areas into the blocks from firstBlock on.
	IsoContinuationWriter(DataStream& image, uint32 firstBlock);

	status_t InitCheck() const;

	// Lays entries (whole System Use entries, one after the other) for a
	// record whose System Use field has room bytes: field gets the part
	// that goes into the record, the rest is written to continuation areas.
	// REQUIRES: room is at least the length of a CE entry.
	status_t Lay(std::string_view entries, uint32 room, std::string& field);

	// Writes the last block begun, zero to its end.
	status_t Finish();

	// The blocks begun so far, in bytes.
	uint32 Length() const;

	IsoContinuationWriter(const IsoContinuationWriter&) = delete;
	IsoContinuationWriter& operator=(const IsoContinuationWriter&) = delete;

private:
	// Where the next area of length bytes goes, from block, used on.
	void _Place(uint32 length, uint32& block, uint32& used) const;
	status_t _Append(std::string_view area);
	status_t _WriteBlock();

	DataStream* fImage;
	uint32 fFirstBlock;
	std::unique_ptr<uint8[]> fBlock;
	uint32 fBlockIndex;		// the block being filled, from fFirstBlock
	uint32 fUsed;			// bytes used in it
	bool fStarted;			// an area was laid
	bool fPending;			// the buffer holds bytes not yet written
};
