/*
 * Opens, uses and closes one ODBC connection and keeps a weak registry of the statements made on
 * it. Connect_XX and DrvConnect_XX share OpenConnection, which registers the object in
 * gConnections under its handle. Most operations come as a pair: the _XX worker stores the
 * driver's return code in rc and raises on failure, and the plain name runs that worker through
 * Trap, so that the error ends in VBerr. Driver functions and identifier rules are asked for on
 * first use, cached, and dropped at disconnect. DiagnosticOf turns the driver's last error into a
 * four-element array that the Err methods read.
 */
#include "odbc/odbc_errors.h"
#include "odbc/odbccon.h"

#include <vector>

#include "common/buffer.h"
#include "common/busy.h"
#include "common/errors.h"
#include "common/host.h"
#include "common/shared.h"
#include "odbc/odbc_text.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

odbccon::odbccon() {
    ClearFunctionTable();
    // The order is the meaning of the argument of SIL, which is an index into this table and not
    // an ODBC constant: SIL(0) asks for read committed, SIL(2) for read uncommitted. Reordering
    // the entries would silently change the level callers get.
    IsolationTable = {Variant(int32_t{SQL_TXN_READ_COMMITTED}), Variant(int32_t{SQL_TXN_SERIALIZABLE}),
                      Variant(int32_t{SQL_TXN_READ_UNCOMMITTED}), Variant(int32_t{SQL_TXN_REPEATABLE_READ}),
                      Variant(kTxnVersioning)};
}

odbccon::~odbccon() {
    if (hdbc == nullptr) return;
    // Every statement holds its connection, so none is left here; the work
    // of a connection nobody holds is not committed.
    SQLTransact(gEnv, hdbc, SQL_ROLLBACK);
    // ODBC refuses to disconnect while a transaction is open, and to free a handle that is still
    // connected, hence rollback, disconnect, free. The return codes are dropped because a
    // destructor has nobody to report them to.
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    hdbc = nullptr;
}

template <class F>
bool odbccon::Trap(F&& worker) {
    return TrapError(VBerr, std::forward<F>(worker));
}

void odbccon::ClearFunctionTable() {
    FunctionTableLoaded = false;
    FunctionTable.fill(0);
}

bool odbccon::OK() const { return SqlOk(rc); }

// Registers a statement under its handle; a null pointer or a statement without a handle is
// ignored. A freed handle's address can be given out again, so an old entry with the same key must
// go first, or the key would stand for two statements.
void odbccon::AddStmt(const std::shared_ptr<odbcstmt>& s) {
    if (!s || s->Free()) return;
    std::string key = HandleKey(s->Handle());
    // Entries of statements that went without a word, and an older entry of
    // the same handle, make room.
    std::erase_if(StmtRefs, [&](const auto& e) { return e.first == key || e.second.expired(); });
    StmtRefs.emplace_back(std::move(key), s);
}

bool odbccon::DropStmt(SQLHSTMT H) {
    const std::string key = HandleKey(H);
    return std::erase_if(StmtRefs, [&](const auto& e) { return e.first == key; }) > 0;
}

// Rebuilds the view at each call, so a reference from an earlier call shows the new content too.
// The objects in it are valid only while someone else holds the statement.
const Collection& odbccon::Statements() const {
    StmtsView.Clear();
    for (const auto& [key, ref] : StmtRefs)
        if (auto s = ref.lock())
            // A pointer that does not own: the view must not keep the statement.
            StmtsView.Add(Variant::Object(std::shared_ptr<odbcstmt>(std::shared_ptr<void>(), s.get())), key);
    return StmtsView;
}

void odbccon::Kill_Statements() {
    // Strong references are gathered first: they keep each statement alive through its Kill, and
    // the second loop does not walk StmtRefs, from which DropStmt erases entries.
    std::vector<std::shared_ptr<odbcstmt>> all;
    for (const auto& e : StmtRefs)
        if (auto s = e.second.lock()) all.push_back(std::move(s));
    for (auto& s : all) s->Kill();
    StmtRefs.clear();  // a statement whose handle was already gone leaves no entry behind
}

namespace {

// A connection handle that is freed unless it was kept.
class ConnectionGuard {
public:
    explicit ConnectionGuard(SQLHDBC h) : h_(h) {}
    ~ConnectionGuard() {
        if (h_ != nullptr) SQLFreeConnect(h_);
    }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;
    // Frees the handle now; SQLFreeConnect's return code.
    int32_t Free() {
        int32_t r = Rc(SQLFreeConnect(h_));
        h_ = nullptr;
        return r;
    }
    // Hands the handle over to the caller; the destructor then finds null and frees nothing.
    SQLHDBC Keep() {
        SQLHDBC h = h_;
        h_ = nullptr;
        return h;
    }

private:
    SQLHDBC h_;
};

}  // namespace

// The common path of both ways to connect. The connect callback makes the driver call on the fresh
// handle; the failed callback gets the return code of freeing that handle and is expected to
// raise. Both callers do, so their lines after this call, which store the login, run only once the
// connection stands.
void odbccon::OpenConnection(int32_t allocErr, const std::function<SQLRETURN(SQLHDBC)>& connect,
                             const std::function<void(int32_t freeRc)>& failed) {
    // An object holds one connection at a time. The trapped form is used, so an error while
    // closing the old one does not stop the new attempt.
    if (!Free()) Disconnect();
    SQLHDBC h = nullptr;
    rc = Rc(SQLAllocConnect(gEnv, &h));
    if (!SqlOk(rc)) {
        host().MsgBox("SqlAllocConnect returned: " + std::to_string(rc), vbOKOnly, "ODBC ERROR");
        RaiseErr(allocErr);
    }
    ConnectionGuard guard(h);
    rc = Rc(connect(h));
    if (!SqlOk(rc)) {
        // The handle is freed before the callback raises. That code goes in as an argument and not
        // into rc, which still holds the code of the failed connect for the message box and the
        // caller.
        failed(guard.Free());
        return;
    }
    // shared_from_this needs an object already owned by a shared_ptr; one on the stack would throw
    // here. The guard gives up the handle only after the registration succeeded.
    gConnections().Add(Variant::Object(shared_from_this()), HandleKey(h));
    hdbc = guard.Keep();
}

void odbccon::Connect_XX(const std::string& db, const std::string& Usr, const std::string& pw) {
    OpenConnection(
        errAllocConnect,
        [&](SQLHDBC h) {
            BusySection busy;
            return SQLConnect(h, SqlText(db), static_cast<SQLSMALLINT>(db.size()), SqlText(Usr),
                              static_cast<SQLSMALLINT>(Usr.size()), SqlText(pw),
                              static_cast<SQLSMALLINT>(pw.size()));
        },
        [](int32_t) { RaiseErr(errConnect); });
    Dbn = db;
    uid = Usr;
    Pswd = pw;
}

bool odbccon::Connect(const std::string& db, const std::string& Usr, const std::string& pw) {
    return Trap([&] { Connect_XX(db, Usr, pw); });
}

void odbccon::DisConnect_XX() {
    // The next connection may use another driver, so neither cache may outlive this one.
    ClearFunctionTable();
    identifierInfoLoaded_ = false;
    // The trapped form: a failed rollback does not keep the statements from being killed and the
    // disconnect from being tried.
    Rollback();
    Kill_Statements();
    rc = Rc(SQLDisconnect(hdbc));
    // Raising here leaves hdbc, the login and the registry entry in place, so the disconnect can
    // be tried again; the statements are already gone.
    if (!SqlOk(rc)) RaiseErr(errDisconnect);
    rc = Rc(SQLFreeConnect(hdbc));
    // The outcome is remembered and raised only at the end, so that the object is unregistered and
    // emptied even when freeing the handle fails. The key is taken before hdbc is cleared.
    bool freed = SqlOk(rc);
    std::string key = HandleKey(hdbc);
    if (gConnections().Contains(key)) gConnections().Remove(key);
    hdbc = nullptr;
    uid.clear();
    Pswd.clear();
    Dbn.clear();
    if (!freed) RaiseErr(errFreeConnect);
}

bool odbccon::Disconnect() {
    return Trap([&] { DisConnect_XX(); });
}

void odbccon::DrvConnect_XX(SQLHWND hWind, const std::string& DRV, const std::string& db, const std::string& Usr,
                            const std::string& pwd) {
    // With ConnectValue the password a;b is sent as PWD={a;b}; and x}y as PWD={x}}y};, while a
    // value without special characters goes in unchanged.
    OpenConnection(
        errDrvAllocConnect,
        [&](SQLHDBC h) {
            // The data source part is the caller's own (it may carry further
            // attributes); the login's values are braced where needed, so a
            // ";" in a password cannot add attributes.
            std::string cs = "DSN=" + DRV + ";DB=" + ConnectValue(db) + ";UID=" + ConnectValue(Usr) +
                             ";PWD=" + ConnectValue(pwd) + ";";
            unsigned char out[256] = {0};
            SQLSMALLINT outLen = 0;
            // SQL_DRIVER_COMPLETE lets the driver ask the user, with hWind as parent window, for
            // what the string lacks. The result is kept in r so that both buffers are wiped on
            // success and failure alike.
            SQLRETURN r = SQLDriverConnect(h, hWind, SqlText(cs), static_cast<SQLSMALLINT>(cs.size()), out,
                                           sizeof out - 1, &outLen, SQL_DRIVER_COMPLETE);
            // The connection string holds the password: wipe our copy.
            std::fill(cs.begin(), cs.end(), '\0');
            std::fill(std::begin(out), std::end(out), 0);
            return r;
        },
        [&](int32_t freeRc) {
            host().MsgBox("SqlConnect returned " + std::to_string(rc) + ".SQLFreeConnect returned " +
                              std::to_string(freeRc) + ".",
                          vbOKOnly, "ODBC ERROR");
            RaiseErr(errDriverConnect);
        });
    Dbn = db;
    uid = Usr;
    Pswd = pwd;
}

bool odbccon::DrvConnect(SQLHWND hWind, const std::string& DRV, const std::string& db, const std::string& Usr,
                         const std::string& pwd) {
    return Trap([&] { DrvConnect_XX(hWind, DRV, db, Usr, pwd); });
}

// Without a connection handle SQLTransact would end the work of every
// connection of the environment: an unconnected object ends nothing.
void odbccon::Commit_XX() {
    rc = Free() ? Rc(SQL_INVALID_HANDLE) : Rc(SQLTransact(gEnv, hdbc, SQL_COMMIT));
    if (!SqlOk(rc)) RaiseErr(errCommit);
}

bool odbccon::Commit() {
    return Trap([&] { Commit_XX(); });
}

void odbccon::Rollback_XX() {
    rc = Free() ? Rc(SQL_INVALID_HANDLE) : Rc(SQLTransact(gEnv, hdbc, SQL_ROLLBACK));
    if (!SqlOk(rc)) RaiseErr(errRollback);
}

bool odbccon::Rollback() {
    return Trap([&] { Rollback_XX(); });
}

void odbccon::SetOption_XX(int16_t o, int32_t v) {
    rc = Rc(SQLSetConnectOption(hdbc, static_cast<SQLUSMALLINT>(o), static_cast<SQLULEN>(v)));
    if (!SqlOk(rc)) RaiseErr(errConnectOption);
}

bool odbccon::SetOption(int16_t o, int32_t v) {
    return Trap([&] { SetOption_XX(o, v); });
}

bool odbccon::SetACOn() { return SetOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON); }
bool odbccon::SetACOff() { return SetOption(SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF); }

void odbccon::SIL_XX(int16_t opt) {
    // The isolation level cannot be changed inside an open transaction, so pending work is rolled
    // back first. This happens even when opt then turns out to be out of range.
    Rollback();
    if (opt < 0 || opt > 4) RaiseErr(errConnectOption);  // the table has five entries
    SetOption_XX(SQL_TXN_ISOLATION, static_cast<int32_t>(IsolationTable[static_cast<size_t>(opt)].IntValue()));
}

bool odbccon::SIL(int16_t opt) {
    return Trap([&] { SIL_XX(opt); });
}

void odbccon::GetInfoChar_XX(int16_t itype, Variant& Result, int16_t& rsize) {
    std::vector<unsigned char> buf(1000, 0);
    if (Free()) RaiseErr(errInfoNoConnection);
    SQLSMALLINT len = 0;
    rc = Rc(SQLGetInfo(hdbc, static_cast<SQLUSMALLINT>(itype), buf.data(), 1000, &len));
    // The driver reports the full length of the value, which may exceed the buffer. For a value of
    // 1500 bytes rsize becomes 1500 while Result gets 999, the last byte of the buffer being the
    // terminator.
    rsize = len;
    if (!SqlOk(rc)) RaiseErr(errGetInfo);
    // A longer value than the buffer comes back cut to what it holds.
    int32_t n = Min(rsize, 999);
    Result = n < 1 ? Variant(std::string()) : Variant(BytesToString(buf.data(), 0, n));
}

void odbccon::GetDWInfo_XX(int16_t itype, int32_t& Result, int16_t& rsize) {
    if (Free()) RaiseErr(errInfoNoConnection);
    // Starts at zero because some information types fill only 16 bits; the untouched upper bytes
    // must not add noise. On failure Result keeps its old value, though rsize is already set.
    SQLUINTEGER value = 0;
    SQLSMALLINT len = 0;
    rc = Rc(SQLGetInfo(hdbc, static_cast<SQLUSMALLINT>(itype), &value, 4, &len));
    rsize = len;
    if (!SqlOk(rc)) RaiseErr(errGetInfo);
    Result = static_cast<int32_t>(value);
}

int16_t odbccon::GetFunction_XX(int f) {
    // An index outside 1..100 or a missing connection counts as "not supported" and raises
    // nothing.
    if (f < 1 || f > 100 || Free()) return 0;
    if (!FunctionTableLoaded) {
        FunctionTable.fill(0);
        rc = Rc(SQLGetFunctions(hdbc, SQL_API_ALL_FUNCTIONS, FunctionTable.data()));
        if (!SqlOk(rc)) RaiseErr(errGetFunctions);
        // Set only after success, so a failed query is repeated at the next call.
        FunctionTableLoaded = true;
    }
    return static_cast<int16_t>(FunctionTable[static_cast<size_t>(f)]);
}

int16_t odbccon::GetFunction(int f) {
    try {
        return GetFunction_XX(f);
    } catch (const ProgramError&) {
        // A failed query looks the same to the caller as a function the driver lacks.
        return 0;
    }
}

void odbccon::LoadIdentifierInfo() {
    if (identifierInfoLoaded_) return;
    identifierQuote_ = "\"";
    identifierCase_ = SQL_IC_UPPER;
    // Leaves before the loaded flag is set: an unconnected object answers with the defaults, and
    // the driver is still asked once there is a connection.
    if (Free()) return;
    char quote[8] = {0};
    SQLSMALLINT len = 0;
    // A length of 8 or more means the quote was cut to fit, so the default stays. These calls
    // leave rc alone, and a failure is not retried until the next disconnect.
    if (SqlOk(Rc(SQLGetInfo(hdbc, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &len))) && len > 0 &&
        len < static_cast<SQLSMALLINT>(sizeof quote))
        identifierQuote_.assign(quote, static_cast<size_t>(len));
    SQLUSMALLINT fold = 0;
    if (SqlOk(Rc(SQLGetInfo(hdbc, SQL_IDENTIFIER_CASE, &fold, sizeof fold, nullptr))) && fold >= SQL_IC_UPPER &&
        fold <= SQL_IC_MIXED)
        identifierCase_ = static_cast<int16_t>(fold);
    identifierInfoLoaded_ = true;
}

std::string odbccon::IdentifierQuote() {
    LoadIdentifierInfo();
    return identifierQuote_;
}

int16_t odbccon::IdentifierCase() {
    LoadIdentifierInfo();
    return identifierCase_;
}

Variant odbccon::ErrData() { return DiagnosticOf(Free(), hdbc, SQL_NULL_HSTMT); }

namespace {
constexpr SQLSMALLINT kDiagnosticRoom = 32767;   // the largest message buffer SQLError takes
constexpr int32_t kDiagnosticMessageMax = 511;   // bytes of a message handed out
}  // namespace

// Elements 0 to 3 are SQLError's return code, the native error, the SQLSTATE and the message.
// SQLError removes the record it returns, so a second call yields the next error or none: read
// several elements from one array.
Variant DiagnosticOf(bool inactive, SQLHDBC hdbc, SQLHSTMT hstmt) {
    Variant out = Variant::Array(vVariant, 0, 3);
    if (inactive) {
        out.At(0) = Variant(int16_t{0});
        out.At(1) = Variant(int32_t{0});
        out.At(2) = Variant("Disconnected");
        out.At(3) = Variant("Inactive connection");
        return out;
    }
    unsigned char state[256];
    cfmsetb(state, 0, sizeof state);
    // Room for any message, also one the driver manager re-encoded (see
    // UndoLatin1Reencoding: unixODBC hands back at most 511 bytes of a
    // driver's text, re-encoded up to twice as long). The message is cut
    // here, on a whole character.
    std::vector<unsigned char> msg(kDiagnosticRoom + 1, 0);
    SQLINTEGER native = 0;
    SQLSMALLINT msgLen = 0;
    SQLRETURN r = SQLError(gEnv, hdbc, hstmt, state, &native, msg.data(), kDiagnosticRoom, &msgLen);
    out.At(0) = Variant(static_cast<int16_t>(r));
    if (SqlOk(Rc(r))) {
        out.At(1) = Variant(static_cast<int32_t>(native));
        out.At(2) = Variant(BytesToString(state, 0, cflocc(0, state, 255)));
        const int32_t got = Min(Max(int32_t{msgLen}, 0), cflocc(0, msg.data(), kDiagnosticRoom));
        const std::string text = UndoLatin1Reencoding(BytesToString(msg.data(), 0, got), kDiagnosticMessageMax);
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        // A message that was cut inside a character ends before that character.
        const int32_t whole = WholeUtf8Length(p, static_cast<int32_t>(text.size()));
        // If a three-byte character fills bytes 510 to 512 of a longer message, the cut at 511
        // would split it, so the text ends after 509 bytes.
        out.At(3) = Variant(CutText(p, whole, kDiagnosticMessageMax));
    } else {
        out.At(1) = Variant(int32_t{-1});
        out.At(2) = Variant(std::string());
        out.At(3) = Variant(std::string());
    }
    return out;
}

// Shows a diagnostic array in the layer's box; the native code is the result.
int32_t ShowDiagnostic(const Variant& d) {
    // An inactive connection has code 0 here, so it takes the first branch and is shown with the
    // state "Disconnected".
    int32_t code0 = static_cast<int32_t>(d.At(0).IntValue());
    int32_t native = static_cast<int32_t>(d.At(1).IntValue());
    if (SqlOk(code0))
        host().MsgBox("SQL error. Code = " + std::to_string(native) + ". State = " + d.At(2).Text() +
                          ". Message = " + d.At(3).Text() + ".",
                      vbOKOnly, host().AppTitle());
    else
        host().MsgBox("Error return " + std::to_string(code0) + " during call to SQLERROR.", vbOKOnly,
                      host().AppTitle());
    return native;
}

int32_t odbccon::Errd() { return ShowDiagnostic(ErrData()); }

// Gives 0 for an inactive connection and -1 when SQLError had no record to return.
int32_t odbccon::Errnum() { return static_cast<int32_t>(ErrData().At(1).IntValue()); }

}  // namespace vt
