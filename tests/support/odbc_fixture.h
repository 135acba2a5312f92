// Plain unixODBC access to the test data sources, for setting up and checking
// what the program's own ODBC layer does. No program classes are used here.
//
// The data sources come from scripts/with-servers.sh, which exports
// VANTOREL_PG_DSN / VANTOREL_PG_UID / VANTOREL_PG_PWD and VANTOREL_LITE_DSN.
// A missing variable is a test failure (not a skip): run the test binary as
//   scripts/with-servers.sh build/tests/tests_odbc --gtest_filter=...
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct DsnInfo {
    std::string dsn, uid, pwd;
};

// PostgreSQL through psqlODBC, with the run's login.
DsnInfo PgDsn();
// SQLite through the SQLite ODBC driver (no login).
DsnInfo LiteDsn();

// The value of an environment variable the servers script exports; records a
// test failure and throws std::runtime_error when it is not set.
std::string RequiredEnv(const char* name);

// All diagnostic records of a handle, one "[SQLSTATE] (native) message" a line.
std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// One connection with its own environment (ODBC 2 behaviour, as the program
// uses), autocommit on. A failed connect leaves ok() false and the driver's
// diagnostics in error(); exec and query then throw.
class RawConnection {
public:
    explicit RawConnection(const DsnInfo& info);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool ok() const { return connected_; }
    std::string error() const { return error_; }

    // Runs a statement; throws std::runtime_error with the statement and the
    // driver's diagnostics when it fails.
    void exec(const std::string& sql);

    // Runs a query and returns every row, each column as text (NULL as
    // nullopt); throws like exec.
    std::vector<std::vector<std::optional<std::string>>> query(const std::string& sql);

    // Drops each of a test's scratch tables; a drop that fails is a test
    // failure, and the rest are still dropped.
    void dropTables(const std::vector<std::string>& tables);

    SQLHDBC hdbc() const { return hdbc_; }
    SQLHENV henv() const { return henv_; }

private:
    SQLHSTMT run(const std::string& sql);

    std::string dsn_;
    SQLHENV henv_ = SQL_NULL_HENV;
    SQLHDBC hdbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::string error_;
};

}  // namespace testsupport
