// Every writable kind: a table of every field type written through the
// engine and read back through it, with the types each format keeps.
#include "deskdb/util.h"
#include "deskdb_test_util.h"

namespace dbt {
namespace {

struct Kind {
    const char* connect;
    const char* target;  // "" the folder itself, else a file in it
    std::vector<int> types;  // read back, in the order of AllTypes
    std::vector<int> sizes;  // of the text and memo fields
};

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"Text;", "", {1, 2, 3, 4, 5, 6, 7, 8, 10, 12}, {20, 0}},
        {"dBASE IV;", "", {1, 3, 4, 4, 7, 7, 7, 8, 10, 10}, {20, 254}},
        {"Excel 5.0;", "book.xls", {1, 7, 7, 7, 7, 7, 7, 8, 10, 10}, {255, 255}},
        {"Excel 8.0;", "book.xlsx", {1, 7, 7, 7, 7, 7, 7, 8, 10, 10}, {255, 255}},
        {"Paradox 4.x;", "", {1, 3, 3, 4, 5, 7, 7, 8, 10, 10}, {20, 255}},
        {"HTML Export;", "out.html", {1, 2, 3, 4, 5, 6, 7, 8, 10, 12}, {20, 0}},
        {"Lotus WK1;", "out.wk1", {7, 7, 7, 7, 7, 7, 7, 8, 10, 10}, {255, 255}},
    };
    return kinds;
}

// A read value and the written one agree once both are put into the written type.
void ExpectSame(const Variant& read, const Variant& written, int type, const std::string& where) {
    Variant a = Coerce(read, type, "f", "t"), b = Coerce(written, type, "f", "t");
    if (type == dbSingle && a.VarType() == vSingle && b.VarType() == vSingle) {
        EXPECT_FLOAT_EQ(static_cast<float>(a.DoubleValue()), static_cast<float>(b.DoubleValue())) << where;
        return;
    }
    EXPECT_EQ(a, b) << where << ": read " << ValueText(read) << ", wrote " << ValueText(written);
}

TEST(RoundTrip, EveryWritableKindKeepsValuesNullsTypesAndSizes) {
    for (const Kind& k : Kinds()) {
        TempDir dir;
        std::string target = *k.target ? dir / k.target : dir.path;
        {
            auto db = Open(target, k.connect);
            WriteTable(*db, "every", AllTypes(), AllTypesRows());
        }
        auto db = Open(target, k.connect, true);
        ASSERT_EQ(db->TableDefs().Count(), 1) << k.connect;
        auto rs = db->OpenRecordset(db->TableDefs()(0).Name);
        ASSERT_EQ(rs->Fields().Count(), 10) << k.connect;
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(IEquals(rs->Fields(i).Name, AllTypes()[i].name)) << k.connect << " " << rs->Fields(i).Name;
            EXPECT_EQ(rs->Fields(i).Type, k.types[i]) << k.connect << " " << AllTypes()[i].name;
        }
        EXPECT_EQ(rs->Fields(8).Size, k.sizes[0]) << k.connect;
        EXPECT_EQ(rs->Fields(9).Size, k.sizes[1]) << k.connect;
        auto rows = ReadAll(*rs);
        auto want = AllTypesRows();
        ASSERT_EQ(rows.size(), want.size()) << k.connect;
        for (size_t r = 0; r < want.size(); ++r)
            for (size_t c = 0; c < 10; ++c)
                ExpectSame(rows[r][c], want[r][c], AllTypes()[c].type,
                           std::string(k.connect) + " row " + std::to_string(r) + " " + AllTypes()[c].name);
    }
}

TEST(RoundTrip, EveryWritableKindDropsAndRecreatesATable) {
    for (const Kind& k : Kinds()) {
        TempDir dir;
        std::string target = *k.target ? dir / k.target : dir.path;
        auto db = Open(target, k.connect);
        WriteTable(*db, "t", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}, {Variant(int32_t{2})}});
        int32_t num = 0;
        ErrorOf([&] { WriteTable(*db, "t", {{"a", dbLong, 4}}, {}); }, &num);
        EXPECT_EQ(num, errTableExists) << k.connect;
        db->Execute("drop table t");
        ErrorOf([&] { db->OpenRecordset("t"); }, &num);
        EXPECT_EQ(num, errObjectNotFound) << k.connect;
        WriteTable(*db, "t", {{"b", dbText, 8}}, {{Variant("again")}});
        db->Close();
        auto back = Open(target, k.connect, true)->OpenRecordset("t");
        EXPECT_TRUE(IEquals(back->Fields(0).Name, "b")) << k.connect;
        EXPECT_EQ(ReadAll(*back), (std::vector<std::vector<Variant>>{{Variant("again")}})) << k.connect;
    }
}

}  // namespace
}  // namespace dbt
