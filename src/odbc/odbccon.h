// One ODBC connection: transactions, autocommit and isolation, options,
// driver information, the registry of its statements and its diagnostics.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/collection.h"
#include "common/variant.h"
#include "odbc/odbc_types.h"

namespace vt {

class odbcstmt;

// Make connections with std::make_shared: a connection registers itself.
//
// Ownership: gConnections holds every connected connection until it
// disconnects; a statement holds its connection (its handle needs it), and
// a connection knows its registered statements only weakly, so that a
// statement nobody holds any more goes and frees its handle. An object that
// goes while it still holds a handle releases it.
class odbccon : public std::enable_shared_from_this<odbccon> {
public:
    odbccon();
    ~odbccon();
    // One handle, one owner.
    odbccon(const odbccon&) = delete;
    odbccon& operator=(const odbccon&) = delete;

    // User id, password and data source of the current connection; set by a
    // successful connect, emptied by a disconnect. Memory only.
    std::string uid;
    std::string Pswd;
    std::string Dbn;
    int32_t VBerr = 0;

    void AddStmt(const std::shared_ptr<odbcstmt>& s);
    void Commit_XX();
    bool Commit();
    bool Connect(const std::string& db, const std::string& Usr, const std::string& pw);
    void Connect_XX(const std::string& db, const std::string& Usr, const std::string& pw);
    bool Disconnect();
    void DisConnect_XX();
    bool DropStmt(SQLHSTMT H);
    bool DrvConnect(SQLHWND hWind, const std::string& DRV, const std::string& db, const std::string& Usr,
                    const std::string& pwd);
    void DrvConnect_XX(SQLHWND hWind, const std::string& DRV, const std::string& db, const std::string& Usr,
                       const std::string& pwd);
    int32_t Errd();
    Variant ErrData();
    int32_t Errnum();
    bool Free() const { return hdbc == nullptr; }
    void GetDWInfo_XX(int16_t itype, int32_t& Result, int16_t& rsize);
    void GetInfoChar_XX(int16_t itype, Variant& Result, int16_t& rsize);
    int16_t GetFunction(int f);
    int16_t GetFunction_XX(int f);
    // How the data source writes names in SQL: its identifier quote
    // character (SQL_IDENTIFIER_QUOTE_CHAR; " " when it has none) and the
    // case it folds bare names to (SQL_IDENTIFIER_CASE, an SQL_IC_ code).
    // Asked once per connection; a driver that does not tell gets the
    // standard's double quote and upper case.
    std::string IdentifierQuote();
    int16_t IdentifierCase();
    SQLHDBC Handle() const { return hdbc; }
    void Kill_Statements();
    bool OK() const;
    int32_t Result() const { return rc; }
    bool Rollback();
    void Rollback_XX();
    bool SetACOff();
    bool SetACOn();
    bool SetOption(int16_t o, int32_t v);
    void SetOption_XX(int16_t o, int32_t v);
    bool SIL(int16_t opt);
    void SIL_XX(int16_t opt);

    // The registered statements that are still alive, keyed by the decimal
    // text of their handles, as of this call. The view does not keep them
    // alive (the registry holds them weakly): read it right away.
    const Collection& Statements() const;

private:
    void ClearFunctionTable();
    void LoadIdentifierInfo();
    // The allocate, connect and register steps of Connect_XX and
    // DrvConnect_XX: allocates a connection handle (a failure shows its
    // return code and raises allocErr), runs connect on it, and on success
    // registers the object and keeps the handle. When connect fails, the
    // handle is freed and failed gets SQLFreeConnect's return code; it
    // raises. A failure at any step leaves no handle behind.
    void OpenConnection(int32_t allocErr, const std::function<SQLRETURN(SQLHDBC)>& connect,
                        const std::function<void(int32_t freeRc)>& failed);
    template <class F>
    bool Trap(F&& worker);

    SQLHDBC hdbc = nullptr;
    int32_t rc = 0;
    std::array<SQLUSMALLINT, 101> FunctionTable{};
    bool FunctionTableLoaded = false;
    std::string identifierQuote_ = "\"";
    int16_t identifierCase_ = SQL_IC_UPPER;
    bool identifierInfoLoaded_ = false;
    std::vector<std::pair<std::string, std::weak_ptr<odbcstmt>>> StmtRefs;
    mutable Collection StmtsView;
    std::array<Variant, 5> IsolationTable;
};

}  // namespace vt
