// A fixed array of exactly N elements and nothing else, for fixed-size fields
// inside on-disk records (d-strings of 32, 36 and 128 bytes, identifiers of
// 32 and 128 characters).
#pragma once

#include "platform/support_defs.h"

namespace Records {

template<typename T, uint32 N>
struct array {
	T data[N];

	static constexpr uint32 length() { return N; }
	uint32 size() const { return N * sizeof(T); }
	T& operator[](uint32 index) { return data[index]; }
	const T& operator[](uint32 index) const { return data[index]; }
} __attribute__((packed));

static_assert(sizeof(array<char, 32>) == 32);
static_assert(sizeof(array<char, 128>) == 128);

}	// namespace Records
