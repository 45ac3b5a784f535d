// Address records of ECMA-167 (extent_ad, lb_addr, long_ad) and the small
// routines that go with them: block-size validation and the transfer check.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

/* Extent Descriptor (ECMA 167r3 3/7.1) */
struct extent_address {
	le32 extent_length;		// bytes
	le32 extent_location;	// sector or block number

	// Location first, length second: the reverse of the field order.
	constexpr extent_address(uint32 location = 0, uint32 length = 0)
		:
		extent_length(),
		extent_location()
	{
		extent_length = length;
		extent_location = location;
	}

	uint32 length() const { return extent_length; }
	uint32 location() const { return extent_location; }
	void set_length(uint32 length) { extent_length = length; }
	void set_location(uint32 location) { extent_location = location; }
} __attribute__((packed));

static_assert(sizeof(extent_address) == 8);
static_assert(offsetof(extent_address, extent_location) == 4);

/* Recorded Address (ECMA 167r3 4/7.1) */
struct logical_block_address {
	le32 logical_block_number;			// relative to the partition start
	le16 partition_reference_number;

	constexpr logical_block_address(uint16 partition = 0, uint32 block = 0)
		:
		logical_block_number(),
		partition_reference_number()
	{
		logical_block_number = block;
		partition_reference_number = partition;
	}

	uint32 block() const { return logical_block_number; }
	uint16 partition() const { return partition_reference_number; }
	void set_block(uint32 block) { logical_block_number = block; }
	void set_partition(uint16 partition) { partition_reference_number = partition; }
} __attribute__((packed));

static_assert(sizeof(logical_block_address) == 6);
static_assert(offsetof(logical_block_address, partition_reference_number) == 4);

/* Extent types (ECMA 167r3 4/14.14.1.1) */
enum extent_type {
	EXTENT_TYPE_RECORDED = 0,		// recorded and allocated
	EXTENT_TYPE_ALLOCATED = 1,		// allocated and not recorded
	EXTENT_TYPE_UNALLOCATED = 2,	// neither recorded nor allocated
	EXTENT_TYPE_CONTINUATION = 3,	// next extent of allocation descriptors
};

// The largest byte count the 30-bit length of a long_ad can hold.
constexpr uint32 kMaxLongAddressLength = 0x3FFFFFFF;

/* Long Allocation Descriptor (ECMA 167r3 4/14.14.2) */
struct long_address {
	le32 extent_length;						// bits 30-31 type, 0-29 length
	logical_block_address extent_location;
	uint8 implementation_use[6];			// flags (2), impl. use (4), UDF 2.3.10.1

	constexpr long_address(uint16 partition = 0, uint32 block = 0,
			uint32 length = 0, uint8 type = 0)
		:
		extent_length(),
		extent_location(partition, block),
		implementation_use()
	{
		extent_length = (uint32(type & 0x3) << 30) | (length & kMaxLongAddressLength);
	}

	uint32 type_and_length() const { return extent_length; }
	void set_type_and_length(uint32 value) { extent_length = value; }

	uint32 length() const { return type_and_length() & kMaxLongAddressLength; }
	uint8 type() const { return uint8(type_and_length() >> 30); }
	uint32 block() const { return extent_location.block(); }
	uint16 partition() const { return extent_location.partition(); }

	void set_length(uint32 length);
	void set_type(uint8 type);
	void set_block(uint32 block) { extent_location.set_block(block); }
	void set_partition(uint16 partition) { extent_location.set_partition(partition); }

	// The 6-byte implementation use area.
	uint8* _accessor() { return implementation_use; }
	const uint8* _accessor() const { return implementation_use; }
} __attribute__((packed));

static_assert(sizeof(long_address) == 16);
static_assert(offsetof(long_address, extent_location) == 4);
static_assert(offsetof(long_address, implementation_use) == 10);

/* Short Allocation Descriptor (ECMA 167r3 4/14.14.1): an extent of the
   partition its file entry lies in */
struct short_address {
	le32 extent_length;			// bits 30-31 type, 0-29 length
	le32 extent_position;		// logical block number

	constexpr short_address(uint32 block = 0, uint32 length = 0, uint8 type = 0)
		:
		extent_length(),
		extent_position()
	{
		extent_length = (uint32(type & 0x3) << 30) | (length & kMaxLongAddressLength);
		extent_position = block;
	}

	uint32 length() const { return uint32(extent_length) & kMaxLongAddressLength; }
	uint32 block() const { return extent_position; }
} __attribute__((packed));

static_assert(sizeof(short_address) == 8);
static_assert(offsetof(short_address, extent_position) == 4);

// B_BAD_VALUE unless blockSize is a power of two; sets blockShift to its
// base-2 logarithm otherwise.
status_t get_block_shift(uint32 blockSize, uint32& blockShift);

// B_OK when a transfer moved exactly the bytes expected, the transfer's own
// error when it returned one, B_IO_ERROR for any other count.
status_t check_size_error(ssize_t bytesReturned, ssize_t bytesExpected);

}	// namespace Udf
