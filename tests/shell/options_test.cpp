// The option table: the parser and the help text both come from it.
#include "shell/options.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// The help text's names take 32 columns after two spaces, the descriptions
// the rest of 80.
constexpr size_t kNamesWidth = 32;
constexpr size_t kDescriptionWidth = 80 - 2 - kNamesWidth;

TEST(OptionTable, EveryNameOnceAndEveryEntryInTheHelpLayout)
{
	std::set<std::string> names;
	for (const option_row& row : options()) {
		const std::string label = row.longName != nullptr ? row.longName : row.shortName;
		ASSERT_TRUE(row.shortName != nullptr || row.longName != nullptr);
		ASSERT_NE(row.take, nullptr) << label;
		// A second row of the same name would never be reached.
		for (const char* name : { row.shortName, row.longName }) {
			if (name != nullptr) {
				EXPECT_EQ(name[0], '-') << label;
				EXPECT_TRUE(names.insert(name).second) << name;
				EXPECT_EQ(find_option(name), &row) << name;
			}
		}
		// An option with a value names it in its errors; a switch has none
		// that could be empty.
		if (row.argument != nullptr) {
			EXPECT_NE(row.valueName, nullptr) << label;
			EXPECT_NE(row.missingHint, nullptr) << label;
		} else
			EXPECT_FALSE(row.refusesEmpty) << label;
		if (row.help == nullptr)
			continue;
		const size_t namesLength = (row.shortName != nullptr ? strlen(row.shortName) + 2 : 0)
			+ (row.longName != nullptr ? strlen(row.longName) : 0)
			+ (row.argument != nullptr ? strlen(row.argument) + 1 : 0);
		EXPECT_LE(namesLength, kNamesWidth) << label;
		for (const char* line = row.help; *line != '\0';) {
			const size_t length = strcspn(line, "\n");
			EXPECT_GT(length, 0u) << label;
			EXPECT_LE(length, kDescriptionWidth) << label << ": " << line;
			line += length + (line[length] == '\n' ? 1 : 0);
		}
	}
	EXPECT_EQ(find_option("--no-trunc"), nullptr);
	EXPECT_EQ(find_option("-"), nullptr);
	EXPECT_EQ(find_option(""), nullptr);
}

}	// namespace
