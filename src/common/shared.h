// Small program-wide routines shared by the ODBC layer and the windows.
#pragma once

#include <cstdint>
#include <string>

#include "common/collection.h"
#include "common/variant.h"

namespace vt {

bool CollInsertAt(Collection& coll, const Variant& item, int32_t pos);
bool CollAppend(Collection& coll, const Variant& item);
// The item under key (text) or at a position (number); Null when missing.
Variant CollItemOrNull(const Collection& coll, const Variant& key);

bool IsString(const Variant& value);
int32_t Min(int32_t a, int32_t b);
int32_t Max(int32_t a, int32_t b);

// The distinct non-Null values of column col of a two-dimensional result
// array (column, row), in the order first met; Null when there is none.
Variant DistinctColumnValues(const Variant& arr, int32_t col);

// Display name of an ODBC SQL type code ("Char" ... "Bit", else "Unknown").
std::string SqlTypeName(const Variant& code);
std::string SqlTypeName(int code);

// n bytes of buf from element ofs as text, zero bytes included.
std::string BytesToString(const unsigned char* buf, int32_t ofs, int32_t n);

}  // namespace vt
