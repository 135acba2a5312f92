// The ODBC headers and the few helpers every ODBC file shares.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace vt {

// Decimal text of a handle: the key of a connection or statement registry.
inline std::string HandleKey(SQLHANDLE h) { return std::to_string(reinterpret_cast<uintptr_t>(h)); }

// Return code of an ODBC call as the 32-bit integer the objects keep.
inline int32_t Rc(SQLRETURN r) { return static_cast<int32_t>(static_cast<int16_t>(r)); }

}  // namespace vt
