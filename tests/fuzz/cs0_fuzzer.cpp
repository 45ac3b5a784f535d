// Fuzzes the CS0 -> UTF-8 direction: CS0 bytes and d-string fields as a
// reader of descriptors finds them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/array.h"
#include "udf/udf_string.h"

namespace {

void
check(bool condition)
{
	if (!condition)
		abort();
}

// The characters a CS0 text holds, up to its first zero character.
std::vector<uint32>
characters_of(const uint8* cs0, uint32 length)
{
	std::vector<uint32> characters;
	if (length == 0)
		return characters;
	if (cs0[0] == 8 || cs0[0] == 254) {
		for (uint32 i = 1; i < length && cs0[i] != 0; i++)
			characters.push_back(cs0[i]);
	} else if (cs0[0] == 16 || cs0[0] == 255) {
		for (uint32 i = 1; i + 1 < length; i += 2) {
			uint32 c = (uint32(cs0[i]) << 8) | cs0[i + 1];
			if (c == 0)
				break;
			characters.push_back(c);
		}
	}
	return characters;
}

// The code points of a UTF-8 text, as the decoder reads them.
std::vector<uint32>
code_points_of(const char* utf8)
{
	std::vector<uint32> codePoints;
	const char* end = utf8 + strlen(utf8);
	while (utf8 < end)
		codePoints.push_back(Udf::utf8_to_unicode(&utf8));
	return codePoints;
}

void
check_cs0(const uint8* cs0, uint32 length)
{
	Udf::String string(reinterpret_cast<const char*>(cs0), length);
	if (length == 0) {
		check(string.Cs0Length() == 0 && string.Cs0() == nullptr && string.Utf8() == nullptr);
		return;
	}
	check(string.Cs0Length() == length);
	check(memcmp(string.Cs0(), cs0, length) == 0);
	uint8 compression = cs0[0];
	bool known = compression == 8 || compression == 254 || compression == 16
		|| compression == 255;
	check((string.Utf8() != nullptr) == known);
	if (!known)
		return;

	// The UTF-8 form holds the same characters, a surrogate, which has no
	// UTF-8 form, as U+FFFD; made into CS0 again, it gives them back.
	std::vector<uint32> characters = characters_of(cs0, length);
	for (uint32& c : characters) {
		if (c >= 0xD800 && c <= 0xDFFF)
			c = 0xFFFD;
	}
	check(code_points_of(string.Utf8()) == characters);
	Udf::String again(string.Utf8());
	check(characters_of(reinterpret_cast<const uint8*>(again.Cs0()), again.Cs0Length())
		== characters);
}

template<uint32 N>
void
check_field(const uint8* data, size_t size)
{
	// The field's bytes from the input, zero beyond it; an input shorter than
	// the field gives its length as the used count.
	Records::array<char, N> field;
	memset(field.data, 0, N);
	memcpy(field.data, data, size < N ? size : N);
	if (size < N)
		field.data[N - 1] = char(size);
	uint32 used = uint8(field.data[N - 1]);

	Udf::String string(field);
	if (used <= 1) {
		check(string.Cs0Length() == 0);
		return;
	}
	if (used > N - 1)
		used = N - 1;
	check(string.Cs0Length() == used);
	check(memcmp(string.Cs0(), field.data, used) == 0);

	Udf::String assigned;
	assigned = field;
	check(assigned.Cs0Length() == used);
}

}	// namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size > 0xFFFF)
		return 0;
	check_cs0(data, uint32(size));
	check_field<32>(data, size);
	check_field<36>(data, size);
	check_field<128>(data, size);
	return 0;
}
