/*
 * Checks a file's size against the limit of one directory record and announces the volume
 * descriptors, passing its messages to the build's reporter.
 */
#include "builder/iso_side.h"

namespace {

// An ISO 9660 directory record describes one extent of below 4 GiB
// (ECMA-119 9.1.4).
constexpr uint64 kMaxIsoFileSize = 4294967295ull;

}	// namespace

IsoSide::IsoSide(const BuildContext& context)
	:
	fReport(context.Report())
{
}

status_t
IsoSide::WriteVolumeDescriptors()
{
	fReport.Update(VERBOSITY_MEDIUM, "iso: Writing primary volume descriptor");
	return B_OK;
}

status_t
IsoSide::CheckFile(const char* path, uint64 fileSize) const
{
	// A file of exactly 4294967295 bytes passes; one byte more is reported and refused.
	if (fileSize <= kMaxIsoFileSize)
		return B_OK;
	fReport.Error("File `%s' too large for iso9660 filesystem (filesize: %Lu bytes, "
		"max: %lu bytes)", path != nullptr ? path : "",
		static_cast<unsigned long long>(fileSize),
		static_cast<unsigned long>(kMaxIsoFileSize));
	return B_ERROR;
}
