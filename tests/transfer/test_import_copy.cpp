// The copy engine through the wizard: a text file into a new table, in
// blocks and record by record, its counters, closing report and error file.
#include "support/locale_scope.h"
#include "support/variant_print.h"
#include "test_import_fixture.h"

using namespace importtest;

// 600 records in blocks of 250: 250, 250 and a last block of 100; the
// counters at block positions 100 and 200.
TEST_P(ImportBoth, BlocksOf250Copy600Records) {
    // The numbers and dates of the file, and the dates SQLite keeps as text,
    // in the English form.
    USE_LOCALE("en_US.UTF-8");
    std::string file = NumberedCsv("sales.csv", 600);
    std::string t = Table("blocks");
    vt::ImpWiz* w = Step1("Text;", file);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->List1->count(), 4);
    Pick(w);
    ToTarget(w, t);
    vt::ImpWiz3* w3 = vt::ImpWiz3::IfOpen();
    ASSERT_TRUE(w3);
    EXPECT_EQ(w3->Text1->toPlainText().toStdString(),
              "Create Table " + Qualified(t) + " (id  INTEGER, \nname  CHAR(255), \namount  DOUBLE, \n\"day\"  DATE )");
    Import("250");
    EXPECT_FALSE(vt::ImpWiz3::IfOpen());
    EXPECT_FALSE(vt::ImportStatus::IfOpen());
    EXPECT_EQ(Rows(t), 600);
    EXPECT_FALSE(ErrorFileExists());
    ASSERT_FALSE(MsgBoxes().empty());
    EXPECT_EQ(MsgBoxes().back().title, "Message");
    EXPECT_EQ(MsgBoxes().back().prompt.rfind("600 records imported! ", 0), 0u) << MsgBoxes().back().prompt;
    std::vector<std::string> counted;
    std::vector<std::string> captions;
    for (const auto& s : shown) {
        if (captions.empty() || captions.back() != s.caption) captions.push_back(s.caption);
        if (s.caption == "Importing Records..." && s.read != "0") counted.push_back(s.read + "/" + s.written);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Creating Table...", "Preping Insert...", "Importing Records..."}));
    EXPECT_EQ(counted, (std::vector<std::string>{"99/0", "199/0", "349/250", "449/250", "599/500"}));
    auto r = Query("SELECT id, name, amount, day FROM " + Qualified(t) + " WHERE id = 7");
    ASSERT_EQ(r.size(), 1u);
    // CHAR(255): PostgreSQL pads the text with blanks.
    EXPECT_EQ(*r[0][1], db == Db::Pg ? "name 7" + std::string(249, ' ') : "name 7");
    EXPECT_EQ(std::stod(*r[0][2]), 7.5);
    // SQLite describes every marker as LONGVARCHAR: the date goes as its text.
    EXPECT_EQ(r[0][3]->substr(0, 10), db == Db::Pg ? "2024-01-08" : "01/08/2024");
    ExpectAccounted(t);
    EXPECT_TRUE(AutoCommitOn());
    if (db == Db::Pg) {
        // The fixture's DOUBLE: a column the driver describes as a double.
        auto type = Query("SELECT data_type FROM information_schema.columns WHERE table_name = '" + t +
                          "' AND column_name = 'amount'");
        ASSERT_EQ(type.size(), 1u);
        EXPECT_EQ(*type[0][0], "double precision");
    }
}

// 500 records in blocks of 250: two full blocks, no last block; the
// counters at positions 100 and 200 of each block.
TEST_P(ImportBoth, FiveHundredRecordsEndOnAFullBlock) {
    std::string t = Table("full");
    ImportNew("Text;", NumberedCsv("full.csv", 500), t, "250");
    EXPECT_EQ(Rows(t), 500);
    std::vector<std::string> counted;
    for (const auto& s : shown)
        if (s.caption == "Importing Records..." && s.read != "0") counted.push_back(s.read + "/" + s.written);
    EXPECT_EQ(counted, (std::vector<std::string>{"99/0", "199/0", "349/250", "449/250"}));
    EXPECT_EQ(vt::ImportLastRun().written, 500);
    EXPECT_EQ(vt::ImportLastRun().errors, 0);
    ExpectAccounted(t);
}

// A value the statement cannot bind (a text longer than SQLite's widest
// text slot) fails its record alone: it leaves its block, the rows after
// it move up and the rest of the block is inserted.
TEST_F(ImportTest, UnbindableValueFailsItsRecordAlone) {
    Login(Db::Lite);
    std::string t = Table("unbind");
    std::string big(40000, 'x');
    std::string file = NumberedCsv("unbind.csv", 10, [&](int k) {
        return std::to_string(k) + "," + (k == 4 ? big : "name " + std::to_string(k)) + ",1.5,2024-01-01";
    });
    ImportNew("Text;", file, t, "250");
    EXPECT_EQ(Rows(t), 9);
    auto ids = Query("SELECT id FROM " + Qualified(t) + " WHERE id = 4");
    EXPECT_TRUE(ids.empty());
    const vt::ImportRun& run = vt::ImportLastRun();
    EXPECT_EQ(run.errors, 1);
    EXPECT_EQ(run.written, 9);
    auto lines = ErrorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 5), "4,\"xx");
    ExpectAccounted(t);
}

// BIT and TIME target columns (psqlODBC describes a BOOLEAN marker as BIT
// when it does not read booleans as text), in blocks and record by record
// alike: a flag takes its number, or Null where the text is none; a time
// takes its value.
TEST_F(ImportTest, BitAndTimeColumnsTakeTheirValuesOnBothPaths) {
    Login(Db::Pg, kPgBitDsn);
    struct Case {
        const char* type;
        std::vector<std::string> values;
        const char* shown;  // the column as the test reads it back
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"BOOLEAN", {"1", "0", "yes", ""}, "CASE WHEN v IS NULL THEN 'null' WHEN v THEN 'true' ELSE 'false' END",
         {"true", "false", "null", "null"}},
        {"TIME", {"12:34:56", "00:00:01", "23:59:59", "07:08:09"}, "CAST(v AS TEXT)",
         {"12:34:56", "00:00:01", "23:59:59", "07:08:09"}},
    };
    for (const Case& c : cases) {
        std::string csv = "id,v\r\n";
        for (size_t k = 0; k < c.values.size(); ++k) csv += std::to_string(k + 1) + "," + c.values[k] + "\r\n";
        std::string file = WriteCsv("typed.csv", csv);
        for (const char* rowsPerBind : {"250", "1"}) {
            SCOPED_TRACE(std::string(c.type) + " rows per bind " + rowsPerBind);
            std::string t = Table("typed");
            vt::ImpWiz3* w3 = ToNewTable(file, t);
            ASSERT_TRUE(w3);
            w3->Text1->setPlainText(
                QString::fromStdString("Create Table " + Qualified(t) + " (id INTEGER, v " + c.type + ")"));
            Import(rowsPerBind);
            EXPECT_EQ(vt::ImportLastRun().errors, 0);
            EXPECT_EQ(vt::ImportLastRun().written, 4);
            std::vector<std::string> got;
            for (const auto& row : Query("SELECT " + std::string(c.shown) + " FROM " + Qualified(t) + " ORDER BY id"))
                got.push_back(row[0].value_or("NULL"));
            EXPECT_EQ(got, c.want);
        }
    }
}

// The value conversion of the small integer kinds: BIT and TINYINT as
// INTEGER (a number, rounded half to even, or Null where there is none).
TEST(ImportConvertValue, BitAndTinyintAsInteger) {
    using vt::Variant;
    struct Case {
        int16_t ptype;
        Variant value;
        Variant want;
    };
    const Case cases[] = {
        {SQL_BIT, Variant("1"), Variant(int32_t{1})},       {SQL_BIT, Variant("0"), Variant(int32_t{0})},
        {SQL_BIT, Variant("yes"), Variant::Null()},         {SQL_BIT, Variant::Null(), Variant::Null()},
        {SQL_TINYINT, Variant("12.5"), Variant(int32_t{12})}, {SQL_TINYINT, Variant(int16_t{7}), Variant(int32_t{7})},
        {SQL_TINYINT, Variant("x"), Variant::Null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.ptype << " " << ::testing::PrintToString(c.value));
        bool refused = true;
        Variant got = vt::ImportConvertValue(c.value, c.ptype, refused);
        EXPECT_FALSE(refused);
        EXPECT_EQ(got.VarType(), c.want.VarType());
        if (!c.want.IsNull()) EXPECT_EQ(got.IntValue(), c.want.IntValue());
    }
}

ODBCTEST_BOTH_DB(ImportBoth);
