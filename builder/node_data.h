// What the processing of one node (file or directory) reports back to its
// parent: where its ICB lies and which extents hold its data.
#pragma once

#include <list>

#include "udf/addresses.h"

// The partition starts right after the first anchor at block 256: partition
// block b is image block b + kPartitionStart.
constexpr uint32 kPartitionStart = 257;

struct node_data {
	// Partition-relative address of the node's ICB block; zero until the ICB
	// is reserved. Its implementation use area carries the node's unique id
	// (flags 0, then the lower 32 bits of the id, UDF 2.3.4.3), so that the
	// identifier descriptors naming the node can copy the address as it is.
	Udf::long_address icb_address;

	// The partition-relative extents of the node's data, in order; they
	// become the allocation descriptors of its file entry.
	std::list<Udf::long_address> allocation_descriptors;

	node_data() = default;

	// Records the node's unique id in icb_address.
	void set_unique_id(uint64 uniqueId);
};

// The ICB address icb as it names a node of that unique id: the id in its
// implementation use.
inline Udf::long_address
with_unique_id(Udf::long_address icb, uint64 uniqueId)
{
	uint8* use = icb._accessor();
	for (int i = 0; i < 6; i++)
		use[i] = 0;
	Records::put_u32(use + 2, uint32(uniqueId));
	return icb;
}

inline void
node_data::set_unique_id(uint64 uniqueId)
{
	icb_address = with_unique_id(icb_address, uniqueId);
}

// Partition-relative extents as extents of image blocks, for a stream over
// the image.
inline std::list<Udf::extent_address>
image_extents(const std::list<Udf::long_address>& extents)
{
	std::list<Udf::extent_address> result;
	for (const Udf::long_address& extent : extents)
		result.emplace_back(extent.block() + kPartitionStart, extent.length());
	return result;
}
