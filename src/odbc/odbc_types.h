// The ODBC headers and the few helpers every ODBC file shares. Other folders
// include this header for the ODBC codes by name: the SQL types of columns
// and parameters (SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_INTEGER, ...),
// the C types, the information types of SQLGetInfo
// (SQL_QUALIFIER_NAME_SEPARATOR, ...), the statement and connection options
// and the return codes, together with the layer's own codes below.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace vt {

// The last return code the objects keep when a step failed before any
// driver call: no statement handle, and a result column of a type that
// cannot be bound.
constexpr int32_t kRcNoHandle = -99;
constexpr int32_t kRcUnboundColumnType = -199;

// The most rows a row set or a block of parameter arrays has.
constexpr int16_t kMaxRowSetRows = 1000;

// The isolation level of row versioning (SQL_TXN_VERSIONING of ODBC 2).
constexpr int32_t kTxnVersioning = 16;

// A text as the narrow ODBC calls take it (they only read it).
inline SQLCHAR* SqlText(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }
inline SQLCHAR* SqlText(const std::string& s) { return SqlText(s.c_str()); }

// Decimal text of a handle: the key of a connection or statement registry.
inline std::string HandleKey(SQLHANDLE h) { return std::to_string(reinterpret_cast<uintptr_t>(h)); }

// Return code of an ODBC call as the 32-bit integer the objects keep.
inline int32_t Rc(SQLRETURN r) { return static_cast<int32_t>(static_cast<int16_t>(r)); }

}  // namespace vt
