/*
 * Checks the texts of status codes and that an errno value survives being wrapped into a status
 * and unwrapped again.
 */
#include "platform/support_defs.h"

#include <cerrno>

#include <gtest/gtest.h>

TEST(SupportDefsTest, StatusTextsForNamedAndWrappedCodes)
{
	EXPECT_STREQ("Bad value", status_text(B_BAD_VALUE));
	EXPECT_STREQ("Permission denied", status_text(status_from_errno(EACCES)));
	EXPECT_STREQ("No such file or directory", status_text(status_from_errno(ENOENT)));
	EXPECT_EQ(B_OK, status_from_errno(0));
	EXPECT_EQ(0x90000002ul, status_hex(status_from_errno(ENOENT)));
}

TEST(SupportDefsTest, WrappedErrnoCodesNeverEqualNamedCodes)
{
	const status_t named[] = {B_OK, B_ERROR, B_NO_MEMORY, B_IO_ERROR, B_BAD_VALUE,
		B_NO_INIT, B_ENTRY_NOT_FOUND, B_DEVICE_FULL, B_ENTRY_CHANGED};
	// Each value from 1 to 4095 must wrap to a negative status that equals none of the listed
	// codes.
	for (int error = 1; error < 4096; error++) {
		status_t status = status_from_errno(error);
		ASSERT_LT(status, 0) << error;
		for (status_t code : named)
			ASSERT_NE(code, status) << error;
		ASSERT_EQ(error, errno_from_status(status));
	}
}
