/*
 * Fills the descriptors in memory from two inputs: what holds for the whole volume, and the
 * extents of one tree. The primary and the Joliet descriptor take the same path: clear, header,
 * own text fields, and a shared template for sizes, path tables, root record and dates. They
 * differ in how text is padded and in the tree passed in, so the caller must pair each descriptor
 * with its own tree. Nothing here does I/O or reports an error; text too long for its field is
 * cut.
 */
#include "builder/iso9660/iso_volume_descriptors.h"

#include <cstring>

#include "builder/iso9660/iso_directory_writer.h"
#include "builder/iso9660/iso_names.h"

namespace {

// A field of a- or d-characters: the text, then spaces (8.4.5 and on).
template<uint32 N>
void
set_characters(Records::array<char, N>& field, const std::string& text)
{
	memset(field.data, ' ', N);
	memcpy(field.data, text.data(), text.size() < N ? text.size() : N);
}

// A field of UCS-2 characters: the text's bytes, then U+0020 (00 20) to the
// end; an odd last byte of the field stays 0.
template<uint32 N>
void
set_ucs2(Records::array<char, N>& field, const std::string& text)
{
	memset(field.data, 0, N);
	// Rounds down to whole 2-byte characters, so that the padding starts on a high byte. With N =
	// 37 and no text, the loop writes spaces at bytes 1, 3, ... 35, and byte 36 keeps the 0 from
	// the memset, as do the high bytes of the spaces.
	uint32 length = uint32(text.size() < N ? text.size() : N) & ~1u;
	memcpy(field.data, text.data(), length);
	for (uint32 i = length; i + 1 < N; i += 2)
		field.data[i + 1] = ' ';
}

// The fields the two descriptors share, at the same offsets in both.
template<class Descriptor>
void
fill_common(Descriptor& descriptor, const iso_volume& volume, const iso_tree_extents& tree)
{
	descriptor.volume_space_size = volume.volume_space_size;
	descriptor.volume_set_size = 1;
	descriptor.volume_sequence_number = 1;
	descriptor.logical_block_size = uint16(Iso9660::kLogicalBlockSize);
	// One length serves both tables: types L and M hold the same records and differ only in byte
	// order.
	descriptor.path_table_size = tree.path_table_length;
	descriptor.location_of_type_l_path_table = tree.l_path_table_location;
	// Location 0 tells readers that there is no optional table.
	descriptor.location_of_optional_type_l_path_table = 0;
	descriptor.location_of_type_m_path_table = tree.m_path_table_location;
	descriptor.location_of_optional_type_m_path_table = 0;
	fill_root_directory_record(descriptor.root_directory, tree);
	descriptor.volume_creation_date = Iso9660::make_volume_date(volume.creation_time,
		volume.universal);
	descriptor.volume_modification_date = descriptor.volume_creation_date;
	descriptor.volume_expiration_date = Iso9660::unspecified_volume_date();
	descriptor.volume_effective_date = Iso9660::unspecified_volume_date();
	descriptor.file_structure_version = Iso9660::kFileStructureVersion;
}

}	// namespace

void
fill_root_directory_record(Iso9660::root_directory_record& record,
	const iso_tree_extents& tree)
{
	// The root's record is built in place as an ordinary directory record under the "."
	// identifier, whose single byte lets it fit the descriptor's fixed 34-byte field.
	fill_directory_record(reinterpret_cast<uint8*>(&record), kIsoCurrentDirectory,
		tree.root_location, tree.root_length, Iso9660::kFileFlagDirectory,
		Iso9660::make_directory_date(tree.root_time, tree.universal));
}

void
fill_iso_primary_volume_descriptor(Iso9660::primary_volume_descriptor& descriptor,
	const iso_volume& volume, const iso_tree_extents& tree)
{
	// Has to come first, since it would wipe any field set before it.
	descriptor.clear();
	descriptor.header.set(Iso9660::kVolumeDescriptorTypePrimary);
	set_characters(descriptor.system_identifier, "");
	set_characters(descriptor.volume_identifier, volume.primary_identifier);
	fill_common(descriptor, volume, tree);
	set_characters(descriptor.volume_set_identifier, "");
	set_characters(descriptor.publisher_identifier, "");
	set_characters(descriptor.data_preparer_identifier, "");
	set_characters(descriptor.application_identifier, kIsoApplicationIdentifier);
	set_characters(descriptor.copyright_file_identifier, "");
	set_characters(descriptor.abstract_file_identifier, "");
	set_characters(descriptor.bibliographic_file_identifier, "");
	// Unused, as the peers leave it: media checks (implantisomd5) write
	// their checksum only into a field of spaces.
	memset(descriptor.application_use, ' ', sizeof(descriptor.application_use));
}

void
fill_joliet_volume_descriptor(Iso9660::supplementary_volume_descriptor& descriptor,
	const iso_volume& volume, const iso_tree_extents& tree)
{
	descriptor.clear();
	descriptor.header.set(Iso9660::kVolumeDescriptorTypeSupplementary);
	descriptor.volume_flags = 0;
	set_ucs2(descriptor.system_identifier, "");
	// The identifier is already big-endian UCS-2, so its bytes are copied unconverted; 32 bytes
	// are 16 characters.
	set_ucs2(descriptor.volume_identifier, volume.joliet_identifier);
	memset(descriptor.escape_sequences.data, 0, descriptor.escape_sequences.size());
	// Copied without its terminating null; the rest of the field stays 0.
	memcpy(descriptor.escape_sequences.data, Iso9660::kJolietEscapeLevel3,
		strlen(Iso9660::kJolietEscapeLevel3));
	fill_common(descriptor, volume, tree);
	set_ucs2(descriptor.volume_set_identifier, "");
	set_ucs2(descriptor.publisher_identifier, "");
	set_ucs2(descriptor.data_preparer_identifier, "");
	// The 12 characters become 24 bytes, and set_ucs2 pads the rest of the field.
	set_ucs2(descriptor.application_identifier,
		joliet_text(kIsoApplicationIdentifier, 64));
	set_ucs2(descriptor.copyright_file_identifier, "");
	set_ucs2(descriptor.abstract_file_identifier, "");
	set_ucs2(descriptor.bibliographic_file_identifier, "");
}

void
fill_volume_descriptor_set_terminator(Iso9660::volume_descriptor_set_terminator& terminator)
{
	terminator.clear();
	terminator.header.set(Iso9660::kVolumeDescriptorTypeSetTerminator);
}
