// What a -p image records of a node's mode: its file type, its permissions
// and the setuid, setgid and sticky flags, mapped as the Linux udf driver
// maps them, so that the driver reads back the mode it was given.
#pragma once

#include <sys/types.h>

#include "platform/support_defs.h"

// The ICB file type of a node of this mode (ECMA 167r3 4/14.6.6): directory,
// regular file, symbolic link, FIFO, socket, character or block device.
// REQUIRES: mode is of one of those kinds.
uint8 icb_file_type(mode_t mode);

// The permissions of a node of this mode (ECMA 167r3 4/14.9.5): read, write
// and execute of owner, group and others as the mode has them; the owner
// may change attributes; each class may delete where it may write.
uint32 udf_permissions(mode_t mode);

// The ICB tag flags for setuid, setgid and sticky (ECMA 167r3 4/14.6.8).
uint16 mode_icb_flags(mode_t mode);
