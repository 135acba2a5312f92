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
// Disconnects every connection (ending a transaction the driver holds on
// to) and frees the environment.
bool FreeEnv();
// The data sources as an array (row 0..n-1, column 0..2: name, description,
// empty), or Null when there is none.
Variant DataSources();

// The first pending diagnostic of a connection (hstmt null) or statement as
// an array 0..3: SQLError's return code, the native error, the SQLSTATE and
// the message (at most 511 bytes); for an inactive object (0, 0,
// "Disconnected", "Inactive connection") without a driver call.
Variant DiagnosticOf(bool inactive, SQLHDBC hdbc, SQLHSTMT hstmt);

// Shows a diagnostic array (code, native, state, message) in the layer's
// box and returns the native code.
int32_t ShowDiagnostic(const Variant& d);

}  // namespace vt
