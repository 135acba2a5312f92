// The write-only kinds of the export: HTML files and Lotus worksheets.
#include "deskdb_test_util.h"

namespace dbt {
namespace {

TEST(HtmlBackend, EscapesValuesAndKeepsEveryTableOfTheFile) {
    TempDir dir;
    std::string file = dir / "report.html";
    {
        auto db = Open(file, "HTML Export;");
        // The value holds every character that must not reach the markup as it is, and a line
        // break. The break becomes a br tag in the cell and has to turn back into \n when the
        // table is read.
        WriteTable(*db, "first", {{"a<b", dbText, 30}}, {{Variant("<script>&\"'\nx")}});
        WriteTable(*db, "second", {{"n", dbLong, 4}}, {{Variant(int32_t{5})}, {Variant::Null()}});
    }
    std::string html = ReadFile(file);
    EXPECT_NE(html.find("<td>&lt;script&gt;&amp;&quot;&#39;<br>x</td>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // The closing tag and its newline are 8 characters, so the last match at size - 8 means that
    // nothing follows it, even with two tables written.
    EXPECT_EQ(html.rfind("</html>\n"), html.size() - 8);

    auto db = Open(file, "HTML Export;");
    ASSERT_EQ(db->TableDefs().Count(), 2);
    EXPECT_EQ(ReadAll(*db->OpenRecordset("first"))[0][0], Variant("<script>&\"'\nx"));
    // Dropping one table and adding another must leave "second" as it was, null included. It moves
    // from index 1 to index 0.
    db->Execute("drop table first");
    // 36526.5 is noon on 2000-01-01, so a lost time of day would show as 36526.0.
    WriteTable(*db, "third", {{"d", dbDate, 8}}, {{Variant::Date(36526.5)}});
    db->Close();
    db = Open(file, "HTML Export;", true);
    ASSERT_EQ(db->TableDefs().Count(), 2);
    EXPECT_EQ(db->TableDefs()(0).Name, "second");
    EXPECT_EQ(ReadAll(*db->OpenRecordset("second")),
              (std::vector<std::vector<Variant>>{{Variant(int32_t{5})}, {Variant::Null()}}));
    EXPECT_EQ(ReadAll(*db->OpenRecordset("third"))[0][0], Variant::Date(36526.5));
}

TEST(HtmlBackend, AnEditedTableIsReportedNotMisread) {
    TempDir dir;
    std::string file = dir / "r.html";
    {
        auto db = Open(file, "HTML Export;");
        WriteTable(*db, "t", {{"n", dbLong, 4}}, {{Variant(int32_t{5})}});
    }
    std::string html = ReadFile(file);
    // The cell is 10 characters long and is replaced whole. If the writer's cell form changes,
    // find returns npos and replace throws, so the test cannot pass on an unedited file.
    html.replace(html.find("<td>5</td>"), 10, "<td>five</td>");
    WriteFile(file, html);
    int32_t num = 0;
    std::string msg = ErrorOf([&] { Open(file, "HTML Export;", true)->OpenRecordset("t"); }, &num);
    EXPECT_EQ(num, errBadFormat);
    EXPECT_NE(msg.find("r.html"), std::string::npos) << msg;
}

TEST(LotusBackend, AWorksheetHoldsOneTable) {
    TempDir dir;
    std::string file = dir / "sheet.wk1";
    // The connect string says WK3, yet the header checked below is that of a WK1 file, and the
    // file reopens as WK1.
    auto db = Open(file, "Lotus WK3;");
    WriteTable(*db, "sales", {{"who", dbText, 10}, {"when", dbDate, 8}}, {{Variant("Ann"), Variant::Date(40000.0)}});
    int32_t num = 0;
    // The new name is not taken, but the sheet is. The message therefore has to name the table
    // already there, "sales".
    std::string msg = ErrorOf([&] { WriteTable(*db, "other", {{"a", dbLong, 4}}, {}); }, &num);
    EXPECT_EQ(num, errTableExists);
    EXPECT_NE(msg.find("sales"), std::string::npos) << msg;
    db->Close();

    std::string bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 6u);
    // The length is passed because the bytes include zeros. Without it the string would end at the
    // first one and be empty.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x00\x00\x02\x00\x06\x04", 6));  // BOF of a WK1 file
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x01\x00\x00\x00", 4));  // EOF

    db = Open(file, "Lotus WK1;");
    EXPECT_EQ(db->TableDefs()(0).Name, "sales");
    EXPECT_EQ(ReadAll(*db->OpenRecordset("sales")),
              (std::vector<std::vector<Variant>>{{Variant("Ann"), Variant::Date(40000.0)}}));
    // With its one table gone the worksheet has nothing to hold, so the file itself is removed.
    db->Execute("drop table sales");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(LotusBackend, RefusesWhatAWorksheetCannotHold) {
    struct Case {
        const char* table;
        Col col;
        Variant value;
        int32_t error;
    };
    // In order: a table name of 17 characters, a text of 240 characters, Greek letters given as
    // UTF-8, and a date five days before day zero.
    const std::vector<Case> cases = {
        {"averyverylongname", {"a", dbLong, 4}, Variant(), errInvalidName},
        {"t", {"label", dbMemo, 0}, Variant(std::string(240, 'x')), errFieldTooSmall},
        {"t", {"greek", dbText, 10}, Variant("\xCE\xB1\xCE\xB2"), errConversion},
        {"t", {"old", dbDate, 8}, Variant::Date(-5.0), errConversion},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto db = Open(dir / "x.wk1", "Lotus WK1;");
        int32_t num = 0;
        std::string msg = ErrorOf(
            [&] {
                std::vector<std::vector<Variant>> rows;
                // An empty Variant means no rows, so the long name has to be refused for a table
                // without data.
                if (!c.value.IsEmpty()) rows.push_back({c.value});
                WriteTable(*db, c.table, {c.col}, rows);
            },
            &num);
        EXPECT_EQ(num, c.error) << c.col.name << ": " << msg;
        EXPECT_TRUE(msg.find(c.col.name) != std::string::npos || msg.find(c.table) != std::string::npos) << msg;
    }
}

TEST(LotusBackend, DamagedWorksheetsAreRefused) {
    TempDir dir;
    {
        auto db = Open(dir / "good.wk1", "Lotus WK1;");
        WriteTable(*db, "t", {{"a", dbText, 10}}, {{Variant("one")}});
    }
    std::string good = ReadFile(dir / "good.wk1");
    // The first cut removes exactly the 4-byte EOF record, the second also takes 5 bytes of what
    // precedes it, and the third text never had a BOF.
    for (const std::string& bytes : {good.substr(0, good.size() - 4), good.substr(0, good.size() - 9),
                                     std::string("not a worksheet at all")}) {
        WriteFile(dir / "bad.wk1", bytes);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { Open(dir / "bad.wk1", "Lotus WK1;", true)->TableDefs().Count(); }, &num);
        EXPECT_EQ(num, errBadFormat) << msg;
        EXPECT_NE(msg.find("bad.wk1"), std::string::npos) << msg;
    }
}

}  // namespace
}  // namespace dbt
