// The name a directory's identifier descriptor records for an entry.
#pragma once

#include <cstring>
#include <string>

#include "udf/udf_string.h"

// The largest name a file identifier descriptor can carry: L_FI is 8 bits
// (ECMA 167r3 4/14.4.4).
constexpr uint32 kMaxRecordedNameLength = 255;

struct recorded_name {
	// The CS0 form: 255 characters of 16 bits and the compression id, room
	// enough to learn the length of any leaf name that is too long.
	uint8 bytes[2 * 255 + 2];
	// The CS0 length; beyond kMaxRecordedNameLength the name cannot be recorded.
	uint32 length;
	// Whether the CS0 form reads back as other bytes than the leaf name.
	bool changed;

	bool TooLong() const { return length > kMaxRecordedNameLength; }
	// The CS0 bytes as a key, for telling names recorded alike apart. A name
	// too long for the buffer keys by what the buffer holds.
	std::string Key() const
	{
		return std::string(reinterpret_cast<const char*>(bytes),
			length <= sizeof(bytes) ? length : sizeof(bytes));
	}
};

inline recorded_name
record_name(const char* leaf)
{
	recorded_name name;
	name.length = Udf::utf8_to_cs0(leaf, strlen(leaf), name.bytes, sizeof(name.bytes),
		&name.changed);
	return name;
}
