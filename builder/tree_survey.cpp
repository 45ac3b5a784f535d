#include "builder/tree_survey.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "builder/child_path.h"
#include "builder/node_key.h"
#include "builder/udf/hard_links.h"
#include "platform/directory.h"

namespace {

// One directory of the walk still being listed. The walk keeps its own
// stack, so that a deep tree costs heap, not the process's stack.
struct open_directory {
	std::unique_ptr<BDirectory> directory;
	std::string path;
	size_t level;		// the root's 0
};

}	// namespace

tree_totals
survey_tree(const BEntry& root, const node_stat& rootStats, const Exclusions& exclusions,
	const image_node& image, bool posix, bool oneFileSystem)
{
	tree_totals totals;
	totals.newestModification = rootStats.st_mtim;
	if (exclusions.Match("/", nullptr, true) != nullptr)
		return totals;

	std::vector<open_directory> stack;
	// -p copies the data of a node with several names once.
	std::unordered_set<node_key, node_key_hash> linkedFiles;
	try {
		// The walk that follows records each directory's access time as it
		// finds it: this one leaves them be where it may.
		stack.push_back(open_directory{std::make_unique<BDirectory>(&root, true), "/", 0});
		totals.directoriesByLevel.push_back(1);
		BEntry entry;
		std::string childPath;
		node_stat stats;
		while (!stack.empty()) {
			BDirectory& directory = *stack.back().directory;
			if (directory.InitCheck() != B_OK || directory.GetNextEntry(&entry) != B_OK) {
				stack.pop_back();
				continue;
			}
			make_child_path(childPath, stack.back().path.c_str(), entry.Name());
			if (exclusions.Match(childPath.c_str(), entry.Name(), false) != nullptr
					|| entry.GetStat(&stats) != B_OK)
				continue;
			const entry_kind kind = kind_of(stats, image);
			const bool otherFileSystem = oneFileSystem && stats.st_dev != rootStats.st_dev;
			if (otherFileSystem && kind != ENTRY_DIRECTORY)
				continue;
			if (kind == ENTRY_FILE) {
				if (!posix || !HardLinks::MayHaveOthers(stats)
						|| linkedFiles.insert(node_key::Of(stats)).second)
					totals.fileBytes += uint64(stats.st_size);
			} else if (kind == ENTRY_DIRECTORY) {
				if (exclusions.HasDirectoryPatterns()
						&& exclusions.Match(childPath.c_str(), entry.Name(), true) != nullptr)
					continue;
				const size_t level = stack.back().level + 1;
				if (totals.directoriesByLevel.size() <= level)
					totals.directoriesByLevel.resize(level + 1, 0);
				totals.directoriesByLevel[level]++;
				// A mount point is recorded, empty.
				if (!otherFileSystem) {
					stack.push_back(open_directory{std::make_unique<BDirectory>(&entry,
						true), childPath, level});
				}
				totals.directories++;
			} else if (!posix || (kind != ENTRY_SYMLINK && kind != ENTRY_SPECIAL)) {
				continue;
			}
			totals.entries++;
			totals.nameBytes += strlen(entry.Name());
			if (is_later(stats.st_mtim, totals.newestModification))
				totals.newestModification = stats.st_mtim;
		}
	} catch (const std::bad_alloc&) {
		// What was counted stands, for the caller to judge: a progress total
		// only guides the real walk.
		totals.complete = false;
	}
	return totals;
}
