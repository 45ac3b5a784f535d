// The primary tree of the ISO 9660 side as its records say: deep
// directories moved into the relocation directory and linked back with
// Rock Ridge's CL, PL and RE (the Joliet tree and the path tables say the
// rest), and the link counts PX records. Real readers judge the trees in
// tests/e2e.
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/udf_builder.h"
#include "builder_test_helpers.h"
#include "iso9660/el_torito.h"

namespace {

constexpr uint32 kBlock = 2048;

// One directory record of the primary tree and its System Use entries
// (those of the record itself; a continuation area is not followed).
struct record {
	std::string identifier;
	uint32 location = 0;
	uint32 size = 0;
	uint8 flags = 0;
	std::map<std::string, std::string> entries;	// signature -> data after the header

	bool Has(const char* signature) const { return entries.count(signature) != 0; }
	uint32 Link(const char* signature) const
	{
		return Records::get_u32(reinterpret_cast<const uint8*>(entries.at(signature).data()));
	}
	std::string Name() const
	{
		return Has("NM") ? entries.at("NM").substr(1) : identifier;
	}
};

std::vector<record>
read_directory(const ImageBytes& image, uint32 location, uint32 length)
{
	std::vector<record> records;
	for (uint32 sector = 0; sector < length / kBlock; sector++) {
		const uint8* block = image.Block(location + sector);
		for (uint32 at = 0; at < kBlock && block[at] != 0; at += block[at]) {
			const uint8* r = block + at;
			record parsed;
			parsed.identifier.assign(reinterpret_cast<const char*>(r + 33), r[32]);
			parsed.location = Records::get_u32(r + 2);
			parsed.size = Records::get_u32(r + 10);
			parsed.flags = r[25];
			uint32 use = 33 + r[32] + ((r[32] & 1) == 0 ? 1 : 0);
			while (use + 4 <= r[0] && r[use + 2] >= 4) {
				parsed.entries[std::string(reinterpret_cast<const char*>(r + use), 2)]
					.assign(reinterpret_cast<const char*>(r + use + 4), r[use + 2] - 4);
				use += r[use + 2];
			}
			records.push_back(parsed);
		}
	}
	return records;
}

const record*
find(const std::vector<record>& records, const std::string& identifier)
{
	for (const record& r : records) {
		if (r.identifier == identifier)
			return &r;
	}
	return nullptr;
}

class IsoRelocation : public testing::Test {
protected:
	status_t Build(BuildOptions& options)
	{
		options.outputFile = fScratch / "out.iso";
		options.sourceDirectory = fScratch / "src";
		options.udfVolumeName = "Deep";
		options.doIso = true;
		UdfBuilder builder(options, fListener);
		status_t status = builder.InitCheck();
		return status == B_OK ? builder.Build() : status;
	}

	ScratchDirectory fScratch;
	RecordingListener fListener;
};

// Two chains of ten levels, whose directories at level 9 share a name, and
// a directory of the root named as the relocation directory would be. The
// boot file and the catalog lie in moved directories.
TEST_F(IsoRelocation, DeepDirectoriesMoveIntoTheRelocationDirectoryLinkedBack)
{
	const std::string chain = "src/a/b/c/d/e/f/g";
	fScratch.WriteFile(chain + "/h/i/j/file.txt", "deep");
	fScratch.WriteFile(chain + "/h/i/boot.bin", std::string(2048, 'b'));
	fScratch.WriteFile("src/x/b/c/d/e/f/g/h/other.txt", "other");
	fScratch.MakeDirectory("src/rr_moved");
	BuildOptions options;
	options.biosBootFile = "a/b/c/d/e/f/g/h/i/boot.bin";
	options.bootCatalog = "a/b/c/d/e/f/g/h/i/boot.cat";
	ASSERT_EQ(Build(options), B_OK);
	ImageBytes image(fScratch / "out.iso");

	const uint8* pvd = image.Block(16);
	const std::vector<record> root = read_directory(image, Records::get_u32(pvd + 156 + 2),
		Records::get_u32(pvd + 156 + 10));
	// The source's rr_moved keeps its name and is shown; the relocation
	// directory takes another and carries RE, under the name libarchive
	// looks for.
	ASSERT_NE(find(root, "RR_MOVED"), nullptr);
	EXPECT_FALSE(find(root, "RR_MOVED")->Has("RE"));
	const record* relocation = find(root, "RR_MOV~1");
	ASSERT_NE(relocation, nullptr);
	EXPECT_TRUE(relocation->Has("RE"));
	EXPECT_EQ(relocation->Name(), ".rr_moved");
	// The root's links count what Rock Ridge readers show: a, x, rr_moved.
	EXPECT_EQ(Records::get_u32(reinterpret_cast<const uint8*>(root[0].entries.at("PX").data())
		+ 8), 5u);

	// Down to g, at level 8: h is a file of no data there, linked to its
	// directory.
	record level = *find(root, "A");
	uint32 gLocation = 0;
	for (const char* name : {"B", "C", "D", "E", "F", "G"}) {
		const std::vector<record> records = read_directory(image, level.location, level.size);
		ASSERT_NE(find(records, name), nullptr) << name;
		level = *find(records, name);
		EXPECT_TRUE(level.flags & 0x02) << name;
	}
	gLocation = level.location;
	const std::vector<record> g = read_directory(image, level.location, level.size);
	const record* h = find(g, "H");
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(h->flags & 0x02, 0);
	EXPECT_EQ(h->size, 0u);
	EXPECT_EQ(h->Name(), "h");
	ASSERT_TRUE(h->Has("CL"));

	// Every moved directory in the relocation directory, each marked RE, the
	// two h of the chains under two identifiers; the relocation directory
	// lies before them, as a reader of one pass needs.
	const std::vector<record> moved = read_directory(image, relocation->location,
		relocation->size);
	std::map<std::string, record> byIdentifier;
	for (size_t i = 2; i < moved.size(); i++) {
		EXPECT_TRUE(moved[i].Has("RE")) << moved[i].identifier;
		EXPECT_TRUE(moved[i].flags & 0x02) << moved[i].identifier;
		EXPECT_GT(moved[i].location, relocation->location) << moved[i].identifier;
		byIdentifier[moved[i].identifier] = moved[i];
	}
	ASSERT_EQ(byIdentifier.size(), 4u);
	ASSERT_EQ(byIdentifier.count("H~1"), 1u);
	ASSERT_EQ(byIdentifier.count("I"), 1u);
	ASSERT_EQ(byIdentifier.count("J"), 1u);
	const record& movedH = byIdentifier.at(h->Link("CL") == byIdentifier.at("H").location
		? "H" : "H~1");
	EXPECT_EQ(h->Link("CL"), movedH.location);
	EXPECT_EQ(movedH.Name(), "h");

	// The moved h: its ".." names the relocation directory, its PL g; i,
	// moved in turn, is a link in it.
	const std::vector<record> hRecords = read_directory(image, movedH.location, movedH.size);
	ASSERT_GE(hRecords.size(), 3u);
	EXPECT_EQ(hRecords[1].location, relocation->location);
	EXPECT_EQ(hRecords[1].size, relocation->size);
	ASSERT_TRUE(hRecords[1].Has("PL"));
	EXPECT_EQ(hRecords[1].Link("PL"), gLocation);
	const record* i = find(hRecords, "I");
	ASSERT_NE(i, nullptr);
	ASSERT_TRUE(i->Has("CL"));
	EXPECT_EQ(i->Link("CL"), byIdentifier.at("I").location);

	// The boot catalog and the boot file in the moved i: the catalog's
	// records point at their data, as the boot record and the entry do.
	const std::vector<record> iRecords = read_directory(image, byIdentifier.at("I").location,
		byIdentifier.at("I").size);
	const record* bootFile = find(iRecords, "BOOT.BIN;1");
	const record* catalog = find(iRecords, "BOOT.CAT;1");
	ASSERT_NE(bootFile, nullptr);
	ASSERT_NE(catalog, nullptr);
	EXPECT_EQ(Records::get_u32(image.Block(17) + 0x47), catalog->location);
	EXPECT_EQ(Records::get_u32(image.Block(catalog->location) + 32 + 8), bootFile->location);
	const std::vector<record> jRecords = read_directory(image, byIdentifier.at("J").location,
		byIdentifier.at("J").size);
	ASSERT_NE(find(jRecords, "FILE.TXT;1"), nullptr);
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.Block(
		find(jRecords, "FILE.TXT;1")->location)), 4), "deep");

	// The path table of type L: no directory below level 8, each one once,
	// the relocation directory among them.
	const uint32 tableLength = Records::get_u32(pvd + 132);
	const uint8* table = image.Block(Records::get_u32(pvd + 140));
	std::vector<uint32> depth{0};
	uint32 maxDepth = 0;
	for (uint32 at = 0; at < tableLength; ) {
		const uint32 parent = Records::get_u16(table + at + 6);
		depth.push_back(depth.size() == 1 ? 1 : depth[parent] + 1);
		maxDepth = std::max(maxDepth, depth.back());
		at += 8 + table[at] + (table[at] & 1);
	}
	// The root, a to g, x to g, the four moved, rr_moved and RR_MOVED.
	EXPECT_EQ(depth.size() - 1, 1 + 7 + 7 + 4 + 1 + 1u);
	EXPECT_LE(maxDepth, 8u);

	// The Joliet tree keeps the source's layout, j at level 11.
	const uint8* svd = image.Block(18);
	EXPECT_EQ(svd[0], 2);
	uint32 location = Records::get_u32(svd + 156 + 2);
	uint32 size = Records::get_u32(svd + 156 + 10);
	for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
		const std::vector<record> records = read_directory(image, location, size);
		const record* next = find(records, std::string("\0", 1) + name);
		ASSERT_NE(next, nullptr) << name;
		EXPECT_TRUE(next->flags & 0x02) << name;
		location = next->location;
		size = next->size;
	}
}

// A tree within eight levels has no relocation directory.
TEST_F(IsoRelocation, EightLevelsMoveNothing)
{
	fScratch.WriteFile("src/a/b/c/d/e/f/g/file.txt", "eight");
	BuildOptions options;
	ASSERT_EQ(Build(options), B_OK);
	ImageBytes image(fScratch / "out.iso");
	const uint8* pvd = image.Block(16);
	const std::vector<record> root = read_directory(image, Records::get_u32(pvd + 156 + 2),
		Records::get_u32(pvd + 156 + 10));
	EXPECT_EQ(root.size(), 3u);
	EXPECT_EQ(find(root, "RR_MOVED"), nullptr);
}

// With -p, PX counts the names a node has in the image, as the UDF side
// does: not those of the source that lie outside the tree or are left out.
TEST_F(IsoRelocation, LinkCountsAreTheNamesInTheImage)
{
	fScratch.WriteFile("src/three", "three names, one left out");
	fScratch.WriteFile("src/outside", "one name in the tree, one outside");
	ASSERT_EQ(link((fScratch / "src/three").c_str(), (fScratch / "src/two").c_str()), 0);
	ASSERT_EQ(link((fScratch / "src/three").c_str(), (fScratch / "src/left_out").c_str()), 0);
	ASSERT_EQ(link((fScratch / "src/outside").c_str(), (fScratch / "elsewhere").c_str()), 0);
	fScratch.WriteFile("src/sub/all", "both names in the tree");
	ASSERT_EQ(link((fScratch / "src/sub/all").c_str(), (fScratch / "src/all").c_str()), 0);
	BuildOptions options;
	options.posix = true;
	options.excludePatterns = {"left_out"};
	ASSERT_EQ(Build(options), B_OK);
	ImageBytes image(fScratch / "out.iso");

	const uint8* pvd = image.Block(16);
	const std::vector<record> root = read_directory(image, Records::get_u32(pvd + 156 + 2),
		Records::get_u32(pvd + 156 + 10));
	const auto links = [](const record* r) {
		return r == nullptr ? 0u
			: Records::get_u32(reinterpret_cast<const uint8*>(r->entries.at("PX").data()) + 8);
	};
	EXPECT_EQ(links(find(root, "THREE.;1")), 2u);
	EXPECT_EQ(links(find(root, "TWO.;1")), 2u);
	EXPECT_EQ(links(find(root, "OUTSIDE.;1")), 1u);
	EXPECT_EQ(links(find(root, "ALL.;1")), 2u);
	const record* sub = find(root, "SUB");
	ASSERT_NE(sub, nullptr);
	EXPECT_EQ(links(find(read_directory(image, sub->location, sub->size), "ALL.;1")), 2u);
	// The UDF side tells the same story.
	for (const char* name : {"three", "outside"}) {
		const auto identifiers = image.ReadDirectory(image.U32(kPartitionStartBlock, 404));
		const auto* identifier = find(identifiers, cs0(name));
		ASSERT_NE(identifier, nullptr) << name;
		EXPECT_EQ(image.ReadEntry(identifier->icb).linkCount,
			std::string(name) == "three" ? 2 : 1) << name;
	}
}

}	// namespace
