// The process's ODBC environment, its connected connections and the list of
// data sources.
#pragma once

#include "common/collection.h"
#include "common/variant.h"
#include "odbc/odbc_types.h"

namespace vt {

extern SQLHENV gEnv;  // nullptr: no environment
// Every connected odbccon, keyed by the decimal text of its connection handle.
Collection& gConnections();

// A return code succeeds when it is 0 or 1.
inline bool SqlOk(int32_t rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Allocates the environment (freeing an existing one first); a Boolean.
Variant AllocEnv();
// Disconnects every connection and frees the environment.
bool FreeEnv();
// The data sources as an array (row 0..n-1, column 0..2: name, description,
// empty), or Null when there is none.
Variant DataSources();

// Shows a diagnostic array (code, native, state, message) in the layer's
// box and returns the native code.
int32_t ShowDiagnostic(const Variant& d);

}  // namespace vt
