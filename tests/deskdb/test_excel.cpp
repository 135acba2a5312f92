// Excel workbooks: legacy .xls samples, keeping the other sheets of a
// workbook, damaged workbooks.
#include <array>

#include "deskdb_test_util.h"

namespace dbt {
namespace {

// Writes a real .xls with Perl's Spreadsheet::WriteExcel.
bool MakeXls(const std::string& path) {
    // The script goes beside the workbook as path + ".pl", so making orders.xls also leaves
    // orders.xls.pl in the directory.
    std::string script = path + ".pl";
    WriteFile(script,
              "use Spreadsheet::WriteExcel;\n"
              "my $wb = Spreadsheet::WriteExcel->new($ARGV[0]) or die;\n"
              "my $ws = $wb->add_worksheet('Orders');\n"
              "my $d = $wb->add_format(num_format => 'yyyy-mm-dd');\n"
              "$ws->write(0, 0, 'id'); $ws->write(0, 1, 'item'); $ws->write(0, 2, 'when'); $ws->write(0, 3, 'mixed');\n"
              "$ws->write(1, 0, 1); $ws->write(1, 1, 'Tea'); $ws->write_date_time(1, 2, '2020-05-17T', $d); $ws->write(1, 3, 5);\n"
              "$ws->write(2, 0, 2.5); $ws->write_string(2, 1, \"Caf\\x{e9}\"); $ws->write(2, 3, 'five');\n"
              "my $ws2 = $wb->add_worksheet('Empty');\n"
              "$ws2->write(0, 0, 'only');\n"
              "$wb->close();\n");
    // The workbook path reaches the script as $ARGV[0]. Perl's error output is dropped, so a
    // missing Spreadsheet::WriteExcel module shows up only as false, and the callers' ASSERT_TRUE
    // then ends the test.
    return std::system(("perl " + script + " " + path + " 2>/dev/null").c_str()) == 0;
}

TEST(ExcelBackend, ReadsALegacyXlsWorkbook) {
    TempDir dir;
    ASSERT_TRUE(MakeXls(dir / "orders.xls"));
    auto db = Open(dir / "orders.xls", "Excel 5.0;", true);
    ASSERT_EQ(db->TableDefs().Count(), 2);
    EXPECT_EQ(db->TableDefs()(0).Name, "Orders");
    auto rs = db->OpenRecordset("Orders");
    std::vector<int> types;
    for (int i = 0; i < rs->Fields().Count(); ++i) types.push_back(rs->Fields(i).Type);
    // The type comes from all the cells under a heading: 'mixed' holds the number 5 and the text
    // 'five', so the field is text and the 5 reads back as "5".
    EXPECT_EQ(types, (std::vector<int>{dbDouble, dbText, dbDate, dbText}));
    auto rows = ReadAll(*rs);
    ASSERT_EQ(rows.size(), 2u);
    // Day 43968 is 17 May 2020, counted from 30 December 1899 as day 0. The second row has no cell
    // under 'when' and must give Null.
    EXPECT_EQ(rows[0], (std::vector<Variant>{Variant(1.0), Variant("Tea"), Variant::Date(43968.0), Variant("5")}));
    EXPECT_EQ(rows[1], (std::vector<Variant>{Variant(2.5), Variant("Caf\xC3\xA9"), Variant::Null(), Variant("five")}));
    // The sheet also opens under its name with a trailing dollar sign. Its single row supplies the
    // field name, so no record is left.
    auto empty = db->OpenRecordset("Empty$");
    EXPECT_EQ(empty->Fields(0).Name, "only");
    EXPECT_TRUE(empty->Eof());
}

TEST(ExcelBackend, AddingAndDroppingSheetsKeepsTheOthers) {
    TempDir dir;
    ASSERT_TRUE(MakeXls(dir / "orders.xls"));
    {
        // Each step has its own block, so the database is released before the next Open and the
        // checks read what reached the file.
        auto db = Open(dir / "orders.xls", "Excel 8.0;");
        WriteTable(*db, "Added", {{"n", dbLong, 4}}, {{Variant(int32_t{7})}});
    }
    {
        auto db = Open(dir / "orders.xls", "Excel 8.0;");
        ASSERT_EQ(db->TableDefs().Count(), 3);
        auto rows = ReadAll(*db->OpenRecordset("Orders"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][2], Variant::Date(43968.0));
        EXPECT_EQ(rows[1][1], Variant("Caf\xC3\xA9"));
        db->Execute("DROP TABLE [Orders]");
        EXPECT_EQ(db->TableDefs().Count(), 2);
    }
    auto db = Open(dir / "orders.xls", "Excel 8.0;", true);
    EXPECT_EQ(db->TableDefs()(0).Name, "Empty");
    EXPECT_EQ(db->TableDefs()(1).Name, "Added");
    // The 7 was written as a Long but returns as the double 7.0, since a worksheet number cell
    // carries no integer type.
    EXPECT_EQ(ReadAll(*db->OpenRecordset("Added")), (std::vector<std::vector<Variant>>{{Variant(7.0)}}));
}

TEST(ExcelBackend, DroppingTheLastSheetRemovesTheWorkbook) {
    TempDir dir;
    auto db = Open(dir / "one.xlsx", "Excel 8.0;");
    WriteTable(*db, "only", {{"a", dbText, 5}}, {{Variant("x")}});
    db->Execute("drop table only");
    EXPECT_EQ(db->TableDefs().Count(), 0);
    // The database is still open here, so the file has to go with the drop itself and not at
    // closing.
    EXPECT_FALSE(std::filesystem::exists(dir / "one.xlsx"));
}

// The stamps (DOS date and time) of every entry of a zip file's central
// directory, as {year, month, day, hour, minute, second}.
std::vector<std::array<int, 6>> ZipStamps(const std::string& path) {
    const std::string z = ReadFile(path);
    // The bytes pass through unsigned char because a plain char may be signed, and a byte of 0x80
    // or above would then smear ones over the high bits.
    auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(z[at])) |
                                       static_cast<unsigned>(static_cast<unsigned char>(z[at + 1])) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    std::vector<std::array<int, 6>> out;
    // The end record is searched from the back because it closes the archive, followed at most by
    // a comment. Its fixed part is 22 bytes; without it the result is empty.
    const size_t end = z.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > z.size()) return out;
    size_t at = u32(end + 16);
    // The walk ends at the entry count, or earlier where a header would run past the file or lacks
    // its signature, so a broken directory yields a shorter list.
    for (unsigned i = 0, n = u16(end + 10); i < n && at + 46 <= z.size() && u32(at) == 0x02014b50u; ++i) {
        const unsigned t = u16(at + 12), d = u16(at + 14);
        // The date packs year since 1980, month and day into 7, 4 and 5 bits: 0x0021 gives 1980,
        // 1, 1. Seconds are stored halved, hence the doubling.
        out.push_back({1980 + static_cast<int>(d >> 9), static_cast<int>(d >> 5 & 15), static_cast<int>(d & 31),
                       static_cast<int>(t >> 11), static_cast<int>(t >> 5 & 63), static_cast<int>(t & 31) * 2});
        // The name, extra field and comment follow the 46 fixed bytes, and their three lengths
        // lead to the next header.
        at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    }
    return out;
}

// Every part of a workbook the engine writes, a new one and one rewritten
// to add a sheet, carries a real date: 1 January 1980, midnight.
TEST(ExcelBackend, WorkbookPartsCarryARealDate) {
    TempDir dir;
    const std::array<int, 6> stamp{1980, 1, 1, 0, 0, 0};
    // The first pass creates dated.xlsx; the second opens the existing file and adds a sheet,
    // which covers the rewriting path.
    for (const char* sheet : {"first", "second"}) {
        SCOPED_TRACE(sheet);
        {
            auto db = Open(dir / "dated.xlsx", "Excel 8.0;");
            WriteTable(*db, sheet, {{"a", dbText, 5}}, {{Variant("x")}});
        }
        auto stamps = ZipStamps(dir / "dated.xlsx");
        // Without this minimum an empty list would pass the loop below unchecked.
        ASSERT_GE(stamps.size(), 4u);
        for (const auto& s : stamps) EXPECT_EQ(s, stamp);
    }
}

TEST(ExcelBackend, RefusesWhatASheetCannotHold) {
    TempDir dir;
    auto db = Open(dir / "b.xlsx", "Excel 8.0;");
    int32_t num = 0;
    std::string msg = ErrorOf([&] { WriteTable(*db, "bad[name]", {{"a", dbLong, 4}}, {}); }, &num);
    EXPECT_EQ(num, errInvalidName) << msg;
    // Day -1000 falls in April 1897, before the dates a worksheet can hold. The same database
    // serves all three attempts, so a refusal must leave it usable.
    msg = ErrorOf([&] { WriteTable(*db, "old", {{"when", dbDate, 8}}, {{Variant::Date(-1000.0)}}); }, &num);
    EXPECT_EQ(num, errConversion);
    EXPECT_NE(msg.find("'when'"), std::string::npos) << msg;
    // An Excel cell holds at most 32767 characters, so 40000 do not fit even though the field is a
    // memo.
    msg = ErrorOf([&] { WriteTable(*db, "long", {{"m", dbMemo, 0}}, {{Variant(std::string(40000, 'x'))}}); }, &num);
    EXPECT_EQ(num, errFieldTooSmall);
    EXPECT_NE(msg.find("'m'"), std::string::npos) << msg;
}

TEST(ExcelBackend, DamagedWorkbooksAreRefusedWithTheFileAndTheFault) {
    TempDir dir;
    {
        auto db = Open(dir / "good.xlsx", "Excel 8.0;");
        WriteTable(*db, "s", {{"a", dbText, 5}}, {{Variant("x")}, {Variant("y")}});
    }
    std::string good = ReadFile(dir / "good.xlsx");
    ASSERT_TRUE(MakeXls(dir / "good.xls"));
    std::string xls = ReadFile(dir / "good.xls");
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The damage ranges from bytes of another kind to a workbook with an intact start: the last
    // case loses only its final 600 bytes, more than one 512-byte sector.
    const std::vector<Case> cases = {
        {"plain text", "id,name\n1,x\n"},
        {"truncated zip", good.substr(0, good.size() / 2)},
        {"zip of something else", std::string("PK\x03\x04", 4) + std::string(60, '\0')},
        {"truncated xls", xls.substr(0, 1000)},
        {"xls with its sectors cut", xls.substr(0, xls.size() - 600)},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "bad.xls", c.bytes);
        int32_t num = 0;
        std::string msg = ErrorOf(
            [&] {
                auto db = Open(dir / "bad.xls", "Excel 5.0;", true);
                // Every sheet is read as well, so the test accepts the error whether it comes from
                // opening the workbook or from reading its rows.
                for (int i = 0; i < db->TableDefs().Count(); ++i) ReadAll(*db->OpenRecordset(db->TableDefs()(i).Name));
            },
            &num);
        EXPECT_EQ(num, errBadFormat) << c.label << ": " << msg;
        EXPECT_NE(msg.find("bad.xls"), std::string::npos) << c.label << ": " << msg;
    }
    int32_t num = 0;
    // A missing file opened this way must be reported as not found, unlike the two-argument Open
    // above, which starts a new workbook.
    ErrorOf([&] { Open(dir / "missing.xls", "Excel 5.0;", true); }, &num);
    EXPECT_EQ(num, errFileNotFound);
}

}  // namespace
}  // namespace dbt
