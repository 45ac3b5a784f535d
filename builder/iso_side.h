// The ISO 9660 side of the image: accepted, checked and given its place in
// the build, but recording nothing yet.
#pragma once

#include "builder/build_context.h"

class IsoSide {
public:
	explicit IsoSide(const BuildContext& context);

	// The ISO 9660 volume descriptors, which belong from sector 16 on. Writes
	// nothing yet and cannot fail.
	status_t WriteVolumeDescriptors();

	// Whether a regular file of fileSize bytes can be recorded on the ISO
	// side; says why not, naming path.
	status_t CheckFile(const char* path, uint64 fileSize) const;

private:
	const Reporter& fReport;
};
