// What the benchmarks' plain ODBC loops share: a connection through the
// ODBC 2 calls, statements run on it, and the stop with the driver's first
// diagnostic.
#pragma once

#include <errno.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "odbc/odbc_types.h"

namespace bench {

// Stops the program with what failed and the first diagnostic of handle h
// (of the given SQL_HANDLE_ type), when there is one.
[[noreturn]] inline void Die(const std::string& what, SQLSMALLINT type = 0, SQLHANDLE h = nullptr) {
    std::string diag;
    if (h) {
        SQLCHAR state[6] = {0}, msg[1024] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
            diag = std::string(" [") + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(msg);
    }
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, what.c_str(), diag.c_str());
    std::_Exit(1);
}

// A plain ODBC connection to a data source (anything with dsn, uid and pwd).
struct Plain {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    template <class Source>
    explicit Plain(const Source& s) {
        SQLAllocEnv(&env);
        SQLAllocConnect(env, &dbc);
        SQLRETURN r = SQLConnect(dbc, vt::SqlText(s.dsn), SQL_NTS, vt::SqlText(s.uid), SQL_NTS,
                                 vt::SqlText(s.pwd), SQL_NTS);
        if (!SQL_SUCCEEDED(r)) Die("cannot connect to " + s.dsn, SQL_HANDLE_DBC, dbc);
    }
    ~Plain() {
        SQLDisconnect(dbc);
        SQLFreeConnect(dbc);
        SQLFreeEnv(env);
    }
    Plain(const Plain&) = delete;
    Plain& operator=(const Plain&) = delete;
    // Runs sql; a failure stops the program unless mayFail.
    void Exec(const std::string& sql, bool mayFail = false) {
        SQLHSTMT st = nullptr;
        SQLAllocStmt(dbc, &st);
        SQLRETURN r = SQLExecDirect(st, vt::SqlText(sql), SQL_NTS);
        if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA && !mayFail) Die(sql, SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_DROP);
    }
    // The rows of a table; -1 when it cannot be counted.
    long long Count(const std::string& table) {
        SQLHSTMT st = nullptr;
        SQLAllocStmt(dbc, &st);
        long long n = -1;
        SQLLEN ind = 0;
        std::string sql = "SELECT COUNT(*) FROM " + table;
        if (SQL_SUCCEEDED(SQLExecDirect(st, vt::SqlText(sql), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(st)))
            SQLGetData(st, 1, SQL_C_SBIGINT, &n, 0, &ind);
        SQLFreeStmt(st, SQL_DROP);
        return n;
    }
};

}  // namespace bench
