// HTML files and Lotus worksheets as other programs meet them: two
// databases writing one HTML file, worksheet labels and times of day.
#include "deskdb_test_util.h"

namespace dbt {
namespace {

// Two databases writing one HTML file keep both tables, whichever
// completes first; a name taken by the other is refused.
TEST(HtmlBackend, TwoWritableOpensOfOneFileKeepBothTables) {
    TempDir dir;
    const std::string file = dir / "page.html";
    WriteTable(*Open(file, "HTML Export;"), "before", {{"n", dbLong, 4}}, {{Variant(int32_t{0})}});
    {
        auto a = Open(file, "HTML Export;");
        auto b = Open(file, "HTML Export;");
        auto td = a->CreateTableDef("first");
        td->Fields().Append(td->CreateField("n", dbLong));
        a->TableDefs().Append(td);
        auto ra = a->OpenRecordset("first");
        ra->AddNew();
        ra->Fields(0).Value = Variant(int32_t{1});
        ra->Update();
        // The second database completes its table while the first still writes.
        int32_t num = 0;
        std::string msg = ErrorOf([&] { WriteTable(*b, "FIRST", {{"n", dbLong, 4}}, {}); }, &num);
        EXPECT_EQ(num, errTableExists) << msg;
        WriteTable(*b, "second", {{"t", dbText, 10}}, {{Variant("two")}});
        b->Close();
        ra->AddNew();
        ra->Fields(0).Value = Variant(int32_t{11});
        ra->Update();
        a->Close();
    }
    auto db = Open(file, "HTML Export;", true);
    ASSERT_EQ(db->TableDefs().Count(), 3);
    EXPECT_EQ(db->TableDefs()(0).Name, "before");
    EXPECT_EQ(db->TableDefs()(1).Name, "second");
    EXPECT_EQ(db->TableDefs()(2).Name, "first");
    EXPECT_EQ(ReadAll(*db->OpenRecordset("first")),
              (std::vector<std::vector<Variant>>{{Variant(int32_t{1})}, {Variant(int32_t{11})}}));
    EXPECT_EQ(ReadAll(*db->OpenRecordset("second")), (std::vector<std::vector<Variant>>{{Variant("two")}}));
    EXPECT_EQ(ReadAll(*db->OpenRecordset("before")), (std::vector<std::vector<Variant>>{{Variant(int32_t{0})}}));
    // Nothing is left beside the file.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Labels are written in code page 850 (LMBCS group 1), which Gnumeric
// reads them in and whose common letters LibreOffice's code page 437 shares;
// a character it lacks is refused, naming the field. A time of day alone
// is written as the fraction of a day in a time format.
TEST(LotusBackend, LabelsInCodePage850AndTimesAsFractionsOfADay) {
    TempDir dir;
    const std::string file = dir / "s.wk1";
    const std::string name = "M\xC3\xBCller \xC3\x85se Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9";
    WriteTable(*Open(file, "Lotus WK1;"), "t", {{"K\xC3\xB6ln", dbText, 40}, {"at", dbDate, 8}},
               {{Variant(name), Variant::Date(0.75)}, {Variant("x"), Variant::Date(0.5 + 1.0 / 86400.0)}});
    std::string bytes = ReadFile(file);
    EXPECT_NE(bytes.find("'M\x81ller \x8Fse Stra\xE1" "e \x82t\x82"), std::string::npos);
    EXPECT_NE(bytes.find("'K\x94ln"), std::string::npos);
    const double threeQuarters = 0.75;
    std::string number(reinterpret_cast<const char*>(&threeQuarters), 8);
    EXPECT_NE(bytes.find(std::string("\x77\x01\x00\x01\x00", 5) + number), std::string::npos);  // D6 time, column 1, row 1
    auto rs = Open(file, "Lotus WK1;", true)->OpenRecordset("t");
    EXPECT_EQ(rs->Fields(0).Name, "K\xC3\xB6ln");
    EXPECT_EQ(rs->Fields(1).Type, dbDate);
    EXPECT_EQ(ReadAll(*rs), (std::vector<std::vector<Variant>>{{Variant(name), Variant::Date(0.75)},
                                                               {Variant("x"), Variant::Date(0.5 + 1.0 / 86400.0)}}));
    TempDir other;
    int32_t num = 0;
    std::string msg = ErrorOf([&] { WriteTable(*Open(other / "e.wk1", "Lotus WK1;"), "t", {{"price", dbText, 10}}, {{Variant("5 \xE2\x82\xAC")}}); }, &num);
    EXPECT_EQ(num, errConversion) << msg;
    EXPECT_NE(msg.find("'price'"), std::string::npos) << msg;
}

}  // namespace
}  // namespace dbt
