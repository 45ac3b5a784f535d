// The data of a symbolic link: its target as a sequence of path components.
#pragma once

#include <cstddef>

#include "platform/support_defs.h"
#include "udf/fields.h"

namespace Udf {

/* Path Component (ECMA 167r3 4/14.16.1): the fixed part; the component
   identifier, L_CI bytes of CS0, follows it */
struct path_component {
	static constexpr uint32 kFixedSize = 4;

	uint8 component_type;
	uint8 component_identifier_length;	// L_CI
	le16 component_file_version_number;
} __attribute__((packed));

static_assert(sizeof(path_component) == path_component::kFixedSize);
static_assert(offsetof(path_component, component_identifier_length) == 1);
static_assert(offsetof(path_component, component_file_version_number) == 2);

// Component types (ECMA 167r3 4/14.16.1.1). With L_CI 0, type 1 is the root
// of the directory hierarchy; it is what the Linux udf driver writes for a
// leading slash.
constexpr uint8 kPathComponentRoot = 1;
constexpr uint8 kPathComponentFileSetRoot = 2;
constexpr uint8 kPathComponentParent = 3;			// ".."
constexpr uint8 kPathComponentCurrent = 4;			// "."
constexpr uint8 kPathComponentNamed = 5;

}	// namespace Udf
