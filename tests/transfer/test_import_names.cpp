// Names from outside that go into the statements the wizard builds: a
// source file's field names into the CREATE TABLE of a new table, the
// catalog's column names into the INSERT of an existing one. Whatever a name
// holds, it names one column and changes nothing else.
#include "odbc/sql_names.h"
#include "test_import_fixture.h"

using namespace importtest;

namespace {

// A column name as the test's own statements write it.
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The text with every key replaced by its value.
std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values)
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    return text;
}

class ImportNames : public ImportBoth {
protected:
    // Whether the table is there (a test table may be the target of a
    // statement the import must not run).
    bool Exists(const std::string& table) {
        try {
            return Rows(table) >= 0;
        } catch (const std::exception&) {
            return false;
        }
    }
};

}  // namespace

// Field names of a CSV header: one that reads as statements, a reserved
// word, one with a quote. The generated CREATE TABLE makes one column of
// each, the table beside it stays, the values land in the column; on both
// paths.
TEST_P(ImportNames, SourceFieldNamesStayColumnNames) {
    const std::vector<std::string> names = {"x INTEGER); DROP TABLE {victim}; CREATE TABLE {zz} (y", "when",
                                            "say \"hi\""};
    for (const std::string& pattern : names)
        for (const char* rowsPerBind : {"1", "250"}) [&] {
            SCOPED_TRACE(pattern + ", rows per bind " + rowsPerBind);
            host->boxes.clear();
            std::string victim = Table("victim", "k INTEGER");
            std::string zz = odbctest::UniqueName("zz");
            std::string name = Filled(pattern, {{"{victim}", victim}, {"{zz}", zz}});
            std::string header = name;
            if (name.find('"') != std::string::npos) header = "\"" + Filled(name, {{"\"", "\"\""}}) + "\"";
            std::string file = WriteCsv("names.csv", "id," + header + "\r\n1,10\r\n2,20\r\n");
            std::string t = Table("names");
            ImportNew("Text;", file, t, rowsPerBind);
            EXPECT_TRUE(Exists(victim)) << "the table beside the import was dropped";
            raw->exec("DROP TABLE IF EXISTS " + Qualified(zz));
            ASSERT_TRUE(Exists(t)) << (host->Prompts().empty() ? "" : host->Prompts().back());
            auto r = Query("SELECT " + Quoted(name) + " FROM " + Qualified(t) + " ORDER BY id");
            ASSERT_EQ(r.size(), 2u);
            EXPECT_EQ(std::stoi(*r[0][0]), 10);
            EXPECT_EQ(std::stoi(*r[1][0]), 20);
        }();
}

// The project's own workbook: its column "when" is a reserved word, and the
// generated statement creates the table as it stands.
TEST_P(ImportNames, WorkbookWithAReservedColumnImportsAsGenerated) {
    std::string t = Table("lo");
    vt::ImpWiz* w = Step1("Excel 5.0;", VANTOREL_FIXTURES "/xls/lo_values.xls", "Values");
    ASSERT_TRUE(w);
    ASSERT_FALSE(w->List1->findItems(QStringLiteral("when"), Qt::MatchExactly).isEmpty());
    Pick(w);
    ToTarget(w, t);
    vt::ImpWiz3* w3 = vt::ImpWiz3::IfOpen();
    ASSERT_TRUE(w3);
    EXPECT_NE(w3->Text1->toPlainText().indexOf(QStringLiteral("\n\"when\"  ")), -1)
        << w3->Text1->toPlainText().toStdString();
    Import("250");
    EXPECT_FALSE(vt::ImpWiz3::IfOpen());
    ASSERT_FALSE(MsgBoxes().empty());
    EXPECT_EQ(MsgBoxes().back().title, "Message") << MsgBoxes().back().prompt;
    EXPECT_GT(Rows(t), 0);
    EXPECT_EQ(vt::ImportLastRun().errors, 0);
    ExpectAccounted(t);
}

// Target columns whose catalog names would change the INSERT, or name
// another column, when written bare: the values land in exactly those
// columns and nothing else is touched; on both paths.
TEST_P(ImportNames, CatalogColumnNamesNameExactlyTheirColumns) {
    struct Case {
        const char* why;
        std::string column;  // the target column, as created
    };
    const std::vector<Case> cases = {
        {"a name that reads as statements", "a)VALUES(1);DROP TABLE {v};INSERT INTO {t}(a"},
        {"a name in mixed case", "MyCol"},
        {"a reserved word", "select"},
    };
    for (const Case& c : cases)
        for (const char* rowsPerBind : {"1", "250"}) [&] {
            SCOPED_TRACE(std::string(c.why) + ", rows per bind " + rowsPerBind);
            host->boxes.clear();
            // Short names: the column's name stays within PostgreSQL's 63 bytes.
            std::string v = odbctest::UniqueName("v").substr(2), t = odbctest::UniqueName("t").substr(2);
            std::string column = Filled(c.column, {{"{v}", v}, {"{t}", t}});
            raw->exec("CREATE TABLE " + Qualified(v) + " (k INTEGER)");
            tables.push_back(Qualified(v));
            raw->exec("CREATE TABLE " + Qualified(t) + " (a INTEGER, " + Quoted(column) + " VARCHAR(10))");
            tables.push_back(Qualified(t));
            std::string file = WriteCsv("target.csv", "k,val\r\n1,one\r\n2,two\r\n");
            vt::ImpWiz* w = Step1("Text;", file);
            ASSERT_TRUE(w);
            Pick(w);
            vt::ImpWiz4* w4 = ToMapping(w, t);
            ASSERT_TRUE(w4);
            Pair(w4, "val", column);
            w4->Text2->setText(QString::fromLatin1(rowsPerBind));
            w4->Command1_Click();
            guitest::Settle();
            EXPECT_FALSE(vt::ImpWiz4::IfOpen());
            EXPECT_TRUE(Exists(v)) << "the table beside the import was dropped";
            auto r = Query("SELECT a, " + Quoted(column) + " FROM " + Qualified(t) + " ORDER BY 2");
            ASSERT_EQ(r.size(), 2u) << (host->Prompts().empty() ? "" : host->Prompts().front());
            EXPECT_FALSE(r[0][0]);
            EXPECT_EQ(r[0][1], std::optional<std::string>("one"));
            EXPECT_EQ(r[1][1], std::optional<std::string>("two"));
        }();
}


// What stays bare and what is delimited, by the data source's folding of
// bare names: upper (DB2), lower (PostgreSQL), none.
TEST(ImportNameRule, BareOnlyWhereTheDataSourceReadsTheSameName) {
    const vt::IdentifierRules upper{"\"", SQL_IC_UPPER}, lower{"\"", SQL_IC_LOWER}, mixed{"`", SQL_IC_MIXED};
    struct Case {
        std::string name, source, upperCatalog, lowerCatalog, mixedCatalog;
    };
    const std::vector<Case> cases = {
        {"amount", "amount", "\"amount\"", "amount", "amount"},
        {"AMOUNT", "AMOUNT", "AMOUNT", "\"AMOUNT\"", "AMOUNT"},
        {"MyCol", "MyCol", "\"MyCol\"", "\"MyCol\"", "MyCol"},
        {"_x1", "_x1", "\"_x1\"", "_x1", "_x1"},
        {"when", "\"when\"", "\"when\"", "\"when\"", "`when`"},
        {"Select", "\"Select\"", "\"Select\"", "\"Select\"", "`Select`"},
        {"1x", "\"1x\"", "\"1x\"", "\"1x\"", "`1x`"},
        {"café", "\"café\"", "\"café\"", "\"café\"", "`café`"},
        {"a\"b", "\"a\"\"b\"", "\"a\"\"b\"", "\"a\"\"b\"", "`a\"b`"},
        {"a`b", "\"a`b\"", "\"a`b\"", "\"a`b\"", "`a``b`"},
        {"", "\"\"", "\"\"", "\"\"", "``"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vt::SqlNameFromSource(c.name, upper), c.source);
        EXPECT_EQ(vt::SqlNameFromCatalog(c.name, upper), c.upperCatalog);
        EXPECT_EQ(vt::SqlNameFromCatalog(c.name, lower), c.lowerCatalog);
        EXPECT_EQ(vt::SqlNameFromCatalog(c.name, mixed), c.mixedCatalog);
    }
    // A data source that tells of no quote character gets the standard's.
    EXPECT_EQ(vt::SqlNameFromSource("x y", {" ", SQL_IC_UPPER}), "\"x y\"");
}

// The connection's own answers, asked of the driver.
TEST_P(ImportNames, ConnectionTellsItsQuoteAndFolding) {
    vt::IdentifierRules rules = vt::IdentifierRulesOf(*vt::gCon());
    EXPECT_EQ(rules.quote, "\"");
    // SQLite's driver says it folds nothing (SQL_IC_SENSITIVE), though SQLite
    // itself matches names without regard to case.
    EXPECT_EQ(rules.foldCase, GetParam() == Db::Pg ? SQL_IC_LOWER : SQL_IC_SENSITIVE);
}

ODBCTEST_BOTH_DB(ImportNames);
