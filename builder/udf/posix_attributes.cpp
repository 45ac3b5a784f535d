#include "builder/udf/posix_attributes.h"

#include <sys/stat.h>

#include "udf/file_structures.h"

uint8
icb_file_type(mode_t mode)
{
	if (S_ISDIR(mode))
		return Udf::kIcbFileTypeDirectory;
	if (S_ISLNK(mode))
		return Udf::kIcbFileTypeSymbolicLink;
	if (S_ISFIFO(mode))
		return Udf::kIcbFileTypeFifo;
	if (S_ISSOCK(mode))
		return Udf::kIcbFileTypeSocket;
	if (S_ISCHR(mode))
		return Udf::kIcbFileTypeCharacterDevice;
	if (S_ISBLK(mode))
		return Udf::kIcbFileTypeBlockDevice;
	return Udf::kIcbFileTypeRegular;
}

uint32
udf_permissions(mode_t mode)
{
	// Each class's rwx moves up by the change-attribute and delete bits of
	// the classes below it.
	uint32 permissions = uint32(mode & S_IRWXO) | (uint32(mode & S_IRWXG) << 2)
		| (uint32(mode & S_IRWXU) << 4);
	// What the driver gives every node it creates: the owner may change its
	// attributes, and delete follows write ("in Unix, delete permission
	// tracks write", UDF 2.01 3.3.3.3).
	permissions |= Udf::kPermissionOwnerChangeAttributes;
	if ((mode & S_IWUSR) != 0)
		permissions |= Udf::kPermissionOwnerDelete;
	if ((mode & S_IWGRP) != 0)
		permissions |= Udf::kPermissionGroupDelete;
	if ((mode & S_IWOTH) != 0)
		permissions |= Udf::kPermissionOtherDelete;
	return permissions;
}

uint16
mode_icb_flags(mode_t mode)
{
	uint16 flags = 0;
	if ((mode & S_ISUID) != 0)
		flags |= Udf::kIcbFlagSetuid;
	if ((mode & S_ISGID) != 0)
		flags |= Udf::kIcbFlagSetgid;
	if ((mode & S_ISVTX) != 0)
		flags |= Udf::kIcbFlagSticky;
	return flags;
}
