// The checks of the boot options before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "builder/boot/boot_images.h"
#include "builder/udf_builder.h"
#include "builder_test_helpers.h"

namespace {

// Repeated slashes, `.' components and a trailing slash vanish, and the result starts with one
// slash. A `..' is refused wherever it stands, even in a/../b, which would stay inside the tree,
// but only as a whole component: ..x and y.. are ordinary names.
TEST(BootTreePath, NormalisesToTheWalksForm)
{
	const struct {
		const char* given;
		const char* path;	// null: refused
	} cases[] = {
		{"isolinux/isolinux.bin", "/isolinux/isolinux.bin"},
		{"/isolinux//./isolinux.bin", "/isolinux/isolinux.bin"},
		{"./boot.img/", "/boot.img"},
		{"", "/"},
		{"../outside", nullptr},
		{"a/../b", nullptr},
		{"..x/y..", "/..x/y.."},
	};
	for (const auto& c : cases) {
		std::string path;
		EXPECT_EQ(tree_path(c.given, path), c.path != nullptr) << c.given;
		// What a refused path leaves in the string is not checked.
		if (c.path != nullptr) {
			EXPECT_EQ(path, c.path) << c.given;
		}
	}
}

// A tree with boot files of several sizes and kinds of entry.
class BootCheck : public testing::Test {
protected:
	// Runs before each test on a scratch directory of its own, so a test may add files without
	// disturbing the others. A failed assertion here keeps the test body from running.
	void SetUp() override
	{
		fScratch.WriteFile("src/boot/sector.bin", std::string(512, 'b'));
		// One byte below the 64 that a boot information table needs; without the table the same
		// file is accepted.
		fScratch.WriteFile("src/boot/tiny.bin", std::string(63, 't'));
		fScratch.WriteFile("src/boot/empty.bin", "");
		fScratch.WriteFile("src/boot.catalog", "an old catalog");
		fScratch.MakeDirectory("src/dir");
		// The link leads to a real directory, so the system would resolve link/sector.bin to an
		// existing file; the check has to look at each component to refuse it.
		ASSERT_EQ(symlink("boot", (fScratch / "src/link").c_str()), 0);
		ASSERT_EQ(mkfifo((fScratch / "src/fifo").c_str(), 0644), 0);
		// Sparse: the largest EFI image a sector count holds, and the most a
		// boot file's one extent holds, and one byte past each.
		ASSERT_EQ(truncate_to("src/efi-large.img", 65535 * 512 + 1), 0);
		// 33553920 bytes, exactly 65535 sectors; the file above has one byte more and so needs a
		// sector that the count cannot express.
		ASSERT_EQ(truncate_to("src/efi-max.img", 65535 * 512), 0);
		// 4294967295 bytes, the largest size accepted for a boot file; the next file, at
		// 4294967296, is the first one refused.
		ASSERT_EQ(truncate_to("src/efi-extent.img", 0xFFFFFFFFll), 0);
		ASSERT_EQ(truncate_to("src/bios-large.bin", 0x100000000ll), 0);
	}

	int truncate_to(const std::string& relative, off_t size)
	{
		// truncate() needs an existing file, so an empty one is created first and then extended
		// without writing data.
		fScratch.WriteFile(relative, "");
		return truncate((fScratch / relative).c_str(), size);
	}

	// The one error of the builder's checks, or "" when they pass.
	std::string Check(BuildOptions options)
	{
		// A relative output name is taken from the scratch directory, so a case can place the
		// image inside the source tree with src/out.iso; by default it lies beside the tree.
		options.outputFile = fScratch / (options.outputFile.empty() ? "out.iso"
			: options.outputFile);
		options.sourceDirectory = fScratch / "src";
		options.doIso = true;
		RecordingListener listener;
		UdfBuilder builder(options, listener);
		// Copied before InitCheck() is called, so only what the constructor reported counts.
		const std::vector<std::string> errors = listener.Lines("E:");
		// Status and messages must agree: a success that reported an error yields "unexpected:
		// ...", and a failure with no error or with several yields "errors: N", neither of which
		// matches an expected text. A single error is returned without its "E:" prefix.
		if (builder.InitCheck() == B_OK)
			return errors.empty() ? "" : "unexpected: " + errors[0];
		return errors.size() == 1 ? errors[0].substr(2)
			: "errors: " + std::to_string(errors.size());
	}

	ScratchDirectory fScratch;
};

BuildOptions
bios(const char* file, bool infoTable = false)
{
	BuildOptions options;
	options.biosBootFile = file;
	options.bootInfoTable = infoTable;
	return options;
}

BuildOptions
bios_loading(const char* file, uint16 sectors)
{
	BuildOptions options = bios(file);
	options.biosLoadSectors = sectors;
	return options;
}

BuildOptions
efi(const char* file)
{
	BuildOptions options;
	options.efiBootFile = file;
	return options;
}

// The accepted cases sit next to the refused ones to pin each limit from both sides. Paths are
// given relative to the tree, and the messages show them in normalised form with a leading slash,
// except for one with `..', which has no such form and is quoted as given.
TEST_F(BootCheck, BootFilesMustBeRegularFilesOfTheTreeWithinTheirLimits)
{
	const struct {
		BuildOptions options;
		// Empty where the options must be accepted.
		std::string error;
	} cases[] = {
		{bios("boot/sector.bin"), ""},
		{bios("boot/sector.bin", true), ""},
		{efi("efi-max.img"), ""},
		{bios("boot/missing.bin"), "Error finding BIOS boot file `/boot/missing.bin': "
			"0x90000002, `No such file or directory'"},
		{efi("nowhere/efi.img"), "Error finding EFI boot image `/nowhere/efi.img': "
			"0x90000002, `No such file or directory'"},
		{bios("dir"), "BIOS boot file `/dir' is not a regular file: it is a directory"},
		{bios("fifo"), "BIOS boot file `/fifo' is not a regular file: it is a FIFO"},
		{efi("link/sector.bin"), "EFI boot image `/link/sector.bin' is not in the source "
			"tree: `/link' is a symbolic link, not a directory"},
		{bios("boot/sector.bin/x"), "BIOS boot file `/boot/sector.bin/x' is not in the "
			"source tree: `/boot/sector.bin' is a regular file, not a directory"},
		{bios("../src/boot/sector.bin"), "BIOS boot file `../src/boot/sector.bin' is not in "
			"the source tree: its path holds `..'"},
		{bios("boot/empty.bin"), "BIOS boot file `/boot/empty.bin' is empty: its entry must "
			"load at least one sector"},
		{bios("boot/tiny.bin", true), "BIOS boot file `/boot/tiny.bin' too small for a boot "
			"information table (filesize: 63 bytes, min: 64 bytes)"},
		{bios("boot/tiny.bin"), ""},
		// The command line refuses 0 first; a caller of the builder hears it too.
		{bios_loading("boot/sector.bin", 0), "Invalid boot load size 0: a BIOS boot entry "
			"loads 1 to 65535 sectors of 512 bytes"},
		{bios_loading("boot/sector.bin", 65535), ""},
		// Recorded with a sector count of 0, and a warning (BootBuild).
		{efi("efi-large.img"), ""},
		{efi("efi-extent.img"), ""},
		{efi("bios-large.bin"), "EFI boot image `/bios-large.bin' too large for its boot "
			"entry (filesize: 4294967296 bytes, max: 4294967295 bytes)"},
		{bios("bios-large.bin"), "BIOS boot file `/bios-large.bin' too large for its boot "
			"entry (filesize: 4294967296 bytes, max: 4294967295 bytes)"},
	};
	for (const auto& c : cases) {
		// Each case sets just one of the two files, so the joined string is that file's path.
		SCOPED_TRACE(c.options.biosBootFile + c.options.efiBootFile);
		EXPECT_EQ(Check(c.options), c.error);
	}
}

// The catalog may replace an ordinary file of the tree but neither a directory nor a boot file,
// and its directory must exist without passing through a link. The last two cases fail on the boot
// files themselves, whatever the catalog.
TEST_F(BootCheck, CatalogPathAndClashes)
{
	BuildOptions both = bios("boot/sector.bin");
	both.efiBootFile = "efi-max.img";
	// One file spelled in two ways: the clash is found only if the paths are compared after
	// normalisation.
	BuildOptions same = bios("efi-max.img");
	same.efiBootFile = "./efi-max.img";
	BuildOptions image = bios("out.iso");
	image.outputFile = "src/out.iso";
	// The output has to exist as a regular file in the tree; otherwise the lookup would report it
	// missing before it could be recognised as the image.
	fScratch.WriteFile("src/out.iso", "");

	const struct {
		BuildOptions options;
		const char* catalog;
		std::string error;
	} cases[] = {
		{both, "boot.catalog", ""},					// replaces the old one
		{both, "boot/boot.cat", ""},
		{both, "dir", "Boot catalog `/dir' would replace a directory of the source tree"},
		{both, "boot/sector.bin", "Boot catalog `/boot/sector.bin' would replace a boot "
			"file"},
		{both, "/", "Boot catalog `/' is no file path in the source tree"},
		{both, "nowhere/boot.cat", "Error finding the directory of boot catalog "
			"`/nowhere/boot.cat': 0x90000002, `No such file or directory'"},
		{both, "link/boot.cat", "Boot catalog `/link/boot.cat' has no directory in the "
			"source tree: `/link' is a symbolic link"},
		{same, "boot.catalog", "The BIOS boot file and the EFI boot image are one file "
			"`/efi-max.img': a no-emulation boot program is no EFI system partition"},
		{image, "boot.catalog", "BIOS boot file `/out.iso' is not a regular file: it is "
			"the image being written"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.catalog);
		// The table is const, so each case completes a copy with its catalog path.
		BuildOptions options = c.options;
		options.bootCatalog = c.catalog;
		EXPECT_EQ(Check(options), c.error);
	}
}

// A hybrid MBR depends on the BIOS boot file and a GPT on the EFI image, so each is tried with its
// entry and with only the other one.
TEST_F(BootCheck, PartitionTablesNeedTheirEntriesAndABootProgram)
{
	// Just the 432 bytes of boot code that are required, and in the next file one fewer. Both lie
	// outside src, as the MBR file is not part of the tree.
	fScratch.WriteFile("mbr.bin", std::string(432, 'm'));
	fScratch.WriteFile("short.bin", std::string(431, 'm'));
	const auto with = [this](BuildOptions options, const char* mbr, bool gpt = false) {
		// A null name stands for no hybrid MBR; joining it to the scratch path would name a file
		// instead.
		options.hybridMbrFile = mbr != nullptr ? fScratch / mbr : "";
		options.gpt = gpt;
		return options;
	};
	BuildOptions both = bios("boot/sector.bin");
	both.efiBootFile = "efi-max.img";
	const struct {
		BuildOptions options;
		std::string error;
	} cases[] = {
		{with(bios("boot/sector.bin"), "mbr.bin"), ""},
		{with(both, "mbr.bin"), ""},
		{with(efi("efi-max.img"), nullptr, true), ""},
		{with(efi("efi-max.img"), "mbr.bin"), "A hybrid MBR loads the BIOS boot file, which "
			"is not given"},
		{with(bios("boot/sector.bin"), nullptr, true), "A GPT lays its EFI system partition "
			"over the EFI boot image, which is not given"},
		{with(bios("boot/sector.bin"), "short.bin"), "Hybrid MBR file `" + fScratch
			/ "short.bin" + "' holds 431 bytes, fewer than the 432 of boot code an MBR takes"},
		{with(bios("boot/sector.bin"), "none.bin"), "Error opening hybrid MBR file `"
			+ fScratch / "none.bin" + "': 0x90000002, `No such file or directory'"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.options.hybridMbrFile);
		EXPECT_EQ(Check(c.options), c.error);
	}
}

// A boot file is lost to a pattern that matches it or a directory above it, and the message names
// the path that matched: `boot/' excludes /boot/sector.bin through /boot. For the catalog only its
// directory matters.
TEST_F(BootCheck, ExcludedBootFilesAndCatalogDirectories)
{
	const auto excluding = [](BuildOptions options, const char* pattern,
			const char* catalog = "boot.catalog") {
		// options is a copy, so the pattern stays with this one case.
		options.excludePatterns.push_back(pattern);
		options.bootCatalog = catalog;
		return options;
	};
	const struct {
		BuildOptions options;
		std::string error;
	} cases[] = {
		{excluding(bios("boot/sector.bin"), "*.img"), ""},
		{excluding(bios("boot/sector.bin"), "*.bin"), "BIOS boot file `/boot/sector.bin' is "
			"excluded: `/boot/sector.bin' matches the pattern `*.bin'"},
		{excluding(efi("efi-max.img"), "/efi-*"), "EFI boot image `/efi-max.img' is "
			"excluded: `/efi-max.img' matches the pattern `/efi-*'"},
		{excluding(bios("boot/sector.bin"), "boot/"), "BIOS boot file `/boot/sector.bin' is "
			"excluded: `/boot' matches the pattern `boot/'"},
		{excluding(efi("efi-max.img"), "boot/", "boot/boot.cat"), "Boot catalog "
			"`/boot/boot.cat' has no directory in the image: `/boot' is excluded by the "
			"pattern `boot/'"},
		// The catalog is no source entry: a pattern for files leaves it be.
		{excluding(efi("efi-max.img"), "*.catalog"), ""},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.options.excludePatterns[0]);
		EXPECT_EQ(Check(c.options), c.error);
	}
}

// Check() cannot be used here because it turns doIso on. The boot file itself is valid, so the one
// error expected can come only from the absent ISO side.
TEST_F(BootCheck, BootEntriesNeedTheIsoSide)
{
	BuildOptions options = bios("boot/sector.bin");
	options.outputFile = fScratch / "out.iso";
	options.sourceDirectory = fScratch / "src";
	RecordingListener listener;
	UdfBuilder builder(options, listener);
	EXPECT_EQ(builder.InitCheck(), B_NO_INIT);
	EXPECT_EQ(listener.Lines("E:"), std::vector<std::string>{
		"E:Boot entries need the ISO 9660 side, which is not requested"});
}

}	// namespace
