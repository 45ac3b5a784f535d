// What a build with boot entries records: the catalog as a file whose
// entries point at the boot files' data, and the boot information table in
// the image's copy of the BIOS boot file only.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"
#include "common/file_contents.h"
#include "iso9660/boot_info_table.h"
#include "iso9660/el_torito.h"
#include "partition/gpt.h"

namespace {

std::string
pattern(size_t length, int seed)
{
	std::string data(length, '\0');
	for (size_t i = 0; i < length; i++)
		data[i] = char((i * 13 + seed + i / 509) & 0xFF);
	return data;
}

class BootBuild : public testing::Test {
protected:
	status_t Build(BuildOptions options)
	{
		options.outputFile = fScratch / "out.iso";
		options.sourceDirectory = fScratch / "src";
		options.doIso = true;
		UdfBuilder builder(options, fListener);
		status_t status = builder.InitCheck();
		return status == B_OK ? builder.Build() : status;
	}

	// The image sector of the data of the file whose ICB is at icb.
	static uint32 DataSector(const ImageBytes& image, uint32 icb)
	{
		return kPartitionStartBlock + image.ReadEntry(icb).extents.at(0).first;
	}

	ScratchDirectory fScratch;
	RecordingListener fListener;
};

TEST_F(BootBuild, BothEntriesWithInfoTableAndTheCatalogReplacingAnOldOne)
{
	const std::string loader = pattern(5001, 1);
	const std::string efi = pattern(3000, 2);
	fScratch.WriteFile("src/isolinux/isolinux.bin", loader);
	fScratch.WriteFile("src/isolinux/boot.cat", "the catalog of an earlier image");
	fScratch.WriteFile("src/isolinux/isolinux.cfg", "DEFAULT linux");
	fScratch.WriteFile("src/efi.img", efi);
	BuildOptions options;
	options.biosBootFile = "isolinux/isolinux.bin";
	options.bootInfoTable = true;
	options.efiBootFile = "efi.img";
	options.bootCatalog = "isolinux/boot.cat";
	ASSERT_EQ(Build(options), B_OK);
	EXPECT_EQ(fListener.Lines("W:"), std::vector<std::string>{
		"W:Replacing `/isolinux/boot.cat' of the source tree with the boot catalog"});
	EXPECT_TRUE(fListener.Contains("1:Adding boot catalog `/isolinux/boot.cat' (2.0 KB)"));

	ImageBytes image(fScratch / "out.iso");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	ASSERT_NE(find(root, cs0("isolinux")), nullptr);
	ASSERT_NE(find(root, cs0("efi.img")), nullptr);
	const auto isolinux = image.ReadDirectory(find(root, cs0("isolinux"))->icb);
	ASSERT_EQ(isolinux.size(), 4u);		// parent, and boot.cat once
	ASSERT_NE(find(isolinux, cs0("boot.cat")), nullptr);
	const uint32 loaderIcb = find(isolinux, cs0("isolinux.bin"))->icb;
	const uint32 efiIcb = find(root, cs0("efi.img"))->icb;

	// The catalog: a file of one sector whose entries point at the data the
	// UDF file entries point at.
	const uint32 catalogIcb = find(isolinux, cs0("boot.cat"))->icb;
	EXPECT_EQ(image.ReadEntry(catalogIcb).informationLength, 2048u);
	const std::string catalog = image.ReadData(catalogIcb);
	ASSERT_EQ(catalog.size(), 2048u);
	const uint8* entries = reinterpret_cast<const uint8*>(catalog.data());
	EXPECT_TRUE(reinterpret_cast<const Iso9660::ElTorito::validation_entry*>(entries)->valid());
	EXPECT_EQ(entries[1], 0x00);					// x86
	EXPECT_EQ(entries[32], 0x88);
	EXPECT_EQ(Records::get_u16(entries + 32 + 6), 4);
	EXPECT_EQ(Records::get_u32(entries + 32 + 8), DataSector(image, loaderIcb));
	EXPECT_EQ(entries[64], 0x91);
	EXPECT_EQ(entries[65], 0xEF);
	EXPECT_EQ(entries[96], 0x88);
	EXPECT_EQ(Records::get_u16(entries + 96 + 6), 6);	// 3000 bytes in sectors of 512
	EXPECT_EQ(Records::get_u32(entries + 96 + 8), DataSector(image, efiIcb));

	// The boot record at sector 17 names the catalog's sector: the data the
	// UDF file entry of the catalog points at.
	const uint8* record = image.Block(17);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 7),
		std::string("\0CD001\1", 7));
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 7)),
		"EL TORITO SPECIFICATION");
	EXPECT_EQ(image.U32(17, 0x47), DataSector(image, catalogIcb));

	// The image's copy of the loader has its table; the source and the EFI
	// image are as they were.
	Iso9660::ElTorito::BootInfoChecksum checksum;
	checksum.Add(loader.data(), loader.size());
	Iso9660::ElTorito::boot_info_table table;
	table.set(16, DataSector(image, loaderIcb), 5001, checksum.Value());
	std::string patched = loader;
	patched.replace(8, sizeof(table), reinterpret_cast<const char*>(&table), sizeof(table));
	EXPECT_EQ(image.ReadData(loaderIcb), patched);
	EXPECT_EQ(read_file(fScratch / "src/isolinux/isolinux.bin"), loader);
	EXPECT_EQ(image.ReadData(efiIcb), efi);
}

TEST_F(BootBuild, BiosEntryWithoutTableLeavesTheFileAsItIs)
{
	const std::string sector = pattern(512, 3);
	fScratch.WriteFile("src/sector.bin", sector);
	BuildOptions options;
	options.biosBootFile = "sector.bin";
	options.biosLoadSectors = 1;
	ASSERT_EQ(Build(options), B_OK);
	EXPECT_TRUE(fListener.Lines("W:").empty());

	ImageBytes image(fScratch / "out.iso");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	ASSERT_NE(find(root, cs0("boot.catalog")), nullptr);
	const uint32 sectorIcb = find(root, cs0("sector.bin"))->icb;
	EXPECT_EQ(image.ReadData(sectorIcb), sector);
	const std::string catalog = image.ReadData(find(root, cs0("boot.catalog"))->icb);
	const uint8* entries = reinterpret_cast<const uint8*>(catalog.data());
	EXPECT_EQ(Records::get_u16(entries + 32 + 6), 1);
	EXPECT_EQ(Records::get_u32(entries + 32 + 8), DataSector(image, sectorIcb));
	EXPECT_EQ(catalog.substr(64), std::string(2048 - 64, '\0'));	// no UEFI section
	EXPECT_EQ(fListener.statistics.fFiles, 2);
}

TEST_F(BootBuild, EfiImageBeyondASectorCountIsRecordedWithCountZeroAndAWarning)
{
	// One sector of 512 bytes more than the count holds; sparse.
	fScratch.WriteFile("src/efi.img", "");
	ASSERT_EQ(truncate((fScratch / "src/efi.img").c_str(), 65536 * 512), 0);
	BuildOptions options;
	options.efiBootFile = "efi.img";
	ASSERT_EQ(Build(options), B_OK);
	EXPECT_EQ(fListener.Lines("W:"), std::vector<std::string>{
		"W:EFI boot image `/efi.img' holds 33554432 bytes, more than a boot entry counts "
		"(65535 sectors of 512 bytes): its entry is recorded with a sector count of 0"});

	ImageBytes image(fScratch / "out.iso");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	const std::string catalog = image.ReadData(find(root, cs0("boot.catalog"))->icb);
	const uint8* entries = reinterpret_cast<const uint8*>(catalog.data());
	EXPECT_EQ(entries[96], 0x88);
	EXPECT_EQ(Records::get_u16(entries + 96 + 6), 0);
	EXPECT_EQ(Records::get_u32(entries + 96 + 8),
		DataSector(image, find(root, cs0("efi.img"))->icb));
}

// The MBR's code from the hybrid MBR file, patched with the BIOS image's
// sector; with the EFI entry a GPT whose one partition is the EFI image's
// data, both headers valid, the backup one in the last sector beside the
// last anchor.
TEST_F(BootBuild, HybridMbrAndGptLieOverTheBootFiles)
{
	const std::string code = pattern(512, 5);
	fScratch.WriteFile("isohdpfx.bin", code);
	fScratch.WriteFile("src/loader.bin", pattern(5001, 6));
	fScratch.WriteFile("src/efi.img", pattern(3000, 7));
	BuildOptions options;
	options.biosBootFile = "loader.bin";
	options.efiBootFile = "efi.img";
	options.hybridMbrFile = fScratch / "isohdpfx.bin";
	ASSERT_EQ(Build(options), B_OK);

	ImageBytes image(fScratch / "out.iso");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	const uint64 loader = uint64(DataSector(image, find(root, cs0("loader.bin"))->icb)) * 4;
	const uint64 efi = uint64(DataSector(image, find(root, cs0("efi.img"))->icb)) * 4;
	const uint64 sectors = image.Size() / 512;
	const uint8* mbr = image.At(0);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(mbr), 432), code.substr(0, 432));
	EXPECT_EQ(Records::get_u64(mbr + 432), loader);
	EXPECT_EQ(Records::get_u16(mbr + 510), 0xAA55);
	// Partition 1 protective up to the ESP, partition 2 over the EFI image.
	const uint8* first = mbr + 446;
	EXPECT_EQ(first[0], 0x00);
	EXPECT_EQ(first[4], 0xEE);
	EXPECT_EQ(Records::get_u32(first + 8), 1u);
	EXPECT_EQ(Records::get_u32(first + 12), efi - 1);
	const uint8* second = first + 16;
	EXPECT_EQ(second[0], 0x80);
	EXPECT_EQ(second[4], 0xEF);
	EXPECT_EQ(Records::get_u32(second + 8), efi);
	EXPECT_EQ(Records::get_u32(second + 12), 6u);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(first + 32), 32), std::string(32, '\0'));

	// Both headers, each with its own CRC and that of the same entries.
	const auto header_at = [&](uint64 sector) {
		return reinterpret_cast<const Partition::gpt_header*>(image.At(sector * 512));
	};
	const Partition::gpt_header* primary = header_at(1);
	const Partition::gpt_header* backup = header_at(sectors - 1);
	for (const Partition::gpt_header* header : {primary, backup}) {
		EXPECT_EQ(std::string(header->signature, 8), "EFI PART");
		Partition::gpt_header copy = *header;
		copy.header_crc32 = 0;
		EXPECT_EQ(Partition::crc32(&copy, 92), header->header_crc32.value());
		const uint8* entries = image.At(header->partition_entry_lba * 512);
		EXPECT_EQ(Partition::crc32(entries, 128 * 128),
			header->partition_entry_array_crc32.value());
		const auto* esp = reinterpret_cast<const Partition::gpt_entry*>(entries);
		EXPECT_EQ(esp->starting_lba.value(), efi);
		EXPECT_EQ(esp->ending_lba.value(), efi + 5);
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries + 128), 127 * 128),
			std::string(127 * 128, '\0'));
	}
	EXPECT_EQ(primary->my_lba.value(), 1u);
	EXPECT_EQ(primary->alternate_lba.value(), sectors - 1);
	EXPECT_EQ(primary->partition_entry_lba.value(), 2u);
	EXPECT_EQ(backup->my_lba.value(), sectors - 1);
	EXPECT_EQ(backup->alternate_lba.value(), 1u);
	// The backup entries at the end of the data, before the 150 blocks of
	// zeros; the anchor keeps the last block's first 512 bytes.
	const uint32 last = image.Blocks() - 1;
	const uint64 entries = backup->partition_entry_lba.value();
	EXPECT_EQ(entries % 4, 0u);
	EXPECT_LE(entries / 4 + 8, last - 150u);
	EXPECT_EQ(backup->last_usable_lba.value(), entries - 1);
	EXPECT_GT(entries, efi + 5);
	EXPECT_EQ(image.U16(last, 0), 2u);
	EXPECT_EQ(image.U32(last, 12), last);
	for (uint32 block = last - 150; block < last; block++)
		ASSERT_TRUE(image.BlockIsZero(block)) << block;
	EXPECT_EQ(image.U32(16, 80), image.Blocks());
}

TEST_F(BootBuild, BootFileThatIsALaterNameOfAHardLink)
{
	// With -p the two names share one file entry and one copy of the data,
	// which the walk places when it meets the first name, /a/loader.bin
	// (sorted, reproducible): the entry of the second must load that data,
	// with its table.
	const std::string loader = pattern(3000, 4);
	fScratch.WriteFile("src/a/loader.bin", loader);
	fScratch.MakeDirectory("src/b");
	ASSERT_EQ(link((fScratch / "src/a/loader.bin").c_str(),
		(fScratch / "src/b/loader.bin").c_str()), 0);
	BuildOptions options;
	options.posix = true;
	options.reproducible = true;
	options.biosBootFile = "b/loader.bin";
	options.bootInfoTable = true;
	ASSERT_EQ(Build(options), B_OK);

	ImageBytes image(fScratch / "out.iso");
	const auto root = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
	const auto a = image.ReadDirectory(find(root, cs0("a"))->icb);
	const auto b = image.ReadDirectory(find(root, cs0("b"))->icb);
	const uint32 icb = find(b, cs0("loader.bin"))->icb;
	EXPECT_EQ(find(a, cs0("loader.bin"))->icb, icb);
	const std::string catalog = image.ReadData(find(root, cs0("boot.catalog"))->icb);
	EXPECT_EQ(Records::get_u32(reinterpret_cast<const uint8*>(catalog.data()) + 32 + 8),
		DataSector(image, icb));
	const std::string data = image.ReadData(icb);
	EXPECT_EQ(Records::get_u32(reinterpret_cast<const uint8*>(data.data()) + 12),
		DataSector(image, icb));
	EXPECT_EQ(Records::get_u32(reinterpret_cast<const uint8*>(data.data()) + 16), 3000u);
	EXPECT_EQ(data.substr(64), loader.substr(64));
}

}	// namespace
