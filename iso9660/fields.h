// The fields of ECMA-119 records: the shared little-endian fields and fixed
// arrays under the names these records use (Iso9660::le32 is the very type
// Records::le32), and the integer fields of ECMA-119 alone:
// most-significant-byte-first fields (7.2.2, 7.3.2), which the type M path
// table uses, and both-byte-order fields (7.2.3, 7.3.3), which hold the
// little-endian form followed by the big-endian form of one value. Like the
// little-endian fields they are plain byte arrays, constexpr and unaligned,
// so a record made of them has its on-disk layout on any host.
#pragma once

#include "platform/support_defs.h"
#include "records/array.h"
#include "records/endian.h"

namespace Iso9660 {

using Records::array;
using Records::le16;
using Records::le32;

constexpr uint16
get_be16(const uint8* p)
{
	return uint16((p[0] << 8) | p[1]);
}

constexpr uint32
get_be32(const uint8* p)
{
	return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

constexpr void
put_be16(uint8* p, uint16 value)
{
	p[0] = uint8(value >> 8);
	p[1] = uint8(value);
}

constexpr void
put_be32(uint8* p, uint32 value)
{
	p[0] = uint8(value >> 24);
	p[1] = uint8(value >> 16);
	p[2] = uint8(value >> 8);
	p[3] = uint8(value);
}

// A most-significant-byte-first field of N bytes (7.2.2, 7.3.2).
template<typename T, int N>
struct big_endian {
	static_assert(N == 2 || N == 4);
	uint8 bytes[N];

	constexpr T value() const
	{
		if constexpr (N == 2)
			return get_be16(bytes);
		else
			return get_be32(bytes);
	}

	constexpr void set(T v)
	{
		if constexpr (N == 2)
			put_be16(bytes, v);
		else
			put_be32(bytes, v);
	}

	constexpr operator T() const { return value(); }
	constexpr big_endian& operator=(T v)
	{
		set(v);
		return *this;
	}
} __attribute__((packed));

// A both-byte-order field (7.2.3, 7.3.3): the N-byte little-endian form,
// then the N-byte big-endian form of the same value. Readers take either
// half; value() reads the little-endian one, consistent() tells whether the
// halves agree.
template<typename T, int N>
struct both_endian {
	static_assert(N == 2 || N == 4);
	Records::little_endian<T, N> little;
	big_endian<T, N> big;

	constexpr T value() const { return little.value(); }
	constexpr bool consistent() const { return little.value() == big.value(); }

	constexpr void set(T v)
	{
		little.set(v);
		big.set(v);
	}

	constexpr operator T() const { return value(); }
	constexpr both_endian& operator=(T v)
	{
		set(v);
		return *this;
	}
} __attribute__((packed));

typedef big_endian<uint16, 2> be16;
typedef big_endian<uint32, 4> be32;
typedef both_endian<uint16, 2> both16;
typedef both_endian<uint32, 4> both32;

static_assert(sizeof(be16) == 2 && alignof(be16) == 1);
static_assert(sizeof(be32) == 4 && alignof(be32) == 1);
static_assert(sizeof(both16) == 4 && alignof(both16) == 1);
static_assert(sizeof(both32) == 8 && alignof(both32) == 1);

}	// namespace Iso9660
