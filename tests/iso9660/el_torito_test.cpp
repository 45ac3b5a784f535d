/*
 * Checks the El Torito boot structures byte by byte. The layout tests fill a record with 0xEE,
 * call its set() and compare ranges of raw bytes, so a field that set() leaves alone shows up as
 * leftover garbage. The validation entry is also judged by its own valid(), and the boot info
 * checksum is fed the same file in pieces of several sizes, since the result must not depend on
 * how the data is cut.
 */
#include "iso9660/el_torito.h"

#include <vector>

#include <gtest/gtest.h>

#include "iso9660/boot_info_table.h"
#include "tests/common/byte_view.h"

using byte_view::bytes;
using byte_view::bytes_at;
using byte_view::padded_text;

namespace {

template<typename T>
void
fill_with_garbage(T& record)
{
	// The cast to void* keeps compilers from warning about memset on a class type.
	memset(static_cast<void*>(&record), 0xEE, sizeof(record));
}

TEST(ElToritoTest, BootRecordNamesTheCatalogSector)
{
	Iso9660::ElTorito::boot_record_volume_descriptor record;
	fill_with_garbage(record);
	record.set(0x12345);

	EXPECT_EQ(bytes_at(record, 0, 7), bytes({0x00, 'C', 'D', '0', '0', '1', 0x01}));
	EXPECT_EQ(bytes_at(record, 7, 32), padded_text("EL TORITO SPECIFICATION", 32));
	EXPECT_EQ(bytes_at(record, 0x27, 32), std::vector<uint8>(32, 0));
	// Little-endian, and at an offset that is no multiple of four, so the record must have no
	// padding before this field.
	EXPECT_EQ(bytes_at(record, 0x47, 4), bytes({0x45, 0x23, 0x01, 0x00}));
	EXPECT_EQ(bytes_at(record, 0x4B, 2048 - 0x4B), std::vector<uint8>(2048 - 0x4B, 0));
}

TEST(ElToritoTest, ValidationEntryChecksumMakesTheWordsAddUpToZero)
{
	struct {
		uint8 platform;
		std::vector<uint8> checksumBytes;
	} cases[] = {
		// 0x0001 + 0xAA55 + 0x55AA = 0x10000
		{Iso9660::ElTorito::kPlatformX86, bytes({0xAA, 0x55})},
		// 0xEF01 + 0xAA55 + 0x66AA = 0x20000
		{Iso9660::ElTorito::kPlatformEfi, bytes({0xAA, 0x66})},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(int(c.platform));
		Iso9660::ElTorito::validation_entry entry;
		fill_with_garbage(entry);
		entry.set(c.platform);
		EXPECT_EQ(bytes_at(entry, 0, 4), bytes({0x01, c.platform, 0x00, 0x00}));
		EXPECT_EQ(bytes_at(entry, 4, 24), std::vector<uint8>(24, 0));
		// The words are read little-endian: AA 55 is the checksum 0x55AA, and the 55 AA after it
		// is the key 0xAA55.
		EXPECT_EQ(bytes_at(entry, 28, 4), bytes({c.checksumBytes[0], c.checksumBytes[1],
			0x55, 0xAA}));
		EXPECT_TRUE(entry.valid());
	}
}

TEST(ElToritoTest, ValidationEntryWithAWrongByteIsInvalid)
{
	Iso9660::ElTorito::validation_entry entry;
	entry.set(Iso9660::ElTorito::kPlatformX86);
	// This byte was zero when set() computed the checksum, so the words no longer add up to zero.
	entry.id_string[3] = 'x';
	EXPECT_FALSE(entry.valid());

	entry.set(Iso9660::ElTorito::kPlatformX86);
	// Swapped key bytes keep the word sum but not the key.
	entry.key_byte_1 = 0xAA;
	entry.key_byte_2 = 0x55;
	EXPECT_FALSE(entry.valid());
}

TEST(ElToritoTest, BootInfoTableLayout)
{
	Iso9660::ElTorito::boot_info_table table;
	fill_with_garbage(table);
	table.set(16, 0x0A0B0C0D, 38912, 0xDEADBEEF);
	// Four little-endian words in the order of set()'s arguments; 38912 is 0x9800, hence 00 98 00
	// 00.
	EXPECT_EQ(bytes_at(table, 0, 16), bytes({0x10, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A,
		0x00, 0x98, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}));
	EXPECT_EQ(bytes_at(table, 16, 40), std::vector<uint8>(40, 0));
}

// A boot file of 64 bytes of 0xAB (which the checksum skips) and then tail.
std::vector<uint8>
boot_file(std::vector<uint8> tail)
{
	std::vector<uint8> file(Iso9660::ElTorito::kBootInfoChecksumStart + tail.size(), 0xAB);
	std::copy(tail.begin(), tail.end(), file.begin() + Iso9660::ElTorito::kBootInfoChecksumStart);
	return file;
}

TEST(ElToritoTest, BootInfoChecksumOfWordsFromByte64InPiecesOfAnySize)
{
	struct {
		const char* what;
		std::vector<uint8> file;
		uint32 checksum;
	} cases[] = {
		{"nothing after the table", boot_file({}), 0},
		{"shorter than the table", std::vector<uint8>(20, 0xAB), 0},
		{"two words", boot_file({1, 0, 0, 0, 2, 0, 0, 0}), 3},
		{"one byte of a word", boot_file({0xFF}), 0xFF},
		{"three bytes of a word", boot_file({1, 2, 3}), 0x030201},
		{"a word and a part", boot_file({0, 0, 0, 0x80, 0x01}), 0x80000001},
		{"carry beyond 32 bits dropped", boot_file({0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}), 1},
	};
	for (const auto& c : cases) {
		// Pieces of 1, 3 and 7 bytes cut words apart, so the checksum has to keep its place
		// between calls. With 7, the tenth piece starts at byte 63 and so straddles the start of
		// the summed part.
		for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(64), c.file.size()}) {
			SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
			Iso9660::ElTorito::BootInfoChecksum checksum;
			for (size_t offset = 0; offset < c.file.size(); offset += piece) {
				// The last piece is clipped to the file's end: 20 bytes in pieces of 7 end with
				// one of 6.
				checksum.Add(c.file.data() + offset,
					std::min(piece, c.file.size() - offset));
			}
			EXPECT_EQ(checksum.Value(), c.checksum);
		}
	}
}

}	// namespace
