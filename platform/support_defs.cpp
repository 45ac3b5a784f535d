/*
 * Wraps errno values as status codes by adding one base, unwraps them by subtracting it, and turns
 * both kinds of code into text.
 */
#include "platform/support_defs.h"

#include <cerrno>
#include <cstring>

status_t
status_from_errno(int error)
{
	if (error == 0)
		return B_OK;
	// On Linux ENOENT, 2, becomes 0x90000002; a value outside 1 to 0xFFFF would leave the range
	// that errno_from_status() recognises.
	if (error < 0 || error >= kErrnoStatusRange)
		return B_ERROR;
	return kErrnoStatusBase + error;
}

status_t
status_from_errno()
{
	int error = errno;
	return error == 0 ? B_ERROR : status_from_errno(error);
}

int
errno_from_status(status_t status)
{
	if (status >= kErrnoStatusBase && status < kErrnoStatusBase + kErrnoStatusRange)
		return status - kErrnoStatusBase;
	return 0;
}

const char*
status_text(status_t status)
{
	switch (status) {
		case B_OK:
			return "No error";
		case B_ERROR:
			return "General error";
		case B_NO_MEMORY:
			return "Out of memory";
		case B_IO_ERROR:
			return "I/O error";
		case B_BAD_VALUE:
			return "Bad value";
		case B_NO_INIT:
			return "Not initialized";
		case B_ENTRY_NOT_FOUND:
			return "Entry not found";
		case B_DEVICE_FULL:
			return "Device full";
		case B_ENTRY_CHANGED:
			return "Entry changed";
	}
	// strerror() may return a buffer that a later call overwrites, so the text should be used or
	// copied at once.
	if (int error = errno_from_status(status))
		return strerror(error);
	return "Unknown error";
}
