/*
 * Reads the data source settings from the environment and wraps the ODBC C API in a small
 * connection class that reports errors as text. The constructor stores a failure instead of
 * throwing, and statements then go through run(), which refuses to work without a connection and
 * hands its caller an open statement handle. exec() frees that handle at once; query() first
 * copies the whole result into strings. Failures in either become exceptions carrying the driver's
 * diagnostics.
 */
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

std::string RequiredEnv(const char* name)
{
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as missing.
    if (v == nullptr || *v == '\0') {
        std::string msg = std::string("environment variable ") + name +
                          " is not set: run the tests through scripts/test.sh, or one binary as "
                          "scripts/with-servers.sh build/tests/tests_<folder> [gtest options]";
        ADD_FAILURE() << msg;
        // The throw is needed besides the recorded failure, because ADD_FAILURE lets the caller
        // run on.
        throw std::runtime_error(msg);
    }
    return v;
}

DsnInfo PgDsn()
{
    return {RequiredEnv("VANTOREL_PG_DSN"), RequiredEnv("VANTOREL_PG_UID"),
            RequiredEnv("VANTOREL_PG_PWD")};
}

DsnInfo LiteDsn()
{
    return {RequiredEnv("VANTOREL_LITE_DSN"), "", ""};
}

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::string out;
    if (handle == SQL_NULL_HANDLE)
        return out;
    // Diagnostic records are numbered from 1; the loop ends at the first number for which the call
    // returns no record.
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR msg[2048] = {0};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, rec, state, &native, msg,
                                     sizeof msg, &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (!out.empty())
            out += '\n';
        out += '[';
        out += reinterpret_cast<const char*>(state);
        out += "] (" + std::to_string(native) + ") ";
        out += reinterpret_cast<const char*>(msg);
    }
    return out;
}

RawConnection::RawConnection(const DsnInfo& info) : dsn_(info.dsn)
{
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv_))) {
        // Reset to null so that the destructor does not free a handle that was never allocated.
        henv_ = SQL_NULL_HENV;
        error_ = "SQLAllocHandle(ENV) failed";
        return;
    }
    // The version must be set before a connection handle is allocated; the driver manager rejects
    // the allocation otherwise.
    SQLSetEnvAttr(henv_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, henv_, &hdbc_))) {
        hdbc_ = SQL_NULL_HDBC;
        error_ = "SQLAllocHandle(DBC) failed: " + Diagnostics(SQL_HANDLE_ENV, henv_);
        return;
    }
    auto text = [](const std::string& s) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
    };
    SQLRETURN rc = SQLConnect(hdbc_, text(info.dsn), SQL_NTS, text(info.uid), SQL_NTS,
                              text(info.pwd), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        // The handles stay allocated here, so the diagnostics can be read now and the destructor
        // frees them later.
        error_ = "cannot connect to data source '" + info.dsn + "': " +
                 Diagnostics(SQL_HANDLE_DBC, hdbc_);
        return;
    }
    connected_ = true;
    SQLSetConnectAttr(hdbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                      0);
}

RawConnection::~RawConnection()
{
    // ODBC requires this order: disconnect, free the connection, then free its environment. The
    // checks let a partly built object be destroyed as well.
    if (connected_)
        SQLDisconnect(hdbc_);
    if (hdbc_ != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc_);
    if (henv_ != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, henv_);
}

SQLHSTMT RawConnection::run(const std::string& sql)
{
    if (!connected_)
        throw std::runtime_error("not connected (" + error_ + "), cannot run: " + sql);
    SQLHSTMT st = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, hdbc_, &st)))
        throw std::runtime_error("SQLAllocHandle(STMT) failed on '" + dsn_ +
                                 "': " + Diagnostics(SQL_HANDLE_DBC, hdbc_));
    SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                                 SQL_NTS);
    // SQL_NO_DATA is accepted because an UPDATE or DELETE that matches no row may return it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        // The diagnostics live in the statement handle, so they are read before it is freed.
        std::string diag = Diagnostics(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        throw std::runtime_error("statement failed on '" + dsn_ + "': " + sql + "\n" + diag);
    }
    return st;
}

void RawConnection::exec(const std::string& sql)
{
    SQLHSTMT st = run(sql);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void RawConnection::dropTables(const std::vector<std::string>& tables) {
    for (const auto& t : tables) {
        try {
            exec("DROP TABLE " + t);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

std::vector<std::vector<std::optional<std::string>>> RawConnection::query(const std::string& sql)
{
    SQLHSTMT st = run(sql);
    // Frees the statement before throwing, since nothing else owns it; control does not come back
    // to the call.
    auto fail = [&](const char* what) {
        std::string diag = Diagnostics(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        throw std::runtime_error(std::string(what) + " failed on '" + dsn_ + "': " + sql + "\n" +
                                 diag);
    };

    SQLSMALLINT cols = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(st, &cols)))
        fail("SQLNumResultCols");

    std::vector<std::vector<std::optional<std::string>>> rows;
    char buf[4096];
    // cols does not change in the loop: a statement without a result set skips fetching altogether
    // and returns no rows.
    while (cols > 0) {
        SQLRETURN rc = SQLFetch(st);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            fail("SQLFetch");
        auto& row = rows.emplace_back();
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(cols); ++c) {
            std::optional<std::string> value;
            // Long values come in pieces of up to sizeof buf - 1 bytes.
            for (;;) {
                SQLLEN ind = 0;
                rc = SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
                if (rc == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc))
                    fail("SQLGetData");
                if (ind == SQL_NULL_DATA)
                    break;
                // Created only after the NULL check, so an empty string becomes an empty value and
                // NULL stays nullopt.
                if (!value)
                    value.emplace();
                // ind is the length left before this call, without the terminator. For 5000 bytes
                // the first call reports 5000 and 4095 are appended, the second reports 905 and
                // ends the loop. A length of 4095 just fits.
                bool more = ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf);
                value->append(buf, more ? sizeof buf - 1 : static_cast<size_t>(ind));
                if (!more || rc == SQL_SUCCESS)
                    break;
            }
            row.push_back(std::move(value));
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
}

}  // namespace testsupport
