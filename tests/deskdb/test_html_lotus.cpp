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

}  // namespace
}  // namespace dbt
