// Error codes of the ODBC layer. RaiseErr(code) raises OdbcErrBase + code
// (common/errors.h); a caller that traps the error finds ErrNumberFor(code)
// in VBerr. The comment of each code names where it is raised.
#pragma once

#include <cstdint>

namespace vt {

enum OdbcErr : int32_t {
    // The environment and connections.
    errFreeEnv = 11001,            // FreeEnv: SQLFreeEnv failed
    errFreeConnect = 11004,        // DisConnect_XX: SQLFreeConnect failed (after the object was unregistered)
    errAllocConnect = 11005,       // Connect_XX: SQLAllocConnect failed
    errDisconnect = 11006,         // DisConnect_XX: SQLDisconnect failed
    errConnect = 11007,            // Connect_XX: SQLConnect failed
    errCommit = 11021,             // Commit_XX: SQLTransact (commit) failed
    errConnectOption = 11022,      // odbccon::SetOption_XX (SIL_XX, SetACOn, SetACOff): SQLSetConnectOption failed
    errRollback = 11024,           // Rollback_XX: SQLTransact (rollback) failed
    errDrvAllocConnect = 11027,    // DrvConnect_XX: SQLAllocConnect failed
    errDriverConnect = 11028,      // DrvConnect_XX: SQLDriverConnect failed
    errInfoNoConnection = 11095,   // GetInfoChar_XX, GetDWInfo_XX: no connection
    errGetInfo = 11096,            // GetInfoChar_XX, GetDWInfo_XX: SQLGetInfo failed
    errGetFunctions = 11281,       // GetFunction_XX: SQLGetFunctions failed

    // Statement life, execution and options.
    errFreeStmt = 11002,           // Kill_XX: SQLFreeStmt(SQL_DROP) failed
    errAllocStmt = 11003,          // Make_XX: SQLAllocStmt failed
    errCancel = 11040,             // Cancel_XX: SQLCancel failed
    errCloseCursor = 11041,        // Cancel_XX: closing the cursor failed
    errExecute = 11043,            // Execute_XX: SQLExecute failed
    errStmtOption = 11060,         // odbcstmt::SetOption_XX (the row-set size of a prepare): SQLSetStmtOption failed
    errScrollOptions = 11061,      // SetScrollOptions_XX: SQLSetScrollOptions failed
    errRowCount = 11068,           // Row_Count_XX: SQLRowCount failed
    errGetCursorName = 11091,      // GetCursorName_XX: SQLGetCursorName failed
    errCursorNameLength = 11092,   // GetCursorName_XX: a negative name length
    errSetCursorName = 11093,      // SetCursorName_XX: SQLSetCursorName failed

    // Prepare, result columns and fetch.
    errFetch = 11046,              // Fetch_XX: SQLFetch did not succeed (also at the end of data)
    errNoHandle = 11047,           // the prepares: no statement handle (last return code -99)
    errPrepare = 11050,            // the prepares: SQLPrepare failed
    errNumResultCols = 11051,      // Prep_XX, ProcPrep_XX: SQLNumResultCols failed
    errNumParams = 11052,          // the prepares: SQLNumParams failed
    errDescribeCol = 11053,        // Prep_XX, ProcPrep_XX: SQLDescribeCol failed
    errColumnType = 11055,         // Prep_XX, ProcPrep_XX: a column type that cannot be bound (last return code -199)
    errBindCol = 11056,            // Prep_XX, ProcPrep_XX: SQLBindCol failed
    errDescribeParam = 11058,      // the prepares: SQLDescribeParam failed
    errRowSetSize = 11070,         // the prepares: rows outside 1..1000

    // Single-row parameters and procedure calls.
    errParmCType = 11010,          // BindV_XX: a stored C type the writer does not know
    errBindNoHandle = 11031,       // BindV_XX: values given but no handle
    errBindCount = 11032,          // BindV_XX: the number of values differs from Nparms
    errBindNoValues = 11034,       // BindV_XX: no values for a statement with parameters
    errBindKind = 11035,           // BindV_XX: a value of a kind that cannot be bound
    errBindParameter = 11036,      // BindV_XX: SQLBindParameter failed
    errProcBindParameter = 11059,  // ProcPrep_XX: SQLBindParameter failed
    errBindAEmpty = 11063,         // BindA_XX: an empty value array for a statement with parameters
    errBindOnArrays = 11201,       // BindV_XX: the statement was prepared for parameter arrays

    // Parameter arrays.
    errParamOptions = 11074,       // ParamOptions: SQLParamOptions failed
    errParamOptionsRows = 11075,   // ParamOptions: fewer than 1 row
    errArrayRows = 11076,          // MrExecute (in VBerr): rows outside 1..the rows bound
    errBindArrays = 11203,         // MrPrep_XX, MrBindParm: binding the parameter arrays failed
    errArrayBudget = 11204,        // MrPrep_XX, MrBindParm, BindVM_XX, ProcPrep_XX: the buffer would pass its bound
    errPutError = 11300,           // PutBD: an error value
    errPutKind = 11301,            // PutBD: a parameter kind it cannot write
    errPutNotText = 11303,         // PutBD: a text parameter given a value that is not text
    errPutTooLong = 11304,         // PutBD: a text longer than its slot
    errPutOutside = 11305,         // PutBD: a row, parameter or byte offset outside the bound arrays
    errVmNoHandle = 11310,         // BindVM_XX: no handle
    errVmNoParameters = 11311,     // BindVM_XX: the statement has no parameters
    errVmShape = 11312,            // BindVM_XX: not a two-dimensional array of Nparms columns
    errVmRows = 11313,             // BindVM_XX: more than 32,767 rows
    errVmKind = 11314,             // BindVM_XX: a parameter of a kind it cannot lay out
    errVmBindParameter = 11315,    // BindVM_XX: SQLBindParameter failed
};

}  // namespace vt
