#include "udf/file_structures.h"

namespace Udf {

// Constant-initialised to zero (long_address has a constexpr constructor).
constinit long_address file_icb_entry::_dummy_stream_directory_icb;

}	// namespace Udf
