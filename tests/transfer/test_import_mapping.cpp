// Values converted by the parameters' types (on PostgreSQL, whose driver
// describes them), values that cannot stand for themselves, the rows per
// bind, the existing-table mapping and the error file's quoting.
#include <QTest>

#include "support/locale_scope.h"
#include "test_import_fixture.h"

using namespace importtest;

namespace {

class ImportConvert : public ImportTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        Login(Db::Pg);
    }
};

}  // namespace

// VARCHAR "" and CHAR NULL for empty source values; 12.5 to INTEGER as 12;
// a text that is no number or date becomes NULL; 3000000000 to INTEGER and
// 40000 to SMALLINT fail their records, on both paths.
TEST_P(ImportConvert, ValuesByParameterType) {
    // The numbers of the file and the dates of the error file in the
    // English form.
    USE_LOCALE("en_US.UTF-8");
    std::string t = Table("conv", "v VARCHAR(10), c CHAR(5), i INTEGER, s SMALLINT, d DOUBLE PRECISION, dt DATE");
    std::string file = WriteCsv("conv.csv",
                                "v,c,i,s,d,dt\r\n"
                                ",,12.5,7,2.25,2024-03-04\r\n"
                                "x,y,3000000000,1,1,2024-03-04\r\n"
                                "a,b,abc,5,zz,notadate\r\n"
                                "p,q,4,40000,1,2024-03-05\r\n"
                                "\"say \"\"hi\"\"\",r,13.5,2,3,2024-03-06\r\n");
    vt::ImpWiz* w = Step1("Text;", file);
    ASSERT_TRUE(w);
    Pick(w);
    vt::ImpWiz4* w4 = ToMapping(w, t);
    ASSERT_TRUE(w4);
    auto boxes = MsgBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().prompt, "Table exists, do you wish to import to it?");
    EXPECT_EQ(boxes.back().title, "Import to existing table?");
    EXPECT_EQ(boxes.back().style, vt::vbOKCancel);
    for (const char* c : {"v", "c", "i", "s", "d", "dt"}) Pair(w4, c, c);
    w4->Text2->setText(QString::fromLatin1(GetParam()));
    w4->Command1_Click();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz4::IfOpen());
    auto rows = Query("SELECT v, c, i, s, d, dt FROM public." + t + " ORDER BY s");
    ASSERT_EQ(rows.size(), 3u);
    // Record 1: "" for VARCHAR, NULL for CHAR, 12.5 as 12.
    EXPECT_EQ(rows[2][0], std::optional<std::string>(""));
    EXPECT_FALSE(rows[2][1]);
    EXPECT_EQ(*rows[2][2], "12");
    EXPECT_EQ(*rows[2][4], "2.25");
    EXPECT_EQ(*rows[2][5], "2024-03-04");
    // Record 3: no number, no date: NULL.
    EXPECT_FALSE(rows[1][2]);
    EXPECT_FALSE(rows[1][4]);
    EXPECT_FALSE(rows[1][5]);
    // Record 5: 13.5 half to even, the quote kept.
    EXPECT_EQ(*rows[0][0], "say \"hi\"");
    EXPECT_EQ(*rows[0][2], "14");
    auto lines = ErrorLines();
    ASSERT_EQ(lines.size(), 2u);
    // The records as the source gave them (after the conversion).
    EXPECT_EQ(lines[0], "\"x\",\"y\",3000000000,1,1,\"03/04/2024\"");
    EXPECT_EQ(lines[1], "\"p\",\"q\",4,40000,1,\"03/05/2024\"");
    EXPECT_EQ(vt::ImportLastRun().errors, 2);
    ExpectAccounted(t);
}

// A BIGINT column takes its whole numbers exactly (beyond 32 bits too),
// rounded half to even; a text that is no number becomes NULL.
TEST_P(ImportConvert, BigintValues) {
    std::string t = Table("big", "k INTEGER, b BIGINT");
    std::string file = WriteCsv("big.csv", "k,b\r\n1,3000000000\r\n2,-5\r\n3,12.5\r\n4,abc\r\n5,-9000000000000\r\n");
    vt::ImpWiz* w = Step1("Text;", file);
    ASSERT_TRUE(w);
    Pick(w);
    vt::ImpWiz4* w4 = ToMapping(w, t);
    ASSERT_TRUE(w4);
    for (const char* c : {"k", "b"}) Pair(w4, c, c);
    w4->Text2->setText(QString::fromLatin1(GetParam()));
    w4->Command1_Click();
    guitest::Settle();
    auto rows = Query("SELECT k, b FROM public." + t + " ORDER BY k");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][1], std::optional<std::string>("3000000000"));
    EXPECT_EQ(rows[1][1], std::optional<std::string>("-5"));
    EXPECT_EQ(rows[2][1], std::optional<std::string>("12"));
    EXPECT_FALSE(rows[3][1]);
    EXPECT_EQ(rows[4][1], std::optional<std::string>("-9000000000000"));
    EXPECT_TRUE(ErrorLines().empty());
    ExpectAccounted(t);
}

INSTANTIATE_TEST_SUITE_P(Paths, ImportConvert, ::testing::Values("1", "250"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == "1" ? "single" : "blocks";
                         });

// The mapping: its order decides the columns, one source may feed two
// targets, Delete removes a pair, Add needs both selections.
TEST_F(ImportTest, MappingOrderDecidesTheColumns) {
    Login(Db::Pg);
    std::string t = Table("map", "x VARCHAR(10), y VARCHAR(10), z VARCHAR(10)");
    std::string file = WriteCsv("map.csv", "a,b\r\nA1,B1\r\nA2,B2\r\n");
    vt::ImpWiz* w = Step1("Text;", file);
    ASSERT_TRUE(w);
    Pick(w);
    vt::ImpWiz4* w4 = ToMapping(w, t);
    ASSERT_TRUE(w4);
    EXPECT_EQ(w4->windowTitle(), "Import -- Step 3");
    ASSERT_EQ(w4->List2->count(), 3);
    EXPECT_EQ(w4->List2->item(0)->text(), "x");
    // Add with one list unselected adds nothing.
    w4->List1->setCurrentRow(0);
    w4->List2->clearSelection();
    w4->cbAddRelationship_Click();
    EXPECT_TRUE(w4->Mapping().empty());
    EXPECT_EQ(w4->GR->Rows(), 1);
    Pair(w4, "b", "x");
    Pair(w4, "a", "y");
    Pair(w4, "b", "z");
    Pair(w4, "a", "z");
    ASSERT_EQ(w4->GR->Rows(), 5);
    EXPECT_EQ(w4->GR->TextMatrix(1, 0), "b");
    EXPECT_EQ(w4->GR->TextMatrix(1, 1), "x");
    EXPECT_NEAR(w4->GR->ColWidth(0), w4->GR->ColWidth(1), 20.0);  // a pixel
    // Delete on the last pair's row removes it.
    w4->GR->setFocus();
    w4->GR->SetRow(4);
    QTest::keyClick(w4->GR, Qt::Key_Delete);
    ASSERT_EQ(w4->Mapping().size(), 3u);
    EXPECT_EQ(w4->GR->Rows(), 4);
    EXPECT_EQ(w4->SingleRowText(), "INSERT INTO public." + t + " (x,y,z) values (?,?,?)");
    // DB2 Universal: no row clause in the block text.
    EXPECT_EQ(w4->BlockText(), w4->SingleRowText());
    vt::gUniversal = 0;
    EXPECT_EQ(w4->BlockText(), "INSERT INTO public." + t + " (x,y,z) ? rows  values (?,?,?)");
    vt::gUniversal = 1;
    w4->Text2->setText(QStringLiteral("250"));
    w4->Command1_Click();
    guitest::Settle();
    auto rows = Query("SELECT x, y, z FROM public." + t + " ORDER BY x");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][0], "B1");
    EXPECT_EQ(*rows[0][1], "A1");
    EXPECT_EQ(*rows[0][2], "B1");
    ExpectAccounted(t);
}

// Finish with no pair: the preparation fails; on the block path the wizard
// closes, record by record the window stays.
TEST_F(ImportTest, FinishWithoutPairs) {
    Login(Db::Lite);
    std::string t = Table("nopair", "x VARCHAR(10)");
    std::string file = WriteCsv("nopair.csv", "a\r\nA1\r\n");
    for (const char* rpb : {"1", "250"}) {
        vt::ImpWiz* w = Step1("Text;", file);
        ASSERT_TRUE(w);
        Pick(w);
        vt::ImpWiz4* w4 = ToMapping(w, t);
        ASSERT_TRUE(w4);
        Pair(w4, "a", "x");
        w4->GR->SetRow(1);
        w4->GR_KeyDown(Qt::Key_Delete);
        EXPECT_TRUE(w4->Mapping().empty());
        w4->Text2->setText(QString::fromLatin1(rpb));
        w4->Command1_Click();
        guitest::Settle();
        EXPECT_EQ(MsgBoxes().back().prompt, "Preperation of insert statement failed!");
        EXPECT_EQ(MsgBoxes().back().title, "Program error");
        EXPECT_FALSE(vt::ImportStatus::IfOpen());
        EXPECT_EQ(vt::ImpWiz4::IfOpen() != nullptr, std::string(rpb) == "1") << rpb;
        if (auto* open = vt::ImpWiz4::IfOpen()) {
            open->close();
            guitest::Settle();
        }
    }
    EXPECT_EQ(Rows(t), 0);
}

// The rows per bind: above 1000 refused (as typed, before any rounding); up
// to 1 record by record (the counters after every record); above 1 in
// blocks of that many, a fraction rounded once, half to even. One repeated id fails its execution: the
// error file tells how many records went with it.
TEST_F(ImportTest, RowsPerBindChooseThePath) {
    Login(Db::Pg);
    struct Case {
        const char* text;
        bool refused;
        bool single;
        size_t lines;  // records failed with the repeated one
    };
    const Case cases[] = {{"1000", false, false, 5}, {"1001", true, false, 0}, {"1000.4", true, false, 0},
                          {"1", false, true, 1},     {"0", false, true, 1},    {"-5", false, true, 1},
                          {"", false, true, 1},      {"abc", false, true, 1},  {"2", false, false, 2},
                          {"2.5", false, false, 2},  {"3.5", false, false, 4}, {"1.5", false, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::remove(vt::kImportErrorFile);
        std::string t = Table("rpb");
        std::string file = NumberedCsv("rpb.csv", 5, [](int k) {
            return std::to_string(k == 4 ? 3 : k) + ",n,1.5,2024-01-01";
        });
        vt::ImpWiz3* w3 = ToNewTable(file, t);
        ASSERT_TRUE(w3);
        KeyOnId(w3);
        shown.clear();
        Import(c.text);
        if (c.refused) {
            EXPECT_EQ(MsgBoxes().back().prompt, "You may not bind more than 1000 rows per bind!");
            EXPECT_EQ(MsgBoxes().back().title, "User Error");
            ASSERT_TRUE(vt::ImpWiz3::IfOpen());
            vt::ImpWiz3::IfOpen()->Command3_Click();
            guitest::Settle();
            tables.pop_back();
            continue;
        }
        EXPECT_FALSE(vt::ImpWiz3::IfOpen());
        size_t counted = 0;
        for (const auto& s : shown) counted += s.caption == "Importing Records..." && s.read != "0";
        EXPECT_EQ(counted, c.single ? 5u : 0u);
        EXPECT_EQ(ErrorLines().size(), c.lines);
        ExpectAccounted(t);
    }
}

// A source without records: 0 records at the rate 0.00, the table made.
TEST_F(ImportTest, EmptySourceReportsRateZero) {
    Login(Db::Lite);
    std::string t = Table("empty");
    std::string file = WriteCsv("empty.csv", "id,name\r\n");
    ImportNew("Text;", file, t, "250");
    EXPECT_EQ(MsgBoxes().back().prompt, "0 records imported! 0.00 records per second.");
    EXPECT_EQ(Rows(t), 0);
}

// A CREATE refused record by record keeps step 3 open for a correction.
TEST_F(ImportTest, RefusedCreateKeepsTheStepOpenRecordByRecord) {
    Login(Db::Pg);
    std::string t = Table("refused");
    std::string file = NumberedCsv("refused.csv", 3);
    vt::ImpWiz3* w3 = ToNewTable(file, t);
    ASSERT_TRUE(w3);
    QString good = w3->Text1->toPlainText();
    w3->Text1->setPlainText(QStringLiteral("Create Tabel nonsense"));
    Import("1");
    ASSERT_TRUE(vt::ImpWiz3::IfOpen());
    EXPECT_FALSE(vt::ImportStatus::IfOpen());
    EXPECT_NE(MsgBoxes().back().prompt.find("SQL error."), std::string::npos) << MsgBoxes().back().prompt;
    w3->Text1->setPlainText(good);
    Import("1");
    EXPECT_FALSE(vt::ImpWiz3::IfOpen());
    EXPECT_EQ(Rows(t), 3);
}

// The error file's lines: numbers bare, others quoted, quotes doubled, a
// number whose text holds a comma quoted.
TEST(ImportErrorLine, Quoting) {
    using vt::Variant;
    EXPECT_EQ(vt::ImportErrorLine({Variant(int32_t{42}), Variant::Null(), Variant("AB"), Variant(3.5)}),
              "42,\"\",\"AB\",3.5");
    EXPECT_EQ(vt::ImportErrorLine({Variant("say \"hi\""), Variant(), Variant("12")}), "\"say \"\"hi\"\"\",,12");
    testsupport::LocaleScope de("de_DE.UTF-8");
    EXPECT_EQ(vt::ImportErrorLine({Variant(3.5), Variant(int32_t{7})}), "\"3,5\",7");
}
