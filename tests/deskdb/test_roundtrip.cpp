// Every writable kind: a table of every field type written through the
// engine and read back through it, with the types each format keeps.
#include <cmath>
#include <limits>
#include <tuple>

#include "deskdb/util.h"
#include "deskdb_test_util.h"
#include "support/locale_scope.h"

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
        {"Paradox 3.x;", "", {3, 3, 3, 7, 5, 7, 7, 8, 10, 10}, {20, 255}},
        {"Paradox 4.x;", "", {3, 3, 3, 7, 5, 7, 7, 8, 10, 10}, {20, 255}},
        {"Paradox 5.x;", "", {1, 3, 3, 4, 5, 7, 7, 8, 10, 10}, {20, 255}},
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

void CheckEveryWritableKind() {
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

TEST(RoundTrip, EveryWritableKindKeepsValuesNullsTypesAndSizes) { CheckEveryWritableKind(); }

// Files hold numbers in one form whatever the user's locale: a German
// decimal comma must not reach a file (nor be expected when reading one).
TEST(RoundTrip, EveryWritableKindKeepsValuesUnderAGermanLocale) {
    USE_LOCALE("de_DE.UTF-8");
    CheckEveryWritableKind();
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

// Values at the ends of their types' ranges, in the kinds whose files keep
// them exactly as text (the writer's shortest forms must read back).
TEST(RoundTrip, ValuesAtTheEndsOfTheirRangesReadBack) {
    const std::vector<Col> cols = {{"cur", dbCurrency, 8}, {"sng", dbSingle, 4}};
    const std::vector<std::vector<Variant>> rows = {
        {Variant::Currency(INT64_MAX), Variant(std::numeric_limits<float>::max())},
        {Variant::Currency(INT64_MIN), Variant(-std::numeric_limits<float>::max())},
        {Variant::Currency(-1), Variant(std::numeric_limits<float>::denorm_min())},
    };
    for (auto [connect, file] : {std::pair{"Text;", ""}, std::pair{"HTML Export;", "out.html"}}) {
        TempDir dir;
        std::string target = *file ? dir / file : dir.path;
        WriteTable(*Open(target, connect), "limits", cols, rows);
        auto db = Open(target, connect, true);
        std::vector<std::vector<Variant>> got;
        std::string err = ErrorOf([&] { got = ReadAll(*db->OpenRecordset(db->TableDefs()(0).Name)); });
        ASSERT_EQ(err, "") << connect;
        EXPECT_EQ(got, rows) << connect;
    }
}

// Currency texts are read digit by digit: a double cannot tell the last
// decimals of the larger amounts apart.
TEST(RoundTrip, CurrencyTextsConvertExactly) {
    struct Case {
        const char* text;
        int64_t scaled;  // -1 with refused: out of range
        bool refused;
    };
    const Case cases[] = {
        {"922337203685477.5807", INT64_MAX, false},
        {"-922337203685477.5808", INT64_MIN, false},
        {"922337203685477.5808", 0, true},
        {"920000000000000.0001", 9200000000000000001, false},
        {"1.00005", 10000, false},     // half to even on the fifth decimal
        {"1.00015", 10002, false},
        {"1.000050001", 10001, false},
        {" -0.00005 ", 0, false},
        {"12", 120000, false},
        {".5", 5000, false},
        {"1.5e3", 15000000, false},    // other number forms as before
    };
    for (const Case& c : cases) {
        int32_t num = 0;
        Variant v;
        std::string msg = ErrorOf([&] { v = Coerce(Variant(c.text), dbCurrency, "f", "t"); }, &num);
        if (c.refused) {
            EXPECT_EQ(num, errFieldTooSmall) << c.text;
        } else {
            EXPECT_EQ(msg, "") << c.text;
            EXPECT_EQ(v, Variant::Currency(c.scaled)) << c.text;
        }
    }
}

// Workbooks keep 16 significant digits, which writes the largest doubles
// just beyond the double range.
TEST(RoundTrip, WorkbooksKeepTheLargestDoubles) {
    const double big = std::numeric_limits<double>::max();
    for (const char* connect : {"Excel 5.0;", "Excel 8.0;"}) {
        TempDir dir;
        WriteTable(*Open(dir / "book.xlsx", connect), "big", {{"d", dbDouble, 8}}, {{Variant(big)}, {Variant(-big)}});
        auto db = Open(dir / "book.xlsx", connect, true);
        std::vector<std::vector<Variant>> got;
        std::string err = ErrorOf([&] { got = ReadAll(*db->OpenRecordset("big")); });
        ASSERT_EQ(err, "") << connect;
        EXPECT_EQ(got, (std::vector<std::vector<Variant>>{{Variant(big)}, {Variant(-big)}})) << connect;
    }
}

}  // namespace
}  // namespace dbt

namespace dbt {
namespace {

// Text and HTML keep fractions of seconds (to the millisecond), and a time
// just before midnight stays on its day.
TEST(RoundTrip, TextAndHtmlKeepFractionsOfSeconds) {
    const double day = 45000.0;  // 2023-03-15
    struct Case {
        double written;
        const char* text;  // as the file holds it
    };
    const std::vector<Case> cases = {
        {day + 86399.9 / 86400.0, "2023-03-15 23:59:59.9"},
        {day + 86399.9996 / 86400.0, "2023-03-15 23:59:59.999"},
        {day + 0.5 + 0.123 / 86400.0, "2023-03-15 12:00:00.123"},
        {0.25 + 0.05 / 86400.0, "06:00:00.05"},
        {day + 1.0 / 86400.0, "2023-03-15 00:00:01"},
    };
    for (auto [connect, file, csv] : {std::tuple{"Text;", "", "t.csv"}, std::tuple{"HTML Export;", "out.html", "out.html"}}) {
        TempDir dir;
        std::string target = *file ? dir / file : dir.path;
        std::vector<std::vector<Variant>> rows;
        for (const Case& c : cases) rows.push_back({Variant::Date(c.written)});
        WriteTable(*Open(target, connect), "t", {{"at", dbDate, 8}}, rows);
        std::string bytes = ReadFile(dir / csv);
        auto db = Open(target, connect, true);
        auto back = ReadAll(*db->OpenRecordset(db->TableDefs()(0).Name));
        ASSERT_EQ(back.size(), cases.size()) << connect;
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_NE(bytes.find(cases[i].text), std::string::npos) << connect << " " << cases[i].text;
            double got = back[i][0].DateValue();
            EXPECT_NEAR(got, cases[i].written, 0.001 / 86400.0) << connect << " " << cases[i].text;
            EXPECT_EQ(std::trunc(got), std::trunc(cases[i].written)) << connect << " " << cases[i].text;
        }
    }
}

}  // namespace
}  // namespace dbt
