/*
 * Builds the catalog in a zeroed sector by laying El Torito entries back to back: the validation
 * entry, the initial entry and, for UEFI, a section header followed by its section entry. Each
 * position is the previous entry's pointer plus one, so the size of an entry type decides where
 * the next one starts.
 */
#include "builder/boot/boot_catalog.h"

#include <cstring>

namespace {

// No emulation, loaded at the traditional segment; the system type is only
// read for hard-disk emulation.
template<class Entry>
void
fill_no_emulation_entry(Entry& entry, const boot_entry& image)
{
	entry.clear();
	entry.boot_indicator = Iso9660::ElTorito::kBootable;
	entry.boot_media_type = Iso9660::ElTorito::kMediaNoEmulation;
	entry.load_segment = Iso9660::ElTorito::kDefaultLoadSegment;
	entry.sector_count = image.sectorCount;
	entry.load_rba = image.loadRba;
}

}	// namespace

void
fill_boot_catalog(uint8 (&sector)[Iso9660::ElTorito::kSectorSize], const boot_entry* bios,
	const boot_entry* efi)
{
	memset(sector, 0, sizeof(sector));
	auto* validation = reinterpret_cast<Iso9660::ElTorito::validation_entry*>(sector);
	auto* initial = reinterpret_cast<Iso9660::ElTorito::initial_entry*>(validation + 1);
	validation->set(bios != nullptr ? Iso9660::ElTorito::kPlatformX86
		: Iso9660::ElTorito::kPlatformEfi);
	if (bios != nullptr)
		fill_no_emulation_entry(*initial, *bios);
	else {
		// The initial entry keeps its slot even without a BIOS image, because the section header
		// is placed right behind it.
		initial->clear();
		initial->boot_indicator = Iso9660::ElTorito::kNotBootable;
	}

	if (efi != nullptr) {
		auto* header = reinterpret_cast<Iso9660::ElTorito::section_header_entry*>(initial + 1);
		header->clear();
		header->header_indicator = Iso9660::ElTorito::kSectionHeaderFinal;
		header->platform_id = Iso9660::ElTorito::kPlatformEfi;
		header->section_entry_count = 1;
		fill_no_emulation_entry(*reinterpret_cast<Iso9660::ElTorito::section_entry*>(header + 1),
			*efi);
	}
}
