/*
 * Holds the state shared by the whole session. The connection and statement are returned by
 * reference, so a caller can replace them, and after a reset the next call creates a new one; the
 * rest are plain variables.
 */
#include "session/globals.h"

#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"

namespace vt {

std::shared_ptr<odbccon>& gCon() {
    static std::shared_ptr<odbccon> c;
    if (!c) c = std::make_shared<odbccon>();
    return c;
}

std::shared_ptr<odbcstmt>& gStmt() {
    static std::shared_ptr<odbcstmt> s;
    if (!s) s = std::make_shared<odbcstmt>();
    return s;
}

Variant gQualSep;
int16_t gUniversal = 0;
bool gAutoCommit = false;
int16_t gIsolation = 0;
bool gExtFetch = false;
Variant gExtFetchRows;
int32_t gDataWindowRows = 0;
int32_t gSpeedTestRows = 0;
Variant gLongVarChars;
Variant gDatabaseDir;
Variant gJobProc;
Variant gJobLib;
bool gDebugOn = false;
Variant gLastFind;
Variant gTableListRows;
Variant gColumnListRows;

}  // namespace vt
