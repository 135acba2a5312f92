// The environment, the data-source list and odbccon against the real drivers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"
#include "odbc/odbc_text.h"
#include "support/recording_host.h"

using namespace vt;
using odbctest::BothDb;
using odbctest::Db;

namespace {

// Asks only the registry, by the text key made from the handle, and not the driver. A test can
// therefore still ask about a handle it saved before a disconnect freed it.
bool Registered(SQLHDBC h) { return gConnections().Contains(HandleKey(h)); }

// Reads the option straight from the driver manager instead of through odbccon, so the check does
// not depend on the class and leaves con->Result() as it was. The start value matches no
// autocommit or isolation value, so an option that was never written cannot pass. It also leaves
// the upper half of a 64-bit SQLULEN zero, for drivers that write only 32 bits.
SQLULEN ConnectOption(SQLHDBC h, SQLUSMALLINT opt) {
    SQLULEN v = 0xdeadbeef;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetConnectOption(h, opt, &v)));
    return v;
}

}  // namespace

// ---- connect and disconnect ----------------------------------------------------

class Connection : public BothDb {};
ODBCTEST_BOTH_DB(Connection);

// The fixture hands over con already connected, so this checks the state after Connect and opens
// nothing itself.
TEST_P(Connection, ConnectRegistersAndKeepsTheLogin) {
    auto info = odbctest::Dsn(GetParam());
    ASSERT_FALSE(con->Free());
    EXPECT_TRUE(con->OK());
    EXPECT_TRUE(Registered(con->Handle()));
    // Compares the object and not just the key: the registry must give back the very odbccon that
    // con points to.
    EXPECT_EQ(gConnections().Item(HandleKey(con->Handle())).AsObject<odbccon>(), con);
    EXPECT_EQ(con->Dbn, info.dsn);
    EXPECT_EQ(con->uid, info.uid);
    EXPECT_EQ(con->Pswd, info.pwd);
}

// Connect is called on an object that is already connected, with the same login. It has to end the
// old session, including st, before it opens the new one.
TEST_P(Connection, ReconnectDisconnectsFirst) {
    // Saved now, because after the reconnect con->Handle() gives the new handle.
    SQLHDBC first = con->Handle();
    auto info = odbctest::Dsn(GetParam());
    ASSERT_TRUE(con->Connect(info.dsn, info.uid, info.pwd)) << con->VBerr;
    // The old statement went with the old connection.
    EXPECT_TRUE(st->Free());
    EXPECT_EQ(con->Statements().Count(), 0);
    EXPECT_FALSE(con->Free());
    EXPECT_TRUE(Registered(con->Handle()));
    // The driver manager may hand out the freed address again. The old key is then also the new
    // key and is rightly registered, so its absence can be tested only when the two handles
    // differ.
    if (con->Handle() != first) {
        EXPECT_FALSE(Registered(first));
    }
    // Counts by object, since an entry left behind under the old key would point to the same con
    // and give 2. The registry is indexed from 1.
    int mine = 0;
    for (int32_t i = 1; i <= gConnections().Count(); ++i)
        if (gConnections().Item(i).AsObject<odbccon>() == con) ++mine;
    EXPECT_EQ(mine, 1);
    // And the new one works.
    auto s = odbctest::MakeStmt(con);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->CEX("SELECT 1")) << s->VBerr;
}

TEST_P(Connection, DisconnectRollsBackKillsStatementsAndUnregisters) {
    const std::string& t = Table("disc", "id INTEGER");
    // Keeps the INSERT below uncommitted. With autocommit on, the row would be stored at once and
    // the final count could not show a rollback.
    ASSERT_TRUE(con->SetACOff());
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (1)")) << st->VBerr;
    // Three statements: one just made, one prepared, one with an open cursor.
    auto s2 = odbctest::MakeStmt(con);
    auto s3 = odbctest::MakeStmt(con);
    ASSERT_TRUE(s2 && s3);
    ASSERT_TRUE(s2->Prep("SELECT id FROM " + t));
    ASSERT_TRUE(s3->Prep("SELECT id FROM " + t) && s3->Execute() && s3->Fetch());
    // The fixture's st is registered too, so two new statements make three.
    ASSERT_EQ(con->Statements().Count(), 3);
    // Saved for the registry check after Disconnect, when con no longer has this handle.
    SQLHDBC h = con->Handle();

    EXPECT_TRUE(con->Disconnect()) << con->VBerr;
    // The test still holds all three pointers, so the objects outlive the disconnect. What must be
    // gone is their driver handle and the in-use state, whichever stage each statement had
    // reached.
    for (auto& s : {st, s2, s3}) {
        EXPECT_TRUE(s->Free());
        EXPECT_FALSE(s->InUse());
    }
    EXPECT_EQ(con->Statements().Count(), 0);
    EXPECT_TRUE(con->Free());
    EXPECT_FALSE(Registered(h));
    EXPECT_EQ(con->uid, "");
    EXPECT_EQ(con->Pswd, "");
    EXPECT_EQ(con->Dbn, "");
    // con is closed by now, so the count comes from another connection. "0" means the disconnect
    // rolled the row back, where a commit would have given "1".
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
}

TEST(ConnectionRefused, FailsWithoutABoxAndStaysUnregistered) {
    // There is no fixture here, so the test has to make sure of the environment itself before any
    // odbccon can connect.
    odbctest::EnsureEnv();
    auto pg = testsupport::PgDsn();
    struct Case {
        const char* what;
        std::string dsn, uid, pwd;
    };
    // The first two cases spoil one part of a login that otherwise works, the third names a source
    // that does not exist. All three must end in the same error number.
    const Case cases[] = {
        {"wrong password", pg.dsn, pg.uid, pg.pwd + "X"},
        {"wrong user", pg.dsn, "NOSUCHUSER", pg.pwd},
        {"unknown data source", "no_such_dsn", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case, so a box recorded in one case cannot count in the next.
        testsupport::RecordingHost host;
        // Compared with the count afterwards instead of with zero, so connections left open
        // elsewhere in the process do not matter.
        int32_t before = gConnections().Count();
        auto con = std::make_shared<odbccon>();
        EXPECT_FALSE(con->Connect(c.dsn, c.uid, c.pwd));
        EXPECT_EQ(con->VBerr, OdbcErrBase + 11007);
        EXPECT_FALSE(con->OK());
        EXPECT_TRUE(con->Free());
        EXPECT_EQ(gConnections().Count(), before);
        // The refused password must not stay behind in the object.
        EXPECT_EQ(con->Pswd, "");
        EXPECT_TRUE(host.Prompts().empty());
    }
}

// The old session is closed before the new login is tried, so a refusal cannot fall back on it.
// The object ends up with no handle, no registry entry and no user name.
TEST(ConnectionRefused, RefusedReconnectLeavesTheObjectUnconnected) {
    auto con = odbctest::Connect(Db::Pg);
    ASSERT_TRUE(con);
    SQLHDBC h = con->Handle();
    auto pg = testsupport::PgDsn();
    EXPECT_FALSE(con->Connect(pg.dsn, pg.uid, "WRONG"));
    EXPECT_TRUE(con->Free());
    EXPECT_FALSE(Registered(h));
    EXPECT_EQ(con->uid, "");
}

// DrvConnect must leave the same state as Connect: registered, with the login kept in uid and
// Pswd, and usable by statements. The host is created first so that it would catch a box shown at
// any point up to the disconnect.
TEST(DriverConnect, ConnectsThroughAConnectionString) {
    odbctest::EnsureEnv();
    testsupport::RecordingHost host;
    auto pg = testsupport::PgDsn();
    auto con = std::make_shared<odbccon>();
    ASSERT_TRUE(con->DrvConnect(nullptr, pg.dsn, testsupport::RequiredEnv("VANTOREL_PG_DB"), pg.uid, pg.pwd))
        << con->VBerr;
    EXPECT_TRUE(Registered(con->Handle()));
    EXPECT_EQ(con->uid, pg.uid);
    EXPECT_EQ(con->Pswd, pg.pwd);
    auto s = odbctest::MakeStmt(con);
    ASSERT_TRUE(s && s->CEX("SELECT 1"));
    EXPECT_TRUE(con->Disconnect());
    EXPECT_TRUE(host.Prompts().empty());
}

// Unlike Connect, which fails without a box, a refused DrvConnect reports to the user as well as
// setting VBerr.
TEST(DriverConnect, RefusedShowsTheDriverConnectBox) {
    odbctest::EnsureEnv();
    testsupport::RecordingHost host;
    auto pg = testsupport::PgDsn();
    auto con = std::make_shared<odbccon>();
    EXPECT_FALSE(con->DrvConnect(nullptr, pg.dsn, testsupport::RequiredEnv("VANTOREL_PG_DB"), pg.uid, "WRONG"));
    EXPECT_EQ(con->VBerr, OdbcErrBase + 11028);
    EXPECT_TRUE(con->Free());
    // Stops the test when no box was shown, because the lines below index boxes[0].
    ASSERT_EQ(host.boxes.size(), 1u);
    // The prompt joins two return codes: -1 is SQL_ERROR from the connect, 0 is SQL_SUCCESS from
    // freeing the handle afterwards.
    EXPECT_EQ(host.boxes[0].prompt, "SqlConnect returned -1.SQLFreeConnect returned 0.");
    EXPECT_EQ(host.boxes[0].title, "ODBC ERROR");
    EXPECT_EQ(host.boxes[0].style, vbOKOnly);
}

// ---- transactions and options ------------------------------------------------

class Transactions : public BothDb {};
ODBCTEST_BOTH_DB(Transactions);

// Autocommit stays off throughout, so each Commit or Rollback ends one transaction and the next
// INSERT opens another.
TEST_P(Transactions, CommitAndRollbackAreSeenFromASecondConnection) {
    const std::string& t = Table("tx", "id INTEGER");
    ASSERT_TRUE(con->SetACOff());
    struct Step {
        int id;
        bool commit;
        const char* visible;  // rows the second connection sees afterwards
    };
    // Row 1 is committed (1 visible), row 2 is rolled back (still 1), row 3 is committed (2
    // visible).
    for (Step s : {Step{1, true, "1"}, Step{2, false, "1"}, Step{3, true, "2"}}) {
        SCOPED_TRACE(s.id);
        ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (" + std::to_string(s.id) + ")")) << st->VBerr;
        EXPECT_TRUE(s.commit ? con->Commit() : con->Rollback());
        EXPECT_TRUE(con->OK());
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), s.visible);
    }
    // The count alone could not tell which rows survived. A maximum of 3 shows that the second
    // committed row is row 3 and not row 2.
    EXPECT_EQ(Scalar("SELECT MAX(id) FROM " + t), "3");
}

// In ODBC, ending a transaction with a null connection handle applies to all connections of the
// environment. An odbccon without a handle must therefore refuse by itself and not pass the call
// on.
TEST_P(Transactions, AnUnconnectedObjectEndsNobodysWork) {
    const std::string& t = Table("txu", "id INTEGER");
    ASSERT_TRUE(con->SetACOff());
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (1)"));
    auto idle = std::make_shared<vt::odbccon>();
    EXPECT_FALSE(idle->Rollback());
    EXPECT_EQ(idle->VBerr, vt::OdbcErrBase + 11024);
    EXPECT_FALSE(idle->Commit());
    EXPECT_EQ(idle->VBerr, vt::OdbcErrBase + 11021);
    EXPECT_FALSE(idle->Disconnect());  // its rollback must not reach the other connection either
    // "0" means that idle's Commit did not reach con's transaction. It cannot yet rule out a
    // rollback; the commit and second count below do that.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
    ASSERT_TRUE(con->Commit());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "1");  // the open work survived
}

TEST_P(Transactions, AutocommitOnAndOff) {
    const std::string& t = Table("ac", "id INTEGER");
    ASSERT_TRUE(con->SetACOff());
    // Asked of the driver, so it proves that the option was really set there.
    EXPECT_EQ(ConnectOption(con->Handle(), SQL_AUTOCOMMIT), SQLULEN{SQL_AUTOCOMMIT_OFF});
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (1)"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
    // Switching autocommit on commits the open work (ODBC), and from then on
    // every statement is committed at once.
    ASSERT_TRUE(con->SetACOn());
    EXPECT_EQ(ConnectOption(con->Handle(), SQL_AUTOCOMMIT), SQLULEN{SQL_AUTOCOMMIT_ON});
    ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (2)"));
    // Row 1 was committed by the switch and row 2 by its own statement, with no Commit call in
    // between.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "2");
}

// CEX_RCC runs a statement and ends the transaction according to the outcome: on success it
// commits and returns the row count, on failure it rolls back and returns -1.
TEST_P(Transactions, CexRccCommitsOrRollsBack) {
    const std::string& t = Table("rcc", "id INTEGER");
    // The rows go in through raw, a separate connection, so they are stored before con's first
    // transaction begins.
    raw->exec("INSERT INTO " + t + " VALUES (1)");
    raw->exec("INSERT INTO " + t + " VALUES (2)");
    raw->exec("INSERT INTO " + t + " VALUES (3)");
    ASSERT_TRUE(con->SetACOff());
    // Ids 2 and 3 become 12 and 13, so the result is 2 and two rows are above 10.
    EXPECT_EQ(st->CEX_RCC("UPDATE " + t + " SET id = id + 10 WHERE id >= 2"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE id > 10"), "2");  // committed

    // Left open on purpose: the failing CEX_RCC below must take this earlier work back too, not
    // just its own statement.
    ASSERT_TRUE(st->CEX("DELETE FROM " + t));
    EXPECT_EQ(st->CEX_RCC("UPDATE no_such_table_rcc SET x = 1"), -1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "3");  // the delete was rolled back
    // The same statement object has to be usable after the failure. PostgreSQL refuses further
    // commands in a failed transaction until it is rolled back, so this also shows that the
    // rollback took place.
    EXPECT_TRUE(st->CEX("SELECT COUNT(*) FROM " + t) && st->Fetch());
    EXPECT_EQ(CLng(st->Getc(1)), 3);
}

TEST_P(Transactions, SetOptionFailureRaises11022) {
    testsupport::RecordingHost host;
    // 12345 is neither autocommit on nor off, which makes the driver refuse the call.
    EXPECT_FALSE(con->SetOption(SQL_AUTOCOMMIT, 12345));
    EXPECT_EQ(con->VBerr, OdbcErrBase + 11022);
    EXPECT_FALSE(con->OK());
    EXPECT_EQ(con->Result(), SQL_ERROR);
    // The diagnostic is pending on the connection.
    Variant d = con->ErrData();
    // Slot 0 is the return code of reading the diagnostic, not of the call that failed; Result()
    // above holds that one.
    EXPECT_EQ(d.At(0).IntValue(), SQL_SUCCESS);
    // Slot 2 is the SQLSTATE, which is five characters long in ODBC. The wording of the message in
    // slot 3 depends on the driver, so it only has to be non-empty.
    EXPECT_EQ(d.At(2).Text().size(), 5u) << d.At(2).Text();
    EXPECT_FALSE(d.At(3).Text().empty());
    EXPECT_TRUE(host.Prompts().empty());
}

// Isolation by index: PostgreSQL takes the level (outside a transaction only,
// hence the rollback first); SQLite answers with information and stays serializable.
class Isolation : public odbctest::PgOnly {};

TEST_F(Isolation, PostgresIndicesAndTheRollbackFirst) {
    const std::string& t = Table("sil", "id INTEGER");
    struct Case {
        int16_t index;
        SQLULEN level;
        const char* shown;
    };
    // The index is odbccon's own numbering and does not follow the order of the ODBC levels: 0 is
    // read committed, 1 serializable, 2 read uncommitted and 3 repeatable read.
    for (Case c : {Case{2, SQL_TXN_READ_UNCOMMITTED, "read uncommitted"}, Case{0, SQL_TXN_READ_COMMITTED, "read committed"},
                   Case{1, SQL_TXN_SERIALIZABLE, "serializable"}, Case{3, SQL_TXN_REPEATABLE_READ, "repeatable read"}}) {
        SCOPED_TRACE(c.index);
        // Open work: the isolation cannot change inside a transaction.
        ASSERT_TRUE(con->SetACOff());
        ASSERT_TRUE(st->CEX("INSERT INTO " + t + " VALUES (1)"));
        EXPECT_TRUE(con->SIL(c.index)) << con->VBerr;
        // This is what the driver believes; the SHOW below asks the server, so a level that never
        // got there would be noticed.
        EXPECT_EQ(ConnectOption(con->Handle(), SQL_TXN_ISOLATION), c.level);
        ASSERT_TRUE(st->CEX("SHOW transaction_isolation") && st->Fetch());
        EXPECT_EQ(st->Getc(1).Text(), c.shown);
        // With autocommit off, SHOW opened a transaction of its own, which is ended here before
        // the next case.
        ASSERT_TRUE(con->Rollback());
        // The INSERT made before SIL was rolled back by it. Had SIL committed the row, the
        // Rollback above could not have removed it and the count would be "1".
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
    }
}

class IsolationLite : public odbctest::LiteOnly {};

// Index 2 asks for read uncommitted. A success with information has to count as success, and the
// level is not compared because SQLite does not change it.
TEST_F(IsolationLite, AcceptedWithInformation) {
    EXPECT_TRUE(con->SIL(2)) << con->VBerr;
    EXPECT_TRUE(con->OK());
}

TEST_P(Transactions, IsolationIndexOutsideTheTableRaises11022) {
    for (int16_t bad : {int16_t{-1}, int16_t{5}, int16_t{200}}) {
        // Cleared so that the number left by the previous index cannot satisfy the check.
        con->VBerr = 0;
        EXPECT_FALSE(con->SIL(bad)) << bad;
        EXPECT_EQ(con->VBerr, OdbcErrBase + 11022) << bad;
    }
    // A refused index must not cost the connection.
    EXPECT_FALSE(con->Free());
}

// ---- driver information ----------------------------------------------------------

class DriverInfo : public BothDb {};
ODBCTEST_BOTH_DB(DriverInfo);

TEST_P(DriverInfo, QualifierSeparator) {
    Variant v;
    // A start value no length can have, so the 1 below must have been written by the call.
    int16_t size = -7;
    con->GetInfoChar_XX(SQL_QUALIFIER_NAME_SEPARATOR, v, size);
    EXPECT_EQ(v, Variant("."));
    EXPECT_EQ(size, 1);
    EXPECT_TRUE(con->OK());
}

TEST_P(DriverInfo, TextAndNumberInfo) {
    Variant name;
    int16_t size = 0;
    con->GetInfoChar_XX(SQL_DBMS_NAME, name, size);
    EXPECT_EQ(name.Text(), IsPg() ? "PostgreSQL" : "SQLite");
    // The size is the length of the text without a terminator: 10 for PostgreSQL, 6 for SQLite.
    EXPECT_EQ(size, static_cast<int16_t>(name.Text().size()));

    int32_t n = -1;
    con->GetDWInfo_XX(SQL_DEFAULT_TXN_ISOLATION, n, size);
    EXPECT_EQ(n, IsPg() ? SQL_TXN_READ_COMMITTED : SQL_TXN_SERIALIZABLE);
    // For a number the size is that of the 32-bit value. The variable still held 10 or 6 from the
    // name, so 4 has to be a new result.
    EXPECT_EQ(size, 4);
}

// The two info calls report failure by throwing ProgramError, whereas SetOption or Connect return
// false and set VBerr.
TEST_P(DriverInfo, InfoErrors) {
    Variant v;
    int16_t size = 0;
    int32_t n = 0;
    // Turns a throwing call into a number to compare: the error number, or 0 when nothing was
    // thrown. An exception of another type passes through and fails the test.
    auto raised = [](auto&& f) {
        try {
            f();
        } catch (const ProgramError& e) {
            return e.number();
        }
        return 0;
    };
    // No driver here knows information type 30000, so the connection is fine and the question is
    // refused. Without a connection, as after the Disconnect below, the number is 11095 instead.
    EXPECT_EQ(raised([&] { con->GetInfoChar_XX(30000, v, size); }), OdbcErrBase + 11096);
    EXPECT_FALSE(con->OK());
    ASSERT_TRUE(con->Disconnect());
    EXPECT_EQ(raised([&] { con->GetInfoChar_XX(SQL_QUALIFIER_NAME_SEPARATOR, v, size); }), OdbcErrBase + 11095);
    EXPECT_EQ(raised([&] { con->GetDWInfo_XX(SQL_DEFAULT_TXN_ISOLATION, n, size); }), OdbcErrBase + 11095);
}

// The function table is read once per connection: a second question leaves
// the last return code alone, a reconnect reads the table again.
TEST_P(DriverInfo, GetFunctionBoundsAndCaching) {
    // Leaves SQL_ERROR as the last return code. A later successful driver call would overwrite it,
    // so Result() tells whether GetFunction asked the driver or answered by itself.
    auto spoilRc = [&] { ASSERT_FALSE(con->SetOption(SQL_AUTOCOMMIT, 12345)); };
    spoilRc();
    // Numbers outside 1 to 100 are answered with 0 before the driver is involved. In ODBC,
    // function number 0 stands for the whole table and not for one function.
    for (int f : {0, -1, 101, 1000}) {
        EXPECT_EQ(con->GetFunction(f), 0) << f;
        EXPECT_EQ(con->Result(), SQL_ERROR) << "asked the driver for " << f;
    }
    // The first valid question reads the table, which replaces the spoiled return code with
    // SQL_SUCCESS.
    EXPECT_EQ(con->GetFunction(SQL_API_SQLPREPARE), 1);
    EXPECT_EQ(con->Result(), SQL_SUCCESS);
    spoilRc();
    EXPECT_EQ(con->GetFunction(SQL_API_SQLEXECUTE), 1);
    EXPECT_EQ(con->GetFunction(SQL_API_SQLEXTENDEDFETCH), 1);
    EXPECT_EQ(con->GetFunction(SQL_API_SQLPREPARE), 1);
    EXPECT_EQ(con->Result(), SQL_ERROR) << "the table was read again";

    auto info = odbctest::Dsn(GetParam());
    ASSERT_TRUE(con->Connect(info.dsn, info.uid, info.pwd));
    // Spoiled after the reconnect, so the return code of Connect itself cannot pass for a new read
    // of the table.
    spoilRc();
    EXPECT_EQ(con->GetFunction(SQL_API_SQLPREPARE), 1);
    EXPECT_EQ(con->Result(), SQL_SUCCESS) << "a new connection must read its own table";

    ASSERT_TRUE(con->Disconnect());
    // The table was read a moment ago, yet without a connection the answer is 0 and not the
    // remembered 1.
    EXPECT_EQ(con->GetFunction(SQL_API_SQLPREPARE), 0);
}

// ---- diagnostics ---------------------------------------------------------------------

TEST(ConnectionDiagnostics, UnconnectedObject) {
    odbctest::EnsureEnv();
    testsupport::RecordingHost host;
    odbccon con;
    Variant d = con.ErrData();
    ASSERT_TRUE(d.IsArray());
    // ErrData gives an array from 0 to 3: return code (Integer), native error (Long), state and
    // message. Without a connection there is no driver to ask, so fixed texts fill the last two.
    EXPECT_EQ(d.LBound(), 0);
    EXPECT_EQ(d.UBound(), 3);
    EXPECT_EQ(d.At(0), Variant(int16_t{0}));
    EXPECT_EQ(d.At(1), Variant(int32_t{0}));
    EXPECT_EQ(d.At(2), Variant("Disconnected"));
    EXPECT_EQ(d.At(3), Variant("Inactive connection"));
    EXPECT_EQ(con.Errnum(), 0);
    EXPECT_EQ(con.Errd(), 0);
    // Three calls were made, yet only one box is shown, so asking for the bare numbers does not
    // bring up a second one.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].prompt, "SQL error. Code = 0. State = Disconnected. Message = Inactive connection.");
    EXPECT_EQ(host.boxes[0].title, host.AppTitle());
    EXPECT_EQ(host.boxes[0].style, vbOKOnly);
}

// Here the connection is live and has no error waiting. The driver is asked and answers
// SQL_NO_DATA, which is the 100 in the prompt.
TEST_P(Connection, NothingPendingGivesTheNoDataDiagnostic) {
    testsupport::RecordingHost host;
    Variant d = con->ErrData();
    EXPECT_EQ(d.At(0).IntValue(), SQL_NO_DATA);
    EXPECT_EQ(d.At(1), Variant(int32_t{-1}));
    EXPECT_EQ(d.At(2), Variant(""));
    EXPECT_EQ(d.At(3), Variant(""));
    EXPECT_EQ(con->Errd(), -1);
    // The list must hold exactly this one prompt, so the Errd call above adds none.
    EXPECT_EQ(host.Prompts(), std::vector<std::string>{"Error return 100 during call to SQLERROR."});
}

// ---- the environment and the data sources ---------------------------------------------------

TEST(Environment, FreeEnvDisconnectsEverythingAndIsIdempotent) {
    // Two connections on different drivers share the one environment, and a statement is open on
    // the first, so FreeEnv has to close at every level.
    auto a = odbctest::Connect(Db::Pg);
    auto b = odbctest::Connect(Db::Lite);
    ASSERT_TRUE(a && b);
    auto s = odbctest::MakeStmt(a);
    ASSERT_TRUE(s);
    EXPECT_TRUE(FreeEnv());
    EXPECT_EQ(gEnv, nullptr);
    EXPECT_TRUE(a->Free());
    EXPECT_TRUE(b->Free());
    EXPECT_TRUE(s->Free());
    EXPECT_EQ(gConnections().Count(), 0);
    // gEnv is already null here; freeing once more still counts as success.
    EXPECT_TRUE(FreeEnv());
    // Allocating again gives a working environment.
    ASSERT_TRUE(AllocEnv().BoolValue());
    EXPECT_NE(gEnv, nullptr);
    auto c = odbctest::Connect(Db::Lite);
    ASSERT_TRUE(c);
    // AllocEnv over an existing environment frees it first, disconnecting.
    ASSERT_TRUE(AllocEnv().BoolValue());
    EXPECT_TRUE(c->Free());
    EXPECT_EQ(gConnections().Count(), 0);
}

// The data-source list of a private configuration. The driver manager keeps
// the configuration folder it read first for the life of the process, so
// each case runs in a fresh process of this binary (a death-test child) with
// ODBCINI / ODBCSYSINI pointing at files written here.
class DataSourceList : public ::testing::Test {
protected:
    // The threadsafe style starts the binary anew for the child, which runs SetUp again. The
    // process id in the folder name keeps the files of parent and child apart.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        dir = std::filesystem::temp_directory_path() / ("vt_dsn_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "odbcinst.ini") << "[SQLITE3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
        // An empty system list, so that only the sources in user.ini can appear.
        std::ofstream(dir / "odbc.ini") << "";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // In the child: the list of the configuration userIni, written to stderr
    // one "name|description|column 2 kind" a line, with its bounds.
    [[noreturn]] void ListAndExit(const std::string& userIni) {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the driver manager reads it. The variables below must likewise be set
        // before AllocEnv.
        std::ofstream(dir / "user.ini") << userIni;
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir / "user.ini").c_str(), 1);
        // An exit code other than 0 makes a failed allocation fail the test by itself, apart from
        // a mismatch in the text.
        if (!AllocEnv().BoolValue()) _exit(3);
        Variant d = DataSources();
        std::string out;
        if (d.IsNull()) {
            out = "NULL\n";
        } else {
            out = "bounds " + std::to_string(d.LBound(1)) + ".." + std::to_string(d.UBound(1)) + " x " +
                  std::to_string(d.LBound(2)) + ".." + std::to_string(d.UBound(2)) + "\n";
            for (int32_t r = d.LBound(1); r <= d.UBound(1); ++r)
                out += d.At(r, 0).Text() + "|" + d.At(r, 1).Text() + "|" + std::to_string(d.At(r, 2).VarType()) + "\n";
        }
        // EXPECT_EXIT matches its pattern against the child's stderr.
        fputs(out.c_str(), stderr);
        _exit(0);
    }

    std::filesystem::path dir;
};

// With no source configured the result is Null, not an array without rows, so callers have to test
// for it before asking for bounds.
TEST_F(DataSourceList, NoneIsNull) {
    EXPECT_EXIT(ListAndExit(""), ::testing::ExitedWithCode(0), "^NULL\n$");
}

TEST_F(DataSourceList, SeveralInTheDriverManagersOrder) {
    // Column 2 stays Empty (kind 0); a name of 32 bytes fits the name buffer.
    EXPECT_EXIT(ListAndExit("[alpha]\nDriver=SQLITE3\nDescription=first\nDatabase=/tmp/a.db\n"
                            "[beta]\nDriver=SQLITE3\nDatabase=/tmp/b.db\n"
                            "[a_name_of_exactly_thirty_two_ch]\nDriver=SQLITE3\nDatabase=/tmp/c.db\n"),
                ::testing::ExitedWithCode(0),
                "^bounds 0..2 x 0..2\nalpha\\|SQLITE3\\|0\nbeta\\|SQLITE3\\|0\na_name_of_exactly_thirty_two_ch\\|SQLITE3\\|0\n$");
}

TEST(DataSourcesOfTheRun, TheTestSourcesAreListed) {
    odbctest::EnsureEnv();
    Variant d = DataSources();
    ASSERT_TRUE(d.IsArray());
    std::map<std::string, std::string> found;
    // The order is up to the driver manager, so the rows are looked up by name. A source that is
    // missing reads as an empty text below and fails the comparison.
    for (int32_t r = d.LBound(1); r <= d.UBound(1); ++r) found[d.At(r, 0).Text()] = d.At(r, 1).Text();
    EXPECT_EQ(found[testsupport::RequiredEnv("VANTOREL_PG_DSN")], "PSQL");
    EXPECT_EQ(found[testsupport::RequiredEnv("VANTOREL_LITE_DSN")], "SQLITE3");
}

// ---- the statement registry ------------------------------------------------------------------

TEST_P(Connection, StatementRegistry) {
    // With the fixture's st this is the second registered statement.
    auto s2 = odbctest::MakeStmt(con);
    ASSERT_TRUE(s2);
    EXPECT_EQ(con->Statements().Count(), 2);
    EXPECT_TRUE(con->Statements().Contains(HandleKey(st->Handle())));
    EXPECT_EQ(con->Statements().Item(HandleKey(s2->Handle())).AsObject<odbcstmt>(), s2);

    // A statement without a handle is not registered; an unknown handle is
    // not dropped and leaves VBerr alone.
    con->AddStmt(std::make_shared<odbcstmt>());
    EXPECT_EQ(con->Statements().Count(), 2);
    // A marker value: it is still 42 afterwards only if DropStmt sets no error for a handle it
    // does not know.
    con->VBerr = 42;
    EXPECT_FALSE(con->DropStmt(reinterpret_cast<SQLHSTMT>(uintptr_t{12345})));
    EXPECT_EQ(con->VBerr, 42);

    // Frees every statement of the connection, even those the test still holds, and leaves the
    // connection itself open.
    con->Kill_Statements();
    EXPECT_EQ(con->Statements().Count(), 0);
    EXPECT_TRUE(st->Free());
    EXPECT_TRUE(s2->Free());
    EXPECT_FALSE(con->Free());
}

// A statement nobody holds any more frees its handle and leaves the
// registry; a connected connection nobody holds (taken out of the registry
// of connections) disconnects and frees its handle.
TEST_P(Connection, DroppedObjectsFreeTheirHandles) {
    auto s2 = odbctest::MakeStmt(con);
    ASSERT_TRUE(s2);
    // Kept as text, because after the reset there is no statement left to ask for its handle.
    const std::string key = HandleKey(s2->Handle());
    ASSERT_TRUE(con->Statements().Contains(key));
    // On PostgreSQL the statement's open result is a cursor of the session
    // (cursor fetch), which goes with the handle.
    auto cursors = [&] {
        // This query runs as a cursor too and would find its own text. Splitting the pattern
        // around || keeps the searched word out of that text. A failure returns "?", which equals
        // neither expected count.
        if (!st->Prep("SELECT count(*) FROM pg_cursors WHERE statement LIKE '%generate' || '_series%'") || !st->Execute() || !st->Fetch()) return std::string("?");
        std::string n = CStr(st->Getc(1));
        st->Cancel();
        return n;
    };
    if (IsPg()) {
        ASSERT_TRUE(s2->Prep("SELECT g FROM generate_series(1, 10) g")) << s2->Errd();
        ASSERT_TRUE(s2->Execute()) << s2->Errd();
        ASSERT_TRUE(s2->Fetch());
        ASSERT_EQ(cursors(), "1");
    }
    // A weak pointer watches the statement without keeping it alive. It can expire only if the
    // connection's registry does not own the statement either.
    std::weak_ptr<odbcstmt> gone = s2;
    s2.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_FALSE(con->Statements().Contains(key));
    EXPECT_EQ(con->Statements().Count(), 1);
    if (IsPg()) {
        EXPECT_EQ(cursors(), "0") << "the statement's handle is still allocated";
    }

    auto other = odbctest::Connect(GetParam());
    ASSERT_TRUE(other);
    auto s3 = odbctest::MakeStmt(other);
    std::string pid;
    if (IsPg()) {
        ASSERT_TRUE(s3->CEX("SELECT pg_backend_pid()")) << s3->Errd();
        ASSERT_TRUE(s3->Fetch());
        // Asked for while the session exists, so that it can be looked up in pg_stat_activity once
        // the connection is gone.
        pid = CStr(s3->Getc(1));
        s3->Cancel();
    }
    gConnections().Remove(HandleKey(other->Handle()));
    // The statement keeps its connection alive.
    std::weak_ptr<odbccon> watch = other;
    other.reset();
    EXPECT_FALSE(watch.expired());
    // The statement was the last owner of the connection, so this one reset destroys both.
    s3.reset();
    EXPECT_TRUE(watch.expired());
    if (IsPg()) {
        // The server sees the session end.
        std::string left;
        // The server process ends a little after the client disconnects, so the check is repeated
        // up to 100 times, 50 ms apart, about five seconds at most.
        for (int i = 0; i < 100; ++i) {
            left = Scalar("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid);
            if (left == "0") break;
            usleep(50000);
        }
        EXPECT_EQ(left, "0") << "the connection is still open";
    }
}

// A login value in a driver connect string can never add attributes of its
// own: it is braced where it holds ";", "{" or "}" or starts with a blank.
TEST(DriverConnect, LoginValuesAreBracedWhereNeeded) {
    // Inside braces a closing brace is doubled: b}c becomes {b}}c}, and {x} becomes {{x}}}. A
    // trailing blank needs no braces, and the three-byte character shows that other bytes pass
    // through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"secret", "secret"},   {"", ""},           {"a;UID=postgres", "{a;UID=postgres}"},
        {"b}c", "{b}}c}"},      {"{x}", "{{x}}}"},  {" lead", "{ lead}"},
        {"trail ", "trail "},   {"\xE2\x82\xAC;", "{\xE2\x82\xAC;}"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(vt::ConnectValue(in), want) << in;
}
