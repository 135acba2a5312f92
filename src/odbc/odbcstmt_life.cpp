// Statement handle life, execution, cancellation, row counts, diagnostics,
// statement options and cursor names.
#include "common/buffer.h"
#include "common/busy.h"
#include "common/errors.h"
#include "common/shared.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

// Allows four bytes for each character, the longest UTF-8 encoding, plus one for the terminating
// zero: precision 10 gives 41. A negative precision counts as 0 and still gives a slot of 1 byte.
int32_t TextSlotBytes(int32_t precision) {
    if (precision < 0) precision = 0;
    // Computed wide: a precision beyond 536,870,911 characters would wrap
    // around in 32 bits. Such a slot saturates at the largest 32-bit size.
    const int64_t bytes = int64_t{precision} * 4 + 1;
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

odbcstmt::odbcstmt() { Reset(); }

odbcstmt::~odbcstmt() {
    if (hstmt == nullptr) return;
    SQLFreeStmt(hstmt, SQL_DROP);
    if (con) con->DropStmt(hstmt);
}

// Judges the last ODBC result stored in rc. The SQLFreeStmt calls whose result is dropped do not
// change it.
bool odbcstmt::OK() const { return SqlOk(rc); }

SQLHDBC odbcstmt::ConnectionHandle() const { return con ? con->Handle() : SQL_NULL_HDBC; }

// Only forgets the handle and does not free it, so a live handle has to be dropped first, as
// Kill_XX does.
void odbcstmt::Reset() {
    hstmt = nullptr;
    rc = 0;
    inUse = false;
    con.reset();
    ClearDescriptions();
}

void odbcstmt::ClearDescriptions() {
    NCols_ = 0;
    Nparms_ = 0;
    RowSetSize_ = 1;
    MrPrepRows_ = 1;
    ColType_.assign(1, 0);
    ColName_.assign(1, std::string());
    ColPrecision_.assign(1, 0);
    ColScale_.assign(1, 0);
    ColNullable_.assign(1, 0);
    Ptype_.assign(1, 0);
    Pprec_.assign(1, 0);
    pScale_.assign(1, 0);
    PNullable_.assign(1, 0);
    ParmBindCType.assign(1, 0);
    ColBuf.assign(1, 0);
    Bound.clear();
    ParmLen.assign(1, 0);
    RowStatusArr.assign(1, 0);
    ParmLayout = 0;
    ++generation;
}

// An old handle is dropped through Kill, whose failure does not stop the new allocation. The new
// handle goes to hstmt only after success, so a failed allocation leaves hstmt as it was after
// that drop.
void odbcstmt::Make_XX(const std::shared_ptr<odbccon>& C) {
    if (!Free()) Kill();
    SQLHSTMT h = nullptr;
    rc = Rc(SQLAllocStmt(C ? C->Handle() : SQL_NULL_HDBC, &h));
    if (!SqlOk(rc)) RaiseErr(errAllocStmt);
    hstmt = h;
    con = C;
    // shared_from_this needs an object already owned by a shared_ptr; on one made on the stack it
    // throws. A null C does not get this far, because allocating on a null connection handle fails
    // above.
    C->AddStmt(shared_from_this());
}

// The methods ending in _XX raise an error; their namesakes run them inside Trap and report
// success as a bool.
bool odbcstmt::Make(const std::shared_ptr<odbccon>& C) {
    return Trap([&] { Make_XX(C); });
}

void odbcstmt::Kill_XX() {
    if (Free()) return;
    // The result is kept in a local because Reset sets rc to 0. The object is cleared even if the
    // driver refuses to drop the handle, and the error is raised only afterwards.
    int32_t freeRc = Rc(SQLFreeStmt(hstmt, SQL_DROP));
    if (con) con->DropStmt(hstmt);
    Reset();
    if (!SqlOk(freeRc)) RaiseErr(errFreeStmt);
}

bool odbcstmt::Kill() {
    return Trap([&] { Kill_XX(); });
}

void odbcstmt::Execute_XX() {
    {
        BusySection busy;
        // Closes a cursor left open by an earlier run, which would make SQLExecute fail with an
        // invalid cursor state. The prepared statement and its bindings survive, so the same
        // statement can run again with new values.
        SQLFreeStmt(hstmt, SQL_CLOSE);
        rc = Rc(SQLExecute(hstmt));
    }
    if (!SqlOk(rc)) RaiseErr(errExecute);
}

bool odbcstmt::Execute() {
    return Trap([&] { Execute_XX(); });
}

void odbcstmt::CEX_XX(const std::string& s) {
    BusySection busy;
    Prep_XX(s, Variant(int16_t{1}));
    Execute_XX();
}

bool odbcstmt::CEX(const std::string& s) {
    return Trap([&] { CEX_XX(s); });
}

// Runs one statement as its own transaction: rollback on failure, commit on success. The count is
// read before the commit, which may close the statement's cursor. A result of -1 can also mean
// that the count was not available, and then the work has been committed.
int32_t odbcstmt::CEX_RCC(const std::string& s) {
    if (!CEX(s)) {
        if (con) con->Rollback();
        return -1;
    }
    int32_t n = RowCount();
    if (con) con->Commit();
    return n;
}

int32_t odbcstmt::Row_Count_XX() {
    // A statement not in use counts as 0 rows rather than as an error.
    if (!inUse) return 0;
    SQLLEN n = 0;
    rc = Rc(SQLRowCount(hstmt, &n));
    if (!SqlOk(rc)) RaiseErr(errRowCount);
    return static_cast<int32_t>(n);
}

int32_t odbcstmt::RowCount() {
    try {
        return Row_Count_XX();
    } catch (const ProgramError&) {
        return -1;
    }
}

void odbcstmt::Cancel_XX() {
    if (!inUse) return;
    rc = Rc(SQLCancel(hstmt));
    // A refused cancel stops here, with the bindings, the descriptions and inUse unchanged.
    if (!SqlOk(rc)) RaiseErr(errCancel);
    SQLFreeStmt(hstmt, SQL_UNBIND);
    SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    ResetParamSet();  // the driver keeps an array size across prepares
    // And a row-set size: SQLite ODBC's SQLFetch would fill that many rows
    // into the one-row buffers of the next user (a catalog call, ProcPrep).
    if (RowSetSize_ > 1) SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, 1);
    // The result of the close is tested last, so that the object is idle and its descriptions are
    // empty even if the close fails. ClearDescriptions must follow the row-set test above, because
    // it sets RowSetSize_ back to 1.
    rc = Rc(SQLFreeStmt(hstmt, SQL_CLOSE));
    inUse = false;
    ClearDescriptions();
    if (!SqlOk(rc)) RaiseErr(errCloseCursor);
}

bool odbcstmt::Cancel() {
    return Trap([&] { Cancel_XX(); });
}

// Sets inUse first because Cancel_XX does nothing on a statement marked idle; this forces the full
// cleanup.
bool odbcstmt::Cancel_unc() {
    inUse = true;
    return Cancel();
}

// Read this right after the failed call: ODBC discards a handle's diagnostics at the next call on
// the same handle.
Variant odbcstmt::ErrData() { return DiagnosticOf(Free(), ConnectionHandle(), hstmt); }

int32_t odbcstmt::Errd() { return ShowDiagnostic(ErrData()); }

int32_t odbcstmt::Errnum() { return static_cast<int32_t>(ErrData().At(1).IntValue()); }

void odbcstmt::SetOption_XX(int16_t o, int32_t v) {
    rc = Rc(SQLSetStmtOption(hstmt, static_cast<SQLUSMALLINT>(o), static_cast<SQLULEN>(v)));
    if (!SqlOk(rc)) RaiseErr(errStmtOption);
}

bool odbcstmt::SetOption(int16_t o, int32_t v) {
    return Trap([&] { SetOption_XX(o, v); });
}

void odbcstmt::SetScrollOptions_XX(int16_t conc, int32_t Ks, int16_t RS) {
    rc = Rc(SQLSetScrollOptions(hstmt, static_cast<SQLUSMALLINT>(conc), static_cast<SQLLEN>(Ks),
                                static_cast<SQLUSMALLINT>(RS)));
    if (!SqlOk(rc)) RaiseErr(errScrollOptions);
}

bool odbcstmt::SetScrollOptions(int16_t conc, int32_t Ks, int16_t RS) {
    return Trap([&] { SetScrollOptions_XX(conc, Ks, RS); });
}

void odbcstmt::SetCursorName_XX(const std::string& s) {
    rc = Rc(SQLSetCursorName(hstmt, SqlText(s), static_cast<SQLSMALLINT>(s.size())));
    if (!SqlOk(rc)) RaiseErr(errSetCursorName);
}

bool odbcstmt::SetCursorName(const std::string& s) {
    return Trap([&] { SetCursorName_XX(s); });
}

std::string odbcstmt::GetCursorName_XX() {
    if (Free()) return {};
    unsigned char buf[513] = {0};
    SQLSMALLINT len = 0;
    rc = Rc(SQLGetCursorName(hstmt, buf, 512, &len));
    if (!SqlOk(rc)) RaiseErr(errGetCursorName);
    if (len < 0) RaiseErr(errCursorNameLength);
    // The driver reports the full length of the name even if it had to cut it. Of the 512 bytes
    // offered one holds the terminator, so a reported length of 600 is read as 511.
    return BytesToString(buf, 0, Min(len, 511));
}

// A failure gives a default Variant, whereas a missing handle gives an empty string.
Variant odbcstmt::GetCursorName() {
    try {
        return Variant(GetCursorName_XX());
    } catch (const ProgramError&) {
        return Variant();
    }
}

}  // namespace vt
