// Texts in OSTA Compressed Unicode (CS0, UDF 2.1.1) and d-string fields
// (ECMA 167r3 1/7.2.12), converted from and to UTF-8.
#pragma once

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

// Decodes the UTF-8 code point at *in and advances *in past it. A broken
// sequence (a missing continuation byte, an overlong form, an encoded
// surrogate, a value beyond U+10FFFF) yields its lead byte as the code point
// and advances by one byte.
uint32 utf8_to_unicode(const char** in);

// Writes the UTF-8 form of c at *out and advances *out past it. A surrogate
// (U+D800 to U+DFFF), which has none, writes that of U+FFFD; a value above
// U+10FFFF writes nothing.
void unicode_to_utf8(uint32 c, char** out);

// The CS0 form of the first length bytes of a UTF-8 text, exactly as String
// records it: written to cs0 only when it fits in capacity bytes, and its
// length returned either way. When changed is given, it is set to whether
// the CS0 form reads back as other bytes than the text: an invalid or
// overlong sequence or an encoded surrogate, or a character above U+FFFF
// recorded as "_".
uint32 utf8_to_cs0(const char* utf8, size_t length, uint8* cs0, uint32 capacity,
	bool* changed = nullptr);

// Why utf8_to_cs0 records a text as other bytes than its own: the flags of
// the changes it makes, 0 when the CS0 form reads back as the text.
enum cs0_change : uint32 {
	kCs0AboveU16 = 1 << 0,	// a character above U+FFFF, recorded as "_"
	kCs0NotUtf8 = 1 << 1,	// a byte of no valid sequence, recorded as the
							// Latin-1 character of its value
};
uint32 cs0_changes(const char* utf8, size_t length);

// One text held both as UTF-8 and as CS0 bytes (compression identifier
// first, no terminator).
class String {
public:
	String();
	String(const char* utf8);
	String(const char* cs0, uint32 length);
	template<uint32 N>
	String(const array<char, N>& dstring);
	String(const String& other);
	~String();

	String& operator=(const String& other);
	template<uint32 N>
	String& operator=(const array<char, N>& dstring);

	void SetTo(const char* utf8);
	void SetTo(const char* cs0, uint32 length);
	template<uint32 N>
	void SetTo(const array<char, N>& dstring);

	// Null when the form is absent.
	const char* Cs0() const { return fCs0String; }
	uint32 Cs0Length() const { return fCs0Length; }
	const char* Utf8() const { return fUtf8String; }

	void _Clear();

private:
	void _SetToDString(const char* field, uint32 fieldLength);

	char* fCs0String;
	uint32 fCs0Length;
	char* fUtf8String;
};

// A d-string field of a fixed length: CS0 bytes, zero padding, and the count
// of used bytes in the last byte.
class DString {
public:
	DString();
	DString(const DString& other);
	DString(const String& string, uint8 fieldLength);
	DString(const char* utf8, uint8 fieldLength);
	~DString();

	DString& operator=(const DString& other);

	void SetTo(const DString& other);
	void SetTo(const String& string, uint8 fieldLength);
	void SetTo(const char* utf8, uint8 fieldLength);

	// Exactly Length() bytes, null when empty.
	const char* Data() const { return reinterpret_cast<const char*>(fString); }
	uint8 Length() const { return fLength; }

	void _Clear();

private:
	uint8* fString;
	uint8 fLength;
};

template<uint32 N>
String::String(const array<char, N>& dstring)
	:
	String()
{
	SetTo(dstring);
}

template<uint32 N>
String&
String::operator=(const array<char, N>& dstring)
{
	SetTo(dstring);
	return *this;
}

template<uint32 N>
void
String::SetTo(const array<char, N>& dstring)
{
	_SetToDString(dstring.data, N);
}

}	// namespace Udf
