/*
 * Pins down the on-disc bytes of the UDF address records, the block size helpers and the buffer
 * ownership of MemoryChunk. Records are compared as raw little-endian bytes, so a reordered or
 * resized field shows up even when the accessors still agree with each other.
 */
#include "udf/addresses.h"

#include <gtest/gtest.h>

#include "tests/common/byte_view.h"
#include "udf/memory_chunk.h"

using byte_view::bytes;
using byte_view::bytes_of;

namespace {

// Address constants of the builder are constant-initialised.
constinit const Udf::long_address kConstantAddress(1, 2, 3, 3);
constinit const Udf::extent_address kConstantExtent(5, 2048);

TEST(AddressesTest, RecordBytes)
{
	// Length and type share the first four bytes, with the type in the top two bits: 3 << 30 | 3 =
	// 0xC0000003. Block 2 and partition 1 follow, in the reverse of the constructor's argument
	// order.
	EXPECT_EQ(bytes_of(kConstantAddress), bytes({0x03, 0x00, 0x00,
		0xC0, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(bytes_of(kConstantExtent),
		bytes({0x00, 0x08, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
	EXPECT_EQ(bytes_of(Udf::logical_block_address(0x0102, 0x03040506)),
		bytes({0x06, 0x05, 0x04, 0x03, 0x02, 0x01}));
}

TEST(AddressesTest, LongAddressTypeAndLength)
{
	// The length has only 30 bits, so bit 30 of this argument must be dropped rather than leak
	// into the type.
	Udf::long_address address(0, 0, 0x40000005, 0);
	EXPECT_EQ(address.length(), 5u);
	EXPECT_EQ(address.type(), 0);

	// Setting one part keeps the other.
	address.set_type(2);
	address.set_length(0x3FFFFFFF);
	// Type 2 gives 0x80000000, and the largest length fills the 30 bits below it.
	EXPECT_EQ(address.type_and_length(), 0xBFFFFFFFu);
	address.set_length(7);
	EXPECT_EQ(address.type_and_length(), 0x80000007u);
	address.set_type(1);
	EXPECT_EQ(address.type_and_length(), 0x40000007u);

	address._accessor()[2] = 0x78;
	EXPECT_EQ(bytes_of(address)[12], 0x78);
}

TEST(AddressesTest, BlockShift)
{
	const struct {
		uint32 blockSize;
		status_t status;
		uint32 shift;
	} kCases[] = {
		{2048, B_OK, 11}, {512, B_OK, 9}, {1, B_OK, 0}, {0x80000000u, B_OK, 31},
		{0, B_BAD_VALUE, 99}, {3, B_BAD_VALUE, 99}, {2049, B_BAD_VALUE, 99},
	};
	for (const auto& testCase : kCases) {
		// The 99 is a marker: a rejected block size must leave the output as it was.
		uint32 shift = 99;
		EXPECT_EQ(Udf::get_block_shift(testCase.blockSize, shift),
			testCase.status) << testCase.blockSize;
		EXPECT_EQ(shift, testCase.shift) << testCase.blockSize;
	}
}

TEST(AddressesTest, CheckSizeError)
{
	EXPECT_EQ(Udf::check_size_error(2048, 2048), B_OK);
	// A count other than the expected one is an I/O error, whether short, long or zero, while an
	// error status passed in place of a count comes back unchanged.
	EXPECT_EQ(Udf::check_size_error(100, 2048), B_IO_ERROR);
	EXPECT_EQ(Udf::check_size_error(4096, 2048), B_IO_ERROR);
	EXPECT_EQ(Udf::check_size_error(0, 2048), B_IO_ERROR);
	EXPECT_EQ(Udf::check_size_error(B_NO_MEMORY, 2048), B_NO_MEMORY);
	EXPECT_EQ(Udf::check_size_error(B_DEVICE_FULL, 16), B_DEVICE_FULL);
}

TEST(MemoryChunkTest, OwnershipAndFailure)
{
	Udf::MemoryChunk chunk(2048);
	EXPECT_EQ(chunk.InitCheck(), B_OK);
	EXPECT_NE(chunk.Data(), nullptr);
	EXPECT_EQ(chunk.Size(), 2048u);

	// A chunk whose allocation failed holds no buffer and frees nothing.
	Udf::MemoryChunk failed(2048, nullptr, true);
	EXPECT_EQ(failed.InitCheck(), B_NO_MEMORY);

	// A chunk that does not own its buffer leaves it alone (the sanitizer
	// build would report freeing a stack buffer).
	uint8 buffer[16];
	{
		// The inner block ends the chunk's life while buffer is still in scope, so its destructor
		// runs inside the test.
		Udf::MemoryChunk borrowed(sizeof(buffer), buffer, false);
		EXPECT_EQ(borrowed.Data(), buffer);
	}
}

}	// namespace
