// odbcstmt: multi-row parameter arrays (MrPrep, MrBindParm, MrExecute,
// BindVM, PutBD) against the real drivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "odbc/odbc_test_env.h"

namespace vt {
// Read access to the parameter layout (a friend of odbcstmt).
struct ParmLayoutProbe {
    // Indexed by the parameter number from 1. There is one entry beyond the last parameter, which
    // tells where its block ends.
    static const std::vector<int32_t>& Offset(const odbcstmt& s) { return s.ParmOffset; }
    static const std::vector<int32_t>& Size(const odbcstmt& s) { return s.ParmSize; }
    // Returned for writing, so that a test can plant marker bytes around a slot and see whether a
    // bind touches them.
    static ParmBytes& Buf(odbcstmt& s) { return s.ParmBuf; }
    // One length per parameter and row, stored parameter by parameter: parameter p in row r is at
    // (p - 1) * rows + r, with rows counted from 0. Parameter 5, row 1 of 1000 rows is at 4001.
    static std::vector<SQLLEN>& Len(odbcstmt& s) { return s.ParmLen; }
};
}  // namespace vt

using namespace vt;
using odbctest::Db;
using Probe = vt::ParmLayoutProbe;

namespace {

// Turns the program's error code into the number that VBerr and ProgramError carry, so the tests
// can name the code.
int32_t Err(int32_t code) { return ErrNumberFor(code); }

using odbctest::Day;

// psqlODBC describes a text marker with its MaxVarcharSize (255 by default):
// the server does not pass lengths. With 10, a CHAR(10) marker has precision 10.
std::shared_ptr<odbccon> ConnectPgShortText() {
    auto pg = testsupport::PgDsn();
    auto con = std::make_shared<odbccon>();
    if (!con->DrvConnect(nullptr, pg.dsn + ";MaxVarcharSize=10", testsupport::RequiredEnv("VANTOREL_PG_DB"), pg.uid,
                         pg.pwd)) {
        // A gtest ASSERT cannot be used in a function that returns a value. The failure is
        // recorded here and null returned, so callers must check the pointer before using it.
        ADD_FAILURE() << "cannot connect with MaxVarcharSize=10";
        return nullptr;
    }
    return con;
}

class ArrayBoth : public odbctest::BothDb {};
// Runs every TEST_P of this class once per database; the tests ask IsPg() where the two drivers
// describe markers differently.
INSTANTIATE_TEST_SUITE_P(Array, ArrayBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

class ArrayPg : public odbctest::PgOnly {};
class ArrayLite : public odbctest::LiteOnly {};

}  // namespace

// ---- layout ---------------------------------------------------------------------------

TEST_F(ArrayPg, LayoutOf250RowsForChar10AndInteger) {
    auto t = Table("arrlay", "c CHAR(10), n INTEGER");
    auto short_con = ConnectPgShortText();
    ASSERT_TRUE(short_con);
    auto s = odbctest::MakeStmt(short_con);
    ASSERT_TRUE(s->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 250)) << s->Errd();
    // The slot sizes below follow from this precision, so the test stops here if the driver
    // reports another one.
    ASSERT_EQ(s->Pprec(1), 10);
    EXPECT_EQ(s->MrPrepRows(), 250);
    EXPECT_EQ(s->RowSetSize(), 0);
    EXPECT_EQ(s->NCols(), 0);
    // Ten characters of up to 4 UTF-8 bytes and the terminator: 41-byte slots.
    EXPECT_EQ(Probe::Size(*s)[1], 41);
    EXPECT_EQ(Probe::Offset(*s)[1], 0);
    // Values are laid out by parameter and not by row: first 250 text slots of 41 bytes, 10,250 in
    // all, then 250 integers of 4 bytes up to 11,250. One spare byte follows, which makes the
    // buffer 11,251 bytes.
    EXPECT_EQ(Probe::Offset(*s)[2], 250 * 41);
    EXPECT_EQ(Probe::Offset(*s)[3], 250 * 41 + 1000);
    EXPECT_EQ(Probe::Buf(*s).size(), size_t(250 * 41 + 1000 + 1));
    EXPECT_EQ(Probe::Len(*s).size(), size_t(500));
    // All 2 * 250 lengths start as NULL, so a slot that is not bound before the execute goes to
    // the server as NULL and not as stray bytes.
    for (SQLLEN ind : Probe::Len(*s)) ASSERT_EQ(ind, SQL_NULL_DATA);
    short_con->Disconnect();
}

// Markers described as long start with small slots, which grow to the
// longest value bound up to 32,001 bytes; growing past the buffer's bound is
// refused and leaves every value as it was.
TEST_F(ArrayLite, LongMarkersGrowTheirSlotsUpToTheBound) {
    auto t = Table("arrbig", "a TEXT, b TEXT, c TEXT, d TEXT, e TEXT");
    // SQLite describes every marker as LONGVARCHAR 65,536.
    const std::string five = "INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?)";
    ASSERT_TRUE(st->MrPrep(five, 1000)) << st->Errd();
    EXPECT_EQ(st->Pprec(1), 65536);
    EXPECT_EQ(Probe::Size(*st)[1], 256);
    EXPECT_EQ(Probe::Buf(*st).size(), size_t(5) * 256 * 1000 + 1);
    const std::string longest(32000, 'l');
    for (int p = 1; p <= 4; ++p) {
        // The last row is written while the slots are still small. The long value in row 0 then
        // widens them, which moves row 999 to a new place, so the growth has to carry earlier
        // values along.
        ASSERT_TRUE(st->MrBindParm(Variant("short " + std::to_string(p)), p, 999));
        ASSERT_TRUE(st->MrBindParm(Variant(longest), p, 0)) << p;
        EXPECT_EQ(Probe::Size(*st)[p], 32001);
    }
    // The fifth would take the buffer to 160 MB: refused, nothing changes.
    ASSERT_TRUE(st->MrBindParm(Variant("e0"), 5, 0));
    const size_t bytes = Probe::Buf(*st).size();
    // Four grown blocks take about 128 MB. A fifth of 1000 * 32,001 bytes would bring the buffer
    // to 160 MB, so the bind fails before anything is moved or written.
    EXPECT_FALSE(st->MrBindParm(Variant(longest), 5, 1));
    EXPECT_EQ(st->VBerr, Err(11204));
    EXPECT_EQ(Probe::Size(*st)[5], 256);
    EXPECT_EQ(Probe::Buf(*st).size(), bytes);
    // Row 1 of parameter 5, the row just refused, must still count as NULL.
    EXPECT_EQ(Probe::Len(*st)[4 * 1000 + 1], SQL_NULL_DATA);
    // Sends row 0 alone. Its "e0" was bound before the refused growth and has to arrive intact.
    ASSERT_TRUE(st->MrExecute(1)) << st->Errd();
    EXPECT_EQ(Scalar("SELECT length(a) || ' ' || length(d) || ' ' || e FROM " + t), "32000 32000 e0");

    // With 500 rows the five grown slots fit.
    ASSERT_TRUE(st->MrPrep(five, 500)) << st->Errd();
    for (int p = 1; p <= 5; ++p) EXPECT_TRUE(st->MrBindParm(Variant(longest), p, 0)) << p;
}

// A layout of fixed text slots over the bound is refused at the prepare:
// psqlODBC with MaxVarcharSize=8000 describes each VARCHAR marker as 8,000
// characters, 32,001 bytes a slot.
TEST_F(ArrayPg, LayoutOverTheBoundIsRefused) {
    auto t = Table("arrwide", "a VARCHAR(8000), b VARCHAR(8000), c VARCHAR(8000), d VARCHAR(8000), e VARCHAR(8000)");
    auto pg = testsupport::PgDsn();
    auto wide = std::make_shared<odbccon>();
    ASSERT_TRUE(wide->DrvConnect(nullptr, pg.dsn + ";MaxVarcharSize=8000", testsupport::RequiredEnv("VANTOREL_PG_DB"),
                                 pg.uid, pg.pwd));
    auto s = odbctest::MakeStmt(wide);
    const std::string five = "INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?)";
    // The slots have their full width from the start here, so the size is known at the prepare: 5
    // * 32,001 * 1000 bytes is over the bound, and half the rows bring it under.
    EXPECT_FALSE(s->MrPrep(five, 1000));
    EXPECT_EQ(s->VBerr, Err(11204));
    ASSERT_TRUE(s->MrPrep(five, 500)) << s->Errd();
    EXPECT_EQ(Probe::Size(*s)[1], 32001);
    wide->Disconnect();
}

// A value longer than the first slot is bound whole in a block, and the
// values written before the slots grew stay.
TEST_P(ArrayBoth, ValueLongerThanTheFirstSlotGoesWhole) {
    auto t = Table("arrgrow", "k INTEGER, v TEXT");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 4)) << st->Errd();
    ASSERT_EQ(st->Ptype(2), SQL_LONGVARCHAR);
    // The first slot size is remembered and compared later, so the test does not depend on its
    // exact number.
    const int32_t first = Probe::Size(*st)[2];
    std::string euros;
    for (int i = 0; i < 3000; ++i) euros += "\xE2\x82\xAC";  // 9,000 bytes
    // "before" is written into the small slot, the euros force the growth, and the empty and the
    // 8,000-byte text go into the wider slots. All four must come back, the empty one as a text
    // and not as NULL.
    const std::string values[] = {"before", euros, "", std::string(8000, 'z')};
    for (int r = 0; r < 4; ++r) {
        ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r}), 1, r));
        ASSERT_TRUE(st->MrBindParm(Variant(values[r]), 2, r)) << r;
    }
    EXPECT_GT(Probe::Size(*st)[2], first);
    ASSERT_TRUE(st->MrExecute(4)) << st->Errd();
    auto rows = raw->query("SELECT v FROM " + t + " ORDER BY k");
    ASSERT_EQ(rows.size(), 4u);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(rows[static_cast<size_t>(r)][0].value_or("<null>") == values[r]) << r;
    // The grown slots take the next block too.
    ASSERT_TRUE(st->MrBindParm(Variant(int32_t{9}), 1, 0));
    // Row 0 is used again after the block has been sent. The length is counted in characters,
    // 3,000 euros and the "!", although the text takes 9,001 bytes.
    ASSERT_TRUE(st->MrBindParm(Variant(euros + "!"), 2, 0));
    ASSERT_TRUE(st->MrExecute(1)) << st->Errd();
    EXPECT_EQ(Scalar("SELECT length(v) FROM " + t + " WHERE k = 9"), "3001");
}

TEST_F(ArrayPg, DateOfTheLastRowStaysInItsSlot) {
    auto t = Table("arrdate", "n INTEGER, d DATE");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 250)) << st->Errd();
    ASSERT_EQ(st->Ptype(2), SQL_DATE);
    auto& buf = Probe::Buf(*st);
    // A date slot is ten characters and a zero byte. The 250 integers take 1,000 bytes, so row 249
    // starts at 1000 + 11 * 249 = 3739 and ends at 3750, where the spare byte lies.
    const size_t slot = Probe::Offset(*st)[2] + 11 * 249;
    ASSERT_EQ(slot + 11 + 1, buf.size()) << "row 249 of the last block lies before the spare byte";
    buf[slot - 1] = 0xAA;  // the end of row 248's slot
    buf[slot + 11] = 0xAA; // the spare byte
    ASSERT_TRUE(st->MrBindParm(Day(2024, 2, 29), 2, 249));
    // The length 11 is given so that the closing zero byte is part of the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[slot]), 11), std::string("2024-02-29\0", 11));
    EXPECT_EQ(buf[slot - 1], 0xAA);
    EXPECT_EQ(buf[slot + 11], 0xAA);
    // The length of a bound text leaves out the zero byte: 10 for a slot of 11.
    EXPECT_EQ(Probe::Len(*st)[250 + 249], 10);
}

// ---- MrBindParm -------------------------------------------------------------------------

TEST_P(ArrayBoth, OutOfRangeAndRefusedValuesWriteNothing) {
    auto t = Table("arrrange", "n INTEGER, c VARCHAR(20)");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 250)) << st->Errd();
    ASSERT_TRUE(st->MrBindParm(Variant(int32_t{7}), 1, 0));
    // Copies, not references, taken after one value has been bound. A refused bind is compared
    // against real contents and lengths, not just against the initial state.
    const auto buf = Probe::Buf(*st);
    const auto len = Probe::Len(*st);
    struct Case {
        const char* what;
        Variant v;
        int C, R;
        bool integerMarker;  // SQLite's markers are all text
    } cases[] = {
        {"row = MrPrepRows", Variant(int32_t{1}), 1, 250, false},
        {"row -1", Variant(int32_t{1}), 1, -1, false},
        {"parameter 0", Variant(int32_t{1}), 0, 0, false},
        {"parameter Nparms + 1", Variant(int32_t{1}), 3, 0, false},
        {"null out of range", Variant::Null(), 1, 250, false},
        {"text that is no integer", Variant("abc"), 1, 0, true},
        {"error value as text", Variant::Error(5), 2, 0, false},
    };
    for (const auto& c : cases) {
        // On SQLite the first marker is text as well, so "abc" would be a valid value there.
        if (c.integerMarker && !IsPg()) continue;
        EXPECT_FALSE(st->MrBindParm(c.v, c.C, c.R)) << c.what;
        EXPECT_EQ(Probe::Buf(*st), buf) << c.what;
        EXPECT_EQ(Probe::Len(*st), len) << c.what;
    }
    // A text that ToLong converts is accepted for the integer.
    EXPECT_TRUE(st->MrBindParm(Variant("42"), 1, 1));
    // Row 249 is the last of the 250, where row 250 was refused above.
    EXPECT_TRUE(st->MrBindParm(Variant::Null(), 1, 249));
}

TEST_F(ArrayPg, TextUpToThePrecisionInCharacters) {
    auto t = Table("arrprec", "c VARCHAR(10)");
    auto short_con = ConnectPgShortText();
    ASSERT_TRUE(short_con);
    auto s = odbctest::MakeStmt(short_con);
    ASSERT_TRUE(s->MrPrep("INSERT INTO " + t + " VALUES (?)", 3)) << s->Errd();
    ASSERT_EQ(s->Pprec(1), 10);
    std::string smile;
    for (int i = 0; i < 10; ++i) smile += "\xF0\x9F\x98\x80";  // ten 4-byte characters
    EXPECT_TRUE(s->MrBindParm(Variant(std::string(10, 'x')), 1, 0));
    // The limit counts characters, not bytes: eleven letters are refused although the slot has 41
    // bytes, while ten smileys of 4 bytes each fill 40 of them and pass.
    EXPECT_FALSE(s->MrBindParm(Variant(std::string(11, 'y')), 1, 1));
    // Uses the row that was just refused, which shows that a refusal leaves the row open for
    // another value.
    EXPECT_TRUE(s->MrBindParm(Variant(smile), 1, 1));
    EXPECT_FALSE(s->MrBindParm(Variant(smile + "z"), 1, 2));
    EXPECT_TRUE(s->MrBindParm(Variant(""), 1, 2));
    ASSERT_TRUE(s->MrExecute(3)) << s->Errd();
    // The texts are 0, 10 and 40 bytes long, so ordering by byte length gives a fixed order.
    auto rows = raw->query("SELECT c FROM " + t + " ORDER BY octet_length(c)");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].value_or("<null>"), "");
    EXPECT_EQ(rows[1][0].value_or("<null>"), std::string(10, 'x'));
    EXPECT_EQ(rows[2][0].value_or("<null>"), smile);
    short_con->Disconnect();
}

TEST_F(ArrayLite, LongTextUpToTheSlot) {
    auto t = Table("arrlong", "c TEXT");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?)", 2)) << st->Errd();
    // 32,000 bytes and the zero byte fill the largest slot of 32,001. One byte more is refused
    // although the marker's described precision of 65,536 would allow it, so the slot sets the
    // limit here.
    EXPECT_TRUE(st->MrBindParm(Variant(std::string(32000, 'a')), 1, 0));
    EXPECT_FALSE(st->MrBindParm(Variant(std::string(32001, 'b')), 1, 1));
    ASSERT_TRUE(st->MrExecute(1)) << st->Errd();
    EXPECT_EQ(Scalar("SELECT length(c) FROM " + t), "32000");
}

// ---- blocks -----------------------------------------------------------------------------

TEST_P(ArrayBoth, SixHundredRowsInBlocksOf250) {
    auto t = Table("arr600", "c CHAR(10), n INTEGER, x DOUBLE PRECISION, d DATE, k INTEGER");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?, ?, ?, ?)", 250)) << st->Errd();
    // Without autocommit the three blocks belong to one transaction, ended by the Commit after the
    // loop.
    ASSERT_TRUE(con->SetACOff());
    const int total = 600;
    for (int first = 0; first < total; first += 250) {
        // The blocks start at 0, 250 and 500 and hold 250, 250 and 100 rows.
        int n = std::min(250, total - first);
        for (int r = 0; r < n; ++r) {
            int i = first + r;
            ASSERT_TRUE(st->MrBindParm(Variant("r" + std::to_string(i)), 1, r));
            // The slot is bound again in each block, so a NULL from an earlier block has to give
            // way to a number and the reverse. Column k carries the same number without NULLs, so
            // that each row can be found again.
            ASSERT_TRUE(st->MrBindParm(i % 7 == 0 ? Variant::Null() : Variant(int32_t{i}), 2, r));
            ASSERT_TRUE(st->MrBindParm(Variant(i * 0.5), 3, r));
            ASSERT_TRUE(st->MrBindParm(Day(2000 + i % 20, 1 + i % 12, 1 + i % 28), 4, r));
            ASSERT_TRUE(st->MrBindParm(Variant(int32_t{i}), 5, r));
        }
        // The count must be that of the rows filled just now. With 250 in the last block, rows 100
        // to 249 would go out a second time with the values of the block before.
        ASSERT_TRUE(st->MrExecute(static_cast<int16_t>(n))) << st->Errd();
    }
    ASSERT_TRUE(con->Commit());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "600");
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT k) FROM " + t), "600");
    EXPECT_EQ(Scalar("SELECT SUM(k) FROM " + t), std::to_string(599 * 600 / 2));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE n IS NULL"), "86");  // 0, 7, ..., 595
    // Multiples of 7 below 600 are 0 to 595, that is 85 + 1 = 86 rows with NULL, which leaves 514
    // with a number.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE n = k"), "514");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE x * 2 = k"), "600");
    // Row 599 came with the last, partial block; row 250 opened the second.
    for (int i : {0, 250, 599}) {
        auto rows = raw->query("SELECT TRIM(c), CAST(d AS VARCHAR(10)) FROM " + t + " WHERE k = " +
                               std::to_string(i));
        ASSERT_EQ(rows.size(), 1u) << i;
        EXPECT_EQ(rows[0][0].value_or(""), "r" + std::to_string(i));
        // psqlODBC takes the DATE marker as "yyyy-mm-dd" text; SQLite's markers
        // are all long text, which gets a date's general form.
        Variant day = Day(2000 + i % 20, 1 + i % 12, 1 + i % 28);
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", 2000 + i % 20, 1 + i % 12, 1 + i % 28);
        EXPECT_EQ(rows[0][1].value_or(""), IsPg() ? std::string(iso) : FormatOrEmpty(day).Text()) << i;
    }
}

TEST_P(ArrayBoth, MrExecuteRefusesMoreRowsThanPrepared) {
    auto t = Table("arrmore", "n INTEGER");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?)", 10)) << st->Errd();
    for (int r = 0; r < 10; ++r) ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r}), 1, r));
    for (int16_t n : {int16_t{11}, int16_t{0}, int16_t{-1}}) {
        // Reset before each call, so that the error number read afterwards comes from this call.
        st->VBerr = 0;
        EXPECT_FALSE(st->MrExecute(n)) << n;
        EXPECT_EQ(st->VBerr, Err(11076)) << n;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
    // The refused calls must not have disturbed the bindings: the ten rows bound at the start go
    // out now.
    ASSERT_TRUE(st->MrExecute(10)) << st->Errd();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "10");
}

TEST_P(ArrayBoth, FailedBlockKeepsItsBindingsForTheNextTry) {
    auto t = Table("arrfail", "n INTEGER PRIMARY KEY");
    raw->exec("INSERT INTO " + t + " VALUES (5)");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?)", 10)) << st->Errd();
    for (int r = 0; r < 10; ++r) ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r + 1}), 1, r));
    // The table already holds 5, and row 4 of the block carries r + 1 = 5, so the key is a
    // duplicate.
    EXPECT_FALSE(st->MrExecute(10));
    // The row with the duplicate key is changed; nothing else is bound again.
    ASSERT_TRUE(st->MrBindParm(Variant(int32_t{50}), 1, 4));
    // How many rows of the failed block stayed behind is left open; they are removed so that the
    // second try meets just the old 5.
    raw->exec("DELETE FROM " + t + " WHERE n <> 5");
    ASSERT_TRUE(st->MrExecute(10)) << st->Errd();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "11");
    // 1 to 10 sum to 55; the 5 is replaced by 50, and the row with 5 that was there before is
    // added: 105.
    EXPECT_EQ(Scalar("SELECT SUM(n) FROM " + t), std::to_string(55 - 5 + 50 + 5));
}

TEST_P(ArrayBoth, SingleRowWorkAfterABlockRunsOnce) {
    auto t = Table("arrleak", "n INTEGER");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?)", 50)) << st->Errd();
    for (int r = 0; r < 50; ++r) ASSERT_TRUE(st->MrBindParm(Variant(int32_t{r}), 1, r));
    ASSERT_TRUE(st->MrExecute(50)) << st->Errd();
    // The same handle, prepared again for one row.
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?)")) << st->Errd();
    Variant v = Variant::Array(vVariant, 0, 0);
    v.At(0) = Variant(int32_t{1000});
    ASSERT_TRUE(st->BindV(v)) << st->Errd();
    ASSERT_TRUE(st->Execute()) << st->Errd();
    ASSERT_TRUE(st->CEX("UPDATE " + t + " SET n = n + 1 WHERE n >= 1000")) << st->Errd();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "51");
    // The block filled 0 to 49, so this sum sees the single row alone. 1001 means it was inserted
    // once as 1000 and raised once by the UPDATE.
    EXPECT_EQ(Scalar("SELECT SUM(n) FROM " + t + " WHERE n > 49"), "1001");
}

TEST_P(ArrayBoth, BindVOnAnArrayStatementIsRefused) {
    auto t = Table("arrbindv", "n INTEGER, c VARCHAR(10)");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 250)) << st->Errd();
    Variant v = Variant::Array(vVariant, 0, 1);
    v.At(0) = Variant(int32_t{1});
    v.At(1) = Variant("a");
    // BindV takes one value per parameter, which does not fit a statement laid out for 250 rows,
    // so it is refused with an error of its own.
    EXPECT_FALSE(st->BindV(v));
    EXPECT_EQ(st->VBerr, Err(11201));
    EXPECT_EQ(st->GetParm(1), Variant::Error(2)) << "no procedure layout to read";
    // Prepared for one row, BindV binds again.
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 1)) << st->Errd();
    ASSERT_TRUE(st->BindV(v)) << st->Errd();
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_EQ(Scalar("SELECT c FROM " + t), "a");
}

TEST_P(ArrayBoth, MrPrepRefusals) {
    auto t = Table("arrref", "n INTEGER");
    // The nearest values outside the accepted range of 1 to 1000 rows.
    for (int16_t rs : {int16_t{0}, int16_t{1001}}) {
        EXPECT_FALSE(st->MrPrep("INSERT INTO " + t + " VALUES (?)", rs));
        EXPECT_EQ(st->VBerr, Err(11070));
    }
    // A refused prepare must not leave the statement marked as used.
    EXPECT_FALSE(st->InUse());
    // Without markers: in use, nothing bound, and MrBindParm has no slot.
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (1)", 5)) << st->Errd();
    EXPECT_TRUE(st->InUse());
    EXPECT_EQ(st->Nparms(), 0);
    EXPECT_FALSE(st->MrBindParm(Variant(int32_t{1}), 1, 0));
    // A statement that was given no connection fails with an error of its own, and Result() is -99
    // since no driver call was made.
    odbcstmt none;
    EXPECT_FALSE(none.MrPrep("INSERT INTO " + t + " VALUES (?)", 5));
    EXPECT_EQ(none.VBerr, Err(11047));
    EXPECT_EQ(none.Result(), -99);
}

// ---- BindVM and PutBD ---------------------------------------------------------------------

TEST_P(ArrayBoth, BindVMBindsATwoDimensionalArray) {
    auto t = Table("arrvm", "n INTEGER, c VARCHAR(20), d DATE");
    ASSERT_TRUE(st->Prep("INSERT INTO " + t + " VALUES (?, ?, ?)")) << st->Errd();
    // (parameter, row), bounds of its own.
    Variant v = Variant::Array2(vVariant, 1, 3, 5, 7);
    // SQLite's markers are all text, and PutBD takes only text for them.
    for (int r = 5; r <= 7; ++r) {
        v.At(1, r) = IsPg() ? Variant(int32_t{r}) : Variant(std::to_string(r));
        v.At(2, r) = r == 6 ? Variant::Null() : Variant("row " + std::to_string(r));
        v.At(3, r) = IsPg() ? Day(2020, 1, r) : Variant("2020-01-0" + std::to_string(r));
    }
    // The statement was prepared for a single row with Prep. BindVM takes the row count from the
    // array, and the plain Execute then sends all three rows.
    ASSERT_TRUE(st->BindVM(v)) << st->VBerr;
    ASSERT_TRUE(st->Execute()) << st->Errd();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "3");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t + " WHERE c IS NULL AND n = 6"), "1");
    EXPECT_EQ(Scalar("SELECT c FROM " + t + " WHERE n = 7"), "row 7");
    EXPECT_EQ(Scalar("SELECT CAST(d AS VARCHAR(10)) FROM " + t + " WHERE n = 5"), "2020-01-05");
    // MrExecute never lets the driver read past the three rows.
    EXPECT_FALSE(st->MrExecute(4));
    EXPECT_EQ(st->VBerr, Err(11076));

    // The statement has three parameters. An array for two, an array with one dimension and one
    // whose rows run from 1 to 0 are refused, the last with a different code because its shape is
    // right and just the rows are missing.
    struct Case {
        const char* what;
        Variant arr;
        int32_t code;
    } cases[] = {
        {"first dimension != Nparms", Variant::Array2(vVariant, 1, 2, 1, 3), 11312},
        {"one dimension", Variant::Array(vVariant, 1, 3), 11312},
        {"no rows", Variant::Array2(vVariant, 1, 3, 1, 0), 11075},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(st->BindVM(c.arr)) << c.what;
        EXPECT_EQ(st->VBerr, Err(c.code)) << c.what;
    }
}

TEST_P(ArrayBoth, AFailedBindVMLeavesNothingToExecute) {
    auto t = Table("arrvmf", "n INTEGER, m INTEGER");
    ASSERT_TRUE(st->MrPrep("INSERT INTO " + t + " VALUES (?, ?)", 250)) << st->VBerr;
    Variant v = Variant::Array2(vVariant, 1, 2, 1, 3);
    for (int r = 1; r <= 3; ++r) {
        v.At(1, r) = Variant(int32_t{r});
        v.At(2, r) = Variant(int32_t{r});
    }
    // Parameter 2 of row 2. Values before it may already have been written when the bind fails, so
    // the buffer can hold a mixture that must not be sent.
    v.At(2, 2) = Variant::Error(7);  // refused half-way through the rows
    ASSERT_FALSE(st->BindVM(v));
    // One row, the three of the array, and the 250 prepared earlier: none of these counts may be
    // executed after the failure, not even the first row that was complete.
    for (int16_t n : {int16_t{1}, int16_t{3}, int16_t{250}}) {
        EXPECT_FALSE(st->MrExecute(n)) << n;
        EXPECT_EQ(st->VBerr, Err(11076)) << n;
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "0");
}

TEST_F(ArrayPg, PutBDRefusesWhatDoesNotFit) {
    auto t = Table("arrput", "n INTEGER, c VARCHAR(4)");
    auto short_con = ConnectPgShortText();
    ASSERT_TRUE(short_con);
    auto s = odbctest::MakeStmt(short_con);
    ASSERT_TRUE(s->Prep("INSERT INTO " + t + " VALUES (?, ?)")) << s->Errd();
    ASSERT_EQ(s->Pprec(2), 10);
    Variant v = Variant::Array2(vVariant, 1, 2, 1, 2);
    for (int r = 1; r <= 2; ++r) {
        v.At(1, r) = Variant(int32_t{r});
        v.At(2, r) = Variant("ab");
    }
    // PutBD writes into the buffer that BindVM lays out, so a successful BindVM for two rows has
    // to come first.
    ASSERT_TRUE(s->BindVM(v)) << s->VBerr;
    // The two integers of 4 bytes come first, so the text block starts at 8.
    const int32_t textBlock = Probe::Offset(*s)[2];
    const int32_t slot = Probe::Size(*s)[2];  // 41 bytes: 40 and the zero byte
    ASSERT_EQ(slot, 41);
    // PutBD reports by raising ProgramError, unlike the binds that return False. The buffer is
    // copied before the call and compared after it, so a refusal that had already written
    // something would fail too.
    auto expectRaise = [&](const char* what, int R, int C, const Variant& x, int32_t o, int32_t code) {
        const auto before = Probe::Buf(*s);
        try {
            s->PutBD(R, C, x, o);
            ADD_FAILURE() << what << ": nothing raised";
        } catch (const ProgramError& e) {
            EXPECT_EQ(e.number(), Err(code)) << what;
        }
        EXPECT_EQ(Probe::Buf(*s), before) << what;
    };
    // 41 bytes and the zero byte are one more than the slot holds.
    expectRaise("41 bytes of text", 1, 2, Variant(std::string(41, 'x')), textBlock, 11304);
    expectRaise("a number for text", 1, 2, Variant(int32_t{5}), textBlock, 11303);
    expectRaise("an error value", 1, 1, Variant::Error(3), 0, 11300);
    // Offset 8 lies inside the buffer, so it is the row number that is refused.
    expectRaise("row 3 of 2", 3, 1, Variant(int32_t{1}), 8, 11305);
    expectRaise("parameter 3", 1, 3, Variant(int32_t{1}), 0, 11305);
    // This is two bytes before the end of the two text slots. Row and parameter are valid, but a
    // whole slot no longer fits there, so even the short "ab" is refused.
    expectRaise("offset past the buffer", 2, 2, Variant("ab"), textBlock + slot * 2 - 2, 11305);
    expectRaise("negative offset", 1, 1, Variant(int32_t{1}), -1, 11305);
    // The longest text that fits: 40 bytes and the zero byte fill the second slot, from 49 up to
    // 90. It must not raise.
    s->PutBD(2, 2, Variant(std::string(40, 'z')), textBlock + slot);
    short_con->Disconnect();
}
