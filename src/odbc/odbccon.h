// One ODBC connection: transactions, autocommit and isolation, options,
// driver information, the registry of its statements and its diagnostics.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "common/collection.h"
#include "common/variant.h"
#include "odbc/odbc_types.h"

namespace vt {

class odbcstmt;

// Make connections with std::make_shared: a connection registers itself.
class odbccon : public std::enable_shared_from_this<odbccon> {
public:
    odbccon();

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

    // The registered statements (keyed by the decimal text of their handles).
    const Collection& Statements() const { return Stmts; }

private:
    void ClearFunctionTable();
    template <class F>
    bool Trap(F&& worker);

    SQLHDBC hdbc = nullptr;
    int32_t rc = 0;
    std::array<SQLUSMALLINT, 101> FunctionTable{};
    bool FunctionTableLoaded = false;
    Collection Stmts;
    std::array<Variant, 5> IsolationTable;
};

}  // namespace vt
