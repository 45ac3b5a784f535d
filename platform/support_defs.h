// Fixed-width integer names, the status code type and the status codes that
// every layer of platterpress uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

// A status code: B_OK, one of the negative codes below, or an operating
// system error wrapped by status_from_errno(). Read and write operations
// return a byte count (ssize_t) or one of these negative codes.
typedef int32 status_t;

constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_NO_MEMORY = INT32_MIN;                     // 0x80000000
constexpr status_t B_IO_ERROR = INT32_MIN + 0x1;                // 0x80000001
constexpr status_t B_BAD_VALUE = INT32_MIN + 0x5;               // 0x80000005
constexpr status_t B_NO_INIT = INT32_MIN + 0xD;                 // 0x8000000D
constexpr status_t B_ENTRY_NOT_FOUND = INT32_MIN + 0x6003;      // 0x80006003
constexpr status_t B_DEVICE_FULL = INT32_MIN + 0x6007;          // 0x80006007
// An entry that is no longer the node whose status was taken of it.
constexpr status_t B_ENTRY_CHANGED = INT32_MIN + 0x6008;        // 0x80006008

// Operating system errors live in a range of their own, 0x90000000 plus the
// errno value, so that they never collide with the codes above (EPERM is 1,
// and -1 is already B_ERROR).
constexpr status_t kErrnoStatusBase = INT32_MIN + 0x10000000;   // 0x90000000
constexpr int kErrnoStatusRange = 0x10000;

// The status code for an errno value; 0 gives B_OK.
status_t status_from_errno(int error);

// The status code for the current errno (B_ERROR if errno is 0).
status_t status_from_errno();

// The errno value wrapped in a status code, or 0 when it wraps none.
int errno_from_status(status_t status);

// The text of a status code: the system's description for wrapped errno
// values ("Permission denied"), a fixed text for the codes above ("Bad
// value"). Never null.
const char* status_text(status_t status);

// The status as the unsigned value the "0x%lx" messages print.
inline unsigned long status_hex(status_t status)
{
	return static_cast<unsigned long>(static_cast<uint32>(status));
}
