// The program-wide variables: the connection and statement of the login,
// the copies of the settings, and the few values windows hand each other.
// They live for the whole run.
#pragma once

#include <cstdint>
#include <memory>

#include "common/variant.h"

namespace vt {

class odbccon;
class odbcstmt;

// The program-wide connection and statement; an unset one is created on
// first use.
std::shared_ptr<odbccon>& gCon();
std::shared_ptr<odbcstmt>& gStmt();

extern Variant gQualSep;        // the data source's qualifier name separator
extern int16_t gUniversal;      // 1: DB2 Universal, 0: DB2 on an AS/400

// Copies of the settings (read at login, changed by the options panel).
extern bool gAutoCommit;
extern int16_t gIsolation;      // 0..4, the index odbccon::SIL takes
extern bool gExtFetch;
extern Variant gExtFetchRows;   // the stored text, a 32-bit integer once saved
extern int32_t gDataWindowRows;
extern int32_t gSpeedTestRows;
extern Variant gLongVarChars;   // the stored text, a 32-bit integer once saved
extern Variant gDatabaseDir;
extern Variant gJobProc;
extern Variant gJobLib;

extern bool gDebugOn;           // AS/400 debug mode started; never saved
extern Variant gLastFind;       // the text last searched for (Empty at first)
extern Variant gTableListRows;  // the columns window's catalog arrays
extern Variant gColumnListRows;

}  // namespace vt
