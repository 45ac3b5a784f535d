// Byte views of in-memory records, so tests can compare them with the exact
// bytes they must have on disk.
#pragma once

#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/support_defs.h"

namespace byte_view {

inline std::vector<uint8>
bytes_of(const void* data, size_t length)
{
	const uint8* begin = static_cast<const uint8*>(data);
	return std::vector<uint8>(begin, begin + length);
}

template<typename T>
std::vector<uint8>
bytes_of(const T& record)
{
	return bytes_of(&record, sizeof(record));
}

// length bytes of record starting at offset.
template<typename T>
std::vector<uint8>
bytes_at(const T& record, size_t offset, size_t length)
{
	return bytes_of(reinterpret_cast<const uint8*>(&record) + offset, length);
}

inline std::vector<uint8>
bytes(std::initializer_list<uint8> values)
{
	return std::vector<uint8>(values);
}

// text followed by zero bytes up to length.
inline std::vector<uint8>
padded_text(const char* text, size_t length)
{
	std::vector<uint8> result(length, 0);
	memcpy(result.data(), text, strlen(text));
	return result;
}

}	// namespace byte_view
