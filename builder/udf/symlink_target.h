// The data a -p image records for a symbolic link: its target, as it is,
// in path components (ECMA 167r3 4/14.16).
#pragma once

#include <string>
#include <string_view>

#include "platform/support_defs.h"

struct symlink_data {
	enum problem_kind {
		FITS,				// bytes holds the components
		EMPTY_TARGET,
		EMPTY_COMPONENT,	// a doubled or trailing slash
		COMPONENT_TOO_LONG,	// more than 255 bytes of CS0
		COMPONENT_CHANGED,	// CS0 would not read back as the same bytes
	};

	std::string bytes;
	problem_kind problem = FITS;
	// For COMPONENT_TOO_LONG and COMPONENT_CHANGED: the component and the
	// length of its CS0 form.
	std::string component;
	uint32 componentLength = 0;
};

// A leading slash becomes the root component, "." and ".." their own
// types, every other name a named component in CS0, so that a reader gets
// back exactly the target. A target that cannot be recorded so comes back
// with its problem and no bytes.
symlink_data record_symlink_target(std::string_view target);
