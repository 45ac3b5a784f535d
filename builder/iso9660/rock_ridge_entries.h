// The Rock Ridge entries of one directory record of the primary tree, made
// whole and one after the other into a string, in the order readers look
// for them: SP first in the root's "." record, then PX, TF, PN, SL, the
// relocation's CL, PL or RE, NM, and the extension reference last. Where
// they go (the record, continuation areas) is system_use_layout.h's
// business.
#pragma once

#include <string>
#include <string_view>

#include "iso9660/records.h"
#include "platform/support_defs.h"

// What the primary tree tells of one node: PX, TF and PN.
struct rr_attributes {
	uint32 mode = 0;
	uint32 links = 1;
	uint32 uid = 0;
	uint32 gid = 0;
	uint32 serial = 0;
	Iso9660::directory_date modification{};
	Iso9660::directory_date access{};
	Iso9660::directory_date attributes{};	// the status change time
	// A device's number (dev_t), its upper and its lower 32 bits.
	uint32 device_high = 0;
	uint32 device_low = 0;
};

// Where a record of a relocated directory's points (RRIP's CL and PL, each
// a directory's first block), and whether the record is one that Rock
// Ridge readers pass over (RE).
struct rr_relocation {
	bool has_child_link = false;
	uint32 child_link = 0;		// the moved directory, from where it was
	bool has_parent_link = false;
	uint32 parent_link = 0;		// the source's parent, from the moved ".."
	bool relocated = false;
};

// The length of the entries of one record, and of their parts: SP and ER
// (the root's "." record), PX and TF (every record), PN (a device), SL (a
// symbolic link's target), NM (a name).
uint32 rr_fixed_length(bool rootSelf, bool device);
uint32 rr_name_length(std::string_view name);
uint32 rr_symlink_length(std::string_view target);

// Appends the entries of one record to entries. name is empty for "." and
// "..", target for all but a symbolic link. A device (by attributes' mode)
// gets PN.
// REQUIRES: target has no empty component (no two slashes in a row, none
// at its end) and is not empty when given.
// relocation adds CL, PL and RE as it says.
void append_rr_entries(std::string& entries, const rr_attributes& attributes, bool rootSelf,
	std::string_view name, std::string_view target, const rr_relocation& relocation = {});
