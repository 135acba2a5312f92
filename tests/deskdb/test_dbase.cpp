// dBASE files: what the format cannot hold, and damaged files.
#include <shapefil.h>

#include "deskdb_test_util.h"

namespace dbt {
namespace {

TEST(DbaseBackend, RefusesWhatTheFormatCannotHoldNamingTheField) {
    struct Case {
        Col col;
        Variant value;  // Empty: refused when the table is made
        int32_t error;
    };
    const std::vector<Case> cases = {
        {{"averylongname", dbLong, 4}, Variant(), errFieldType},
        {{"blob", dbLongBinary, 0}, Variant(), errFieldType},
        {{"stamp", dbDate, 8}, Variant::Date(45000.5), errConversion},
        {{"memo", dbMemo, 0}, Variant(std::string(255, 'x')), errFieldTooSmall},
        {{"txt", dbText, 4}, Variant("\xC3\xA4\xC3\xA4\xC3\xA4"), errFieldTooSmall},  // 3 characters, 6 bytes
        {{"dbl", dbDouble, 8}, Variant(-1.2345678901234567e-100), errFieldTooSmall},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto db = Open(dir.path, "dBASE III;");
        int32_t num = 0;
        std::string msg = ErrorOf(
            [&] {
                std::vector<std::vector<Variant>> rows;
                if (!c.value.IsEmpty()) rows.push_back({c.value});
                WriteTable(*db, "t", {c.col}, rows);
            },
            &num);
        EXPECT_EQ(num, c.error) << c.col.name << ": " << msg;
        EXPECT_NE(msg.find(c.col.name), std::string::npos) << msg;
    }
}

TEST(DbaseBackend, ReadsAFileOfAnotherWriterAndSkipsDeletedRecords) {
    TempDir dir;
    DBFHandle h = DBFCreate((dir / "people.dbf").c_str());
    DBFAddField(h, "NAME", FTString, 12, 0);
    DBFAddField(h, "AGE", FTInteger, 3, 0);
    DBFAddField(h, "HEIGHT", FTDouble, 8, 2);
    DBFWriteStringAttribute(h, 0, 0, "Ann");
    DBFWriteIntegerAttribute(h, 0, 1, 41);
    DBFWriteDoubleAttribute(h, 0, 2, 1.68);
    DBFWriteStringAttribute(h, 1, 0, "Gone");
    DBFWriteNULLAttribute(h, 1, 1);
    DBFWriteNULLAttribute(h, 1, 2);
    DBFMarkRecordDeleted(h, 1, 1);
    DBFWriteStringAttribute(h, 2, 0, "Bob");
    DBFWriteNULLAttribute(h, 2, 1);
    DBFWriteDoubleAttribute(h, 2, 2, 1.9);
    DBFClose(h);
    auto rs = Open(dir / "people.dbf", "dBASE III;", true)->OpenRecordset("people.dbf");
    EXPECT_EQ(rs->Fields(1).Type, dbInteger);
    EXPECT_EQ(rs->Fields(2).Type, dbDouble);
    EXPECT_EQ(ReadAll(*rs), (std::vector<std::vector<Variant>>{{Variant("Ann"), Variant(int16_t{41}), Variant(1.68)},
                                                               {Variant("Bob"), Variant::Null(), Variant(1.9)}}));
}

TEST(DbaseBackend, DamagedFilesAreRefusedWithTheFileAndTheFault) {
    TempDir dir;
    {
        auto db = Open(dir.path, "dBASE IV;");
        WriteTable(*db, "good", {{"a", dbText, 10}}, {{Variant("one")}, {Variant("two")}});
    }
    std::string good = ReadFile(dir / "good.dbf");
    std::string badField = good;
    badField[32 + 11] = 'M';  // the first field becomes a memo
    std::string badNumber = good;
    struct Case {
        const char* label;
        std::string bytes;
        int32_t error;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() - 8), errBadFormat, "truncated"},
        {"too short", good.substr(0, 20), errBadFormat, "shorter"},
        {"not dbase", "hello, world, this is plain text and no table at all", errBadFormat, "version"},
        {"memo field", badField, errNotSupported, "memo"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.dbf", c.bytes);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "dBASE IV;", true)->OpenRecordset("bad")); }, &num);
        EXPECT_EQ(num, c.error) << c.label << ": " << msg;
        EXPECT_NE(msg.find("bad.dbf"), std::string::npos) << c.label << ": " << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << c.label << ": " << msg;
    }
}

}  // namespace
}  // namespace dbt
