/*
 * Compares identifier bytes alone; flags, suffixes, types and versions play no part.
 */
#include "udf/identifiers.h"

#include <cstring>

namespace Udf {

bool
entity_id::matches(const entity_id& other) const
{
	return memcmp(identifier, other.identifier, kIdentifierLength) == 0;
}

bool
volume_structure_descriptor_header::id_matches(const char* text) const
{
	if (text == nullptr)
		return false;
	// Bounded to five bytes, since id has no terminator.
	return strncmp(id, text, kIdLength) == 0;
}

}	// namespace Udf
