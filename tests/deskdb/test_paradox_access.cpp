// Paradox tables and Access databases: the limits of the formats and
// damaged files.
#include <algorithm>
#include <cstring>
#include <functional>

#include "deskdb_test_util.h"

namespace dbt {
namespace {

TEST(ParadoxBackend, RefusesValuesThatAreItsBlankCodes) {
    for (auto [type, value] : {std::pair{dbInteger, Variant(int16_t{-32768})}, std::pair{dbLong, Variant(INT32_MIN)}}) {
        TempDir dir;
        auto db = Open(dir.path, "Paradox 5.x;");
        int32_t num = 0;
        std::string msg = ErrorOf([&] { WriteTable(*db, "t", {{"n", type, 4}}, {{value}}); }, &num);
        EXPECT_EQ(num, errFieldTooSmall) << msg;
        EXPECT_NE(msg.find("'n'"), std::string::npos) << msg;
    }
}

TEST(ParadoxBackend, RefusesTextsItCannotHold) {
    TempDir dir;
    auto db = Open(dir.path, "Paradox 3.x;");
    int32_t num = 0;
    std::string msg = ErrorOf([&] { WriteTable(*db, "a", {{"m", dbMemo, 0}}, {{Variant(std::string(256, 'x'))}}); }, &num);
    EXPECT_EQ(num, errFieldTooSmall) << msg;
    msg = ErrorOf([&] { WriteTable(*db, "b", {{"g", dbText, 10}}, {{Variant("\xCE\xB1")}}); }, &num);
    EXPECT_EQ(num, errConversion) << msg;
    EXPECT_NE(msg.find("'g'"), std::string::npos) << msg;
    // U+0080 has a Latin-1 byte, which code page 1252 reads as another character.
    num = 0;
    msg = ErrorOf([&] { WriteTable(*db, "c", {{"h", dbText, 10}}, {{Variant("\xC2\x80")}}); }, &num);
    EXPECT_EQ(num, errConversion) << msg;
}

// A text that fits its field in code page 1252 but takes more bytes in UTF-8
// (ü is two bytes) is written whole, up to the full size of the field.
TEST(ParadoxBackend, NonAsciiTextsFillTheirFields) {
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        int size;
        std::string text;
    };
    const std::vector<Case> cases = {
        {20, repeat("\xC3\xBC", 20)},                  // 20 characters, 40 bytes of UTF-8
        {20, repeat("\xC3\xBC", 11)},                  // more UTF-8 bytes than the field holds
        {255, repeat("\xC3\x9F", 255)},                // the largest alpha field
        {255, "Gr" + repeat("\xC3\xA9", 200) + "x"},   // mixed
        // Characters code page 1252 has above 0x7F beyond Latin-1.
        {9, "\xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\xA6"},
        {7, "\xC5\x92\xC5\xA0\xC5\xBD\xC6\x92\xE2\x84\xA2\xE2\x80\xB0\xE2\x80\xA2"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string msg = ErrorOf([&] { WriteTable(*Open(dir.path, "Paradox 4.x;"), "t", {{"a", dbText, c.size}}, {{Variant(c.text)}}); });
        ASSERT_EQ(msg, "") << c.size;
        auto rs = Open(dir.path, "Paradox 4.x;", true)->OpenRecordset("t");
        EXPECT_EQ(ReadAll(*rs), (std::vector<std::vector<Variant>>{{Variant(c.text)}})) << c.size;
    }
}

TEST(ParadoxBackend, DamagedTablesAreRefusedWithTheFile) {
    TempDir dir;
    {
        auto db = Open(dir.path, "Paradox 4.x;");
        std::vector<std::vector<Variant>> rows;
        for (int i = 0; i < 50; ++i) rows.push_back({Variant(int32_t{i}), Variant("row " + std::to_string(i))});
        WriteTable(*db, "good", {{"n", dbLong, 4}, {"t", dbText, 30}}, rows);
    }
    std::string good = ReadFile(dir / "good.db");
    ASSERT_GT(good.size(), 2048u);
    for (const std::string& bytes : {good.substr(0, 40), std::string(4096, 'x'), good.substr(0, 2048 + 100)}) {
        WriteFile(dir / "bad.db", bytes);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "Paradox 4.x;", true)->OpenRecordset("bad")); }, &num);
        EXPECT_EQ(num, errBadFormat) << msg;
        EXPECT_NE(msg.find("bad.db"), std::string::npos) << msg;
    }
}

// Headers whose field definitions pxlib would trust: each is refused before
// pxlib reads it. The first and the last made pxlib read on for ever.
TEST(ParadoxBackend, MalformedFieldDefinitionsAreRefusedBeforePxlibReadsThem) {
    TempDir dir;
    {
        auto db = Open(dir.path, "Paradox 5.x;");
        WriteTable(*db, "good", {{"n", dbLong, 4}, {"t", dbText, 30}}, {{Variant(int32_t{1}), Variant("one")}});
    }
    const std::string good = ReadFile(dir / "good.db");
    ASSERT_GT(good.size(), 0x800u);
    // The layout pxlib writes (version 7): types and lengths at 0x78, names
    // after the 261-byte table name.
    ASSERT_EQ(good[0x78], '\x04');
    const size_t names = 0x78 + 2 * 2 + 4 + 4 * 2 + 261;
    ASSERT_EQ(good.substr(names, 4), std::string("n\0t\0", 4));
    struct Case {
        const char* label;
        std::function<void(std::string&)> patch;
        const char* needle;
        int32_t number = errBadFormat;
    };
    const std::vector<Case> cases = {
        {"field count far past the name area", [](std::string& b) { b[0x22] = '\xff'; }, "fields"},
        {"no fields", [](std::string& b) { b[0x21] = 0; }, "fields"},
        {"unknown field type", [](std::string& b) { b[0x78] = '\x7f'; }, "unknown type"},
        {"long of three bytes", [](std::string& b) { b[0x79] = 3; }, "length"},
        {"record size not the fields' sum", [](std::string& b) { b[0] = 35; }, "record size"},
        {"names without terminator", [&](std::string& b) { std::fill(b.begin() + names, b.begin() + 0x800, 'x'); }, "name of field"},
        {"header longer than the file", [](std::string& b) { b[2] = '\xff', b[3] = '\xff'; }, "truncated"},
        {"encrypted", [](std::string& b) { b[0x26] = '\x80', b[0x27] = b[0x28] = '\xff'; }, "encrypted", errNotSupported},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.patch(bytes);
        WriteFile(dir / "bad.db", bytes);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "Paradox 4.x;", true)->OpenRecordset("bad")); }, &num);
        EXPECT_EQ(num, c.number) << c.label << ": " << msg;
        EXPECT_NE(msg.find("bad.db"), std::string::npos) << c.label << ": " << msg;
        EXPECT_NE(msg.find(c.needle), std::string::npos) << c.label << ": " << msg;
    }
}

TEST(AccessBackend, DamagedOrForeignFilesAreRefused) {
    TempDir dir;
    std::string jet = std::string("\x00\x01\x00\x00", 4) + "Standard Jet DB" + std::string(4096 - 19, '\0');
    struct Case {
        const char* label;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"text", "id,name\n1,x\n"},
        {"header only", jet.substr(0, 2100)},
        {"header without pages", jet},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.mdb", c.bytes);
        int32_t num = 0;
        std::string msg = ErrorOf(
            [&] {
                auto db = Open(dir / "bad.mdb", "Access;", true);
                for (int i = 0; i < db->TableDefs().Count(); ++i) ReadAll(*db->OpenRecordset(db->TableDefs()(i).Name));
            },
            &num);
        EXPECT_EQ(num, errBadFormat) << c.label << ": " << msg;
        EXPECT_NE(msg.find("bad.mdb"), std::string::npos) << c.label << ": " << msg;
    }
    int32_t num = 0;
    ErrorOf([&] { Open(dir / "none.mdb", "", true); }, &num);
    EXPECT_EQ(num, errFileNotFound);
}

}  // namespace
}  // namespace dbt

extern "C" {
#include <paradox.h>
}

namespace dbt {
namespace {

// Currencies read back at the ends of their range, not wrapped around to
// negative amounts; an amount of another writer beyond the range reads as a
// Double.
TEST(ParadoxBackend, CurrencyReadsBackAtTheEndsOfItsRange) {
    const std::vector<Variant> values = {
        Variant::Currency(9223372036854775000),   // 922337203685477.5
        Variant::Currency(INT64_MAX),              // 922337203685477.5807
        Variant::Currency(-9223372036854775000),
        Variant::Currency(INT64_MIN),
        Variant::Currency(12345),
        Variant::Currency(-1),
        Variant::Currency(9000000000000000000),
    };
    TempDir dir;
    std::vector<std::vector<Variant>> rows;
    for (auto& v : values) rows.push_back({v});
    WriteTable(*Open(dir.path, "Paradox 5.x;"), "money", {{"cur", dbCurrency, 8}}, rows);
    EXPECT_EQ(ReadAll(*Open(dir.path, "Paradox 5.x;", true)->OpenRecordset("money")), rows);

    PX_boot();
    pxdoc_t* p = PX_new();
    auto* f = static_cast<pxfield_t*>(p->malloc(p, sizeof(pxfield_t), "field"));
    f[0].px_fname = PX_strdup(p, "cur");
    f[0].px_ftype = pxfCurrency;
    f[0].px_flen = 8;
    f[0].px_fdc = 0;
    ASSERT_GE(PX_create_file(p, f, 1, (dir / "big.db").c_str(), pxfFileTypNonIndexDB), 0);
    for (double d : {1e16, -1e16, 922337203685477.5}) {
        pxval_t v;
        std::memset(&v, 0, sizeof v);
        v.type = pxfCurrency;
        v.value.dval = d;
        pxval_t* vp = &v;
        PX_insert_record(p, &vp);
    }
    PX_close(p);
    PX_delete(p);
    EXPECT_EQ(ReadAll(*Open(dir.path, "Paradox 5.x;", true)->OpenRecordset("big")),
              (std::vector<std::vector<Variant>>{{Variant(1e16)}, {Variant(-1e16)}, {Variant::Currency(9223372036854775000)}}));
}

// "Paradox 3.x;" and "4.x;" write tables of their own version (the byte at
// 0x39, the 4.x header's extension with its code page), with the field types
// those versions have, over as many data blocks as the records need.
TEST(ParadoxBackend, ThreeAndFourWriteTablesOfTheirOwnVersion) {
    struct Case {
        const char* connect;
        char version;
        size_t fieldInfo;
        int rows;
    };
    const std::vector<Case> cases = {
        {"Paradox 3.x;", 3, 0x58, 0},  {"Paradox 3.x;", 3, 0x58, 1},   {"Paradox 3.x;", 3, 0x58, 7},
        {"Paradox 3.x;", 3, 0x58, 100}, {"Paradox 4.x;", 9, 0x78, 14},  {"Paradox 4.x;", 9, 0x78, 300},
        {"Paradox 5.x;", 12, 0x78, 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::vector<Variant>> rows;
        for (int i = 0; i < c.rows; ++i)
            rows.push_back({Variant(i % 2 == 0), Variant(int32_t{100000 + i}), Variant::Date(45000.0 + i),
                            Variant("\xE2\x82\xAC M\xC3\xBCller " + std::to_string(i) + std::string(100, 'x'))});
        WriteTable(*Open(dir.path, c.connect), "ver",
                   {{"flag", dbBoolean, 1}, {"n", dbLong, 4}, {"day", dbDate, 8}, {"t", dbText, 120}}, rows);
        std::string bytes = ReadFile(dir / "ver.db");
        ASSERT_GT(bytes.size(), 0x80u) << c.connect;
        EXPECT_EQ(bytes[0x39], c.version) << c.connect;
        if (c.version == 3) {
            EXPECT_EQ(bytes.substr(0x25, 4), std::string(4, '\0')) << c.connect;  // no key: not encrypted
        }
        if (c.version == 9) {
            EXPECT_EQ(bytes.substr(0x6A, 2), std::string("\xE4\x04", 2)) << c.connect;  // code page 1252
        }
        if (c.version < 12) {
            // Short, number, date and alpha fields: the types of these versions.
            EXPECT_EQ(bytes.substr(c.fieldInfo, 8), std::string("\x03\x02\x06\x08\x02\x04\x01\x78", 8)) << c.connect;
        }
        auto rs = Open(dir.path, c.connect, true)->OpenRecordset("ver");
        auto back = ReadAll(*rs);
        ASSERT_EQ(back.size(), rows.size()) << c.connect;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(Coerce(back[i][0], dbBoolean, "f", "t"), rows[i][0]) << c.connect << " " << i;
            EXPECT_EQ(back[i][1].DoubleValue(), rows[i][1].DoubleValue()) << c.connect << " " << i;
            EXPECT_EQ(back[i][2], rows[i][2]) << c.connect << " " << i;
            EXPECT_EQ(back[i][3], rows[i][3]) << c.connect << " " << i;
        }
    }
    // Before 4.0 pxlib takes any first key for an encryption key (and spun
    // on FF00FF00): such a table is refused before pxlib reads it.
    {
        TempDir dir;
        WriteTable(*Open(dir.path, "Paradox 3.x;"), "k", {{"n", dbInteger, 2}}, {{Variant(int16_t{1})}});
        std::string bytes = ReadFile(dir / "k.db");
        bytes.replace(0x25, 4, std::string("\x00\xFF\x00\xFF", 4));
        WriteFile(dir / "k.db", bytes);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "Paradox 3.x;", true)->OpenRecordset("k")); }, &num);
        EXPECT_EQ(num, errNotSupported) << msg;
        EXPECT_NE(msg.find("encrypted"), std::string::npos) << msg;
    }
    // A time of day these versions cannot keep is refused, naming the field.
    for (const char* connect : {"Paradox 3.x;", "Paradox 4.x;"}) {
        TempDir dir;
        int32_t num = 0;
        std::string msg = ErrorOf([&] { WriteTable(*Open(dir.path, connect), "t", {{"stamp", dbDate, 8}}, {{Variant::Date(45000.5)}}); }, &num);
        EXPECT_EQ(num, errConversion) << msg;
        EXPECT_NE(msg.find("'stamp'"), std::string::npos) << msg;
    }
}

}  // namespace
}  // namespace dbt
