// Shared set-up of the tests that run the ODBC layer against the test data
// sources: the environment, a connection to one of the two data sources
// through the program's class, a plain connection for setting up and
// checking, a statement, and table names that no other test uses.
//
// Run a test binary through the servers script:
//   scripts/with-servers.sh build/tests/tests_odbc
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "support/odbc_fixture.h"
#include "support/variant_print.h"

namespace odbctest {

enum class Db { Pg, Lite };

inline const char* DbName(Db d) { return d == Db::Pg ? "pg" : "lite"; }

// How a test's parameter shows in the test output.
inline void PrintTo(Db d, std::ostream* os) { *os << DbName(d); }

inline testsupport::DsnInfo Dsn(Db d) { return d == Db::Pg ? testsupport::PgDsn() : testsupport::LiteDsn(); }

// The process's environment; allocated again when a test freed it.
inline void EnsureEnv() {
    if (vt::gEnv == nullptr) {
        ASSERT_TRUE(vt::AllocEnv().BoolValue());
    }
}

// A connected connection, or nullptr with a test failure.
inline std::shared_ptr<vt::odbccon> Connect(Db d) {
    EnsureEnv();
    auto info = Dsn(d);
    auto con = std::make_shared<vt::odbccon>();
    if (!con->Connect(info.dsn, info.uid, info.pwd)) {
        ADD_FAILURE() << "cannot connect to " << info.dsn << ", VBerr " << con->VBerr;
        return nullptr;
    }
    return con;
}

// A statement made on con, or nullptr with a test failure.
inline std::shared_ptr<vt::odbcstmt> MakeStmt(const std::shared_ptr<vt::odbccon>& con) {
    auto s = std::make_shared<vt::odbcstmt>();
    if (!con || !s->Make(con)) {
        ADD_FAILURE() << "cannot make a statement";
        return nullptr;
    }
    return s;
}

// A table name that no other test (nor another run of this binary on the
// same server) uses: stem, process id, counter.
inline std::string UniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    return "t_" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// A table created over a separate plain connection, dropped again at the end.
class ScratchTable {
public:
    ScratchTable(testsupport::RawConnection& raw, const std::string& stem, const std::string& columns)
        : raw_(raw), name_(UniqueName(stem)) {
        raw_.exec("CREATE TABLE " + name_ + " (" + columns + ")");
    }
    ~ScratchTable() {
        try {
            raw_.exec("DROP TABLE " + name_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;
    const std::string& name() const { return name_; }
    operator const std::string&() const { return name_; }

private:
    testsupport::RawConnection& raw_;
    std::string name_;
};

// A test on one data source: a connection through the program's class, a
// plain connection for setting up and checking, a statement, scratch tables.
class DbTest : public ::testing::Test {
protected:
    virtual Db Which() const = 0;

    void SetUp() override {
        EnsureEnv();
        raw = std::make_unique<testsupport::RawConnection>(Dsn(Which()));
        ASSERT_TRUE(raw->ok()) << raw->error();
        // A lock left behind fails the test instead of hanging it.
        if (IsPg()) raw->exec("SET lock_timeout = '10s'");
        con = Connect(Which());
        ASSERT_TRUE(con);
        st = MakeStmt(con);
        ASSERT_TRUE(st);
    }
    void TearDown() override {
        // Our connection first, so that its open transactions and cursors
        // do not hold locks on the tables being dropped.
        if (con && !con->Free()) con->Disconnect();
        tables.clear();
    }
    // A scratch table that lives until the end of the test.
    const std::string& Table(const std::string& stem, const std::string& columns) {
        tables.push_back(std::make_unique<ScratchTable>(*raw, stem, columns));
        return tables.back()->name();
    }
    bool IsPg() const { return Which() == Db::Pg; }
    // Rows of a query over the plain connection, as text.
    std::string Scalar(const std::string& sql) {
        auto rows = raw->query(sql);
        if (rows.empty() || rows[0].empty() || !rows[0][0]) return "<none>";
        return *rows[0][0];
    }

    std::unique_ptr<testsupport::RawConnection> raw;
    std::shared_ptr<vt::odbccon> con;
    std::shared_ptr<vt::odbcstmt> st;
    std::vector<std::unique_ptr<ScratchTable>> tables;
};

// The same test on both data sources (instantiate with ODBCTEST_BOTH_DB).
class BothDb : public DbTest, public ::testing::WithParamInterface<Db> {
protected:
    Db Which() const override { return GetParam(); }
};

class PgOnly : public DbTest {
protected:
    Db Which() const override { return Db::Pg; }
};

class LiteOnly : public DbTest {
protected:
    Db Which() const override { return Db::Lite; }
};

// A date value of the calendar date and time given.
inline vt::Variant Day(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0) {
    vt::DateParts p;
    p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mi, p.second = ss;
    return vt::Variant::Date(*vt::OleDateFromParts(p));
}

inline std::string ParamName(const ::testing::TestParamInfo<Db>& info) { return DbName(info.param); }

}  // namespace odbctest

#define ODBCTEST_BOTH_DB(Fixture) \
    INSTANTIATE_TEST_SUITE_P(Db, Fixture, ::testing::Values(odbctest::Db::Pg, odbctest::Db::Lite), odbctest::ParamName)
