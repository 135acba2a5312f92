// odbcstmt: procedure calls (ProcPrep, ProcParmDefault, BindProcParm,
// ProcSRS, GetParm) against the real drivers; the procedures come from
// fixtures/pg_procedures.sql.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"
#include "support/fixture_sql.h"

using namespace vt;
using odbctest::Db;

namespace {

int32_t Err(int32_t code) { return ErrNumberFor(code); }

using odbctest::Day;

std::vector<std::string> FixtureStatements(const std::string& schema) {
    return testsupport::FixtureStatements("pg_procedures.sql", schema);
}

// The PostgreSQL tests with the fixture's procedures in a schema of their own.
class ProcPg : public odbctest::PgOnly {
protected:
    void SetUp() override {
        PgOnly::SetUp();
        if (HasFatalFailure()) return;
        schema = odbctest::UniqueName("proc");
        for (const auto& s : FixtureStatements(schema)) ASSERT_NO_THROW(raw->exec(s));
    }
    void TearDown() override {
        PgOnly::TearDown();
        if (raw && !schema.empty()) raw->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
    std::string schema;
};

class ProcBoth : public odbctest::BothDb {};
INSTANTIATE_TEST_SUITE_P(Proc, ProcBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

}  // namespace

TEST_F(ProcPg, CallWithoutMarkers) {
    ASSERT_TRUE(st->ProcPrep("call " + schema + ".tick()")) << st->Errd();
    EXPECT_EQ(st->Nparms(), 0);
    EXPECT_EQ(st->GetParm(1), Variant::Error(1));
    EXPECT_FALSE(st->BindProcParm(Variant(int32_t{1}), 1));
    EXPECT_EQ(st->ProcParmDefault(1), Variant::Error(1));
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_TRUE(st->ProcSRS());
    EXPECT_EQ(st->NCols(), 0);
    EXPECT_EQ(Scalar("SELECT t FROM " + schema + ".log"), "tick");
}

TEST_F(ProcPg, EveryKindGoesInAndComesBackChanged) {
    ASSERT_TRUE(st->ProcPrep("call " + schema + ".kinds(?, ?, ?, ?, ?, ?)")) << st->Errd();
    ASSERT_EQ(st->Nparms(), 6);
    const int16_t types[] = {SQL_INTEGER, SQL_VARCHAR, SQL_FLOAT, SQL_DATE, SQL_TIMESTAMP, SQL_TIME};
    for (int p = 1; p <= 6; ++p) ASSERT_EQ(st->Ptype(p), types[p - 1]) << p;
    // Before the values: placeholders by kind, and NULL in every slot.
    EXPECT_EQ(st->ProcParmDefault(1), Variant(int16_t{0}));
    EXPECT_EQ(st->ProcParmDefault(3), Variant(int16_t{0}));
    EXPECT_EQ(st->ProcParmDefault(2), Variant(std::string(static_cast<size_t>(st->Pprec(2)), ' ')));
    EXPECT_EQ(st->ProcParmDefault(4).VarType(), vDate);
    EXPECT_EQ(st->ProcParmDefault(5).VarType(), vDate);
    EXPECT_EQ(st->ProcParmDefault(6), Variant::Error(2));
    EXPECT_EQ(st->ProcParmDefault(7), Variant::Error(1));
    for (int p = 1; p <= 6; ++p) EXPECT_TRUE(st->GetParm(p).IsNull()) << p;

    EXPECT_TRUE(st->BindProcParm(Variant("41"), 1)) << "ToLong converts the text";
    EXPECT_FALSE(st->BindProcParm(Variant("forty"), 1));
    EXPECT_EQ(st->GetParm(1), Variant(int32_t{41})) << "a refused value leaves the slot";
    EXPECT_TRUE(st->BindProcParm(Variant("\xE2\x82\xACuro"), 2));
    EXPECT_TRUE(st->BindProcParm(Variant(1.25), 3));
    EXPECT_TRUE(st->BindProcParm(Day(2024, 2, 28, 13, 14, 15), 4));
    EXPECT_TRUE(st->BindProcParm(Variant("2001-02-03 04:05:06"), 5));
    EXPECT_FALSE(st->BindProcParm(Day(1899, 12, 30, 10, 0, 0), 6)) << "TIME is always refused";
    EXPECT_TRUE(st->BindProcParm(Variant::Null(), 6));
    EXPECT_FALSE(st->BindProcParm(Variant(int32_t{1}), 0));
    EXPECT_FALSE(st->BindProcParm(Variant(int32_t{1}), 7));

    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_EQ(st->GetParm(1), Variant(int32_t{42}));
    EXPECT_EQ(st->GetParm(2), Variant("\xE2\x82\xACURO!"));
    EXPECT_EQ(st->GetParm(3), Variant(2.5));
    EXPECT_EQ(st->GetParm(4), Day(2024, 2, 29));
    EXPECT_EQ(st->GetParm(5), Day(2001, 2, 3, 5, 5, 6));
    EXPECT_EQ(st->GetParm(6), Variant::Error(2)) << "10:01 came back; a time is not read";

    // The same values come back as a one-row result set.
    ASSERT_TRUE(st->ProcSRS());
    ASSERT_EQ(st->NCols(), 6);
    ASSERT_TRUE(st->Fetch()) << st->Errd();
    EXPECT_EQ(st->Getc(1), Variant(int32_t{42}));
    EXPECT_EQ(st->Getc(2), Variant("\xE2\x82\xACURO!"));
    EXPECT_EQ(st->Getc(4), Day(2024, 2, 29));
    EXPECT_EQ(st->Getc(6), Day(1899, 12, 30, 10, 1, 0));
}

TEST_F(ProcPg, NullForEveryKind) {
    ASSERT_TRUE(st->ProcPrep("call " + schema + ".kinds(?, ?, ?, ?, ?, ?)")) << st->Errd();
    const Variant values[] = {Variant(int32_t{1}), Variant("x"), Variant(1.0), Day(2000, 1, 1), Day(2000, 1, 1)};
    for (int p = 1; p <= 5; ++p) ASSERT_TRUE(st->BindProcParm(values[p - 1], p)) << p;
    for (int p = 1; p <= 6; ++p) EXPECT_TRUE(st->BindProcParm(Variant::Null(), p)) << p;
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(st->GetParm(p).IsNull()) << p;
    ASSERT_TRUE(st->Execute()) << st->Errd();
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(st->GetParm(p).IsNull()) << p;
    // Executed again with values after the NULLs.
    ASSERT_TRUE(st->BindProcParm(Variant(int32_t{1}), 1));
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_EQ(st->GetParm(1), Variant(int32_t{2}));
    EXPECT_TRUE(st->GetParm(2).IsNull());
}

TEST_F(ProcPg, Char10DefaultAndTheElevenCharacterRefusal) {
    // psqlODBC gives a text marker the length MaxVarcharSize; 10 here, as the
    // server does not pass the CHAR(10).
    auto pg = testsupport::PgDsn();
    auto con10 = std::make_shared<odbccon>();
    ASSERT_TRUE(con10->DrvConnect(nullptr, pg.dsn + ";MaxVarcharSize=10", testsupport::RequiredEnv("VANTOREL_PG_DB"),
                                  pg.uid, pg.pwd));
    auto s = odbctest::MakeStmt(con10);
    ASSERT_TRUE(s->ProcPrep("call " + schema + ".pad(?, ?)")) << s->Errd();
    ASSERT_EQ(s->Ptype(1), SQL_CHAR);
    ASSERT_EQ(s->Pprec(1), 10);
    EXPECT_EQ(s->ProcParmDefault(1), Variant("          "));
    EXPECT_TRUE(s->BindProcParm(s->ProcParmDefault(1), 1));
    EXPECT_FALSE(s->BindProcParm(Variant("elevenchars"), 1));
    EXPECT_TRUE(s->BindProcParm(Variant("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"), 1))
        << "ten characters in twenty bytes";
    EXPECT_TRUE(s->BindProcParm(Variant(""), 1));
    EXPECT_TRUE(s->BindProcParm(Variant(int32_t{0}), 2));
    ASSERT_TRUE(s->Execute()) << s->Errd();
    // rpad('', 9, '.') || '|': a full-precision output keeps its last character.
    EXPECT_EQ(s->GetParm(1), Variant(".........|"));
    EXPECT_EQ(s->GetParm(2), Variant(int32_t{10}));
    con10->Disconnect();
}

TEST_F(ProcPg, ProcSRSWithoutAResultSet) {
    // A statement that returns no rows, prepared as a procedure call with
    // markers and a row set of 20. (psqlODBC fails a CALL of a procedure with
    // only IN parameters when they are bound input/output: it waits for the
    // output row that never comes.)
    ASSERT_TRUE(st->ProcPrep("INSERT INTO " + schema + ".log VALUES (?, ?)", Variant(int16_t{20}))) << st->Errd();
    ASSERT_EQ(st->Nparms(), 2);
    EXPECT_EQ(st->RowSetSize(), 20);
    ASSERT_TRUE(st->BindProcParm(Variant(int32_t{7}), 1));
    ASSERT_TRUE(st->BindProcParm(Variant("seven"), 2));
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_TRUE(st->ProcSRS());
    EXPECT_EQ(st->NCols(), 0);
    EXPECT_TRUE(st->InUse());
    EXPECT_EQ(Scalar("SELECT t FROM " + schema + ".log WHERE n = 7"), "seven");
    EXPECT_EQ(st->GetParm(2), Variant("seven"));
}

TEST_P(ProcBoth, WideRowIsPreparedAgainWithFewerRows) {
    // VARCHAR(10000): 40,001 bytes a row, so 1,048,576 bytes hold 26 rows.
    auto t = Table("pwide", "k INTEGER, v VARCHAR(10000)");
    raw->exec("INSERT INTO " + t + " VALUES (1, 'one'), (2, 'two')");
    ASSERT_TRUE(st->ProcPrep("SELECT v FROM " + t + " WHERE k = ?", Variant(int16_t{500}))) << st->Errd();
    ASSERT_EQ(st->ColPrecision(1), 10000);
    EXPECT_EQ(st->RowSetSize(), 26);
    ASSERT_EQ(st->Nparms(), 1);
    ASSERT_TRUE(st->BindProcParm(Variant(int32_t{2}), 1)) << "the repeated prepare bound the parameter";
    ASSERT_TRUE(st->Execute()) << st->Errd();
    int32_t got = 0;
    ASSERT_TRUE(st->ExtFetchNext(got)) << st->Errd();
    EXPECT_EQ(got, 1);
    EXPECT_EQ(st->Getc(1, Variant(int16_t{0})), Variant("two"));
}

TEST_P(ProcBoth, BindProcParmNeedsAProcedurePrepare) {
    auto t = Table("pneed", "n INTEGER");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?)")) << st->Errd();
    EXPECT_FALSE(st->BindProcParm(Variant(int32_t{1}), 1));
    EXPECT_FALSE(st->ProcPrep("SELECT 1", Variant(int16_t{1001})));
    EXPECT_EQ(st->VBerr, Err(11070));
    odbcstmt none;
    EXPECT_FALSE(none.ProcPrep("call x()"));
    EXPECT_EQ(none.VBerr, Err(11047));
    // The procedure prepare binds the marker of any statement.
    ASSERT_TRUE(st->ProcPrep("INSERT INTO " + t + " VALUES (?)")) << st->Errd();
    EXPECT_TRUE(st->BindProcParm(Variant(int32_t{5}), 1));
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_EQ(Scalar("SELECT n FROM " + t), "5");
}

// SQLite describes a column declared with a length of a billion characters as
// a long varchar of that precision. The plain prepare reads it through its
// long-column slot; the procedure map would need a slot beyond 32-bit sizes
// and refuses it with an overflow instead of laying out a wrapped size.
class ProcLite : public odbctest::LiteOnly {};

TEST_F(ProcLite, TextColumnTooWideForAProcedureSlot) {
    auto t = Table("pbillion", "c CHAR(1000000000), n INTEGER");
    raw->exec("INSERT INTO " + t + " VALUES ('abc', 7)");
    const std::string q = "SELECT c, n FROM " + t;

    ASSERT_TRUE(st->Prep(q, Variant(int16_t{3}))) << st->Errd();
    ASSERT_EQ(st->ColPrecision(1), 1000000000);
    ASSERT_TRUE(st->Execute()) << st->Errd();
    int32_t got = 0;
    ASSERT_TRUE(st->ExtFetchNext(got));
    EXPECT_EQ(got, 1);
    EXPECT_EQ(st->Getc(1), Variant("abc"));
    EXPECT_EQ(st->Getc(2), Variant(int32_t{7}));

    // Describing the executed result with the procedure map.
    EXPECT_FALSE(st->ProcSRS());

    for (int16_t rows : {int16_t{1}, int16_t{2}, int16_t{500}}) {
        SCOPED_TRACE(rows);
        EXPECT_FALSE(st->ProcPrep(q, Variant(rows)));
        EXPECT_EQ(st->VBerr, ErrOverflow);
        EXPECT_EQ(st->Getc(2), Variant()) << "nothing laid out to read";
    }
    // The statement is usable again.
    ASSERT_TRUE(st->CEX("SELECT 5") && st->Fetch()) << st->Errd();
    EXPECT_EQ(CLng(st->Getc(1)), 5);
}
