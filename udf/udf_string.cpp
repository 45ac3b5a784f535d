#include "udf/udf_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Udf {

// CS0 compression identifiers (UDF 2.1.1); 254 and 255 are read as 8 and 16.
static constexpr uint8 kCompression8 = 8;
static constexpr uint8 kCompression16 = 16;
static constexpr uint8 kCompression8Alternate = 254;
static constexpr uint8 kCompression16Alternate = 255;

// Stands in for characters outside the Basic Multilingual Plane, which CS0
// cannot hold.
static constexpr uint32 kReplacementCharacter = 0x5F;	// '_'


uint32
utf8_to_unicode(const char** in)
{
	if (in == nullptr || *in == nullptr)
		return 0;

	const uint8* bytes = reinterpret_cast<const uint8*>(*in);
	uint8 lead = bytes[0];
	uint32 value;
	uint32 sequenceLength;
	switch (lead >> 4) {
		case 0xC:
		case 0xD:
			value = lead & 0x1F;
			sequenceLength = 2;
			break;
		case 0xE:
			value = lead & 0x1F;
			sequenceLength = 3;
			break;
		case 0xF:
			value = lead & 0x0F;
			sequenceLength = 4;
			break;
		default:
			(*in)++;
			return lead;
	}

	// Continuation bytes are known by their top bit alone; the terminator
	// breaks a sequence, so nothing past it is read.
	for (uint32 i = 1; i < sequenceLength; i++) {
		if ((bytes[i] & 0x80) == 0) {
			(*in)++;
			return lead;
		}
		value = (value << 6) + (bytes[i] & 0x3F);
	}

	// An overlong form, or a value beyond U+10FFFF, is broken as well: its
	// lead byte stands for itself. Taking C0 AF for "/" or C0 80 for NUL
	// would let a name turn into a path separator, a terminator, "." or "..".
	// So is an encoded surrogate (ED A0 80 to ED BF BF), which UTF-8 does
	// not allow: recorded as it decodes, it would be half a character.
	static constexpr uint32 kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
	if (value < kSmallest[sequenceLength] || value > 0x10FFFF
			|| (value >= 0xD800 && value <= 0xDFFF)) {
		(*in)++;
		return lead;
	}
	*in += sequenceLength;
	return value;
}


void
unicode_to_utf8(uint32 c, char** out)
{
	uint8* bytes = reinterpret_cast<uint8*>(*out);
	// A surrogate has no UTF-8 form: a lone one, which a 16-bit CS0 text
	// may hold, is read as the replacement character.
	if (c >= 0xD800 && c <= 0xDFFF)
		c = 0xFFFD;
	if (c <= 0x7F) {
		bytes[0] = uint8(c);
		*out += 1;
	} else if (c <= 0x7FF) {
		bytes[0] = uint8(0xC0 | (c >> 6));
		bytes[1] = uint8(0x80 | (c & 0x3F));
		*out += 2;
	} else if (c <= 0xFFFF) {
		bytes[0] = uint8(0xE0 | (c >> 12));
		bytes[1] = uint8(0x80 | ((c >> 6) & 0x3F));
		bytes[2] = uint8(0x80 | (c & 0x3F));
		*out += 3;
	} else if (c <= 0x10FFFF) {
		bytes[0] = uint8(0xF0 | (c >> 18));
		bytes[1] = uint8(0x80 | ((c >> 12) & 0x3F));
		bytes[2] = uint8(0x80 | ((c >> 6) & 0x3F));
		bytes[3] = uint8(0x80 | (c & 0x3F));
		*out += 4;
	}
}


// #pragma mark - String


String::String()
	:
	fCs0String(nullptr),
	fCs0Length(0),
	fUtf8String(nullptr)
{
}


String::String(const char* utf8)
	:
	String()
{
	SetTo(utf8);
}


String::String(const char* cs0, uint32 length)
	:
	String()
{
	SetTo(cs0, length);
}


String::String(const String& other)
	:
	String()
{
	*this = other;
}


String::~String()
{
	_Clear();
}


String&
String::operator=(const String& other)
{
	if (this == &other)
		return *this;

	// The CS0 form is the recorded one; the UTF-8 form is copied as it is,
	// since a String made from UTF-8 keeps the caller's bytes verbatim.
	_Clear();
	if (other.fCs0String == nullptr)
		return *this;

	fCs0String = new (std::nothrow) char[other.fCs0Length];
	if (fCs0String == nullptr)
		return *this;
	memcpy(fCs0String, other.fCs0String, other.fCs0Length);
	fCs0Length = other.fCs0Length;

	if (other.fUtf8String != nullptr) {
		size_t size = strlen(other.fUtf8String) + 1;
		fUtf8String = new (std::nothrow) char[size];
		if (fUtf8String != nullptr)
			memcpy(fUtf8String, other.fUtf8String, size);
		else
			_Clear();
	}
	return *this;
}


// Decodes the code point at *in as utf8_to_unicode does, but looks at no
// byte at or beyond end: a sequence that end cuts short is broken, just as
// one cut short by a terminator.
static uint32
decode_before(const char** in, const char* end)
{
	char window[5] = {};
	size_t available = size_t(end - *in);
	memcpy(window, *in, available < 4 ? available : 4);
	const char* position = window;
	uint32 c = utf8_to_unicode(&position);
	*in += position - window;
	return c;
}


// How the character c, decoded from the bytes start to end, fails to read
// back as those bytes once recorded: a cs0_change flag, or 0.
static uint32
change_of(uint32 c, const char* start, const char* end)
{
	char encoded[4];
	char* out = encoded;
	unicode_to_utf8(c, &out);
	if (out - encoded != end - start || memcmp(encoded, start, size_t(end - start)) != 0)
		return kCs0NotUtf8;
	return c > 0xFFFF ? uint32(kCs0AboveU16) : 0u;
}


uint32
cs0_changes(const char* utf8, size_t length)
{
	uint32 changes = 0;
	const char* in = utf8;
	while (size_t(in - utf8) < length) {
		const char* start = in;
		uint32 c = decode_before(&in, utf8 + length);
		changes |= change_of(c, start, in);
	}
	return changes;
}


uint32
utf8_to_cs0(const char* utf8, size_t length, uint8* cs0, uint32 capacity, bool* changed)
{
	// Most names are plain ASCII: each byte is its own character, 8-bit.
	size_t ascii = 0;
	while (ascii < length && uint8(utf8[ascii]) < 0x80)
		ascii++;
	if (ascii == length) {
		if (changed != nullptr)
			*changed = false;
		const uint32 cs0Length = uint32(length) + 1;
		if (cs0 != nullptr && cs0Length <= capacity) {
			cs0[0] = kCompression8;
			memcpy(cs0 + 1, utf8, length);
		}
		return cs0Length;
	}

	// First pass: count the characters, find the widest one, and whether
	// every character reads back as the bytes it came from.
	uint32 count = 0;
	bool needs16Bit = false;
	bool same = true;
	const char* in = utf8;
	while (size_t(in - utf8) < length) {
		const char* start = in;
		uint32 c = decode_before(&in, utf8 + length);
		if (changed != nullptr && same)
			same = change_of(c, start, in) == 0;
		if (c > 0xFFFF)
			c = kReplacementCharacter;
		if (c > 0xFF)
			needs16Bit = true;
		count++;
	}
	if (changed != nullptr)
		*changed = !same;

	uint32 cs0Length = needs16Bit ? 2 * count + 1 : count + 1;
	if (cs0 == nullptr || cs0Length > capacity)
		return cs0Length;

	// Second pass: record the characters, 16-bit units most significant
	// byte first.
	uint8* out = cs0;
	*out++ = needs16Bit ? kCompression16 : kCompression8;
	in = utf8;
	while (size_t(in - utf8) < length) {
		uint32 c = decode_before(&in, utf8 + length);
		if (c > 0xFFFF)
			c = kReplacementCharacter;
		if (needs16Bit)
			*out++ = uint8(c >> 8);
		*out++ = uint8(c);
	}
	return cs0Length;
}


void
String::SetTo(const char* utf8)
{
	if (utf8 == nullptr) {
		_Clear();
		return;
	}

	// Both forms are built before the old ones go, so that a string may be
	// set from its own text.
	size_t length = strlen(utf8);
	uint32 cs0Length = utf8_to_cs0(utf8, length, nullptr, 0);
	char* utf8Copy = new (std::nothrow) char[length + 1];
	char* cs0 = new (std::nothrow) char[cs0Length];
	if (utf8Copy == nullptr || cs0 == nullptr) {
		delete[] utf8Copy;
		delete[] cs0;
		_Clear();
		return;
	}
	memcpy(utf8Copy, utf8, length + 1);
	utf8_to_cs0(utf8, length, reinterpret_cast<uint8*>(cs0), cs0Length);

	_Clear();
	fCs0String = cs0;
	fCs0Length = cs0Length;
	fUtf8String = utf8Copy;
}


void
String::SetTo(const char* cs0, uint32 length)
{
	if (cs0 == nullptr || length == 0) {
		_Clear();
		return;
	}

	char* cs0Copy = new (std::nothrow) char[length];
	if (cs0Copy == nullptr) {
		_Clear();
		return;
	}
	memcpy(cs0Copy, cs0, length);

	// Without memory for the UTF-8 form the CS0 form is still kept.
	const uint8* bytes = reinterpret_cast<const uint8*>(cs0Copy);
	uint8 compression = bytes[0];
	char* utf8 = nullptr;
	if (compression == kCompression8 || compression == kCompression8Alternate) {
		utf8 = new (std::nothrow) char[2 * (length - 1) + 1];
		if (utf8 != nullptr) {
			char* out = utf8;
			for (uint32 i = 1; i < length && bytes[i] != 0; i++)
				unicode_to_utf8(bytes[i], &out);
			*out = '\0';
		}
	} else if (compression == kCompression16
		|| compression == kCompression16Alternate) {
		uint32 units = (length - 1) / 2;
		utf8 = new (std::nothrow) char[3 * units + 1];
		if (utf8 != nullptr) {
			char* out = utf8;
			for (uint32 i = 0; i < units; i++) {
				uint32 c = (uint32(bytes[1 + 2 * i]) << 8) | bytes[2 + 2 * i];
				if (c == 0)
					break;
				unicode_to_utf8(c, &out);
			}
			*out = '\0';
		}
	}
	// Any other compression identifier: the CS0 form alone.

	_Clear();
	fCs0String = cs0Copy;
	fCs0Length = length;
	fUtf8String = utf8;
}


void
String::_SetToDString(const char* field, uint32 fieldLength)
{
	uint32 used = reinterpret_cast<const uint8*>(field)[fieldLength - 1];
	if (used <= 1) {
		_Clear();
		return;
	}
	if (used > fieldLength - 1)
		used = fieldLength - 1;
	SetTo(field, used);
}


void
String::_Clear()
{
	delete[] fCs0String;
	fCs0String = nullptr;
	fCs0Length = 0;
	delete[] fUtf8String;
	fUtf8String = nullptr;
}


// #pragma mark - DString


DString::DString()
	:
	fString(nullptr),
	fLength(0)
{
}


DString::DString(const DString& other)
	:
	DString()
{
	SetTo(other);
}


DString::DString(const String& string, uint8 fieldLength)
	:
	DString()
{
	SetTo(string, fieldLength);
}


DString::DString(const char* utf8, uint8 fieldLength)
	:
	DString()
{
	SetTo(utf8, fieldLength);
}


DString::~DString()
{
	_Clear();
}


DString&
DString::operator=(const DString& other)
{
	if (this != &other)
		SetTo(other);
	return *this;
}


void
DString::SetTo(const DString& other)
{
	if (this == &other)
		return;
	_Clear();
	if (other.fString == nullptr)
		return;
	fString = new (std::nothrow) uint8[other.fLength];
	if (fString == nullptr)
		return;
	memcpy(fString, other.fString, other.fLength);
	fLength = other.fLength;
}


void
DString::SetTo(const String& string, uint8 fieldLength)
{
	_Clear();
	if (fieldLength == 0)
		return;

	fString = new (std::nothrow) uint8[fieldLength];
	if (fString == nullptr)
		return;
	fLength = fieldLength;
	memset(fString, 0, fieldLength);

	// A string without CS0 bytes is a zero-length d-string: all zero.
	uint32 used = string.Cs0Length();
	if (used == 0)
		return;

	if (used > uint32(fieldLength - 1))
		used = fieldLength - 1;
	// An even count of a 16-bit text would cut its last character in half.
	if (uint8(string.Cs0()[0]) == kCompression16 && used != 0 && used % 2 == 0)
		used--;

	memcpy(fString, string.Cs0(), used);
	fString[fieldLength - 1] = uint8(used);
}


void
DString::SetTo(const char* utf8, uint8 fieldLength)
{
	SetTo(String(utf8), fieldLength);
}


void
DString::_Clear()
{
	delete[] fString;
	fString = nullptr;
	fLength = 0;
}

}	// namespace Udf
