// odbcstmt and odbccon: values that reach the user whole and exact. Texts cut
// at a byte count end on a whole character, long columns come back whole,
// a single-row fetch after a block prepare gives the next row, diagnostics
// keep their text under the program's locale, 64-bit integers stay exact,
// and numbers bound to text markers are written as SQL reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"
#include "support/locale_scope.h"

using namespace vt;
using odbctest::Db;

namespace {

const std::string kEAcute = "\xC3\xA9";            // U+00E9, 2 bytes
const std::string kEuro = "\xE2\x82\xAC";          // U+20AC, 3 bytes
const std::string kGrin = "\xF0\x9F\x98\x80";      // U+1F600, 4 bytes

std::string Repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Whether t is a well-formed UTF-8 text (every character whole).
bool WholeUtf8(const std::string& t) {
    size_t i = 0;
    while (i < t.size()) {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        const size_t need = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (need == 0 || i + need > t.size()) return false;
        for (size_t k = 1; k < need; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        i += need;
    }
    return true;
}

// A text cut by the layer: a non-empty prefix of the whole value, on whole characters.
::testing::AssertionResult CutOnWholeCharacters(const Variant& got, const std::string& whole, size_t maxBytes) {
    if (!got.IsText()) return ::testing::AssertionFailure() << "not a text: kind " << got.VarType();
    const std::string& t = got.Text();
    if (t.empty()) return ::testing::AssertionFailure() << "empty";
    if (t.size() > maxBytes) return ::testing::AssertionFailure() << t.size() << " bytes, more than " << maxBytes;
    if (whole.compare(0, t.size(), t) != 0) return ::testing::AssertionFailure() << "not a prefix of the value";
    if (!WholeUtf8(t)) return ::testing::AssertionFailure() << t.size() << " bytes ending in part of a character";
    return ::testing::AssertionSuccess();
}

// Inserts one text value over the plain connection (a literal: the values
// here hold no quotes).
void InsertText(testsupport::RawConnection& raw, const std::string& table, const std::string& value) {
    raw.exec("INSERT INTO " + table + " VALUES ('" + value + "')");
}

class ValuesBoth : public odbctest::BothDb {};
ODBCTEST_BOTH_DB(ValuesBoth);
class ValuesPg : public odbctest::PgOnly {};
class ValuesLite : public odbctest::LiteOnly {};

}  // namespace

// ---- texts cut on whole characters ------------------------------------------------------

// A TEXT longer than its slot comes back cut, ending on a whole character,
// through Getc after a single-row and a block fetch and through FetchAll.
TEST_P(ValuesBoth, LongTextIsCutOnAWholeCharacter) {
    const std::string whole = "a" + Repeat(kGrin, 9000);
    auto t = Table("cuttext", "v TEXT");
    InsertText(*raw, t, whole);
    for (int16_t rows : {int16_t{1}, int16_t{5}}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(st->Prep("SELECT v FROM " + t, Variant(rows))) << st->Errd();
        ASSERT_TRUE(st->Execute()) << st->Errd();
        if (rows == 1) {
            ASSERT_TRUE(st->Fetch());
        } else {
            int32_t n = 0;
            ASSERT_TRUE(st->ExtFetchNext(n));
            ASSERT_EQ(n, 1);
        }
        Variant v = st->Getc(1);
        EXPECT_TRUE(CutOnWholeCharacters(v, whole, whole.size() - 1));
        // Nothing lost before the slot's end: at most one character short of it.
        EXPECT_GE(v.Text().size() + 4, 32000u);
    }
    ASSERT_TRUE(st->Prep("SELECT v FROM " + t)) << st->Errd();
    ASSERT_TRUE(st->Execute()) << st->Errd();
    Variant all = st->FetchAll();
    ASSERT_TRUE(all.IsArray());
    EXPECT_TRUE(CutOnWholeCharacters(all.At(1, 0), whole, whole.size() - 1));
}

// SQLite stores more characters than a VARCHAR(3) declares; the slot holds
// three characters' worth of bytes and the rest is cut on a character.
TEST_F(ValuesLite, OverlongVarcharIsCutOnAWholeCharacter) {
    const std::string whole = "a" + Repeat(kEuro, 4);  // 13 bytes; the slot takes 12
    auto t = Table("cutvc", "v VARCHAR(3)");
    InsertText(*raw, t, whole);
    ASSERT_TRUE(st->Prep("SELECT v FROM " + t)) << st->Errd();
    ASSERT_TRUE(st->Execute()) << st->Errd();
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Getc(1), Variant("a" + Repeat(kEuro, 3)));
}

// A column alias longer than the name buffer: SQLite hands it over whole and
// the layer cuts it at 511 bytes; PostgreSQL cuts identifiers itself.
TEST_P(ValuesBoth, LongColumnNameIsCutOnAWholeCharacter) {
    const std::string alias = Repeat(kEuro, 200);  // 600 bytes
    ASSERT_TRUE(st->Prep("SELECT 1 AS \"" + alias + "\"")) << st->Errd();
    EXPECT_TRUE(CutOnWholeCharacters(Variant(st->ColName(1)), alias, 511));
    if (!IsPg()) {
        EXPECT_EQ(st->ColName(1), Repeat(kEuro, 170));
    }
}

// ---- long columns whole ---------------------------------------------------------------

// A VARCHAR(10000) that the driver describes as long with precision 10,000
// comes back whole, also in a row set that the 1 MB rule cuts.
TEST_P(ValuesBoth, LongVarcharComesBackWhole) {
    const std::string whole = Repeat(kGrin, 10000);
    auto t = Table("longvc", "v VARCHAR(10000)");
    InsertText(*raw, t, whole);
    InsertText(*raw, t, "b");
    ASSERT_TRUE(st->Prep("SELECT v FROM " + t + " ORDER BY length(v) DESC")) << st->Errd();
    ASSERT_EQ(st->ColType(1), SQL_LONGVARCHAR);
    ASSERT_EQ(st->ColPrecision(1), 10000);
    ASSERT_TRUE(st->Execute()) << st->Errd();
    ASSERT_TRUE(st->Fetch());
    Variant v = st->Getc(1);
    ASSERT_TRUE(v.IsText());
    EXPECT_EQ(v.Text().size(), whole.size());
    EXPECT_TRUE(v.Text() == whole);

    // 40,001 bytes a row: 500 rows are cut to 1,048,576 \ 40,001 = 26.
    ASSERT_TRUE(st->Prep("SELECT v FROM " + t + " ORDER BY length(v) DESC", Variant(int16_t{500}))) << st->Errd();
    EXPECT_EQ(st->RowSetSize(), 26);
    ASSERT_TRUE(st->Execute()) << st->Errd();
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_EQ(n, 2);
    EXPECT_TRUE(st->Getc(1, Variant(int16_t{0})).Text() == whole);
    EXPECT_EQ(st->Getc(1, Variant(int16_t{1})), Variant("b"));
}

// ---- single-row fetch after a block prepare ---------------------------------------------

// Fetch gives the next row whatever the row-set size, after Prep and ProcPrep
// (ODBC 2 does not mix single-row and block fetches on one cursor).
TEST_P(ValuesBoth, FetchAfterABlockPrepareGivesTheNextRow) {
    auto t = Table("fetchnext", "x INTEGER");
    raw->exec("INSERT INTO " + t + " (x) VALUES (1),(2),(3),(4),(5),(6),(7),(8),(9),(10),(11),(12)");
    const std::string q = "SELECT x FROM " + t + " ORDER BY x";
    for (bool proc : {false, true}) {
        SCOPED_TRACE(proc ? "ProcPrep" : "Prep");
        ASSERT_TRUE(proc ? st->ProcPrep(q, Variant(int16_t{5})) : st->Prep(q, Variant(int16_t{5}))) << st->Errd();
        ASSERT_EQ(st->RowSetSize(), 5);
        ASSERT_TRUE(st->Execute()) << st->Errd();
        for (int want = 1; want <= 12; ++want) {
            ASSERT_TRUE(st->Fetch()) << st->Errd();
            EXPECT_EQ(st->Getc(1), Variant(int32_t{want}));
        }
        EXPECT_FALSE(st->Fetch());
        EXPECT_EQ(st->Result(), SQL_NO_DATA_FOUND);
        // The block fetch of the next execution keeps its row sets.
        ASSERT_TRUE(st->Execute()) << st->Errd();
        int32_t n = 0;
        ASSERT_TRUE(st->ExtFetchNext(n)) << st->Errd();
        ASSERT_EQ(n, 5);
        EXPECT_EQ(st->Getc(1, Variant(int16_t{4})), Variant(int32_t{5}));
    }
}

// ---- diagnostics under the program's locale ------------------------------------------

// Cases of a data source and a locale the program runs in.
class DbInLocale : public odbctest::DbTest,
                   public ::testing::WithParamInterface<std::tuple<Db, const char*>> {
protected:
    Db Which() const override { return std::get<0>(GetParam()); }
    const char* Locale() const { return std::get<1>(GetParam()); }
    // A fresh connection, so that the driver loads under the locale.
    void Reconnect() {
        con->Disconnect();
        con = odbctest::Connect(Which());
        ASSERT_TRUE(con);
        st = odbctest::MakeStmt(con);
        ASSERT_TRUE(st);
    }
};
const auto DbLocaleCases = ::testing::Combine(::testing::Values(Db::Pg, Db::Lite),
                                              ::testing::Values("en_US.UTF-8", "de_DE.UTF-8"));
// Test names of the (data source, locale) cases: pg_en, lite_de, ...
const auto DbLocaleName = [](const auto& p) {
    std::string l = std::get<1>(p.param);
    return std::string(odbctest::DbName(std::get<0>(p.param))) + "_" + l.substr(0, 2);
};

class DiagnosticsInLocale : public DbInLocale {};
INSTANTIATE_TEST_SUITE_P(Db, DiagnosticsInLocale, DbLocaleCases, DbLocaleName);

// A diagnostic keeps the server's text. A message of more than 512 bytes is
// cut at 511 bytes on a whole character: the driver and the driver manager
// cut long messages at a byte count of their own, and a few ASCII characters
// before the run move that cut to every byte of a 2-, 3- and 4-byte character.
// A short message comes back whole, with a character beyond U+FFFF too.
TEST_P(DiagnosticsInLocale, LongMessageKeepsItsCharacters) {
    USE_PROGRAM_LOCALE(Locale());
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    for (const std::string& ch : {kEAcute, kEuro, kGrin}) {
        for (int count : {300, 3}) {
            for (int lead = 0; lead < (count > 3 ? 4 : 1); ++lead) {
                const std::string head(static_cast<size_t>(lead) + 1, 'x');
                const std::string run = head + Repeat(ch, count);
                SCOPED_TRACE(std::to_string(count) + " " + std::to_string(ch.size()) + "-byte characters after " +
                             head);
                const std::string sql = IsPg() ? "DO $$BEGIN RAISE EXCEPTION '%', '" + run + "'; END$$"
                                               : "SELECT * FROM \"" + run + "\"";
                ASSERT_FALSE(st->CEX(sql));
                Variant d = st->ErrData();
                ASSERT_TRUE(SqlOk(static_cast<int32_t>(d.At(0).IntValue())));
                const std::string msg = d.At(3).Text();
                EXPECT_TRUE(WholeUtf8(msg));
                const size_t at = msg.find(head + ch);
                ASSERT_NE(at, std::string::npos) << msg.substr(0, 80);
                const size_t keep = std::min(run.size(), msg.size() - at);
                EXPECT_EQ(msg.compare(at, keep, run, 0, keep), 0) << "not the server's text: " << msg.substr(at, 80);
                if (count > 3) {
                    EXPECT_LE(msg.size(), 511u);
                    EXPECT_GE(msg.size(), 511u - (ch.size() - 1)) << "more than the cut character dropped";
                } else {
                    EXPECT_EQ(keep, run.size()) << msg;
                }
            }
        }
    }
}

// ---- 64-bit integers ---------------------------------------------------------------------

// Integers beyond 32 bits come back exact as their digits; those that fit
// stay Longs. SQLite's INTEGER holds 64 bits; PostgreSQL's BIGINT.
TEST_P(ValuesBoth, SixtyFourBitColumnsAreExact) {
    auto t = Table("int64", IsPg() ? "x BIGINT, k INTEGER" : "x INTEGER, k INTEGER");
    raw->exec("INSERT INTO " + t +
              " VALUES (7, 1), (2147483647, 2), (-2147483648, 3), (3000000000, 4), (-3000000000, 5), "
              "(4611686018427387904, 6)");
    const Variant want[] = {Variant(int32_t{7}),           Variant(int32_t{2147483647}),
                            Variant(int32_t{INT32_MIN}),   Variant("3000000000"),
                            Variant("-3000000000"),        Variant("4611686018427387904")};
    for (int16_t rows : {int16_t{1}, int16_t{10}}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(st->Prep("SELECT x FROM " + t + " ORDER BY k", Variant(rows))) << st->Errd();
        ASSERT_TRUE(st->Execute()) << st->Errd();
        Variant all = st->FetchAll();
        ASSERT_TRUE(all.IsArray());
        ASSERT_EQ(all.UBound(2), 5);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(all.At(1, r), want[r]) << "row " << r;
    }
}

// A BIGINT INOUT parameter goes in and comes back exact.
TEST_F(ValuesPg, BigintProcedureParameterIsExact) {
    const std::string schema = odbctest::UniqueName("big");
    raw->exec("CREATE SCHEMA " + schema);
    raw->exec("CREATE PROCEDURE " + schema +
              ".bump(INOUT b bigint) LANGUAGE plpgsql AS $$BEGIN b := b + 1; END$$");
    struct Case {
        Variant in, out;
    };
    const Case cases[] = {
        {Variant(1099511627776.0), Variant("1099511627777")},  // 2^40
        {Variant("-1099511627778"), Variant("-1099511627777")},
        {Variant(int32_t{41}), Variant(int32_t{42})},
        {Variant(int32_t{2147483647}), Variant("2147483648")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CStr(c.in));
        ASSERT_TRUE(st->ProcPrep("call " + schema + ".bump (?)")) << st->Errd();
        ASSERT_TRUE(st->BindProcParm(c.in, 1));
        ASSERT_TRUE(st->Execute()) << st->Errd();
        EXPECT_EQ(st->GetParm(1), c.out);
    }
    EXPECT_FALSE(st->BindProcParm(Variant("twelve"), 1));
    con->Disconnect();
    raw->exec("DROP SCHEMA " + schema + " CASCADE");
}

// Parameter arrays carry BIGINT values beyond 32 bits exact.
TEST_F(ValuesPg, BigintArrayParameterIsExact) {
    auto t = Table("bigarr", "k INTEGER, x BIGINT");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 3)) << st->Errd();
    const Variant in[] = {Variant(1099511627777.0), Variant("-4611686018427387904"), Variant(int32_t{5})};
    for (int r = 0; r < 3; ++r) {
        ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r}), 1, r));
        ASSERT_TRUE(st->MrBindParm(in[r], 2, r));
    }
    EXPECT_FALSE(st->MrBindParm(Variant("x"), 2, 0));
    ASSERT_TRUE(st->MrExecute(3)) << st->Errd();
    auto rows = raw->query("SELECT x FROM " + t + " ORDER BY k");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0][0], "1099511627777");
    EXPECT_EQ(*rows[1][0], "-4611686018427387904");
    EXPECT_EQ(*rows[2][0], "5");
}

// ---- numbers bound to text markers ------------------------------------------------------

class NumbersInLocale : public DbInLocale {};
INSTANTIATE_TEST_SUITE_P(Db, NumbersInLocale, DbLocaleCases, DbLocaleName);

// A number bound to a marker described as text is written as SQL reads it,
// whatever the locale, through parameter arrays, procedure prepares and BindV.
TEST_P(NumbersInLocale, NumbersGoToTextMarkersInTheCForm) {
    USE_PROGRAM_LOCALE(Locale());
    ASSERT_NO_FATAL_FAILURE(Reconnect());
    auto t = Table("numtext", "k INTEGER, v VARCHAR(40)");
    struct Case {
        Variant v;
        const char* text;
    };
    const Case cases[] = {
        {Variant(1.5), "1.5"},
        {Variant(-0.25f), "-0.25"},
        {Variant(1234567.125), "1234567.125"},
        {Variant(int32_t{1234567}), "1234567"},
        {Variant::Currency(123400), "12.34"},
        {Variant(1e300), "1e+300"},
    };
    const int n = static_cast<int>(std::size(cases));
    const std::string ins = "INSERT INTO " + t + " (k, v) VALUES (?, ?)";

    ASSERT_TRUE(st->MrPrep(ins, static_cast<int16_t>(n))) << st->Errd();
    ASSERT_TRUE(IsPg() ? st->Ptype(2) == SQL_VARCHAR : st->Ptype(2) == SQL_LONGVARCHAR);
    for (int r = 0; r < n; ++r) {
        ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r}), 1, r));
        ASSERT_TRUE(st->MrBindParm(cases[r].v, 2, r));
    }
    ASSERT_TRUE(st->MrExecute(static_cast<int16_t>(n))) << st->Errd();

    for (int r = 0; r < n; ++r) {
        ASSERT_TRUE(st->ProcPrep(ins)) << st->Errd();
        ASSERT_TRUE(st->BindProcParm(Variant(int32_t{100 + r}), 1));
        ASSERT_TRUE(st->BindProcParm(cases[r].v, 2));
        ASSERT_TRUE(st->Execute()) << st->Errd();
    }

    // BindV hands the number itself to the driver, which writes it.
    ASSERT_TRUE(st->Prep(ins)) << st->Errd();
    for (int r : {0, 2}) {
        Variant vals = Variant::Array(vVariant, 0, 1);
        vals.At(0) = Variant(int32_t{200 + r});
        vals.At(1) = cases[r].v;
        ASSERT_TRUE(st->BindV(vals)) << st->VBerr;
        ASSERT_TRUE(st->Execute()) << st->Errd();
    }

    for (int r = 0; r < n; ++r) {
        SCOPED_TRACE(cases[r].text);
        for (int base : {0, 100}) {
            EXPECT_EQ(Scalar("SELECT v FROM " + t + " WHERE k = " + std::to_string(base + r)), cases[r].text)
                << (base ? "ProcPrep" : "MrPrep");
        }
    }
    EXPECT_EQ(Scalar("SELECT v FROM " + t + " WHERE k = 200"), "1.5") << "BindV";
    EXPECT_EQ(Scalar("SELECT v FROM " + t + " WHERE k = 202"), "1234567.125") << "BindV";
}
