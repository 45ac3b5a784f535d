// The shared field types under the names the UDF records use: a record of
// this folder says le32 or array<char, 32>, and Udf::le32 is the very type
// Records::le32, so that the records of every format are made of one set
// of fields.
#pragma once

#include "records/array.h"
#include "records/endian.h"

namespace Udf {

using Records::array;
using Records::le16;
using Records::le32;
using Records::le64;

}	// namespace Udf
