// The boot information table that boot programs loaded by El Torito
// (ISOLINUX, GRUB's CD image) expect at byte 8 of their own file, where the
// image maker records where the program and its volume lie, since the
// firmware tells a no-emulation program neither. The table fills bytes 8 to
// 63; the checksum covers the file from byte 64 to its end, so patching the
// table never changes it.
#pragma once

#include <cstddef>
#include <cstring>

#include "iso9660/fields.h"
#include "platform/support_defs.h"

namespace Iso9660::ElTorito {

constexpr uint32 kBootInfoTableOffset = 8;
// The first byte the checksum covers; the smallest file that holds a table.
constexpr uint32 kBootInfoChecksumStart = 64;

struct boot_info_table {
	le32 primary_volume_descriptor;	// sector of the ISO 9660 PVD
	le32 boot_file_location;		// first sector of the boot file
	le32 boot_file_length;			// in bytes
	le32 checksum;					// see BootInfoChecksum
	uint8 reserved[40];

	// Zeroes the table and fills it.
	void set(uint32 pvdSector, uint32 fileSector, uint32 fileLength, uint32 fileChecksum);

	void clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
} __attribute__((packed));

static_assert(sizeof(boot_info_table) == kBootInfoChecksumStart - kBootInfoTableOffset);
static_assert(offsetof(boot_info_table, boot_file_location) == 4);
static_assert(offsetof(boot_info_table, boot_file_length) == 8);
static_assert(offsetof(boot_info_table, checksum) == 12);
static_assert(offsetof(boot_info_table, reserved) == 16);

// The sum, modulo 2^32, of the little-endian 32-bit words of a boot file
// from byte 64 to its end, a last partial word counted as if padded with
// zeros. Fed the file's bytes in order from byte 0, in pieces of any size.
class BootInfoChecksum {
public:
	void Add(const void* data, size_t length);
	uint32 Value() const;

private:
	uint64 fPosition = 0;
	uint32 fSum = 0;
	// The bytes of a word that a piece ended inside of.
	uint8 fPartial[4] = {};
};

}	// namespace Iso9660::ElTorito
