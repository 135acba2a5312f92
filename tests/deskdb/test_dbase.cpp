// dBASE files: what the format cannot hold, and damaged files.
#include <shapefil.h>

#include <ctime>
#include <fstream>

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
        {{"txt", dbText, 4}, Variant("\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"), errFieldTooSmall},  // 5 characters
        {{"greek", dbText, 10}, Variant("\xCE\xB1"), errConversion},  // not in code page 1252
        {{"nearmid", dbDate, 8}, Variant::Date(45000.0 + 86399.9999 / 86400.0), errConversion},  // never the next day
        {{"n\xCE\xB1me", dbLong, 4}, Variant(), errFieldType},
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

#include <limits>

#include "interop_util.h"

namespace dbt {
namespace {

// A table of one field made by shapelib with the given code page mark
// ("LDID/n", or a .cpg text) and raw record bytes.
void RawTable(const std::string& path, const char* codePage, char type, int width, int decimals,
              const std::vector<std::string>& values) {
    SAHooks hooks;
    SASetupDefaultHooks(&hooks);
    DBFHandle h = DBFCreateLL(path.c_str(), codePage, &hooks);
    ASSERT_NE(h, nullptr);
    DBFAddNativeFieldType(h, "F", type, width, decimals);
    for (size_t i = 0; i < values.size(); ++i) {
        std::string rec = " " + values[i];
        rec.resize(static_cast<size_t>(width) + 1, ' ');
        DBFWriteTuple(h, static_cast<int>(i), rec.data());
    }
    DBFClose(h);
}

std::vector<Variant> Column(const std::string& dir, const std::string& table) {
    std::vector<Variant> out;
    for (auto& r : ReadAll(*Open(dir, "dBASE IV;", true)->OpenRecordset(table))) out.push_back(r.at(0));
    return out;
}

// Texts are read in the code page of the table: a .cpg file where there is
// one, else the language-driver byte; without either, UTF-8 where the bytes
// are UTF-8 and code page 1252 otherwise.
TEST(DbaseBackend, ReadsTextsInTheCodePageOfTheTable) {
    struct Case {
        const char* label;
        const char* mark;
        std::string bytes;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"cp1252 byte", "LDID/3", "5 \x80", "5 \xE2\x82\xAC"},
        {"cp1252 ANSI byte", "LDID/87", "\x93q\x94 \x96", "\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93"},
        {"cp850 byte", "LDID/2", "M\x81ller", "M\xC3\xBCller"},
        {"cp437 byte", "LDID/1", "\xE1", "\xC3\x9F"},
        {"cp852 byte", "LDID/100", "\xA5", "\xC4\x85"},
        {"cp1251 byte", "LDID/201", "\xC4\xE0", "\xD0\x94\xD0\xB0"},
        {"cpg 1252", "1252", "\x80", "\xE2\x82\xAC"},
        {"cpg UTF-8", "UTF-8", "M\xC3\xBCller", "M\xC3\xBCller"},
        {"no mark, not UTF-8", "LDID/0", "\x80", "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RawTable(dir / "t.dbf", c.mark, 'C', 10, 0, {c.bytes});
        EXPECT_EQ(Column(dir.path, "t"), std::vector<Variant>{Variant(c.text)}) << c.label;
    }
    // A .cpg file decides over the header's byte.
    TempDir dir;
    RawTable(dir / "t.dbf", "LDID/2", 'C', 10, 0, {"\x80"});
    WriteFile(dir / "t.cpg", "1252");
    EXPECT_EQ(Column(dir.path, "t"), std::vector<Variant>{Variant("\xE2\x82\xAC")});
}

// Files that LibreOffice wrote (its default code page 850) and that
// python3-dbf wrote in code page 1252.
TEST(DbaseBackend, ReadsTheCodePagesOfFilesOtherProgramsWrote) {
    TempDir dir;
    CopyFixture("dbase/lo_cp850.dbf", dir.path);
    CopyFixture("dbase/dbf_cp1252.dbf", dir.path);
    auto db = Open(dir.path, "dBASE IV;", true);
    auto lo = ReadAll(*db->OpenRecordset("lo_cp850"));
    ASSERT_EQ(lo.size(), 2u);
    EXPECT_EQ(lo[0][0], Variant("M\xC3\xBCller"));
    EXPECT_EQ(lo[0][1], Variant("K\xC3\xB6ln"));
    EXPECT_EQ(lo[1][0], Variant("\xC3\x85se"));
    auto py = ReadAll(*db->OpenRecordset("dbf_cp1252"));
    ASSERT_EQ(py.size(), 1u);
    EXPECT_EQ(py[0][0], Variant("5 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"));
}

std::string Hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) h += d[c >> 4], h += d[c & 15];
    return h;
}

// Tables are written in code page 850, which LibreOffice reads a dBASE
// file in, until a text needs code page 1252 (the euro sign, curly quotes,
// dashes): then the table is recoded to 1252. The language-driver byte says
// which, python3-dbf and ssconvert read by it; widths count the characters
// of that code page.
TEST(DbaseBackend, WritesCodePage850Or1252AndMarksIt) {
    const std::string ae10 = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "\xC3\xA4";
        return s;
    }();
    struct Case {
        const char* label;
        std::vector<std::string> texts;  // one record each
        int ldid;
        std::string bytes;  // the last record's text in the file
    };
    const std::vector<Case> cases = {
        {"850 letters", {ae10, "M\xC3\xBCller \xC3\x85se"}, 0x02, "M\x81ller \x8Fse"},
        {"1252 from the second record", {"M\xC3\xBCller", "5 \xE2\x82\xAC \xE2\x80\x9C\xE2\x80\x9D \xE2\x80\x93"}, 0x03,
         "5 \x80 \x93\x94 \x96"},
        {"1252 from the first", {"\xE2\x80\xA6", ae10}, 0x03, std::string(10, '\xE4')},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<std::vector<Variant>> rows;
        for (auto& t : c.texts) rows.push_back({Variant(t)});
        WriteTable(*Open(dir.path, "dBASE IV;"), "cp", {{"Stra\xC3\x9F" "e", dbText, 10}}, rows);
        std::string bytes = ReadFile(dir / "cp.dbf");
        ASSERT_GT(bytes.size(), 32u);
        EXPECT_EQ(static_cast<unsigned char>(bytes[29]), c.ldid) << c.label;
        EXPECT_NE(bytes.find(c.bytes), std::string::npos) << c.label;
        EXPECT_NE(bytes.find(c.ldid == 2 ? "Stra\xE1" "e" : "Stra\xDF" "e"), std::string::npos) << c.label;
        auto rs = Open(dir.path, "dBASE IV;", true)->OpenRecordset("cp");
        EXPECT_EQ(rs->Fields(0).Name, "Stra\xC3\x9F" "e") << c.label;
        EXPECT_EQ(ReadAll(*rs), rows) << c.label;
        std::string out = RunPython(
            "import dbf\n"
            "t = dbf.Table('cp.dbf')\n"
            "t.open()\n"
            "print(t.codepage.name, t.field_names[0].encode('utf-8').hex())\n"
            "for r in t:\n"
            "    print(r[0].rstrip().encode('utf-8').hex())\n",
            dir.path);
        EXPECT_NE(out.find(c.ldid == 2 ? "cp850" : "cp1252"), std::string::npos) << c.label << ": " << out;
        EXPECT_NE(out.find(Hex("stra\xC3\x9F" "e")), std::string::npos) << c.label << ": " << out;
        for (auto& t : c.texts) EXPECT_NE(out.find(Hex(t) + "\n"), std::string::npos) << c.label << ": " << out;
    }
    // A character of code page 850 that 1252 lacks keeps the table in 850;
    // a text needing 1252 after it is refused, naming the field.
    TempDir dir;
    int32_t num = 0;
    std::string msg = ErrorOf(
        [&] {
            WriteTable(*Open(dir.path, "dBASE IV;"), "box", {{"frame", dbText, 10}},
                       {{Variant("\xE2\x94\x82")}, {Variant("\xE2\x82\xAC")}});
        },
        &num);
    EXPECT_EQ(num, errConversion) << msg;
    EXPECT_NE(msg.find("'frame'"), std::string::npos) << msg;
    EXPECT_EQ(Column(dir.path, "box"), std::vector<Variant>{Variant("\xE2\x94\x82")});
}

// Whole-number fields read every value as written: a fraction that another
// program wrote into a field of no decimals ("  1.5" in an N(4,0)) and a
// number outside the range of the field's type are kept as they stand.
TEST(DbaseBackend, WholeNumberFieldsReadValuesAsWritten) {
    TempDir dir;
    RawTable(dir / "n4.dbf", "LDID/3", 'N', 4, 0, {" 1.5", "-1e9", "2.5", "-1.5", " 12", "1e10", "-0.5"});
    RawTable(dir / "n11.dbf", "LDID/3", 'N', 11, 0, {"2.5", "-3000000000", "7", "0.25"});
    EXPECT_EQ(Column(dir.path, "n4"), (std::vector<Variant>{Variant(1.5), Variant(-1e9), Variant(2.5), Variant(-1.5),
                                                            Variant(int16_t{12}), Variant(1e10), Variant(-0.5)}));
    EXPECT_EQ(Column(dir.path, "n11"),
              (std::vector<Variant>{Variant(2.5), Variant(-3e9), Variant(int32_t{7}), Variant(0.25)}));
}

// Singles and doubles are written in a form that fits their fields and
// reads back as the same number, here and in python3-dbf.
TEST(DbaseBackend, WritesFloatingPointNumbersThatFitTheirFields) {
    const std::vector<Variant> singles = {Variant(0.001f), Variant(-0.0001f), Variant(3.4e38f),
                                          Variant(std::numeric_limits<float>::denorm_min()), Variant(-1.5f)};
    const std::vector<Variant> doubles = {Variant(1.2345678901234567e300), Variant(-1.2345678901234567e-100),
                                          Variant(std::numeric_limits<double>::max()), Variant(-0.1),
                                          Variant(123456789012.5)};
    TempDir dir;
    {
        auto db = Open(dir.path, "dBASE IV;");
        std::vector<std::vector<Variant>> rows;
        for (size_t i = 0; i < singles.size(); ++i) rows.push_back({singles[i], doubles[i]});
        WriteTable(*db, "nums", {{"s", dbSingle, 4}, {"d", dbDouble, 8}}, rows);
    }
    auto back = ReadAll(*Open(dir.path, "dBASE IV;", true)->OpenRecordset("nums"));
    ASSERT_EQ(back.size(), singles.size());
    std::string script = "import dbf\nt = dbf.Table('nums.dbf')\nt.open()\nfor r in t:\n    print(repr(r[0]), repr(r[1]))\n";
    std::string py = RunPython(script, dir.path);
    for (size_t i = 0; i < singles.size(); ++i) {
        EXPECT_EQ(static_cast<float>(back[i][0].DoubleValue()), static_cast<float>(singles[i].DoubleValue()))
            << ValueText(singles[i]);
        EXPECT_EQ(back[i][1].DoubleValue(), doubles[i].DoubleValue()) << ValueText(doubles[i]);
    }
    EXPECT_NE(py.find("1.2345678901234567e+300"), std::string::npos) << py;
    EXPECT_NE(py.find("-1.2345678901234567e-100"), std::string::npos) << py;
    EXPECT_NE(py.find("1.7976931348623157e+308"), std::string::npos) << py;
    EXPECT_NE(py.find("3.4e+38"), std::string::npos) << py;
    EXPECT_NE(py.find("0.001 "), std::string::npos) << py;
}

// Two recordsets adding to one table take turns at its end.
TEST(DbaseBackend, TwoRecordsetsAddingToOneTableKeepEveryRow) {
    TempDir dir;
    {
        auto db = Open(dir.path, "dBASE IV;");
        WriteTable(*db, "both", {{"n", dbLong, 4}}, {});
        auto a = db->OpenRecordset("both");
        auto b = db->OpenRecordset("both");
        for (int32_t i = 0; i < 3; ++i) {
            for (auto* rs : {a.get(), b.get()}) {
                rs->AddNew();
                rs->Fields(0).Value = Variant(rs == a.get() ? i : 100 + i);
                rs->Update();
            }
        }
        a->Close();
        b->AddNew();
        b->Fields(0).Value = Variant(int32_t{999});
        b->Update();
    }
    std::vector<Variant> got = Column(dir.path, "both");
    std::vector<Variant> want;
    for (int32_t i = 0; i < 3; ++i) want.push_back(Variant(i)), want.push_back(Variant(100 + i));
    want.push_back(Variant(int32_t{999}));
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace dbt

namespace dbt {
namespace {

// The header says when the table was last written: today, as dBASE readers
// show it (year since 1900, month, day).
TEST(DbaseBackend, HeaderCarriesTheDayOfWriting) {
    TempDir dir;
    {
        auto db = Open(dir.path, "dBASE IV;");
        WriteTable(*db, "stamp", {{"N", dbLong, 4}}, {{Variant(int32_t{1})}});
    }
    std::ifstream f(dir / "stamp.dbf", std::ios::binary);
    unsigned char head[4] = {0, 0, 0, 0};
    ASSERT_TRUE(f.read(reinterpret_cast<char*>(head), 4));
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(head[1], t.tm_year % 256);
    EXPECT_EQ(head[2], t.tm_mon + 1);
    EXPECT_EQ(head[3], t.tm_mday);
}

}  // namespace
}  // namespace dbt

#include "interop_util.h"

namespace dbt {
namespace {

// The rows of the byte fixture: every field type, Nulls, more than one
// block of records, and from row 500 on a text that needs code page 1252
// (the records before are recoded).
std::vector<std::vector<Variant>> ByteFixtureRows() {
    std::vector<std::vector<Variant>> rows;
    const auto base = AllTypesRows();
    for (int i = 0; i < 600; ++i) {
        auto r = base[static_cast<size_t>(i) % base.size()];
        if (!r[3].IsNull()) r[3] = Variant(int32_t{i * 7919 - 1000000});
        if (!r[8].IsNull()) r[8] = Variant((i >= 500 ? "\xE2\x82\xAC " : "M\xC3\xBCller ") + std::to_string(i));
        rows.push_back(r);
    }
    return rows;
}

// A table written now has the bytes the same table had when each record
// went through shapelib (tests/fixtures/dbase/written.dbf, made so), but
// for the day of writing in bytes 1 to 3 of the header.
TEST(DbaseBackend, WritesTheBytesOfEarlierVersions) {
    TempDir dir;
    WriteTable(*Open(dir.path, "dBASE IV;"), "written", AllTypes(), ByteFixtureRows());
    std::string got = ReadFile(dir / "written.dbf");
    std::string want = ReadFile(FixturePath("dbase/written.dbf"));
    ASSERT_GT(want.size(), 32u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 1; i <= 3; ++i) got[i] = want[i];
    EXPECT_TRUE(got == want) << "first difference at byte "
                             << std::distance(got.begin(), std::mismatch(got.begin(), got.end(), want.begin()).first);
}

}  // namespace
}  // namespace dbt
