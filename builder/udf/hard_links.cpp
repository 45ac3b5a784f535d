#include "builder/udf/hard_links.h"

#include <sys/stat.h>

#include <new>

namespace {

// File Link Count is 16 bits wide (ECMA 167r3 4/14.9.6).
constexpr uint64 kMaxLinkCount = 0xFFFF;

uint16
link_count(uint64 names)
{
	return uint16(names > kMaxLinkCount ? kMaxLinkCount : names);
}

}	// namespace

bool
HardLinks::MayHaveOthers(const node_stat& stats)
{
	return may_have_other_names(stats);
}

uint16
HardLinks::FirstLinkCount(const node_stat& stats)
{
	return MayHaveOthers(stats) ? link_count(uint64(stats.st_nlink)) : 1;
}

const HardLinks::recorded*
HardLinks::Find(const node_stat& stats) const
{
	auto found = fNodes.find(node_key::Of(stats));
	return found != fNodes.end() ? &found->second : nullptr;
}

status_t
HardLinks::Add(const node_entry& entry)
{
	try {
		auto [node, inserted] = fNodes.insert_or_assign(node_key::Of(entry.stats),
			recorded{entry.node, entry.stats, entry.fileType, entry.dataLength,
				entry.uniqueId, entry.linkCount, 1});
		// Its other names' identifier descriptors copy the address as it is.
		node->second.node.set_unique_id(entry.uniqueId);
	} catch (const std::bad_alloc&) {
		return B_NO_MEMORY;
	}
	return B_OK;
}

void
HardLinks::AddName(const node_stat& stats)
{
	auto found = fNodes.find(node_key::Of(stats));
	if (found != fNodes.end())
		found->second.names++;
}

status_t
HardLinks::Finish(NodeWriter& nodes) const
{
	// Names outside the tree count in the source's link count and not here;
	// a file entry is written again only where the two differ.
	for (const auto& [nodeKey, node] : fNodes) {
		const uint16 linkCount = link_count(node.names);
		if (linkCount == node.writtenLinkCount)
			continue;
		status_t status = nodes.WriteEntry(node_entry{node.fileType, linkCount,
			node.dataLength, node.uniqueId, node.stats, node.node});
		if (status != B_OK)
			return status;
	}
	return B_OK;
}
