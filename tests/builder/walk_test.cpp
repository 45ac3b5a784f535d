// The walk's recorders: what each is told, in which order, and the files a
// recorder adds to a directory of the listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builder/build_context.h"
#include "builder/recorder.h"
#include "builder/tree_walk.h"
#include "builder/data_placement.h"
#include "platform/entry.h"
#include "builder_test_helpers.h"

namespace {

// Notes every call, one line each, in a log that recorders may share.
class LoggingRecorder : public Recorder {
public:
	// The log is kept by reference: it must outlive the recorder, and sharing it is what shows the
	// order of calls between recorders.
	LoggingRecorder(std::string name, std::vector<std::string>& log, bool sizes = false)
		: fName(std::move(name)), fLog(log), fSizes(sizes) {}

	bool CountsFileSizes() const override { return fSizes; }

	status_t OpenDirectory(const walk_entry& directory) override
	{
		return _Note("open", directory.path);
	}

	// Hands out the address of the recorder's own fBuilt, which DataPlaced later compares to know
	// its file again.
	const built_entry* BuiltEntry(const char* directoryPath) const override
	{
		return fBuiltIn == directoryPath ? &fBuilt : nullptr;
	}

	status_t CountEntry(const walk_entry& entry) override
	{
		std::string what = entry.path;
		if (entry.kind == ENTRY_FILE) {
			what += ' ';
			// A "?" stands for a file whose status the count did not fetch; directories are logged
			// by path alone.
			what += entry.stats != nullptr ? std::to_string(entry.stats->st_size) : "?";
		}
		return _Note("count", what);
	}

	status_t EndCount(const char* path, status_t status) override
	{
		// A failed count is passed back unchanged and leaves no line in the log.
		return status == B_OK ? _Note("end", path) : status;
	}

	status_t DataPlaced(const walk_entry& entry, const node_data& node, BFile*) override
	{
		// Summing the extents logs the length the data was given in the image, not the size the
		// source reported.
		uint64 length = 0;
		for (const Udf::long_address& extent : node.allocation_descriptors)
			length += extent.length();
		std::string what = entry.path;
		what += ' ';
		what += std::to_string(length);
		// Compares addresses, not names, so another recorder told of the same file does not add
		// "mine".
		if (entry.built == &fBuilt)
			what += " mine";
		return _Note("data", what);
	}

	status_t EntryAdded(const walk_entry& entry, const node_data&) override
	{
		return _Note("added", entry.path);
	}

	status_t CloseDirectory(const char* path) override { return _Note("close", path); }

	// Adds a file of size bytes named name to the directory at path.
	void Builds(const char* path, const char* name, uint64 size)
	{
		fBuiltIn = path;
		fBuilt = built_entry{name, size, "test file"};
	}

private:
	// Writes lines such as "1 open /d" and returns B_OK, so the recorder itself never stops a
	// walk.
	status_t _Note(const char* call, const std::string& what)
	{
		std::string line = fName;
		line += ' ';
		line += call;
		line += ' ';
		line += what;
		fLog.push_back(line);
		return B_OK;
	}

	std::string fName;
	std::vector<std::string>& fLog;
	bool fSizes;
	std::string fBuiltIn;
	// Must stay at one address while a walk runs, as the walk is given a pointer to it.
	built_entry fBuilt{};
};

// Walks source (sorted) with recorders, measuring only: nothing is written.
status_t
walk(const std::string& source, const std::vector<Recorder*>& recorders,
	const RecordingListener& listener)
{
	BuildOptions options;
	options.sourceDirectory = source;
	options.outputFile = source + ".udf";
	// The logs are compared line by line, so the order of entries must not depend on the file
	// system.
	options.reproducible = true;
	options.measureOnly = true;
	BuildContext context(options, listener);
	// Expectations are used instead of assertions because an ASSERT can only be used in a function
	// that returns void.
	EXPECT_EQ(context.SetBlockShift(), B_OK);
	DataPlacement placement(context);
	EXPECT_EQ(placement.InitCheck(), B_OK);
	BEntry root(source.c_str());
	node_stat stats;
	EXPECT_EQ(root.GetStat(&stats), B_OK);
	TreeWalk tree(context, placement, recorders, image_node());
	return tree.Walk(root, stats);
}

// Each call goes to both recorders before the next one is made. A directory is counted in full
// before data is placed in it, and a subdirectory is opened, filled and closed before its parent
// is told it was added. The root is opened and closed but never added.
TEST(WalkTest, RecordersAreToldInTheOrderOfTheirList)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a", "alpha");
	scratch.WriteFile("source/d/x", "xylophone");
	std::vector<std::string> log;
	LoggingRecorder first("1", log);
	// Only this recorder asks for sizes, yet the log must show "/a 5" for the first one too.
	LoggingRecorder second("2", log, true);
	RecordingListener listener;
	ASSERT_EQ(walk(scratch / "source", {&first, &second}, listener), B_OK);
	// The second asks for the sizes of files, so the count has them for both.
	const std::vector<std::string> expected{
		"1 open /", "2 open /",
		"1 count /a 5", "2 count /a 5", "1 count /d", "2 count /d",
		"1 end /", "2 end /",
		"1 data /a 5", "2 data /a 5", "1 added /a", "2 added /a",
		"1 open /d", "2 open /d",
		"1 count /d/x 9", "2 count /d/x 9",
		"1 end /d", "2 end /d",
		"1 data /d/x 9", "2 data /d/x 9", "1 added /d/x", "2 added /d/x",
		"1 close /d", "2 close /d",
		"1 added /d", "2 added /d",
		"1 close /", "2 close /",
	};
	EXPECT_EQ(log, expected);
}

TEST(WalkTest, CountHasNoFileStatusUnlessARecorderAsks)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/a", "alpha");
	std::vector<std::string> log;
	LoggingRecorder only("1", log);
	RecordingListener listener;
	ASSERT_EQ(walk(scratch / "source", {&only}, listener), B_OK);
	// The file has 5 bytes, but with no recorder asking for sizes the count must not know them.
	EXPECT_NE(std::find(log.begin(), log.end(), "1 count /a ?"), log.end());
}

TEST(WalkTest, AnAddedFileTakesThePlaceOfASourceEntryOfItsName)
{
	ScratchDirectory scratch;
	scratch.WriteFile("source/d/cat", "source bytes");
	scratch.WriteFile("source/d/z", "zebra");
	std::vector<std::string> log;
	LoggingRecorder adder("1", log);
	// Same directory and name as the source file written above, but 2048 bytes, so the size in the
	// log tells which of the two was used.
	adder.Builds("/d", "cat", 2048);
	LoggingRecorder other("2", log);
	RecordingListener listener;
	ASSERT_EQ(walk(scratch / "source", {&adder, &other}, listener), B_OK);
	// Counted and added once, after the source's entries; its data is told
	// to every recorder, and the one that adds it knows it for its own.
	const std::vector<std::string> expected{
		"1 open /d", "2 open /d",
		"1 count /d/z ?", "2 count /d/z ?", "1 count /d/cat 2048", "2 count /d/cat 2048",
		"1 end /d", "2 end /d",
		"1 data /d/z 5", "2 data /d/z 5", "1 added /d/z", "2 added /d/z",
		"1 data /d/cat 2048 mine", "2 data /d/cat 2048", "1 added /d/cat", "2 added /d/cat",
		"1 close /d", "2 close /d",
	};
	// Cuts the log down to what happened in /d, leaving out the lines for the root.
	auto open = std::find(log.begin(), log.end(), "1 open /d");
	auto close = std::find(log.begin(), log.end(), "2 close /d");
	// The range below ends at close + 1, which must not be formed from the end of the log.
	ASSERT_NE(close, log.end());
	EXPECT_EQ(std::vector<std::string>(open, close + 1), expected);
	EXPECT_TRUE(listener.Contains(
		"W:Replacing `/d/cat' of the source tree with the test file"));
	// The 2048 bytes of the added file are shown as 2.0 KB.
	EXPECT_TRUE(listener.Contains("1:Adding test file `/d/cat' (2.0 KB)"));
}

}	// namespace
