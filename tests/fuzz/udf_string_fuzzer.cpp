// Fuzzes the UTF-8 -> CS0 -> d-string direction: names and volume names as
// they arrive from the source tree and the command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The field a d-string of fieldLength bytes must hold for cs0 (ECMA 167r3
// 1/7.2.12): the bytes that fit without cutting a 16-bit character, zero
// padding, and their count last.
void
check_dstring(const Udf::String& string, uint8 fieldLength)
{
	Udf::DString field(string, fieldLength);
	check(field.Length() == fieldLength);
	const uint8* bytes = reinterpret_cast<const uint8*>(field.Data());
	uint32 used = bytes[fieldLength - 1];
	uint32 cs0Length = string.Cs0Length();
	uint32 fits = cs0Length < uint32(fieldLength - 1) ? cs0Length : fieldLength - 1;
	if (cs0Length != 0 && string.Cs0()[0] == 16 && fits != 0 && fits % 2 == 0)
		fits--;
	if (fieldLength == 1)
		check(used == 0);
	else
		check(used == fits);
	check(memcmp(bytes, string.Cs0(), used) == 0);
	for (uint32 i = used; i + 1 < fieldLength; i++)
		check(bytes[i] == 0);

	// Made from the text directly, the field is the same.
	Udf::DString direct(string.Utf8(), fieldLength);
	check(direct.Length() == fieldLength);
	check(memcmp(direct.Data(), field.Data(), fieldLength) == 0);
}

// A field of N bytes reads back as the CS0 bytes it holds.
template<uint32 N>
void
check_field_reads_back(const Udf::String& string)
{
	Udf::DString field(string, N);
	Records::array<char, N> raw;
	memcpy(raw.data, field.Data(), N);
	Udf::String back(raw);
	uint32 used = uint8(raw.data[N - 1]);
	if (used <= 1) {
		check(back.Cs0Length() == 0);
		return;
	}
	check(back.Cs0Length() == used);
	check(memcmp(back.Cs0(), string.Cs0(), used) == 0);
}

}	// namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const char* text = reinterpret_cast<const char*>(data);

	// The buffer form on exactly size bytes, with nothing after them: it must
	// look at no byte beyond, and say the same length with and without room.
	bool changed = false;
	uint32 needed = Udf::utf8_to_cs0(text, size, nullptr, 0, &changed);
	check(needed >= 1 && needed <= 2 * size + 1);
	std::vector<uint8> cs0(needed);
	check(Udf::utf8_to_cs0(text, size, cs0.data(), needed) == needed);
	check(cs0[0] == 8 || cs0[0] == 16);
	if (needed > 1) {
		uint8 small = 0xAA;
		check(Udf::utf8_to_cs0(text, size, &small, needed - 1) == needed);
		check(small == 0xAA);
	}

	// The String of the same text, up to its first zero byte as a C string
	// ends, agrees with the buffer form.
	std::string terminated(text, size);
	terminated.resize(strlen(terminated.c_str()));
	Udf::String string(terminated.c_str());
	check(string.Utf8() != nullptr && terminated == string.Utf8());
	bool stringChanged = false;
	uint32 length = Udf::utf8_to_cs0(terminated.data(), terminated.size(), nullptr, 0,
		&stringChanged);
	check(string.Cs0Length() == length);
	std::vector<uint8> expected(length);
	Udf::utf8_to_cs0(terminated.data(), terminated.size(), expected.data(), length);
	check(memcmp(string.Cs0(), expected.data(), length) == 0);
	if (terminated.size() == size)
		check(stringChanged == changed && expected == cs0);

	// "Changed" means exactly that the CS0 form reads back as other bytes.
	Udf::String back(string.Cs0(), string.Cs0Length());
	check(back.Utf8() != nullptr);
	check((terminated != back.Utf8()) == stringChanged);

	for (uint8 fieldLength : {1, 2, 3, 32, 33, 36, 128, 255})
		check_dstring(string, fieldLength);
	check_field_reads_back<32>(string);
	check_field_reads_back<36>(string);
	check_field_reads_back<128>(string);
	return 0;
}
