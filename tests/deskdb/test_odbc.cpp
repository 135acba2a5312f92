// The "ODBC;" kind against the two real data sources: tables from the
// catalog, every column type with its values and NULLs, a table longer than
// one row set, quoted names, and the refusals (missing table, bad logins,
// writing).
//
// Run through the servers script: scripts/with-servers.sh build/tests/tests_deskdb
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "common/convert.h"
#include "deskdb_test_util.h"
#include "support/odbc_fixture.h"

namespace {

using namespace dbt;

// Runs one set of tests against two ODBC data sources, with the expectations branching where the
// two report a type differently. The fixture creates its tables over a plain connection, so what
// the engine reads was not written by the engine itself. Each fixture test makes its tables first,
// then opens the source through the engine and compares what comes back; TearDown drops the tables
// by the names that Make recorded. The login test at the end needs no tables and stands outside
// the fixture.
enum class Src { Pg, Lite };

void PrintTo(Src s, std::ostream* os) { *os << (s == Src::Pg ? "pg" : "lite"); }

testsupport::DsnInfo Info(Src s) { return s == Src::Pg ? testsupport::PgDsn() : testsupport::LiteDsn(); }

std::string ConnectText(const testsupport::DsnInfo& i) {
    return "ODBC;DSN=" + i.dsn + ";UID=" + i.uid + ";PWD=" + i.pwd;
}

// The process id keeps parallel runs apart and the counter keeps tables of one run apart, as in
// "t_dktypes_4711_1". Stems must be lower case: Make quotes the name but the INSERT texts mostly
// don't, and PostgreSQL folds unquoted names to lower case.
std::string Unique(const std::string& stem) {
    static std::atomic<int> n{0};
    return "t_dk" + stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++n);
}

// The result is dereferenced unchecked, so the parts must form a valid date.
double Ole(int y, int m, int d, int hh = 0, int mi = 0, int ss = 0) {
    DateParts p;
    p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mi, p.second = ss;
    return *OleDateFromParts(p);
}

class OdbcSource : public ::testing::TestWithParam<Src> {
protected:
    void SetUp() override {
        info = Info(GetParam());
        raw = std::make_unique<testsupport::RawConnection>(info);
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // then finds no names to drop.
        ASSERT_TRUE(raw->ok()) << raw->error();
    }
    void TearDown() override {
        // The names in the list already have their inner quotes doubled, so they only need the
        // outer pair.
        for (auto& t : made) raw->exec("DROP TABLE \"" + t + "\"");
    }
    bool IsPg() const { return GetParam() == Src::Pg; }
    // A table created over the plain connection, dropped at the end.
    std::string Make(const std::string& name, const std::string& columns) {
        std::string quoted = name;
        // Doubles each quote, as SQL wants inside a quoted identifier. The step of 2 passes the
        // inserted quote and the original one: a"b is hit at 1, becomes a""b, and the search goes
        // on at 3. A step of 1 would find the same quote for ever.
        for (size_t p = 0; (p = quoted.find('"', p)) != std::string::npos; p += 2) quoted.insert(p, "\"");
        raw->exec("CREATE TABLE \"" + quoted + "\" (" + columns + ")");
        // The list keeps the doubled form for use in SQL, while the caller gets the plain name
        // back, which is what the engine should list.
        made.push_back(quoted);
        return name;
    }
    // The name the engine lists a table of the public schema under.
    std::string Listed(const std::string& name) const { return IsPg() ? "public." + name : name; }
    std::shared_ptr<Database> OpenSource() { return Open("", ConnectText(info), true); }

    testsupport::DsnInfo info;
    std::unique_ptr<testsupport::RawConnection> raw;
    std::vector<std::string> made;
};

TEST_P(OdbcSource, ListsTablesAndReadsEveryType) {
    std::string t = Make(Unique("types"),
                         "id INTEGER NOT NULL, flag BOOLEAN, small SMALLINT, big BIGINT, price DECIMAL(9,2), r REAL, "
                         "d DOUBLE PRECISION, name VARCHAR(20), note TEXT, day DATE, at TIMESTAMP, tm TIME");
    // The literal is split after \x9F because the following "e" is a hex digit and would be taken
    // into the escape.
    raw->exec("INSERT INTO " + t +
              " VALUES (1, TRUE, -32767, 5000000000, 1234.5, 1.5, 3.25, 'Gr\xC3\xBC\xC3\x9F" "e ''q''', 'long text', "
              "'2023-03-15', '2023-03-15 13:45:30', '13:45:30')");
    // Leaves every column but id NULL for the second row.
    raw->exec("INSERT INTO " + t + " (id) VALUES (2)");
    // Edge values: negative fractions, an empty text, day zero of OLE dates and a leap day.
    raw->exec("INSERT INTO " + t + " VALUES (3, FALSE, 7, -2, -0.25, -0.5, -1e-3, '', 'x', '1899-12-30', "
              "'2000-02-29 00:00:00', '00:00:01')");
    auto db = OpenSource();

    std::vector<std::string> names;
    for (int32_t i = 0; i < db->TableDefs().Count(); ++i) names.push_back(db->TableDefs()(i).Name);
    // Only looks for the table among the others, since the source may hold more than this test
    // made.
    EXPECT_NE(std::find(names.begin(), names.end(), Listed(t)), names.end());

    auto rs = db->OpenRecordset(Listed(t));
    struct Expect {
        const char* name;
        int type;
        int size;
    };
    // SQLite reports DECIMAL columns as VARCHAR of their precision, REAL as DOUBLE.
    const std::vector<Expect> fields = {
        {"id", dbLong, 4},      {"flag", dbBoolean, 1},  {"small", dbInteger, 2},
        {"big", dbDecimal, 8},  {"price", IsPg() ? dbDecimal : dbText, IsPg() ? 8 : 9},
        {"r", IsPg() ? dbSingle : dbDouble, IsPg() ? 4 : 8},     {"d", dbDouble, 8},      {"name", dbText, 20},
        {"note", dbMemo, 0},    {"day", dbDate, 8},      {"at", dbTimeStamp, 8},
        {"tm", dbTime, 8},
    };
    ASSERT_EQ(rs->Fields().Count(), static_cast<int32_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = rs->Fields(static_cast<int32_t>(i));
        EXPECT_EQ(f.Name, fields[i].name);
        EXPECT_EQ(f.Type, fields[i].type) << f.Name;
        EXPECT_EQ(f.Size, fields[i].size) << f.Name;
    }
    EXPECT_TRUE(rs->Fields("id").Required);
    EXPECT_FALSE(rs->Fields("name").Required);

    auto rows = ReadAll(*rs);
    // The checks below pick rows by position, so they rely on the order of insertion.
    ASSERT_EQ(rows.size(), 3u);
    const auto& a = rows[0];
    EXPECT_EQ(a[0].IntValue(), 1);
    EXPECT_EQ(a[1].VarType(), vBoolean);
    EXPECT_TRUE(a[1].BoolValue());
    EXPECT_EQ(a[2].VarType(), vInteger);
    EXPECT_EQ(a[2].IntValue(), -32767);
    // Five billion does not fit in 32 bits, but a double holds it exactly.
    EXPECT_DOUBLE_EQ(a[3].DoubleValue(), 5000000000.0);
    // Goes through CDbl because the price arrives as text from SQLite.
    EXPECT_DOUBLE_EQ(CDbl(a[4]), 1234.5);
    EXPECT_EQ(a[5].VarType(), IsPg() ? vSingle : vDouble);
    EXPECT_DOUBLE_EQ(a[5].DoubleValue(), 1.5);
    EXPECT_DOUBLE_EQ(a[6].DoubleValue(), 3.25);
    EXPECT_EQ(a[7].Text(), "Gr\xC3\xBC\xC3\x9F" "e 'q'");
    EXPECT_EQ(a[8].Text(), "long text");
    EXPECT_EQ(a[9].VarType(), vDate);
    EXPECT_DOUBLE_EQ(a[9].DateValue(), Ole(2023, 3, 15));
    // The tolerance is about 0.09 seconds, so a time wrong by one second still fails.
    EXPECT_NEAR(a[10].DateValue(), Ole(2023, 3, 15, 13, 45, 30), 1e-6);
    // A time alone is a fraction of a day with no date part: 49530 / 86400, about 0.5733.
    EXPECT_NEAR(a[11].DateValue(), (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-6);

    // Starts at 1 because id is the one column that was given a value.
    for (size_t i = 1; i < rows[1].size(); ++i) EXPECT_TRUE(rows[1][i].IsNull()) << fields[i].name;

    const auto& c = rows[2];
    EXPECT_FALSE(c[1].BoolValue());
    EXPECT_EQ(c[1].VarType(), vBoolean);
    EXPECT_DOUBLE_EQ(c[3].DoubleValue(), -2.0);
    EXPECT_DOUBLE_EQ(CDbl(c[4]), -0.25);
    EXPECT_DOUBLE_EQ(c[6].DoubleValue(), -1e-3);
    EXPECT_TRUE(c[7].IsText() && c[7].Text().empty()) << "a zero-length text is not Null";
    EXPECT_DOUBLE_EQ(c[9].DateValue(), 0.0);
    EXPECT_DOUBLE_EQ(c[10].DateValue(), Ole(2000, 2, 29));
}

TEST_P(OdbcSource, ReadsTablesLongerThanOneRowSetAgainAndAgain) {
    std::string t = Make(Unique("many"), "n INTEGER, label VARCHAR(12)");
    const int rows = 1234;  // two full row sets and a part
    raw->exec("BEGIN");
    for (int i = 1; i <= rows; ++i)
        raw->exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
    raw->exec("COMMIT");
    auto db = OpenSource();
    auto rs = db->OpenRecordset(t);  // the bare table name finds it too
    for (int pass = 0; pass < 2; ++pass) {
        int seen = 0;
        long long sum = 0;
        // MoveFirst has to bring the second pass back from the end, across the row sets already
        // read.
        for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
            ++seen;
            sum += rs->Fields("n").Value.IntValue();
            if (seen == 777) {
                EXPECT_EQ(rs->Fields("label").Value.Text(), "row 777");
            }
        }
        EXPECT_EQ(seen, rows) << "pass " << pass;
        // The sum, 761995, catches a row read twice in place of another, which the count alone
        // would miss.
        EXPECT_EQ(sum, static_cast<long long>(rows) * (rows + 1) / 2);
    }
    int32_t n = 0;
    // The last pass left the recordset at its end, so one more step must raise an error.
    ErrorOf([&] { rs->MoveNext(); }, &n);
    EXPECT_EQ(n, errNoCurrentRecord);
}

TEST_P(OdbcSource, NamesFromOutsideAreQuotedIdentifiers) {
    std::string victim = Make(Unique("victim"), "v INTEGER");
    // If the quotes in this name were not doubled, the identifier would end early and the rest
    // would run as a statement. The column's name reads back as col "one".
    std::string odd = Make(Unique("odd") + " \"x\"; DROP TABLE " + victim, "\"col \"\"one\"\"\" INTEGER");
    raw->exec("INSERT INTO \"" + made.back() + "\" VALUES (42)");
    auto db = OpenSource();
    auto rs = db->OpenRecordset(Listed(odd));
    ASSERT_EQ(rs->Fields().Count(), 1);
    EXPECT_EQ(rs->Fields(0).Name, "col \"one\"");
    EXPECT_EQ(rs->Fields(0).Value.IntValue(), 42);
    rs->Close();
    // Opening the other table shows that the DROP inside the odd name never ran.
    EXPECT_NO_THROW(db->OpenRecordset(Listed(victim)));
}

TEST_P(OdbcSource, RefusesWithClearDescriptions) {
    std::string t = Make(Unique("ro"), "v INTEGER");
    auto db = OpenSource();
    struct Case {
        const char* what;
        std::function<void()> run;
        int32_t number;
        std::string needle;
    };
    // Opened for writing, so the refusals below come from the ODBC kind and not from a read-only
    // database.
    auto writable = Open("", ConnectText(info), false);
    std::vector<Case> cases = {
        {"missing table", [&] { db->OpenRecordset("no_such_table_here"); }, errObjectNotFound, "'no_such_table_here'"},
        {"create", [&] {
             auto td = writable->CreateTableDef("newone");
             td->Fields().Append(td->CreateField("a", dbLong));
             writable->TableDefs().Append(td);
         }, errNotSupported, "'newone'"},
        {"drop", [&] { writable->Execute("DROP TABLE " + t); }, errNotSupported, t},
        {"add", [&] {
             auto rs = writable->OpenRecordset(Listed(t));
             rs->AddNew();
             rs->Update();
         }, errNotSupported, "only read"},
    };
    for (auto& c : cases) {
        int32_t n = 0;
        std::string d = ErrorOf(c.run, &n);
        EXPECT_EQ(n, c.number) << c.what << ": " << d;
        EXPECT_NE(d.find(c.needle), std::string::npos) << c.what << ": " << d;
    }
    // Asked over the plain connection: the table outlived the refused DROP and AddNew left no row
    // in it.
    EXPECT_EQ(std::stoi(raw->query("SELECT COUNT(*) FROM " + t)[0][0].value()), 0);
}

// The generator gives the test names a readable ending, such as /pg, in place of an index.
INSTANTIATE_TEST_SUITE_P(Db, OdbcSource, ::testing::Values(Src::Pg, Src::Lite),
                         [](const ::testing::TestParamInfo<Src>& i) { return i.param == Src::Pg ? "pg" : "lite"; });

TEST(OdbcLogin, RefusedLoginsNameTheSourceButNeverThePassword) {
    auto pg = testsupport::PgDsn();
    // Built from the real password, so it is sure to differ from it.
    const std::string wrong = "Wr0ng-" + pg.pwd;
    struct Case {
        const char* what;
        std::string name, connect, needle;
    };
    // The braces in the second case keep the semicolon inside the password instead of ending it
    // there. The last case has no DSN at all, and its message must show the form expected.
    const std::vector<Case> cases = {
        {"wrong password", "", "ODBC;DSN=" + pg.dsn + ";UID=" + pg.uid + ";PWD=" + wrong, "'" + pg.dsn + "'"},
        {"braced wrong password", "", "ODBC;DSN=" + pg.dsn + ";UID=" + pg.uid + ";PWD={" + wrong + ";x}", "'" + pg.uid + "'"},
        {"unknown data source", "", "ODBC;DSN=no_such_dsn;UID=a;PWD=" + wrong, "'no_such_dsn'"},
        {"no data source", "", "ODBC;", "DSN=name"},
    };
    for (auto& c : cases) {
        int32_t n = 0;
        std::string d = ErrorOf([&] { Open(c.name, c.connect, true); }, &n);
        // All the cases share one error number, so it is the needle that tells them apart.
        EXPECT_EQ(n, errOdbc) << c.what << ": " << d;
        EXPECT_NE(d.find(c.needle), std::string::npos) << c.what << ": " << d;
        EXPECT_EQ(d.find(wrong), std::string::npos) << c.what << ": " << d;
    }
    // The right login through the same parsing, braces included.
    EXPECT_NO_THROW(Open("", "odbc; DSN = " + pg.dsn + " ;UID=" + pg.uid + ";PWD={" + pg.pwd + "}", true));
}

}  // namespace
