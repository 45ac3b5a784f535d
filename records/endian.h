// Little-endian integer fields for the on-disk records of every format. Each
// field is a plain byte array, so a record made of them has its on-disk
// layout on any host, needs no packing to avoid padding, and byte order is
// explicit at every use.
// Everything is constexpr, so identifier constants built of these fields are
// constant-initialised.
#pragma once

#include "platform/support_defs.h"

namespace Records {

constexpr uint16
get_u16(const uint8* p)
{
	return uint16(p[0] | (p[1] << 8));
}

constexpr uint32
get_u32(const uint8* p)
{
	return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

constexpr uint64
get_u64(const uint8* p)
{
	return uint64(get_u32(p)) | (uint64(get_u32(p + 4)) << 32);
}

constexpr void
put_u16(uint8* p, uint16 value)
{
	p[0] = uint8(value);
	p[1] = uint8(value >> 8);
}

constexpr void
put_u32(uint8* p, uint32 value)
{
	p[0] = uint8(value);
	p[1] = uint8(value >> 8);
	p[2] = uint8(value >> 16);
	p[3] = uint8(value >> 24);
}

constexpr void
put_u64(uint8* p, uint64 value)
{
	put_u32(p, uint32(value));
	put_u32(p + 4, uint32(value >> 32));
}

// A little-endian field of N bytes holding an unsigned integer of type T.
template<typename T, int N>
struct little_endian {
	uint8 bytes[N];

	constexpr T value() const
	{
		if constexpr (N == 2)
			return get_u16(bytes);
		else if constexpr (N == 4)
			return get_u32(bytes);
		else
			return get_u64(bytes);
	}

	constexpr void set(T v)
	{
		if constexpr (N == 2)
			put_u16(bytes, v);
		else if constexpr (N == 4)
			put_u32(bytes, v);
		else
			put_u64(bytes, v);
	}

	constexpr operator T() const { return value(); }
	constexpr little_endian& operator=(T v)
	{
		set(v);
		return *this;
	}
} __attribute__((packed));

typedef little_endian<uint16, 2> le16;
typedef little_endian<uint32, 4> le32;
typedef little_endian<uint64, 8> le64;

static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);
static_assert(sizeof(le64) == 8 && alignof(le64) == 1);

}	// namespace Records
