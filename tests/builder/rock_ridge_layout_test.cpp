// The Rock Ridge entries of a record and where they go: links read back as
// the readers join SL components, and entries that pass a record's room go
// on in continuation areas that lie within one block each.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder/iso9660/rock_ridge_entries.h"
#include "builder/iso9660/system_use_layout.h"
#include "iso9660/fields.h"
#include "records/endian.h"
#include "storage/memory_stream.h"

namespace {

// Builds Rock Ridge entries with append_rr_entries and reads them back with small readers written
// for the test. The first tests split the bytes with parse and join the pieces of link targets and
// names again, comparing the total size with what the rr_ length functions foretell. The layout
// test runs IsoContinuationWriter twice over the same records, first only to count and then onto a
// memory image, and expects both runs to agree on the length. It then follows each record's
// continuation entries through the image and must get the record's entries back unchanged.
struct parsed_entry {
	std::string signature;
	std::string data;	// after the header
};

std::vector<parsed_entry>
parse(std::string_view entries)
{
	std::vector<parsed_entry> result;
	// An entry has a four-byte header: two bytes of signature, the length and a version. The
	// length includes the header, so a length of 5 means one byte of data.
	while (entries.size() >= 4) {
		const uint8 length = uint8(entries[2]);
		EXPECT_GE(length, 4);
		EXPECT_LE(length, entries.size());
		// The expectations above only note a failure. Leaving the loop here keeps a length of 0
		// from looping forever and a too large one from running past the end.
		if (length < 4 || length > entries.size())
			break;
		result.push_back({std::string(entries.substr(0, 2)),
			std::string(entries.substr(4, length - 4))});
		entries.remove_prefix(length);
	}
	return result;
}

// The target as Linux's isofs and libarchive join SL entries: a "/" after
// each component that is not continued and not the root, also across SL
// entries that the next continues.
std::string
joined_target(const std::vector<parsed_entry>& entries)
{
	std::string target;
	for (const parsed_entry& entry : entries) {
		if (entry.signature != "SL")
			continue;
		// The first data byte holds the flags of the whole SL entry; bit 0 says the next SL entry
		// continues it. Components follow, each with a flags byte, a length byte and its text.
		const uint8 entryFlags = uint8(entry.data[0]);
		std::string_view area(entry.data);
		area.remove_prefix(1);
		while (area.size() >= 2) {
			const uint8 flags = uint8(area[0]);
			const uint8 length = uint8(area[1]);
			EXPECT_LE(length + 2u, area.size());
			bool root = false;
			if (flags & 0x02)
				target += ".";
			else if (flags & 0x04)
				target += "..";
			else if (flags & 0x08) {
				target += "/";
				root = true;
			} else
				target.append(area.substr(2, length));
			area.remove_prefix(2 + length);
			const bool last = area.size() < 2;
			// For "/usr/bin/env" the root gives "/" and no second slash, "usr" and "bin" get one
			// each, and "env" ends the last entry without one. A component cut in two has bit 0
			// set on its first piece, so the pieces join with nothing between them.
			if (!root && (flags & 0x01) == 0 && (!last || (entryFlags & 0x01) != 0))
				target += "/";
		}
	}
	return target;
}

TEST(RockRidgeEntries, LinkTargetsReadBackAsTheyAre)
{
	// Longer than an entry can be, as its length is one byte, so this component has to be split.
	const std::string longName(300, 'x');
	// 200 components and their slashes make 2489 bytes, so the target must spread over many SL
	// entries.
	std::string many;
	for (int i = 0; i < 200; i++) {
		if (i > 0)
			many.push_back('/');
		many.append("component");
		many.append(std::to_string(i));
	}
	std::string rooted("/");
	rooted.append(longName);
	rooted.append("/end");
	const std::vector<std::string> targets{"file", "/", "/usr/bin/env", "../a/./b/..", ".",
		rooted, longName, many};
	for (const std::string& target : targets) {
		SCOPED_TRACE(target.substr(0, 60));
		std::string entries;
		append_rr_entries(entries, rr_attributes{}, false, "name", target);
		const std::vector<parsed_entry> parsed = parse(entries);
		EXPECT_EQ(joined_target(parsed), target);
		// The lengths worked out beforehand must match the bytes appended, or room reserved from
		// them would be wrong.
		EXPECT_EQ(rr_fixed_length(false, false) + rr_name_length("name")
			+ rr_symlink_length(target), entries.size());
		for (size_t i = 0; i + 1 < parsed.size(); i++) {
			// Every SL entry but the last says the link goes on.
			if (parsed[i].signature == "SL" && parsed[i + 1].signature == "SL") {
				EXPECT_EQ(uint8(parsed[i].data[0]) & 0x01, 0x01);
			}
		}
	}
}

TEST(RockRidgeEntries, LongNamesGoOnInFurtherNmEntries)
{
	// Header and flags take 5 of an entry's 255 bytes, which leaves 250 for the name: 250 just
	// fits, 251 needs a second NM entry and 600 a third.
	for (size_t length : {1u, 250u, 251u, 255u, 600u}) {
		const std::string name(length, 'n');
		std::string entries;
		append_rr_entries(entries, rr_attributes{}, false, name, {});
		std::string joined;
		const std::vector<parsed_entry> parsed = parse(entries);
		for (size_t i = 0; i < parsed.size(); i++) {
			if (parsed[i].signature != "NM")
				continue;
			const bool more = i + 1 < parsed.size() && parsed[i + 1].signature == "NM";
			EXPECT_EQ(uint8(parsed[i].data[0]), more ? 1 : 0);
			joined += parsed[i].data.substr(1);
		}
		EXPECT_EQ(joined, name);
		EXPECT_EQ(entries.size(), rr_fixed_length(false, false) + rr_name_length(name));
	}
}

TEST(RockRidgeEntries, RootSelfStartsWithSpAndEndsWithTheReference)
{
	std::string entries;
	append_rr_entries(entries, rr_attributes{}, true, {}, {});
	const std::vector<parsed_entry> parsed = parse(entries);
	ASSERT_EQ(parsed.size(), 4u);
	EXPECT_EQ(parsed[0].signature, "SP");
	EXPECT_EQ(parsed[1].signature, "PX");
	EXPECT_EQ(parsed[2].signature, "TF");
	EXPECT_EQ(parsed[3].signature, "ER");
	// Four bytes, three lengths and a version, come before the identifier in an ER entry.
	EXPECT_EQ(parsed[3].data.substr(4, 10), "RRIP_1991A");
	EXPECT_EQ(entries.size(), rr_fixed_length(true, false));
}

// What a record and its continuation areas hold, followed from the record's
// field through each CE, as a reader follows them.
std::string
followed(const std::string& field, const std::vector<uint8>& image, uint32 firstBlock,
	uint32 blocks)
{
	std::string all;
	std::string_view area(field);
	// The bound ends the walk when areas refer to each other in a circle.
	for (int hops = 0; hops < 100; hops++) {
		uint32 next = UINT32_MAX;
		uint32 offset = 0;
		uint32 length = 0;
		while (area.size() >= 4) {
			const uint8 entryLength = uint8(area[2]);
			if (area.substr(0, 2) == "CE") {
				const uint8* ce = reinterpret_cast<const uint8*>(area.data());
				// A CE entry holds block, offset and length, each first in little-endian and then
				// in big-endian order, hence the steps of 8 bytes. It is followed but left out of
				// the result, since the layout added it.
				next = Records::get_u32(ce + 4);
				offset = Records::get_u32(ce + 12);
				length = Records::get_u32(ce + 20);
				EXPECT_EQ(Iso9660::get_be32(ce + 8), next);
			} else {
				all.append(area.substr(0, entryLength));
			}
			area.remove_prefix(entryLength);
		}
		if (next == UINT32_MAX)
			return all;
		EXPECT_GE(next, firstBlock);
		EXPECT_LT(next, firstBlock + blocks);
		// An area lies within its block.
		EXPECT_LE(offset + length, 2048u);
		// The image starts at firstBlock, not at block 0: with firstBlock 40, block 41 and offset
		// 100 give byte 2148.
		const size_t at = size_t(next - firstBlock) * 2048 + offset;
		area = std::string_view(reinterpret_cast<const char*>(image.data()) + at, length);
	}
	ADD_FAILURE() << "continuation areas in a loop";
	return all;
}

TEST(SystemUseLayout, EntriesGoOnInAreasOfOneBlockCountedAsWritten)
{
	const uint32 kFirstBlock = 40;
	// Entries of a few records: some fit their record, some take one area,
	// one (a long link) takes several.
	std::vector<std::string> records;
	// With 200 bytes of room, the name of 200 characters can't stay in its record, as its NM entry
	// alone takes 205. The link of 4000 bytes passes a block of 2048 even without its headers.
	for (const auto& [name, target] : std::vector<std::pair<std::string, std::string>>{
			{"short", ""}, {std::string(200, 'a'), ""}, {std::string(255, 'b'), ""},
			{"link", std::string(4000, 'c')}, {"link2", std::string(2100, 'd')},
			{"after", ""}}) {
		std::string entries;
		append_rr_entries(entries, rr_attributes{}, false, name, target);
		records.push_back(entries);
	}

	IsoContinuationWriter counter;
	std::vector<std::string> counted;
	for (const std::string& entries : records) {
		std::string field;
		ASSERT_EQ(counter.Lay(entries, 200, field), B_OK);
		EXPECT_LE(field.size(), 200u);
		// A field as long as its entries took them whole and is kept to compare with the writer's.
		// An empty string marks the others, which the last loop skips.
		counted.push_back(field.size() == entries.size() ? field : std::string());
	}
	ASSERT_EQ(counter.Finish(), B_OK);
	const uint32 length = counter.Length();
	ASSERT_GT(length, 2048u);
	// Finish must have rounded the areas up to whole blocks.
	EXPECT_EQ(length % 2048, 0u);

	// Blocks before kFirstBlock are part of the image, so the writer can use absolute block
	// numbers.
	std::vector<uint8> image(size_t(kFirstBlock) * 2048 + length, 0);
	MemoryStream stream(image.data(), image.size());
	IsoContinuationWriter writer(stream, kFirstBlock);
	std::vector<std::string> fields;
	for (const std::string& entries : records) {
		std::string field;
		ASSERT_EQ(writer.Lay(entries, 200, field), B_OK);
		fields.push_back(field);
	}
	ASSERT_EQ(writer.Finish(), B_OK);
	EXPECT_EQ(writer.Length(), length);

	const std::vector<uint8> areas(image.begin() + size_t(kFirstBlock) * 2048, image.end());
	for (size_t i = 0; i < records.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(followed(fields[i], areas, kFirstBlock, length / 2048), records[i]);
		if (!counted[i].empty()) {
			EXPECT_EQ(fields[i], records[i]);
		}
	}
}

}	// namespace
