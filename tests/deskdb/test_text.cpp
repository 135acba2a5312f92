// The text backend: CSV with header rows, schema.ini layouts, writing and
// reading back, names, malformed files.
#include "deskdb_test_util.h"

namespace dbt {
namespace {

TEST(TextBackend, WritesEveryTypeAndReadsItBackWithTypesFromSchemaIni) {
    TempDir dir;
    {
        auto db = Open(dir.path, "Text;");
        WriteTable(*db, "alltypes", AllTypes(), AllTypesRows());
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "alltypes.csv"));
    EXPECT_NE(ReadFile(dir / "schema.ini").find("[alltypes.csv]"), std::string::npos);

    auto db = Open(dir.path, "Text;", true);
    auto rs = db->OpenRecordset("alltypes.csv");
    ASSERT_EQ(rs->Fields().Count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rs->Fields(i).Name, AllTypes()[i].name);
        EXPECT_EQ(rs->Fields(i).Type, AllTypes()[i].type) << AllTypes()[i].name;
    }
    EXPECT_EQ(rs->Fields("name").Size, 20);
    EXPECT_EQ(ReadAll(*rs), AllTypesRows());
}

TEST(TextBackend, EmptyTextAndNullStayApart) {
    TempDir dir;
    auto db = Open(dir.path, "Text;");
    WriteTable(*db, "t", {{"a", dbText, 10}, {"b", dbText, 10}}, {{Variant(""), Variant::Null()}});
    db->Close();
    auto rs = Open(dir.path, "Text;", true)->OpenRecordset("t");
    EXPECT_EQ(rs->Fields(0).Value, Variant(""));
    EXPECT_TRUE(rs->Fields(1).Value.IsNull());
}

TEST(TextBackend, PlainCsvInfersTypesFromTheWholeFile) {
    TempDir dir;
    WriteFile(dir / "sales.csv",
              "id,price,when,ok,label,code\r\n"
              "1,2.5,2024-01-31,true,\"a, \"\"b\"\"\nc\",\"007\"\r\n"
              "2,,2024-02-01 10:30:00,false,,17\r\n"
              "3000000000,1e3,,TRUE,plain,\n");
    auto db = Open(dir.path, "Text;", true);
    auto rs = db->OpenRecordset("sales.csv");
    std::vector<int> types;
    for (int i = 0; i < rs->Fields().Count(); ++i) types.push_back(rs->Fields(i).Type);
    // id overflows 32 bits in its last row, so it is a double; the quoted 007 keeps code text.
    EXPECT_EQ(types, (std::vector<int>{dbDouble, dbDouble, dbDate, dbBoolean, dbText, dbText}));
    auto rows = ReadAll(*rs);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], Variant("a, \"b\"\nc"));
    EXPECT_EQ(rows[0][5], Variant("007"));
    EXPECT_TRUE(rows[1][1].IsNull());
    EXPECT_EQ(rows[1][2].VarType(), vDate);
    EXPECT_DOUBLE_EQ(rows[1][2].DateValue(), 45323.0 + 10.5 / 24);
    EXPECT_EQ(rows[2][0], Variant(3000000000.0));
    EXPECT_EQ(rows[2][3], Variant(true));
}

struct SchemaCase {
    const char* label;
    const char* schema;
    const char* data;
    std::vector<Variant> firstRow;
};

TEST(TextBackend, ReadsTheLayoutsOfSchemaIni) {
    const std::vector<SchemaCase> cases = {
        {"fixed length", "[f.txt]\nFormat=FixedLength\nColNameHeader=False\nCol1=code Text Width 4\n"
                         "Col2=qty Long Width 6\nCol3=\"unit price\" Double Width 8\n",
         "AB12    42    1.25\nCD  \n", {Variant("AB12"), Variant(int32_t{42}), Variant(1.25)}},
        {"tab delimited", "[f.txt]\nFormat=TabDelimited\nColNameHeader=True\nCol1=a Short\nCol2=b Text\n",
         "a\tb\n-3\tx y\n", {Variant(int16_t{-3}), Variant("x y")}},
        {"own delimiter, decimal comma", "[F.TXT]\nFormat=Delimited(;)\nDecimalSymbol=,\nCol1=a Double\nCol2=d DateTime\n",
         "a;d\n2,5;2000-01-01\n", {Variant(2.5), Variant::Date(36526.0)}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir / "schema.ini", c.schema);
        WriteFile(dir / "f.txt", c.data);
        auto rs = Open(dir.path, "Text;", true)->OpenRecordset("f.txt");
        auto rows = ReadAll(*rs);
        ASSERT_FALSE(rows.empty()) << c.label;
        EXPECT_EQ(rows[0], c.firstRow) << c.label;
    }
}

TEST(TextBackend, FixedLengthShortLineGivesNulls) {
    TempDir dir;
    WriteFile(dir / "schema.ini", "[f.txt]\nFormat=FixedLength\nColNameHeader=False\nCol1=a Text Width 2\nCol2=b Long Width 3\n");
    WriteFile(dir / "f.txt", "xy\n");
    auto rs = Open(dir.path, "Text;", true)->OpenRecordset("f.txt");
    EXPECT_EQ(rs->Fields(0).Value, Variant("xy"));
    EXPECT_TRUE(rs->Fields(1).Value.IsNull());
}

TEST(TextBackend, MalformedFilesNameTheFileAndTheFault) {
    struct Bad {
        const char* schema;
        const char* data;
        const char* says;
    };
    const std::vector<Bad> cases = {
        {"", "a,b\n1,\"open\n", "not closed"},
        {"", "a,b\n1,2,3\n", "3 fields"},
        {"", "a\n\"x\"y\n", "follows the closing quote"},
        {"[f.csv]\nFormat=Weird\n", "a\n", "unknown Format"},
        {"[f.csv]\nFormat=FixedLength\nCol1=a Text\n", "a\n", "Width"},
        {"[f.csv]\nCol1=a Long\n", "a\nnot a number\n", "not a number"},
        {"[f.csv]\nCol1=a Nonsense\n", "a\n", "unknown type"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (*c.schema) WriteFile(dir / "schema.ini", c.schema);
        WriteFile(dir / "f.csv", c.data);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "Text;", true)->OpenRecordset("f.csv")); }, &num);
        EXPECT_EQ(num, errBadFormat) << c.data;
        EXPECT_NE(msg.find("f.csv"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
}

TEST(TextBackend, TableNamesMapToFilesOfTheFolder) {
    TempDir dir;
    auto db = Open(dir / "anything.csv", "Text;");  // a file in the folder names the folder
    WriteTable(*db, "plain", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
    WriteTable(*db, "kept.txt", {{"a", dbLong, 4}}, {});
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
    EXPECT_EQ(db->TableDefs().Count(), 2);
    EXPECT_EQ(db->TableDefs()(0).Name, "kept.txt");
    EXPECT_EQ(db->OpenRecordset("PLAIN")->Fields(0).Value, Variant(int32_t{1}));

    int32_t num = 0;
    ErrorOf([&] { db->OpenRecordset("../escape"); }, &num);
    EXPECT_EQ(num, errInvalidName);
    ErrorOf([&] { db->OpenRecordset("missing"); }, &num);
    EXPECT_EQ(num, errObjectNotFound);
    ErrorOf([&] { Open(dir / "no/such/folder", "Text;"); }, &num);
    EXPECT_EQ(num, errInvalidPath);
}

TEST(TextBackend, DropAndRecreateKeepsSchemaIniConsistent) {
    TempDir dir;
    auto db = Open(dir.path, "Text;");
    WriteTable(*db, "one", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
    WriteTable(*db, "two", {{"b", dbText, 5}}, {{Variant("x")}});
    int32_t num = 0;
    ErrorOf([&] { WriteTable(*db, "one", {{"a", dbLong, 4}}, {}); }, &num);
    EXPECT_EQ(num, errTableExists);
    db->Execute("drop table one");
    EXPECT_FALSE(std::filesystem::exists(dir / "one.csv"));
    EXPECT_EQ(ReadFile(dir / "schema.ini").find("[one.csv]"), std::string::npos);
    WriteTable(*db, "one", {{"c", dbDouble, 8}}, {{Variant(2.5)}});
    auto rs = db->OpenRecordset("one");
    EXPECT_EQ(rs->Fields(0).Name, "c");
    EXPECT_EQ(rs->Fields(0).Value, Variant(2.5));
    EXPECT_EQ(db->OpenRecordset("two")->Fields(0).Value, Variant("x"));
    ErrorOf([&] { db->Execute("delete from two"); }, &num);
    EXPECT_EQ(num, errInvalidSql);
}

}  // namespace
}  // namespace dbt
