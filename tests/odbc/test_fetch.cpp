// odbcstmt: prepare, the row-set buffer, block and single-row fetch and the
// value readout against the real drivers.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/convert.h"
#include "common/errors.h"
#include "odbc/odbc_test_env.h"

using namespace vt;
using odbctest::BothDb;
using odbctest::Db;

namespace {

// Gives the row count the driver works with, as against RowSetSize(), which is what odbcstmt
// believes. The two must agree, because the driver fills the buffer by its own count.
SQLULEN RowsetOption(SQLHSTMT h) {
    SQLULEN v = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtOption(h, SQL_ROWSET_SIZE, &v)));
    return v;
}

// The result of the conversion is dereferenced without a test, so callers must pass parts that
// form a real date. There is no argument for fractions of a second.
Variant DateOf(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0) {
    DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = hh;
    p.minute = mi;
    p.second = ss;
    return Variant::Date(*OleDateFromParts(p));
}

// Sets only the time parts and leaves the day at the defaults of DateParts, which is the form a
// TIME column is expected in.
Variant TimeOf(int hh, int mi, int ss) {
    DateParts p;
    p.hour = hh;
    p.minute = mi;
    p.second = ss;
    return Variant::Date(*OleDateFromParts(p));
}

// Text for comparisons and failure messages. The kind number is included so that the text '5' and
// the number 5 do not look alike, and values without a plain text get a word of their own.
std::string Show(const Variant& v) {
    if (v.IsEmpty()) return "Empty";
    if (v.IsNull()) return "Null";
    if (v.IsArray()) return "array";
    return "kind " + std::to_string(v.VarType()) + " '" + CStr(v) + "'";
}

// The numbers 1..n as a query of one column x (SQLite describes it as text).
std::string Numbers(int n) {
    // For n = 3 the recursion starts at 1 and adds 2 and 3; the row with 3 no longer meets x < 3,
    // which ends it.
    return "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(n) +
           ") SELECT x FROM c";
}

}  // namespace

// A test with tables of integers.
class FetchTest : public BothDb {
protected:
    // A query of the INTEGER column x of a new table holding 1..n, in order.
    std::string Ints(int n) {
        // The numbers go through a table because its declared INTEGER type reaches the driver, so
        // Getc gives a Long on both databases.
        const std::string& t = Table("ints", "x INTEGER");
        raw->exec("INSERT INTO " + t + " (x) SELECT x FROM (" + Numbers(n) + ") q");
        return "SELECT x FROM " + t + " ORDER BY x";
    }
    // The driver keeps diagnostics only until the next call on the handle, so this belongs
    // directly after the call that failed.
    std::string Diag() { return testsupport::Diagnostics(SQL_HANDLE_STMT, st->Handle()); }
};

// ---- prepare ------------------------------------------------------------------------

class Prepare : public FetchTest {};
ODBCTEST_BOTH_DB(Prepare);

TEST_P(Prepare, DescribesColumnsAndParameters) {
    const std::string& t = Table("desc", "id INTEGER NOT NULL, name VARCHAR(20), amount DECIMAL(7,2)");
    ASSERT_TRUE(st->Prep("SELECT id, name, amount FROM " + t + " WHERE id = ? AND name = ?")) << st->VBerr;
    EXPECT_TRUE(st->InUse());
    // Prep was given no row-set size, which means one row.
    EXPECT_EQ(st->RowSetSize(), 1);
    ASSERT_EQ(st->NCols(), 3);
    EXPECT_EQ(st->ancols(), 3);
    EXPECT_EQ(st->ColName(1), "id");
    EXPECT_EQ(st->ColName(2), "name");
    EXPECT_EQ(st->ColType(1), SQL_INTEGER);
    EXPECT_EQ(st->ColType(2), SQL_VARCHAR);
    EXPECT_EQ(st->ColPrecision(2), 20);
    // SQLite describes DECIMAL as text and therefore reports no scale, while PostgreSQL reports
    // the declared 2.
    EXPECT_EQ(st->ColType(3), IsPg() ? SQL_NUMERIC : SQL_VARCHAR);
    EXPECT_EQ(st->ColScale(3), Variant(static_cast<int16_t>(IsPg() ? 2 : 0)));
    if (IsPg()) {
        EXPECT_EQ(st->ColNullable(1), SQL_NO_NULLS);
        EXPECT_EQ(st->ColNullable(2), SQL_NULLABLE);
    }
    // 0 means that no column was refused; otherwise this is the number of the column, counted from
    // 1.
    EXPECT_EQ(st->Failindex, 0);
    // Outside the columns: nothing, not a crash.
    EXPECT_EQ(st->ColName(0), "");
    EXPECT_EQ(st->ColType(4), 0);

    ASSERT_EQ(st->Nparms(), 2);
    // PostgreSQL derives the parameter's type from the column it is compared with. SQLite does
    // not, and its driver reports long text.
    EXPECT_EQ(st->Ptype(1), IsPg() ? SQL_INTEGER : SQL_LONGVARCHAR);
}

// An UPDATE has no result columns: no buffer, and a block fetch on it asks
// the driver (which refuses) while a single-row statement does not ask.
TEST_P(Prepare, StatementWithoutResultColumns) {
    const std::string& t = Table("nocols", "id INTEGER");
    for (int16_t rows : {int16_t{5}, int16_t{1}}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(st->Prep("UPDATE " + t + " SET id = 1", Variant(rows))) << st->VBerr;
        EXPECT_EQ(st->NCols(), 0);
        EXPECT_EQ(st->RowSetSize(), rows);
        EXPECT_TRUE(st->GetRow().IsEmpty());
        EXPECT_TRUE(st->Getc(1).IsEmpty());
        ASSERT_TRUE(st->Execute());
        // Fixes the return code before the fetch, so that the checks below can tell whether
        // ExtFetchNext went to the driver.
        ASSERT_EQ(st->Result(), SQL_SUCCESS);
        // A value that must be overwritten: a failed block fetch sets the count to 0.
        int32_t n = 99;
        EXPECT_FALSE(st->ExtFetchNext(n));
        EXPECT_EQ(n, 0);
        if (rows > 1) {
            EXPECT_FALSE(st->OK()) << "SQLExtendedFetch was not called";
        } else {
            EXPECT_EQ(st->Result(), SQL_SUCCESS) << "a single-row statement made a block fetch";
        }
    }
}

// A refused row-set size changes nothing: the statement prepared before
// still executes and fetches.
TEST_P(Prepare, RefusedRowSetSizeLeavesThePreparedStatement) {
    struct Case {
        Variant ra;
        int32_t err;
    };
    // Sizes from 1 to 1000 are allowed, and a whole number outside them gives 11070. 40000 does
    // not even fit a 16-bit integer and gives an overflow, and a text that is no number gives a
    // type mismatch.
    const Case cases[] = {
        {Variant(int16_t{0}), OdbcErrBase + 11070},  {Variant(int16_t{1001}), OdbcErrBase + 11070},
        {Variant(int16_t{-1}), OdbcErrBase + 11070}, {Variant(int32_t{40000}), ErrOverflow},
        {Variant("many"), ErrTypeMismatch},
    };
    ASSERT_TRUE(st->Prep(Ints(12), Variant(int16_t{5})));
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.ra));
        // The generation staying the same shows that the refused Prep did not replace the
        // statement at any moment.
        uint64_t g = st->Generation();
        // The refused query has two text columns, so the single column found below can only belong
        // to the statement prepared earlier.
        EXPECT_FALSE(st->Prep("SELECT 'other', 'text'", c.ra));
        EXPECT_EQ(st->VBerr, c.err);
        EXPECT_EQ(st->Generation(), g);
        EXPECT_TRUE(st->InUse());
        EXPECT_EQ(st->NCols(), 1);
        EXPECT_EQ(st->RowSetSize(), 5);
        ASSERT_TRUE(st->Execute());
        int32_t n = 0;
        ASSERT_TRUE(st->ExtFetchNext(n));
        EXPECT_EQ(n, 5);
        // Rows of the buffer count from 0, so index 4 is the fifth row and holds 5.
        EXPECT_EQ(st->Getc(1, Variant(int16_t{4})), Variant(int32_t{5}));
    }
}

TEST_P(Prepare, RowSetSizeArgument) {
    struct Case {
        Variant ra;
        int16_t rows;
    };
    // Fractions are rounded to the nearest whole number and halves to the even one, so 2.5 gives 2
    // and 3.5 gives 4. An Empty argument means 1, and a text is taken as the number it spells.
    const Case cases[] = {{Variant(), 1},         {Variant(2.5), 2},        {Variant(3.5), 4},
                          {Variant("7"), 7},      {Variant(int32_t{1000}), 1000}, {Variant(int16_t{1}), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Show(c.ra));
        ASSERT_TRUE(st->Prep("SELECT 1", c.ra)) << st->VBerr;
        EXPECT_EQ(st->RowSetSize(), c.rows);
        if (c.rows > 1) {
            EXPECT_EQ(RowsetOption(st->Handle()), SQLULEN(c.rows));
        }
    }
}

TEST_P(Prepare, ColumnTypeOutsideTheMap) {
    // PostgreSQL's uuid is SQL_GUID; SQLite reports BIT and TINYINT columns as such.
    std::vector<std::string> types = IsPg() ? std::vector<std::string>{"UUID"} : std::vector<std::string>{"BIT", "TINYINT"};
    for (const auto& type : types) {
        SCOPED_TRACE(type);
        // Column a is of a supported kind and b is not, so the refusal has to name column 2.
        const std::string& t = Table("badtype", "a INTEGER, b " + type);
        EXPECT_FALSE(st->Prep("SELECT a, b FROM " + t, Variant(int16_t{10})));
        EXPECT_EQ(st->VBerr, OdbcErrBase + 11055);
        EXPECT_EQ(st->Result(), -199);
        EXPECT_EQ(st->Failindex, 2);
        // Nothing was laid out for the columns: no value can be read.
        for (int r : {0, 9}) {
            EXPECT_EQ(Show(st->Getc(1, Variant(r))), "Empty") << r;
            EXPECT_EQ(Show(st->Getc(2, Variant(r))), "Empty") << r;
        }
        Variant row = st->GetRow();
        // The number of columns was known before the type was refused, so GetRow still gives an
        // array, but each element is Empty.
        ASSERT_TRUE(row.IsArray());
        EXPECT_EQ(Show(row.At(1)), "Empty");
        EXPECT_EQ(Show(row.At(2)), "Empty");
        // The next prepare clears the half-described statement.
        ASSERT_TRUE(st->CEX("SELECT 5") && st->Fetch());
        EXPECT_EQ(CLng(st->Getc(1)), 5);
    }
}

// Replacing an open statement closes it first.
TEST_P(Prepare, PrepareOverAnOpenCursor) {
    // Leaves a cursor open with 10 of its 50 rows fetched, which the next Prep has to close before
    // the handle can take another query.
    ASSERT_TRUE(st->Prep(Numbers(50), Variant(int16_t{10})) && st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_TRUE(st->Prep("SELECT 'x' AS only_col") && st->Execute() && st->Fetch()) << st->VBerr;
    EXPECT_EQ(st->NCols(), 1);
    EXPECT_EQ(st->RowSetSize(), 1);
    EXPECT_EQ(st->Getc(1), Variant("x"));
}

// ---- the row-set buffer and the 1 MB rule ------------------------------------------------------

namespace {

// A column list of long texts (32,001 bytes a row each), VARCHAR(255)s
// (1,021 bytes each), one more VARCHAR and an optional DATE (6 bytes).
std::string WideColumns(int texts, int v255, int lastVarchar, bool date) {
    // Example: WideColumns(18, 23, 123, true) is 18 x 32,001 + 23 x 1,021 + 493 + 6 = 600,000
    // bytes a row. The columns are named c1, c2 and so on by a running number.
    std::string cols;
    int n = 0;
    auto add = [&](const std::string& type) {
        if (!cols.empty()) cols += ", ";
        cols += "c" + std::to_string(++n) + " " + type;
    };
    for (int i = 0; i < texts; ++i) add("TEXT");
    for (int i = 0; i < v255; ++i) add("VARCHAR(255)");
    if (lastVarchar > 0) add("VARCHAR(" + std::to_string(lastVarchar) + ")");
    if (date) add("DATE");
    return cols;
}

// Columns of 40,000 bytes a row: a VARCHAR(8000) (32,001 bytes on both
// drivers, which describe it as long or as VARCHAR, precision 8000), seven
// VARCHAR(255), a VARCHAR(200), a VARCHAR(11) and a DATE.
std::string Row40k() {
    // The sum is 32,001 + 7 x 1,021 + 801 + 45 + 6 = 40,000 bytes, where 801 and 45 are four times
    // 200 and 11 plus the terminator.
    std::string cols = "c1 VARCHAR(8000)";
    for (int c = 2; c <= 8; ++c) cols += ", c" + std::to_string(c) + " VARCHAR(255)";
    return cols + ", c9 VARCHAR(200), c10 VARCHAR(11), c11 DATE";
}

}  // namespace

class RowSetBuffer : public FetchTest {};
ODBCTEST_BOTH_DB(RowSetBuffer);

// Text slots hold 4 bytes a character plus the terminator, and the rule
// counts those bytes: a row set over 1,048,576 bytes (and of 3 rows or
// more) is cut to the rows that fit, at least 2.
TEST_P(RowSetBuffer, OneMegabyteRule) {
    struct Case {
        const char* what;
        std::string columns;
        int16_t ra;
        int16_t rows;
    };
    const std::string row40k = Row40k();  // 40,000 bytes
    const std::string row600k = WideColumns(18, 23, 123, true);                                  // 600,000 bytes
    // The cut is 1,048,576 divided by the row size, rounded down: 994 for 1,054 bytes, 26 for
    // 40,000 and 32 for 32,001. At 600,000 bytes only one row would fit, but three rows are cut to
    // 2 and no further. Two such rows take 1,200,000 bytes and still stay, as the rule starts at
    // three.
    const Case cases[] = {
        {"VARCHAR(10): 41 bytes, 20,500 in all", "c1 VARCHAR(10)", 500, 500},
        {"VARCHAR(255): 1,021,000 bytes in all", WideColumns(0, 1, 0, false), 1000, 1000},
        {"VARCHAR(255) + VARCHAR(8): 1,054 bytes a row", WideColumns(0, 1, 8, false), 1000, 994},
        {"40,000 bytes, 500 rows", row40k, 500, 26},
        {"40,000 bytes, 26 rows fit", row40k, 26, 26},
        {"40,000 bytes, 27 rows do not", row40k, 27, 26},
        {"one long text", "c1 TEXT", 500, 32},
        {"600,000 bytes, 1 row", row600k, 1, 1},
        {"600,000 bytes, 2 rows stay", row600k, 2, 2},
        {"600,000 bytes, 3 rows", row600k, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& t = Table("mb", c.columns);
        ASSERT_TRUE(st->Prep("SELECT * FROM " + t, Variant(c.ra))) << st->VBerr;
        EXPECT_EQ(st->RowSetSize(), c.rows);
        if (c.rows > 1) {
            // The driver has to be told the cut number and not the one asked for, or it would
            // write more rows than the buffer holds.
            EXPECT_EQ(RowsetOption(st->Handle()), SQLULEN(c.rows));
        }
        EXPECT_TRUE(st->InUse());
    }
}

// Every column of every row comes back from its own place in the cut row
// set: the offsets follow the real slot sizes.
TEST_P(RowSetBuffer, CutRowSetReadsEveryCell) {
    const std::string& t = Table("cells", Row40k());
    // More than the 26 rows of one block, so the buffer is filled a second time, with only 4 rows.
    const int rows = 30;
    for (int r = 0; r < rows; ++r) {
        std::string values;
        // Each cell names its own row and column, for example r03c07, so a value read from the
        // wrong place shows where it came from.
        for (int c = 1; c <= 10; ++c) {
            char v[24];
            std::snprintf(v, sizeof v, "'r%02dc%02d'", r, c);
            values += std::string(v) + ", ";
        }
        char d[24];
        std::snprintf(d, sizeof d, "'2001-01-%02d'", r + 1);
        raw->exec("INSERT INTO " + t + " VALUES (" + values + d + ")");
    }
    // The two-digit row numbers make the order by text equal to the order of insertion.
    ASSERT_TRUE(st->Prep("SELECT * FROM " + t + " ORDER BY c1", Variant(int16_t{500})));
    ASSERT_EQ(st->RowSetSize(), 26);
    ASSERT_TRUE(st->Execute());
    // seen counts rows over all blocks, while r starts again at 0 in each block and is the index
    // for Getc.
    int seen = 0;
    int32_t n = 0;
    while (st->ExtFetchNext(n)) {
        for (int r = 0; r < n; ++r, ++seen) {
            for (int c = 1; c <= 10; ++c) {
                char v[24];
                std::snprintf(v, sizeof v, "r%02dc%02d", seen, c);
                EXPECT_EQ(st->Getc(c, Variant(int32_t{r})), Variant(v)) << "row " << seen << " col " << c;
            }
            // The date is the last column, so its place depends on the sizes of all ten text slots
            // before it.
            EXPECT_EQ(st->Getc(11, Variant(int32_t{r})), DateOf(2001, 1, seen + 1)) << "row " << seen;
        }
    }
    EXPECT_EQ(seen, rows);
    EXPECT_EQ(st->Result(), SQL_NO_DATA);
}

// A VARCHAR(10) holds ten characters of any width: 500 rows of ASCII and
// of two- and four-byte characters at full precision come back whole.
TEST_P(RowSetBuffer, TextAtFullPrecision) {
    const std::string& t = Table("full", "id INTEGER, v VARCHAR(10)");
    std::string emoji;
    // Ten of these take 40 bytes, which with the terminator fills the 41-byte slot of a
    // VARCHAR(10) exactly.
    for (int i = 0; i < 10; ++i) emoji += "\xF0\x9F\x98\x80";  // ten four-byte characters
    const std::string texts[] = {"abcdefghij", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xA7\xC3\xB1",
                                 emoji};
    // The three texts take turns by id modulo 3, so slots filled to different lengths lie next to
    // each other. The readout below picks its expected text by the same rule: row 0 has id 1 and
    // so texts[1].
    raw->exec("INSERT INTO " + t + " (id, v) SELECT x, CASE x % 3 WHEN 0 THEN '" + texts[0] + "' WHEN 1 THEN '" +
              texts[1] + "' ELSE '" + texts[2] + "' END FROM (" + Numbers(500) + ") q");
    // Makes sure the data is complete, so that a short block later on is the fault of the fetch.
    ASSERT_EQ(Scalar("SELECT COUNT(*) FROM " + t), "500");
    ASSERT_TRUE(st->Prep("SELECT v, id FROM " + t + " ORDER BY id", Variant(int16_t{500})));
    EXPECT_EQ(st->RowSetSize(), 500);
    EXPECT_EQ(RowsetOption(st->Handle()), 500u);
    ASSERT_TRUE(st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_EQ(n, 500);
    for (int r = 0; r < 500; ++r) {
        int id = r + 1;
        ASSERT_EQ(st->Getc(2, Variant(int32_t{r})), Variant(int32_t{id}));
        ASSERT_EQ(st->Getc(1, Variant(int32_t{r})), Variant(texts[id % 3])) << "row " << r;
    }
    // The first block took all 500 rows, so nothing is left.
    EXPECT_FALSE(st->ExtFetchNext(n));
}

// ---- value readout ---------------------------------------------------------------------------------

class Values : public FetchTest {};
ODBCTEST_BOTH_DB(Values);

TEST_P(Values, OneOfEachType) {
    struct Case {
        const char* type;  // column type (SQLite's DOUBLE is PostgreSQL's DOUBLE PRECISION)
        const char* literal;
        Variant pg, lite;
    };
    // Texts are expected without blanks on either side, so ' ab  ' gives "ab" while the blank
    // inside "x y" stays. The fraction .987 of a timestamp is dropped and not rounded up to second
    // 11. 2147483647 still fits a Long, and one more turns the result into a text.
    const Case cases[] = {
        {"INTEGER", "42", Variant(int32_t{42}), Variant(int32_t{42})},
        {"INTEGER", "-2147483648", Variant(int32_t{INT32_MIN}), Variant(int32_t{INT32_MIN})},
        {"SMALLINT", "-7", Variant(int32_t{-7}), Variant(int32_t{-7})},
        {"CHAR(5)", "'ab'", Variant("ab"), Variant("ab")},
        {"CHAR(5)", "' ab  '", Variant("ab"), Variant("ab")},
        {"VARCHAR(10)", "''", Variant(""), Variant("")},
        {"VARCHAR(10)", "'  x y  '", Variant("x y"), Variant("x y")},
        // SQLite describes DECIMAL as text: the value is its digits.
        {"DECIMAL(5,2)", "1.50", Variant(1.5), Variant("1.5")},
        {"DECIMAL(5,2)", "-999.99", Variant(-999.99), Variant("-999.99")},
        {"REAL", "0.25", Variant(0.25), Variant(0.25)},
        {"DOUBLE", "-1e100", Variant(-1e100), Variant(-1e100)},
        {"DATE", "'2024-02-29'", DateOf(2024, 2, 29), DateOf(2024, 2, 29)},
        {"TIME", "'13:45:10'", TimeOf(13, 45, 10), TimeOf(13, 45, 10)},
        {"TIMESTAMP", "'2024-02-29 13:45:10.987'", DateOf(2024, 2, 29, 13, 45, 10), DateOf(2024, 2, 29, 13, 45, 10)},
        {"TIMESTAMP", "'1999-12-31 23:59:59'", DateOf(1999, 12, 31, 23, 59, 59), DateOf(1999, 12, 31, 23, 59, 59)},
        // Bigints come back exact: a Long when they fit, else their digits.
        {"BIGINT", "2147483647", Variant(int32_t{INT32_MAX}), Variant(int32_t{INT32_MAX})},
        {"BIGINT", "-2147483648", Variant(int32_t{INT32_MIN}), Variant(int32_t{INT32_MIN})},
        {"BIGINT", "2147483648", Variant("2147483648"), Variant("2147483648")},
        {"BIGINT", "-9223372036854775808", Variant("-9223372036854775808"), Variant("-9223372036854775808")},
        {"BIGINT", "9223372036854775807", Variant("9223372036854775807"), Variant("9223372036854775807")},
    };
    for (const auto& c : cases) {
        std::string type = c.type;
        if (IsPg() && type == "DOUBLE") type = "DOUBLE PRECISION";
        SCOPED_TRACE(type + " " + c.literal);
        const std::string& t = Table("val", "k INTEGER, v " + type);
        // k puts the value first and the NULL second, so the NULL is read after a real value has
        // been there.
        raw->exec("INSERT INTO " + t + " VALUES (1, " + c.literal + ")");
        raw->exec("INSERT INTO " + t + " VALUES (2, NULL)");
        // Runs each type through both ways of reading: one row at a time with Fetch, and a block
        // of three that holds only two rows.
        for (int16_t rows : {int16_t{1}, int16_t{3}}) {
            ASSERT_TRUE(st->Prep("SELECT v FROM " + t + " ORDER BY k", Variant(rows))) << st->VBerr;
            ASSERT_TRUE(st->Execute());
            const Variant& want = IsPg() ? c.pg : c.lite;
            if (rows == 1) {
                ASSERT_TRUE(st->Fetch()) << Diag();
                EXPECT_EQ(st->Getc(1), want);
                ASSERT_TRUE(st->Fetch());
                // The database's NULL comes back as Null, which is different from the Empty of a
                // place outside the row set, and the value of the row before must not show
                // through.
                EXPECT_TRUE(st->Getc(1).IsNull()) << Show(st->Getc(1));
            } else {
                int32_t n = 0;
                ASSERT_TRUE(st->ExtFetchNext(n)) << Diag();
                ASSERT_EQ(n, 2);
                EXPECT_EQ(st->Getc(1, Variant(int16_t{0})), want) << Show(st->Getc(1, Variant(int16_t{0})));
                EXPECT_TRUE(st->Getc(1, Variant(int16_t{1})).IsNull());
            }
        }
    }
}

TEST_P(Values, GetcOutOfRangeIsEmpty) {
    ASSERT_TRUE(st->Prep("SELECT 1 AS a, 2 AS b", Variant(int16_t{4})) && st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    EXPECT_EQ(CLng(st->Getc(2, Variant(int16_t{0}))), 2);
    struct Case {
        int col;
        int row;
    };
    // The row set has rows 0 to 3 and columns 1 to 2; each pair steps just outside on one side.
    for (Case c : {Case{1, 4}, Case{0, 0}, Case{3, 0}, Case{1, -1}, Case{-1, 0}}) {
        EXPECT_TRUE(st->Getc(c.col, Variant(int32_t{c.row})).IsEmpty()) << c.col << "," << c.row;
    }
    EXPECT_TRUE(st->GetRow(Variant(int16_t{4})).IsEmpty());
    // A range that runs backwards and one whose last row is past the buffer both give Empty as a
    // whole, not a shortened array.
    EXPECT_TRUE(st->GetRows(2, 1).IsEmpty());
    EXPECT_TRUE(st->GetRows(0, 4).IsEmpty());
}

TEST_P(Values, GetRowAndGetRows) {
    const std::string& t = Table("rows", "a INTEGER, b INTEGER");
    for (int i = 1; i <= 5; ++i)
        raw->exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + std::to_string(i * 10) + ")");
    ASSERT_TRUE(st->Prep("SELECT a, b FROM " + t + " ORDER BY a", Variant(int16_t{5})) && st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_EQ(n, 5);
    // Index 2 is the third row of the block, so a is 3 and b is 30. The array itself is numbered
    // by column, from 1.
    Variant row = st->GetRow(Variant(int16_t{2}));
    ASSERT_TRUE(row.IsArray());
    EXPECT_EQ(row.LBound(), 1);
    EXPECT_EQ(row.UBound(), 2);
    EXPECT_EQ(row.At(1), Variant(int32_t{3}));
    EXPECT_EQ(row.At(2), Variant(int32_t{30}));

    // Both ends are included. The first dimension is the column and the second keeps the row
    // numbers of the buffer, so it runs from 1 to 3 and does not start again at 0.
    Variant rows = st->GetRows(1, 3);
    ASSERT_EQ(rows.Dims(), 2);
    EXPECT_EQ(rows.LBound(1), 1);
    EXPECT_EQ(rows.UBound(1), 2);
    EXPECT_EQ(rows.LBound(2), 1);
    EXPECT_EQ(rows.UBound(2), 3);
    for (int r = 1; r <= 3; ++r) {
        // Buffer row r holds the record with a = r + 1, because buffer rows count from 0 and a
        // from 1.
        EXPECT_EQ(rows.At(1, r), Variant(int32_t{r + 1}));
        EXPECT_EQ(rows.At(2, r), Variant(int32_t{(r + 1) * 10}));
    }
}

TEST_P(Values, GetColNumIgnoresCaseAndBlanks) {
    // The quotes make PostgreSQL keep the capital B, so the match has to ignore case on the
    // column's side as well. alpha occurs twice, and the first one is to be found. Names are
    // available without an Execute.
    ASSERT_TRUE(st->Prep("SELECT 1 AS alpha, 2 AS \"Beta\", 3 AS alpha"));
    struct Case {
        Variant name;
        int16_t col;
    };
    // 0 means not found. That covers the empty name, the mere beginning of a name and Null, which
    // raises no error.
    const Case cases[] = {{Variant("alpha"), 1}, {Variant("ALPHA"), 1},  {Variant("  Alpha "), 1},
                          {Variant("beta"), 2},  {Variant(" BETA"), 2},  {Variant("gamma"), 0},
                          {Variant(""), 0},      {Variant("alph"), 0},   {Variant::Null(), 0}};
    for (const auto& c : cases) EXPECT_EQ(st->GetColNum(c.name), c.col) << Show(c.name);
}

// ---- fetching ----------------------------------------------------------------------------------------

class Fetching : public FetchTest {};
ODBCTEST_BOTH_DB(Fetching);

TEST_P(Fetching, BlocksOf500Of1234Rows) {
    ASSERT_TRUE(st->Prep(Ints(1234), Variant(int16_t{500})) && st->Execute()) << st->VBerr;
    // 1234 rows make two full blocks and a rest of 234.
    const int32_t want[] = {500, 500, 234};
    int next = 1;
    for (int32_t w : want) {
        SCOPED_TRACE(w);
        int32_t n = -1;
        ASSERT_TRUE(st->ExtFetchNext(n));
        ASSERT_EQ(n, w);
        EXPECT_EQ(st->Getc(1, Variant(int16_t{0})), Variant(int32_t{next}));
        EXPECT_EQ(st->Getc(1, Variant(int32_t{w - 1})), Variant(int32_t{next + w - 1}));
        EXPECT_EQ(st->RowStatus(0), SQL_ROW_SUCCESS);
        EXPECT_EQ(st->RowStatus(w - 1), SQL_ROW_SUCCESS);
        next += w;
    }
    // In the short last block the driver marks the unused rows, here 234 to 499, as holding no
    // row.
    EXPECT_EQ(st->RowStatus(234), SQL_ROW_NOROW);
    EXPECT_EQ(st->RowStatus(499), SQL_ROW_NOROW);
    // An index past the row set gives 0, the same number as SQL_ROW_SUCCESS in ODBC, so callers
    // must keep to the row set themselves.
    EXPECT_EQ(st->RowStatus(500), 0);
    int32_t n = -1;
    EXPECT_FALSE(st->ExtFetchNext(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(st->Result(), SQL_NO_DATA);
}

TEST_P(Fetching, SingleRows) {
    ASSERT_TRUE(st->Prep(Ints(3)) && st->Execute());
    int32_t n = 7;
    // The refused call must not move the cursor either: the first Fetch below still has to return
    // 1.
    EXPECT_FALSE(st->ExtFetchNext(n)) << "single-row statements do not block-fetch";
    EXPECT_EQ(n, 0);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(st->Fetch());
        EXPECT_EQ(st->Getc(1), Variant(int32_t{i}));
        EXPECT_EQ(st->RowStatus(0), 0);
    }
    EXPECT_FALSE(st->Fetch());
    // For Fetch the end of the rows sets an error number as well, so Result() is what tells it
    // from a real failure.
    EXPECT_EQ(st->VBerr, OdbcErrBase + 11046);
    EXPECT_EQ(st->Result(), SQL_NO_DATA);
}

// A single-row prepare after a block prepare on the same handle: the driver
// must fetch one row again, into the one-row buffer.
TEST_P(Fetching, SingleRowsAfterABlockPrepare) {
    // Built once and reused, because each call of Ints makes and fills a table.
    const std::string q = Ints(1234);
    ASSERT_TRUE(st->Prep(q, Variant(int16_t{500})) && st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    ASSERT_TRUE(st->Prep(q) && st->Execute());
    EXPECT_EQ(RowsetOption(st->Handle()), 1u);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(st->Fetch()) << Diag();
        EXPECT_EQ(st->Getc(1), Variant(int32_t{i}));
    }
    // The same through CEX, which always prepares for one row.
    ASSERT_TRUE(st->Prep(q, Variant(int16_t{10})));
    ASSERT_TRUE(st->CEX(q));
    // Two fetches have to arrive at 2; a row-set size of 10 left over from the Prep above would
    // show up here.
    ASSERT_TRUE(st->Fetch() && st->Fetch());
    EXPECT_EQ(st->Getc(1), Variant(int32_t{2}));
}

TEST_P(Fetching, FetchAll) {
    const std::string& empty = Table("empty", "x INTEGER");
    const std::string ints1234 = Ints(1234), ints3 = Ints(3);
    struct Case {
        std::string sql;
        int16_t ra;
        Variant mx;
        int rows;  // -1: Null
    };
    // A limit may fall inside a block: 501 takes one full block of 500 and a single row of the
    // next. With blocks of 7, the 1234 rows are 176 full blocks and 2 more. A limit above the
    // number of rows changes nothing.
    const Case cases[] = {
        {ints1234, 500, Variant(), 1234},
        {ints1234, 1, Variant(), 1234},
        {ints1234, 500, Variant(int32_t{5}), 5},
        {ints1234, 500, Variant(int32_t{501}), 501},
        {ints1234, 7, Variant(int32_t{1234}), 1234},
        {ints3, 1, Variant(int32_t{10}), 3},
        {"SELECT x FROM " + empty, 500, Variant(), -1},
        {"SELECT x FROM " + empty, 1, Variant(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql.substr(0, 60) + " ra " + std::to_string(c.ra) + " mx " + Show(c.mx));
        ASSERT_TRUE(st->Prep(c.sql, Variant(c.ra)) && st->Execute()) << st->VBerr;
        Variant all = st->FetchAll(c.mx);
        if (c.rows < 0) {
            // No rows at all gives Null and not an array without rows.
            EXPECT_TRUE(all.IsNull()) << Show(all);
            continue;
        }
        ASSERT_EQ(all.Dims(), 2);
        EXPECT_EQ(all.LBound(1), 1);
        EXPECT_EQ(all.UBound(1), 1);
        // Columns count from 1 but rows from 0, so the last row is c.rows - 1 and row r holds r +
        // 1.
        EXPECT_EQ(all.LBound(2), 0);
        ASSERT_EQ(all.UBound(2), c.rows - 1);
        for (int r = 0; r < c.rows; ++r) ASSERT_EQ(all.At(1, r), Variant(int32_t{r + 1})) << r;
    }
    // Mx below 1 fetches nothing.
    ASSERT_TRUE(st->Prep(Ints(3)) && st->Execute());
    // The result is an error value, which a caller can tell from the Null of an empty result.
    for (int32_t mx : {0, -5}) EXPECT_EQ(st->FetchAll(Variant(mx)), Variant::Error(1));
    // The cursor has not moved: the first row is still to come.
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(st->Getc(1), Variant(int32_t{1}));
}

// ---- a lost connection --------------------------------------------------------------------

class PrepareAfterLostConnection : public odbctest::PgOnly {};

// The server ends the session under an open cursor: the next prepare fails
// (at the cancel of the old statement or at SQLPrepare) and leaves nothing
// that looks prepared.
TEST_F(PrepareAfterLostConnection, FailsAndLeavesNothingPrepared) {
    // A second statement on the same connection, so the process id it reads is that of the session
    // st uses too.
    auto pidStmt = odbctest::MakeStmt(con);
    ASSERT_TRUE(pidStmt && pidStmt->CEX("SELECT pg_backend_pid()") && pidStmt->Fetch());
    std::string pid = CStr(pidStmt->Getc(1));
    const std::string& t = Table("lost", "x INTEGER");
    raw->exec("INSERT INTO " + t + " (x) SELECT x FROM (" + Numbers(50) + ") q");
    // Only 10 of the 50 rows are fetched below, so the cursor is still open when the session is
    // ended.
    ASSERT_TRUE(st->Prep("SELECT x FROM " + t, Variant(int16_t{10})) && st->Execute());
    int32_t n = 0;
    ASSERT_TRUE(st->ExtFetchNext(n));
    // Sent over raw, which has a session of its own and lives on.
    raw->exec("SELECT pg_terminate_backend(" + pid + ")");

    EXPECT_FALSE(st->Prep("SELECT 2 AS new_col"));
    // Which of the three numbers appears depends on the step at which the loss is noticed, so each
    // of them is accepted.
    const int32_t code = st->VBerr - OdbcErrBase;
    EXPECT_TRUE(code == 11040 || code == 11041 || code == 11050) << code;
    EXPECT_FALSE(st->OK());
    // Neither the name list nor the search by name may know the column of the query that failed.
    EXPECT_NE(st->ColName(1), "new_col");
    EXPECT_EQ(st->GetColNum(Variant("new_col")), 0);
}
