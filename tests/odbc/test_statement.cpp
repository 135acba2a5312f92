// odbcstmt: handle life, execution, cancel, row counts, diagnostics, options
// and cursor names against the real drivers.
#include <gtest/gtest.h>

#include <functional>

#include "odbc/odbc_types.h"
#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"
#include "support/recording_host.h"

using namespace vt;
using odbctest::BothDb;
using odbctest::Db;

namespace {

// Makes the statement's last return code a failure, so that a later check
// can tell whether an operation called the driver at all.
void SpoilRc(odbcstmt& s) {
    ASSERT_FALSE(s.SetOption(SQL_ROWSET_SIZE, 0));
    ASSERT_EQ(s.Result(), SQL_ERROR);
}

SQLULEN StmtOption(SQLHSTMT h, SQLUSMALLINT opt) {
    SQLULEN v = 0xdeadbeef;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtOption(h, opt, &v)));
    return v;
}

}  // namespace

// ---- objects without a handle ------------------------------------------------------

TEST(StatementWithoutHandle, EveryOperationIsSafe) {
    odbctest::EnsureEnv();
    testsupport::RecordingHost host;
    odbcstmt s;
    EXPECT_TRUE(s.Free());
    EXPECT_FALSE(s.InUse());
    EXPECT_EQ(s.Connection(), nullptr);
    EXPECT_EQ(s.RowSetSize(), 1);
    EXPECT_EQ(s.NCols(), 0);

    EXPECT_TRUE(s.Kill());
    EXPECT_TRUE(s.Cancel());
    EXPECT_EQ(s.RowCount(), 0);
    EXPECT_EQ(s.GetCursorName(), Variant(""));
    EXPECT_EQ(s.Result(), 0) << "an ODBC call was made";

    EXPECT_FALSE(s.Prep("SELECT 1"));
    EXPECT_EQ(s.VBerr, OdbcErrBase + 11047);
    EXPECT_EQ(s.Result(), -99);

    Variant d = s.ErrData();
    EXPECT_EQ(d.At(0), Variant(int16_t{0}));
    EXPECT_EQ(d.At(1), Variant(int32_t{0}));
    EXPECT_EQ(d.At(2), Variant("Disconnected"));
    EXPECT_EQ(d.At(3), Variant("Inactive connection"));
    EXPECT_EQ(s.Errnum(), 0);
    EXPECT_EQ(s.Errd(), 0);
    EXPECT_EQ(host.Prompts(),
              std::vector<std::string>{"SQL error. Code = 0. State = Disconnected. Message = Inactive connection."});
}

TEST(StatementWithoutHandle, MakeOnAnUnconnectedConnectionFails) {
    odbctest::EnsureEnv();
    auto con = std::make_shared<odbccon>();
    auto s = std::make_shared<odbcstmt>();
    EXPECT_FALSE(s->Make(con));
    EXPECT_EQ(s->VBerr, OdbcErrBase + 11003);
    EXPECT_TRUE(s->Free());
    EXPECT_EQ(con->Statements().Count(), 0);
}

// ---- handle life ----------------------------------------------------------------------

class StatementLife : public BothDb {};
ODBCTEST_BOTH_DB(StatementLife);

TEST_P(StatementLife, MakeRegistersWithTheConnection) {
    EXPECT_FALSE(st->Free());
    EXPECT_FALSE(st->InUse());
    EXPECT_EQ(st->Connection(), con);
    EXPECT_EQ(con->Statements().Item(HandleKey(st->Handle())).AsObject<odbcstmt>(), st);
}

TEST_P(StatementLife, MakeOnAMadeStatementReplacesItsHandle) {
    auto s2 = odbctest::MakeStmt(con);
    ASSERT_TRUE(s2);
    ASSERT_TRUE(st->Prep("SELECT 1"));
    SQLHSTMT old = st->Handle();
    std::string oldKey = HandleKey(old);
    ASSERT_TRUE(st->Make(con)) << st->VBerr;
    EXPECT_FALSE(st->Free());
    EXPECT_FALSE(st->InUse()) << "the old statement went with its handle";
    EXPECT_EQ(con->Statements().Count(), 2);
    EXPECT_TRUE(con->Statements().Contains(HandleKey(st->Handle())));
    if (st->Handle() != old) {
        EXPECT_FALSE(con->Statements().Contains(oldKey));
    }
    EXPECT_TRUE(st->CEX("SELECT 2") && st->Fetch());
    EXPECT_EQ(CLng(st->Getc(1)), 2);
}

TEST_P(StatementLife, KillFreesAndLeavesTheRegistry) {
    ASSERT_TRUE(st->Prep("SELECT 1", Variant(int16_t{10})));
    std::string key = HandleKey(st->Handle());
    uint64_t g = st->Generation();
    EXPECT_TRUE(st->Kill());
    EXPECT_TRUE(st->Free());
    EXPECT_FALSE(st->InUse());
    EXPECT_EQ(st->Connection(), nullptr);
    EXPECT_EQ(st->NCols(), 0);
    EXPECT_EQ(st->RowSetSize(), 1);
    EXPECT_GT(st->Generation(), g);
    EXPECT_FALSE(con->Statements().Contains(key));
    // A second kill finds no handle.
    EXPECT_TRUE(st->Kill());
    EXPECT_FALSE(st->Prep("SELECT 1"));
    EXPECT_EQ(st->VBerr, OdbcErrBase + 11047);
}

// The statement's counter tells a holder that the statement moved on.
TEST_P(StatementLife, GenerationAdvancesOnPrepareCancelAndKill) {
    uint64_t g0 = st->Generation();
    ASSERT_TRUE(st->Prep("SELECT 1"));
    uint64_t g1 = st->Generation();
    EXPECT_GT(g1, g0);
    ASSERT_TRUE(st->Execute());
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Generation(), g1) << "executing and fetching are not moving on";
    ASSERT_TRUE(st->Prep("SELECT 2"));
    uint64_t g2 = st->Generation();
    EXPECT_GT(g2, g1);
    ASSERT_TRUE(st->Cancel());
    uint64_t g3 = st->Generation();
    EXPECT_GT(g3, g2);
    ASSERT_TRUE(st->Kill());
    EXPECT_GT(st->Generation(), g3);
}

// ---- execution ---------------------------------------------------------------------------

class Execution : public BothDb {};
ODBCTEST_BOTH_DB(Execution);

TEST_P(Execution, ExecuteAgainRestartsTheResult) {
    ASSERT_TRUE(st->Prep("SELECT 7 UNION ALL SELECT 8"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(st->Execute()) << st->VBerr;
        ASSERT_TRUE(st->Fetch());
        EXPECT_EQ(CLng(st->Getc(1)), 7);  // Execute closed the open cursor first
    }
}

TEST_P(Execution, CexAndRowCount) {
    const std::string& t = Table("cex", "id INTEGER, v VARCHAR(10)");
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (1, 'a')")) << st->VBerr;
    EXPECT_EQ(st->RowCount(), 1);
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (2, 'b')"));
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (3, 'c')"));
    ASSERT_TRUE(st->CEX("UPDATE " + t + " SET v = 'z' WHERE id >= 2"));
    EXPECT_EQ(st->RowCount(), 2);
    EXPECT_TRUE(st->OK());
    EXPECT_EQ(st->RowSetSize(), 1) << "CEX prepares for single rows";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE v = 'z'"), "2");

    // Prepared but not executed: the driver manager refuses, RowCount is -1.
    ASSERT_TRUE(st->Prep("UPDATE " + t + " SET v = 'y'"));
    EXPECT_EQ(st->RowCount(), -1);
    EXPECT_FALSE(st->OK());

    // Not in use: 0 without asking the driver.
    ASSERT_TRUE(st->Cancel());
    SpoilRc(*st);
    EXPECT_EQ(st->RowCount(), 0);
    EXPECT_EQ(st->Result(), SQL_ERROR);
}

TEST_P(Execution, FailingStatementsReturnFalse) {
    struct Case {
        const char* sql;
        bool prepares;  // the driver reports the fault only when it runs
    };
    // A SELECT that does not parse fails Prep on both drivers; SQLite
    // compiles nothing else before it runs it.
    for (Case c : {Case{"SELECT * FROM no_such_table_x", false}, Case{"SELECT FROM WHERE", false},
                   Case{"SELECT 1 +", false}, Case{"SELEKT 1", !IsPg()},
                   Case{"INSERT INTO no_such_table_x VALUES (1)", !IsPg()}}) {
        SCOPED_TRACE(c.sql);
        st->VBerr = 0;
        EXPECT_FALSE(st->CEX(c.sql));
        EXPECT_FALSE(st->OK());
        if (c.prepares) {
            EXPECT_EQ(st->VBerr, OdbcErrBase + 11043);
        } else {
            // psqlODBC reports a bad text at SQLNumResultCols, SQLite at SQLPrepare.
            EXPECT_TRUE(st->VBerr == OdbcErrBase + 11050 || st->VBerr == OdbcErrBase + 11051) << st->VBerr;
            EXPECT_EQ(st->Prep(c.sql), false);
        }
        EXPECT_EQ(st->ErrData().At(0).IntValue(), SQL_SUCCESS) << "a diagnostic is pending";
    }
}

// ---- cancel -------------------------------------------------------------------------------

class Cancelling : public BothDb {};
ODBCTEST_BOTH_DB(Cancelling);

TEST_P(Cancelling, NotInUseMakesNoCall) {
    SpoilRc(*st);
    EXPECT_TRUE(st->Cancel());
    EXPECT_EQ(st->Result(), SQL_ERROR);
    EXPECT_FALSE(st->InUse());
}

TEST_P(Cancelling, CancelClosesUnbindsAndClearsTheDescriptions) {
    ASSERT_TRUE(st->Prep("SELECT 1 AS a, 'x' AS b UNION ALL SELECT 2, 'y'", Variant(int16_t{5})));
    ASSERT_TRUE(st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(st->Cancel());
    EXPECT_TRUE(st->OK());
    EXPECT_FALSE(st->InUse());
    EXPECT_EQ(st->NCols(), 0);
    EXPECT_EQ(st->RowSetSize(), 1);
    EXPECT_TRUE(st->Getc(1).IsEmpty());
    EXPECT_FALSE(st->ExtFetchNext(n));
    // The handle is free for the next statement.
    ASSERT_TRUE(st->CEX("SELECT 3") && st->Fetch());
    EXPECT_EQ(CLng(st->Getc(1)), 3);
}

TEST_P(Cancelling, CancelUncClosesEvenWhenNotInUse) {
    // A cursor the object does not know about (a catalog call leaves one).
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st->Handle(), vt::SqlText("SELECT 1"), SQL_NTS)));
    ASSERT_FALSE(st->InUse());
    SpoilRc(*st);
    EXPECT_TRUE(st->Cancel_unc());
    EXPECT_EQ(st->Result(), SQL_SUCCESS) << "Cancel_unc must close through the driver";
    EXPECT_FALSE(st->InUse());
    // The cursor is closed: the handle takes a new statement.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st->Handle(), vt::SqlText("SELECT 2"), SQL_NTS)))
        << testsupport::Diagnostics(SQL_HANDLE_STMT, st->Handle());
    EXPECT_TRUE(st->Cancel_unc());
}

// A block statement that ends (cancelled, or refused by SQLPrepare) leaves
// the driver at single rows again: the next one-row user of the handle (here
// a catalog call, which fetches row by row into its own one-row buffers)
// must get every row.
TEST_P(Cancelling, EndOfABlockStatementReturnsTheDriverToSingleRows) {
    const std::string stem = "cat" + std::to_string(::getpid());
    for (int i = 0; i < 5; ++i) Table(stem, "x INTEGER");
    struct Case {
        const char* what;
        std::function<bool()> end;
    };
    const Case cases[] = {
        {"cancelled", [&] { return st->Prep("SELECT 1", Variant(int16_t{500})) && st->Cancel(); }},
        // SQLite refuses a bad SELECT at SQLPrepare; psqlODBC only later.
        {"refused", [&] { return !st->Prep("SELECT * FROM no_such_table_rs", Variant(int16_t{500})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.end());
        if (st->InUse()) continue;  // refused later than SQLPrepare: Cancel resets
        // A refused prepare keeps its size until the next catalog call, so
        // that nothing takes its diagnostic before the caller reads it.
        Variant list = st->TableList(Variant::Null(), Variant::Null(), Variant("t_" + stem + "%"), Variant::Null());
        SQLULEN rows = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetStmtOption(st->Handle(), SQL_ROWSET_SIZE, &rows)));
        EXPECT_EQ(rows, 1u);
        ASSERT_TRUE(list.IsArray()) << list.VarType();
        EXPECT_EQ(list.UBound(2) - list.LBound(2) + 1, 5);
    }
}

// ---- diagnostics ------------------------------------------------------------------------------

class StatementDiagnostics : public BothDb {};
ODBCTEST_BOTH_DB(StatementDiagnostics);

TEST_P(StatementDiagnostics, AfterAFailingStatement) {
    testsupport::RecordingHost host;
    ASSERT_FALSE(st->CEX("SELECT * FROM no_such_table_diag"));
    Variant d = st->ErrData();
    EXPECT_EQ(d.At(0), Variant(int16_t{SQL_SUCCESS}));
    EXPECT_EQ(d.At(2), Variant(IsPg() ? "42P01" : "S1000"));
    EXPECT_NE(d.At(3).Text().find(IsPg() ? "does not exist" : "no such table"), std::string::npos) << d.At(3).Text();
    EXPECT_NE(d.At(3).Text().find("no_such_table_diag"), std::string::npos) << d.At(3).Text();

    // Errd reads the next record (if any) and shows it; with the first
    // taken by ErrData, make the fault again for Errd.
    ASSERT_FALSE(st->CEX("SELECT * FROM no_such_table_diag"));
    int32_t native = st->Errd();
    ASSERT_EQ(host.boxes.size(), 1u);
    const auto& box = host.boxes[0];
    EXPECT_EQ(box.title, host.AppTitle());
    EXPECT_EQ(box.style, vbOKOnly);
    std::string head = "SQL error. Code = " + std::to_string(native) + ". State = " + (IsPg() ? "42P01" : "S1000") +
                       ". Message = ";
    EXPECT_EQ(box.prompt.substr(0, head.size()), head) << box.prompt;
    EXPECT_EQ(box.prompt.back(), '.');
    EXPECT_NE(box.prompt.find("no_such_table_diag"), std::string::npos);
}

TEST_P(StatementDiagnostics, NothingPending) {
    ASSERT_TRUE(st->CEX("SELECT 1"));
    Variant d = st->ErrData();
    EXPECT_EQ(d.At(0).IntValue(), SQL_NO_DATA);
    EXPECT_EQ(d.At(1), Variant(int32_t{-1}));
    EXPECT_EQ(d.At(2), Variant(""));
    EXPECT_EQ(d.At(3), Variant(""));
    EXPECT_EQ(st->Errnum(), -1);
}

// A server message of more than 511 bytes comes back as its first 511.
TEST_P(StatementDiagnostics, LongMessageIsCutTo511Bytes) {
    std::string marker(600, 'q');
    std::string sql = IsPg() ? "DO $$ BEGIN RAISE EXCEPTION '%', repeat('q', 600); END $$"
                             : "SELECT * FROM " + marker;
    ASSERT_FALSE(st->CEX(sql));
    Variant d = st->ErrData();
    ASSERT_TRUE(SqlOk(static_cast<int32_t>(d.At(0).IntValue()))) << d.At(0).IntValue();
    const std::string& msg = d.At(3).Text();
    EXPECT_EQ(msg.size(), 511u);
    size_t q = msg.find("qqqq");
    ASSERT_NE(q, std::string::npos) << msg;
    EXPECT_EQ(msg.substr(q), std::string(511 - q, 'q')) << "the message is its first 511 bytes";
}

// ---- options and cursor names --------------------------------------------------------------------

class StatementOptions : public BothDb {};
ODBCTEST_BOTH_DB(StatementOptions);

TEST_P(StatementOptions, SetOptionReachesTheDriver) {
    ASSERT_TRUE(st->SetOption(SQL_MAX_ROWS, 3)) << st->VBerr;
    EXPECT_EQ(StmtOption(st->Handle(), SQL_MAX_ROWS), 3u);
    EXPECT_FALSE(st->SetOption(SQL_ROWSET_SIZE, 0));
    EXPECT_EQ(st->VBerr, OdbcErrBase + 11060);
}

TEST_P(StatementOptions, ScrollOptionsAndCursorNames) {
    testsupport::RecordingHost host;
    // psqlODBC takes both; SQLite supports neither.
    EXPECT_EQ(st->SetScrollOptions(SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 1), IsPg());
    if (!IsPg()) {
        EXPECT_EQ(st->VBerr, OdbcErrBase + 11061);
    }
    bool named = st->SetCursorName("VT_CURSOR_1");
    if (named) {
        EXPECT_EQ(st->GetCursorName(), Variant("VT_CURSOR_1"));
    } else {
        EXPECT_EQ(st->VBerr, OdbcErrBase + 11093);
    }
    EXPECT_EQ(named, IsPg());
    EXPECT_TRUE(host.Prompts().empty());
}
