/*
 * Fills a catalog sector for a BIOS entry, an EFI entry and both, and compares it entry by entry
 * with expected bytes built by hand. The validation entry is checked through its own type, and the
 * entries after it as raw bytes, so that a misplaced field shows up. Whatever follows the expected
 * entries must be zero.
 */
#include "builder/boot/boot_catalog.h"

#include <vector>

#include <gtest/gtest.h>

#include "records/endian.h"

namespace {

std::vector<uint8>
entry_bytes(const uint8* sector, int index)
{
	const uint8* entry = sector + index * Iso9660::ElTorito::kCatalogEntrySize;
	return std::vector<uint8>(entry, entry + Iso9660::ElTorito::kCatalogEntrySize);
}

// A no-emulation entry of the given indicator, sectors and location.
std::vector<uint8>
no_emulation(uint8 indicator, uint16 sectors, uint32 rba)
{
	std::vector<uint8> entry(Iso9660::ElTorito::kCatalogEntrySize, 0);
	entry[0] = indicator;
	Records::put_u16(&entry[6], sectors);
	Records::put_u32(&entry[8], rba);
	return entry;
}

// The last section header, for the EFI platform, announcing one entry; it precedes the EFI entry
// even when there is no BIOS entry.
const std::vector<uint8> kEfiSectionHeader = [] {
	std::vector<uint8> header(Iso9660::ElTorito::kCatalogEntrySize, 0);
	header[0] = 0x91;
	header[1] = 0xEF;
	header[2] = 1;
	return header;
}();

TEST(BootCatalogTest, EntriesForBiosEfiAndBoth)
{
	const boot_entry bios{0x01020304, 4};
	const boot_entry efi{0x0A0B0C0D, 65535};
	const struct {
		const char* what;
		const boot_entry* bios;
		const boot_entry* efi;
		uint8 platform;
		std::vector<std::vector<uint8>> entries;	// after the validation entry
	} cases[] = {
		{"BIOS", &bios, nullptr, 0x00, {no_emulation(0x88, 4, 0x01020304)}},
		{"EFI", nullptr, &efi, 0xEF, {no_emulation(0x00, 0, 0), kEfiSectionHeader,
			no_emulation(0x88, 65535, 0x0A0B0C0D)}},
		{"both", &bios, &efi, 0x00, {no_emulation(0x88, 4, 0x01020304), kEfiSectionHeader,
			no_emulation(0x88, 65535, 0x0A0B0C0D)}},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.what);
		uint8 sector[Iso9660::ElTorito::kSectorSize];
		// Filled with a nonzero byte first, so that an entry fill_boot_catalog() fails to clear is
		// caught by the comparison with zeros below.
		memset(sector, 0xEE, sizeof(sector));
		fill_boot_catalog(sector, c.bios, c.efi);

		const auto* validation
			= reinterpret_cast<const Iso9660::ElTorito::validation_entry*>(sector);
		EXPECT_TRUE(validation->valid());
		EXPECT_EQ(validation->platform_id, c.platform);
		// Index 0 is the validation entry. The BIOS case expects one entry, so zeros start at
		// index 2; the cases with EFI expect three, so they start at 4.
		int index = 1;
		for (const std::vector<uint8>& entry : c.entries)
			EXPECT_EQ(entry_bytes(sector, index++), entry) << "entry " << index - 1;
		for (; index < int(Iso9660::ElTorito::kCatalogEntriesPerSector); index++) {
			EXPECT_EQ(entry_bytes(sector, index),
				std::vector<uint8>(Iso9660::ElTorito::kCatalogEntrySize, 0)) << "entry " << index;
		}
	}
}

}	// namespace
