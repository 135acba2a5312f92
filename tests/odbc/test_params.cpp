// odbcstmt: single-row parameters (BindV, BindA, the parameter descriptions,
// GetParm) against the real drivers.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"

using namespace vt;
using odbctest::Db;

namespace {

// Checks how one row of values gets from Variants into a prepared statement's markers. A test
// usually makes a table, prepares a statement on st, hands values to BindV or BindA, executes, and
// reads the row back with Scalar or raw instead of through st. Refusals are checked by a false
// return plus VBerr, which holds the number Err derives from a code, and in places Failindex.
// Binding has to follow a successful Prep, and an Execute uses the last binding that was accepted.
int32_t Err(int32_t code) { return ErrNumberFor(code); }

// A 0-based array of values for BindV.
Variant Values(std::initializer_list<Variant> items) {
    // An empty list gives an upper bound of -1, which is the same zero-element array the tests
    // build by hand.
    Variant v = Variant::Array(vVariant, 0, static_cast<int32_t>(items.size()) - 1);
    int32_t i = 0;
    for (const auto& x : items) v.At(i++) = x;
    return v;
}

using odbctest::Day;

// Makes the last return code a failure, so that a later check can tell
// whether an operation called the driver at all.
void SpoilRc(odbcstmt& s) {
    // A row-set size of 0 is refused, which leaves a failing code in Result. A fatal assertion
    // here returns only from this helper; the calling test carries on.
    ASSERT_FALSE(s.SetOption(SQL_ROWSET_SIZE, 0));
    ASSERT_NE(s.Result(), SQL_SUCCESS);
}

// Each TEST_P on this fixture runs twice, once for Pg and once for Lite, so its expectations must
// hold for both drivers.
class ParamBoth : public odbctest::BothDb {};
INSTANTIATE_TEST_SUITE_P(Param, ParamBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

class ParamPg : public odbctest::PgOnly {};

}  // namespace

TEST_P(ParamBoth, EmptyValues) {
    auto t = Table("pempty", "n INTEGER, c VARCHAR(10)");
    ASSERT_TRUE(st->Prep("DELETE FROM " + t)) << st->Errd();
    SpoilRc(*st);
    // Kept because the check needs the exact code: an ODBC call during the binds below would
    // replace it.
    const int32_t spoilt = st->Result();
    // Three forms of "no values" are accepted when there are no markers: bounds 0 to -1, an Empty
    // Variant, and bounds 1 to 0.
    EXPECT_TRUE(st->BindV(Variant::Array(vVariant, 0, -1)));
    EXPECT_TRUE(st->BindV(Variant()));
    EXPECT_TRUE(st->BindA(Variant::Array(vVariant, 1, 0)));
    EXPECT_EQ(st->Result(), spoilt) << "no ODBC call without markers";

    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?)")) << st->Errd();
    // With two markers waiting, the same empty array is refused, and the code tells which method
    // refused it: 11034 from BindV, 11063 from BindA.
    EXPECT_FALSE(st->BindV(Variant::Array(vVariant, 0, -1)));
    EXPECT_EQ(st->VBerr, Err(11034));
    EXPECT_FALSE(st->BindA(Variant::Array(vVariant, 0, -1)));
    EXPECT_EQ(st->VBerr, Err(11063));
}

TEST_P(ParamBoth, ThreeValuesForTwoMarkersResetNothing) {
    auto t = Table("pcount", "n INTEGER, c VARCHAR(10)");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?)")) << st->Errd();
    ASSERT_EQ(st->Nparms(), 2);
    ASSERT_TRUE(st->BindV(Values({Variant(int32_t{1}), Variant("one")}))) << st->Errd();
    EXPECT_FALSE(st->BindV(Values({Variant(int32_t{2}), Variant("two"), Variant("three")})));
    EXPECT_EQ(st->VBerr, Err(11032));
    // A bare value that is not an array fails the count check too, with the same code as three
    // values for two markers.
    EXPECT_FALSE(st->BindV(Variant(int32_t{2})));
    EXPECT_EQ(st->VBerr, Err(11032));
    // The earlier binding still stands.
    ASSERT_TRUE(st->Execute()) << st->Errd();
    // Finding "one" under n = 1 shows that neither refused call touched the bound values; a partly
    // applied one would have stored 2 or "two".
    EXPECT_EQ(Scalar("SELECT c FROM " + t + " WHERE n = 1"), "one");
}

TEST_P(ParamBoth, RefusedKinds) {
    auto t = Table("pkind", "n INTEGER");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?)")) << st->Errd();
    struct Case {
        const char* what;
        Variant v;
    } cases[] = {
        {"Boolean", Variant(true)},
        {"Empty", Variant()},
        {"error value", Variant::Error(7)},
        {"byte", Variant::Byte(3)},
        {"array", Variant::Array(vVariant, 0, 1)},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the 11035 left by the case before cannot satisfy the
        // check.
        st->VBerr = 0;
        EXPECT_FALSE(st->BindV(Values({c.v}))) << c.what;
        EXPECT_EQ(st->VBerr, Err(11035)) << c.what;
        EXPECT_EQ(st->Failindex, 0) << c.what << ": the element's index";
    }
    // BindA copies an array with other bounds; Failindex is the element's index.
    Variant one = Variant::Array(vVariant, 5, 5);
    one.At(5) = Variant(true);
    EXPECT_FALSE(st->BindA(one));
    EXPECT_EQ(st->Failindex, 5);
}

// One prepared INSERT runs three times with different Variant kinds at the same markers: an int16
// then int32 for n, and a Double, a Single and a Currency for x. The kind may therefore change
// from one BindV to the next without a new Prep.
TEST_P(ParamBoth, ValuesArriveByTheirOwnKind) {
    auto t = Table("pvals", "k INTEGER, n INTEGER, x DOUBLE PRECISION, c VARCHAR(40), ts TIMESTAMP, d DATE");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?, ?)")) << st->Errd();
    struct Case {
        int k;
        Variant n, x, c;
    } cases[] = {
        {1, Variant(int16_t{-7}), Variant(0.125), Variant("plain")},
        {2, Variant(int32_t{2147483647}), Variant(1.5f), Variant("")},
        {3, Variant(int32_t{0}), Variant::Currency(123456), Variant("gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")},
    };
    // A date binds as a TIMESTAMP structure whatever the marker: the DATE
    // column gets its day, the TIMESTAMP column its time as well.
    const Variant when = Day(2001, 2, 3, 4, 5, 6);
    for (const auto& c : cases) {
        ASSERT_TRUE(st->BindV(Values({Variant(int32_t{c.k}), c.n, c.x, c.c, when, when}))) << st->Errd();
        ASSERT_TRUE(st->Execute()) << st->Errd();
    }
    // Sorting by k makes rows[0] to rows[2] match the order of the cases.
    auto rows = raw->query("SELECT n, x, c, ts, d FROM " + t + " ORDER BY k");
    ASSERT_EQ(rows.size(), 3u);
    // The "<null>" fallback keeps a NULL distinct from real text, which the zero-length case
    // relies on. The numeric checks fall back to "0" so that std::stod gets something it can
    // parse.
    EXPECT_EQ(rows[0][0].value_or("<null>"), "-7");
    EXPECT_EQ(std::stod(rows[0][1].value_or("0")), 0.125);
    EXPECT_EQ(rows[0][2].value_or("<null>"), "plain");
    EXPECT_EQ(rows[1][0].value_or("<null>"), "2147483647");
    EXPECT_EQ(std::stod(rows[1][1].value_or("0")), 1.5);
    EXPECT_EQ(rows[1][2].value_or("<null>"), "") << "a zero-length text is no NULL";
    // Currency counts ten-thousandths, so 123456 arrives as 12.3456.
    EXPECT_EQ(std::stod(rows[2][1].value_or("0")), 12.3456);
    EXPECT_EQ(rows[2][2].value_or("<null>"), "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    // The first 19 characters end at the seconds, so a fraction a driver appends does not matter;
    // the first 10 of the DATE column are just the day.
    EXPECT_EQ(rows[0][3].value_or("<null>").substr(0, 19), "2001-02-03 04:05:06");
    EXPECT_EQ(rows[0][4].value_or("<null>").substr(0, 10), "2001-02-03");
}

TEST_P(ParamBoth, NullForEveryTypeOfMarker) {
    // Among these SQL types only some are also C type codes; the others get
    // a C type the driver manager takes.
    auto t = Table("pnull", "k INTEGER, n INTEGER, s SMALLINT, b BIGINT, x DOUBLE PRECISION, r REAL, "
                            "m NUMERIC(10,2), f FLOAT, c CHAR(5), v VARCHAR(10), l TEXT, d DATE, ts TIMESTAMP, "
                            "tm TIME");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")) << st->Errd();
    ASSERT_EQ(st->Nparms(), 13);
    // Bounds 1 to 13 make the index equal the marker number, so a Failindex in the failure message
    // names the marker directly. Column k is a literal and takes no marker.
    Variant v = Variant::Array(vVariant, 1, 13);
    for (int i = 1; i <= 13; ++i) v.At(i) = Variant::Null();
    ASSERT_TRUE(st->BindV(v)) << "Failindex " << st->Failindex << ": " << st->Errd();
    ASSERT_TRUE(st->Execute()) << st->Errd();
    // The table holds one row, so the count is 1 only if all thirteen columns are NULL; a single
    // stray value makes it 0.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t +
                     " WHERE n IS NULL AND s IS NULL AND b IS NULL AND x IS NULL AND r IS NULL AND m IS NULL"
                     " AND f IS NULL AND c IS NULL AND v IS NULL AND l IS NULL AND d IS NULL AND ts IS NULL"
                     " AND tm IS NULL"),
              "1");
}

TEST_P(ParamBoth, RowByRowReusesThePreparedStatement) {
    auto t = Table("prows", "n INTEGER, c VARCHAR(10)");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?)")) << st->Errd();
    for (int i = 0; i < 20; ++i) {
        // The text grows and shrinks: each BindV lays out its own buffer.
        std::string c(static_cast<size_t>(i % 7), 'a' + i % 26);
        ASSERT_TRUE(st->BindV(Values({Variant(int32_t{i}), i == 5 ? Variant::Null() : Variant(c)})));
        ASSERT_TRUE(st->Execute()) << st->Errd();
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "20");
    // Lengths run 0 to 6 and repeat. Rows 0 to 13 make two full cycles of 21, rows 14 to 19 add
    // 0+1+2+3+4+5 = 15, and row 5 is NULL, which SUM skips, so its 5 comes off: 42 + 15 - 5 = 52.
    EXPECT_EQ(Scalar("SELECT SUM(LENGTH(c)) FROM " + t), std::to_string(20 / 7 * 21 + 0 + 1 + 2 + 3 + 4 + 5 - 5));
    // For i = 13 the length is 13 % 7 = 6 and the letter is 'a' + 13 = 'n'.
    EXPECT_EQ(Scalar("SELECT c FROM " + t + " WHERE n = 13"), "nnnnnn");
}

// GetParm answers with two error values: 1 when there is no such marker or nothing is prepared, 2
// when the marker exists but has no slot to read.
TEST_P(ParamBoth, GetParmOutsideAProcedureLayout) {
    auto t = Table("pget", "n INTEGER");
    odbcstmt none;
    EXPECT_EQ(none.GetParm(1), Variant::Error(1));
    EXPECT_FALSE(none.BindV(Values({Variant(int32_t{1})})));
    EXPECT_EQ(none.VBerr, Err(11031));
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?)")) << st->Errd();
    // 0 and 2 are the neighbours of the only valid number, since markers count from 1.
    EXPECT_EQ(st->GetParm(0), Variant::Error(1));
    EXPECT_EQ(st->GetParm(2), Variant::Error(1));
    EXPECT_EQ(st->GetParm(1), Variant::Error(2)) << "prepared, nothing bound";
    ASSERT_TRUE(st->BindV(Values({Variant(int32_t{1})})));
    EXPECT_EQ(st->GetParm(1), Variant::Error(2)) << "BindV's buffer follows the values, not the layout";
    // Unlike GetParm, the description getters answer an out-of-range marker with a plain 0.
    EXPECT_EQ(st->Ptype(0), 0);
    EXPECT_EQ(st->Pprec(99), 0);
}

TEST_F(ParamPg, DescriptionsOfTheMarkers) {
    auto t = Table("pdesc", "n INTEGER, x DOUBLE PRECISION, c VARCHAR(10), d DATE, ts TIMESTAMP");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?)")) << st->Errd();
    ASSERT_EQ(st->Nparms(), 5);
    // In marker order, so marker p is compared with want[p - 1]. DOUBLE PRECISION is reported as
    // SQL_FLOAT.
    const int16_t want[] = {SQL_INTEGER, SQL_FLOAT, SQL_VARCHAR, SQL_DATE, SQL_TIMESTAMP};
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(st->Ptype(p), want[p - 1]) << p;
    // The precision of a date is its length as text, yyyy-mm-dd, so 10.
    EXPECT_EQ(st->Pprec(4), 10);
    EXPECT_EQ(st->PNullable(1), SQL_NULLABLE);
}
