// Workbooks other programs wrote (tests/fixtures/xls, made by LibreOffice,
// Gnumeric's ssconvert and Perl's Spreadsheet::WriteExcel), and what the
// engine writes: new workbooks of both kinds, sheets added to and dropped
// from existing ones with every other sheet kept as it was stored.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "deskdb/ole2.h"
#include "deskdb_test_util.h"
#include "interop_util.h"

namespace dbt {
namespace {

// Gives the path of a stored workbook, for reading in place. Tests that write take a copy through
// CopyFixture, so the stored file stays as it is.
std::string Fixture(const std::string& name) { return std::string(VANTOREL_FIXTURES) + "/xls/" + name; }

// Copies the bytes into the test's own folder and returns the new path. Just the last part of the
// name is kept, so "../../fuzz/corpus/xls/a.xls" lands as a.xls directly in dir.
std::string CopyFixture(const TempDir& dir, const std::string& name) {
    std::string to = dir / std::filesystem::path(name).filename().string();
    WriteFile(to, ReadFile(Fixture(name)));
    return to;
}

using Rows = std::vector<std::vector<Variant>>;

// The "Values" sheet of values.fods as every program wrote it.
Rows ValuesRows(bool textFormulas) {
    // The sixth column holds formulas that give texts. Where a file has no stored text result, the
    // reader is expected to give the number 0.0 in each row.
    auto t = [&](const char* s) { return textFormulas ? Variant(s) : Variant(0.0); };
    // Dates are counted from 30 December 1899, so 60.0 is 28 February 1900. Excel's own number for
    // that day is 59, because it counts a 29 February 1900 that did not exist, and a reader must
    // correct for it. At the other end, 2958465 is 31 December 9999.
    return {
        {Variant(1.5), Variant::Date(60.0), Variant("Tea"), Variant(true), Variant(3.0), t("Tea!"), Variant(true)},
        {Variant(-2.0), Variant::Date(73110.0), Variant("Caf\xC3\xA9"), Variant(false), Variant(-4.0), t("Caf\xC3\xA9!"),
         Variant(false)},
        {Variant(0.1), Variant::Date(2958465.0), Variant("end"), Variant(true), Variant(0.2), t("end!"), Variant(true)},
    };
}

TEST(ExcelFiles, ReadsWhatOtherProgramsWrote) {
    struct Case {
        const char* file;
        bool textFormulas;  // LibreOffice's .xls keeps no text results
    };
    // These files are .xls, .xlsx and the older Excel 5.0/95 form, yet the loop opens each with
    // the same "Excel 8.0;". What the file contains, not the connect string, must decide how it is
    // read.
    const Case cases[] = {
        {"lo_values.xls", false}, {"lo_values.xlsx", true}, {"lo_values1904.xls", false}, {"lo_values1904.xlsx", true},
        {"ss_values.xls", true},  {"ss_values.xlsx", true}, {"ss_biff5.xls", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto db = Open(Fixture(c.file), "Excel 8.0;", true);
        ASSERT_EQ(db->TableDefs().Count(), 2);
        EXPECT_EQ(db->TableDefs()(0).Name, "Values");
        auto rs = db->OpenRecordset("Values");
        std::vector<int> types;
        for (int i = 0; i < rs->Fields().Count(); ++i) types.push_back(rs->Fields(i).Type);
        // Column types are inferred from the cells, so a file without text results has a Double as
        // its sixth column, in step with the zeros of ValuesRows.
        EXPECT_EQ(types, (std::vector<int>{dbDouble, dbDate, dbText, dbBoolean, dbDouble,
                                           c.textFormulas ? dbText : dbDouble, dbBoolean}));
        EXPECT_EQ(ReadAll(*rs), ValuesRows(c.textFormulas));
        EXPECT_EQ(ReadAll(*db->OpenRecordset("Other")), (Rows{{Variant(7.0)}}));
    }
}

// Built-in number formats without a format list, and Excel's escapes of
// characters XML cannot hold (a hand-made package).
TEST(ExcelFiles, ReadsBuiltInDateFormatsAndEscapedTexts) {
    auto rs = Open(Fixture("hand_builtin.xlsx"), "Excel 8.0;", true)->OpenRecordset("Built-in");
    std::vector<int> types;
    for (int i = 0; i < rs->Fields().Count(); ++i) types.push_back(rs->Fields(i).Type);
    // The first three columns all hold numbers; the number formats of the cells alone make two of
    // them dates and leave the third a Double.
    EXPECT_EQ(types, (std::vector<int>{dbDate, dbDate, dbDouble, dbText}));
    // A text that really reads "_x0041_" must come back so and not as "A", with its trailing
    // blank. Days 60 and 61 lie on either side of the 29 February that Excel counts in 1900, and
    // 0.25 is a time of day alone, 06:00.
    EXPECT_EQ(ReadAll(*rs),
              (Rows{{Variant::Date(45000.0), Variant::Date(45000.75), Variant(1234.5), Variant("a\r\nb _x0041_ ")},
                    {Variant::Date(60.0), Variant::Date(2958465.5), Variant(-2.0), Variant("tab\tend")},
                    {Variant::Date(61.0), Variant::Date(0.25), Variant(0.0), Variant("formula\ntext")}}));
}

TEST(ExcelFiles, ReadsAWorkbookHoldingOneEmptyText) {
    auto db = Open(Fixture("pl_empty_text.xls"), "Excel 5.0;", true);
    ASSERT_EQ(db->TableDefs().Count(), 1);
    auto rs = db->OpenRecordset("Blank");
    ASSERT_EQ(rs->Fields().Count(), 1);
    // A column with an empty heading is named after its position, F1 for the first. The heading
    // row is not data, so the recordset starts at its end.
    EXPECT_EQ(rs->Fields(0).Name, "F1");
    EXPECT_TRUE(rs->Eof());
}

// Files with lengths, counts, offsets and sector chains that point outside
// themselves (the fuzz corpus's crafted files): each is refused, naming the
// file, before anything is read from outside it.
// An Excel 5.0/95 workbook keeps its texts in the code page its CODEPAGE
// record names: here Windows-1251, as a Russian Excel writes it.
TEST(ExcelFiles, ReadsTheTextsOfAnExcel95WorkbookInItsCodePage) {
    // Builds one BIFF record: type and data length as 16-bit little-endian numbers, then the data.
    // The length field limits the data to 65535 bytes.
    auto rec = [](uint16_t type, const std::string& data) {
        std::string r;
        for (uint16_t v : {type, static_cast<uint16_t>(data.size())}) r += static_cast<char>(v & 0xFF), r += static_cast<char>(v >> 8);
        return r + data;
    };
    // Writes the low 16 bits, low byte first, and drops the rest; a 32-bit value therefore takes
    // two calls, as for the sheet's offset below.
    auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; };
    const std::string name = "\xCB\xE8\xF1\xF2";  // "Лист" in code page 1251
    const std::string word = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
    // The globals open with a BOF of version 0x0500 and kind 5, followed by the CODEPAGE record.
    // Without the latter nothing would say how the 8-bit names and texts are to be read.
    std::string globals = rec(0x0809, u16(0x0500) + u16(0x0005) + u16(0) + u16(0)) + rec(0x0042, u16(1251));
    // The first four bytes are held free for the position of the sheet's BOF, which is known only
    // when the size of this record is. The name follows its one-byte length as 8-bit characters.
    std::string sheetRec = u16(0) + u16(0) + std::string(1, '\0') + std::string(1, '\0') +
                           std::string(1, static_cast<char>(name.size())) + name;
    // The globals take 18 bytes, the BOUNDSHEET record 4 + 11 and the EOF 4, so the sheet's BOF
    // lies at 37. Filling in the offset does not change the record's size, so the sum stays right.
    size_t offset = globals.size() + 4 + sheetRec.size() + 4;  // after BOUNDSHEET and EOF
    sheetRec.replace(0, 4, u16(offset & 0xFFFF) + u16(offset >> 16));
    std::string stream = globals + rec(0x0085, sheetRec) + rec(0x000A, "");
    // A LABEL record holds its text in the cell itself, with a 16-bit length and one byte per
    // character; the column is 0 throughout.
    auto label = [&](uint16_t row, const std::string& text) {
        return rec(0x0204, u16(row) + u16(0) + u16(15) + u16(static_cast<uint32_t>(text.size())) + text);
    };
    // The sheet's substream has kind 0x0010 in its BOF. Row 0 gives the column its name and row 1
    // is the one data row.
    stream += rec(0x0809, u16(0x0500) + u16(0x0010) + u16(0) + u16(0)) + label(0, "Word") + label(1, word) + rec(0x000A, "");
    // In OLE2 files a stream under 4096 bytes is usually kept in the mini stream, so this one is
    // filled up to that size. The zeros come after the sheet's EOF and belong to no sheet.
    stream.resize(std::max<size_t>(stream.size(), 4096), '\0');
    TempDir dir;
    // Excel 5.0/95 names its stream "Book"; later versions use "Workbook".
    WriteFile(dir / "ru.xls", vt::deskdb::ole2::WriteSingle(vt::deskdb::ole2::U16("Book"), stream));
    auto db = Open(dir / "ru.xls", "Excel 5.0;", true);
    ASSERT_EQ(db->TableDefs().Count(), 1);
    EXPECT_EQ(db->TableDefs()(0).Name, "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82");
    EXPECT_EQ(ReadAll(*db->OpenRecordset(db->TableDefs()(0).Name)),
              (Rows{{Variant("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82")}}));
}

TEST(ExcelFiles, CraftedWorkbooksAreRefusedNotOverread) {
    const std::string corpus = std::string(VANTOREL_FIXTURES) + "/../fuzz/corpus/xls";
    // Counted so that the test fails when no crafted file is found; otherwise an empty loop would
    // pass.
    int crafted = 0;
    for (auto& e : std::filesystem::directory_iterator(corpus)) {
        std::string name = e.path().filename().string();
        if (name.rfind("crafted_", 0) != 0) continue;
        ++crafted;
        TempDir dir;
        std::string file = CopyFixture(dir, "../../fuzz/corpus/xls/" + name);
        int32_t num = 0;
        // The whole path is run inside the lambda: opening, listing the sheets and reading every
        // row. The bad length or offset may be met at any of these steps.
        std::string msg = ErrorOf(
            [&] {
                auto db = Open(file, "Excel 8.0;", true);
                for (int i = 0; i < db->TableDefs().Count(); ++i) ReadAll(*db->OpenRecordset(db->TableDefs()(i).Name));
            },
            &num);
        // That one file may be read without an error, so nothing is asked of it but that the
        // reading comes to an end.
        if (name == "crafted_chain_loop.xls") continue;  // a loop within the stream's length reads its sectors again
        EXPECT_EQ(num, errBadFormat) << name << ": " << msg;
        EXPECT_NE(msg.find(name), std::string::npos) << msg;
    }
    EXPECT_GT(crafted, 0);
}

TEST(ExcelFiles, ANewWorkbookIsOfTheKindItsNameSays) {
    struct Case {
        const char* connect;
        const char* file;
        bool xlsx;
    };
    // The extension decides, whatever version the connect string names: "Excel 5.0;" with c.xlsx
    // gives a zip package. An unknown extension or none gives an .xls, and the case of the letters
    // does not matter.
    const Case cases[] = {
        {"Excel 3.0;", "a.xls", false}, {"Excel 4.0;", "b.XLS", false}, {"Excel 5.0;", "c.xlsx", true},
        {"Excel 8.0;", "d.xlsx", true}, {"Excel 8.0;", "e.xls", false}, {"Excel 8.0;", "noextension", false},
        {"Excel 5.0;", "f.dat", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteTable(*Open(dir / c.file, c.connect), "t", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
        // The kind is told from the first bytes: a zip package starts with a local header's "PK",
        // an .xls with the eight-byte OLE2 signature.
        std::string head = ReadFile(dir / c.file).substr(0, 8);
        if (c.xlsx) {
            EXPECT_EQ(head.substr(0, 4), std::string("PK\x03\x04", 4)) << c.file;
        } else {
            EXPECT_EQ(head, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << c.file;
        }
        // A cell keeps numbers as doubles, so the Long 1 that was written reads back as 1.0.
        EXPECT_EQ(ReadAll(*Open(dir / c.file, c.connect, true)->OpenRecordset("t")), (Rows{{Variant(1.0)}})) << c.file;
    }
}

TEST(ExcelFiles, WrittenValuesReadBackExactly) {
    const std::vector<Col> cols = {{"num", dbDouble, 8}, {"txt", dbText, 50}, {"day", dbDate, 8}, {"flag", dbBoolean, 1}};
    // The values sit at the edges of both formats: a double that needs 17 digits, the largest
    // double, an empty text beside Nulls, a text that looks like an XML escape followed by a
    // control character XML 1.0 cannot hold, and a character outside the BMP. Dates 60 and 61
    // surround Excel's extra day, and 0.75 is a time without a day.
    const Rows rows = {
        {Variant(1.2345678901234567), Variant(""), Variant::Date(2958465.0), Variant(true)},
        {Variant(-1e-300), Variant("a\r\nb\tc"), Variant::Date(60.0), Variant(false)},  // 28 February 1900
        {Variant(0.1), Variant("_x0041_ \x01"), Variant::Date(61.0), Variant::Null()},
        {Variant(std::numeric_limits<double>::max()), Variant("\xE2\x82\xAC \xF0\x9F\x98\x80"), Variant::Date(0.75),
         Variant(true)},
        {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},  // trailing rows of Nulls stay rows
        {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()},
    };
    for (const char* file : {"w.xls", "w.xlsx"}) {
        TempDir dir;
        WriteTable(*Open(dir / file, "Excel 8.0;"), "vals", cols, rows);
        auto rs = Open(dir / file, "Excel 8.0;", true)->OpenRecordset("vals");
        EXPECT_EQ(rs->Fields(0).Type, dbDouble) << file;
        EXPECT_EQ(rs->Fields(1).Type, dbText) << file;
        EXPECT_EQ(rs->Fields(2).Type, dbDate) << file;
        EXPECT_EQ(rs->Fields(3).Type, dbBoolean) << file;
        EXPECT_EQ(ReadAll(*rs), rows) << file;
    }
}

TEST(ExcelFiles, WritersRefuseWhatAWorkbookCannotHold) {
    // Two values for one column: good is written first and must be kept, bad must be refused.
    struct Case {
        const char* file;
        Col col;
        Variant good, bad;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Cells hold neither NaN nor an infinity. Date -10 lies before the day count starts, and 1.5
    // is noon on 31 December 1899, the day before Excel's first. A value under 1 is a time alone
    // and is accepted, as 0.75 is in the test above.
    const Case cases[] = {
        {"n.xls", {"ratio", dbDouble, 8}, Variant(1.0), Variant(std::nan(""))},
        {"n.xlsx", {"ratio", dbDouble, 8}, Variant(1.0), Variant(std::nan(""))},
        {"i.xls", {"big", dbDouble, 8}, Variant(1.0), Variant(inf)},
        {"i.xlsx", {"big", dbSingle, 4}, Variant(1.0), Variant(-inf)},
        {"d.xls", {"born", dbDate, 8}, Variant::Date(45000.0), Variant::Date(-10.0)},
        {"d.xlsx", {"born", dbDate, 8}, Variant::Date(45000.0), Variant::Date(1.5)},
    };
    for (const Case& c : cases) {
        TempDir dir;
        {
            auto db = Open(dir / c.file, "Excel 8.0;");
            // The message has to name the column, since the caller handed over whole rows and
            // could not tell which value was at fault.
            std::string msg = ErrorOf([&] { WriteTable(*db, "t", {c.col}, {{c.good}, {c.bad}}); });
            EXPECT_NE(msg.find(c.col.name), std::string::npos) << c.file << ": " << msg;
        }
        // What was written before the refused value reads back.
        auto rows = ReadAll(*Open(dir / c.file, "Excel 8.0;", true)->OpenRecordset("t"));
        ASSERT_EQ(rows.size(), 1u) << c.file;
    }
}

TEST(ExcelFiles, AnXlsSheetHoldsAtMost65536Rows) {
    TempDir dir;
    std::string file = dir / "full.xls";
    auto db = Open(file, "Excel 5.0;");
    WriteTable(*db, "t", {{"n", dbLong, 4}}, {});
    auto rs = db->OpenRecordset("t");
    // With the header in the first row, 65535 data rows remain, numbered 1 to 65535 here; the loop
    // fills the sheet exactly.
    for (int32_t i = 1; i < 65536; ++i) {  // the header is the first row
        rs->AddNew();
        rs->Fields(0).Value = Variant(i);
        rs->Update();
    }
    rs->AddNew();
    rs->Fields(0).Value = Variant(int32_t{65536});
    int32_t num = 0;
    // The header and 65536 data rows would make 65537, one more than the sheet holds, so this
    // Update is refused.
    std::string msg = ErrorOf([&] { rs->Update(); }, &num);
    EXPECT_EQ(num, errFieldTooSmall) << msg;
    EXPECT_NE(msg.find("full.xls"), std::string::npos) << msg;
    // Closing has to succeed after the refusal and store the rows accepted before it.
    db->Close();
    auto back = ReadAll(*Open(file, "Excel 5.0;", true)->OpenRecordset("t"));
    ASSERT_EQ(back.size(), 65535u);
    EXPECT_EQ(back.back()[0], Variant(65535.0));
}

// ---------------------------------------------------------------- keeping the other sheets

// The sheets' substreams of an .xls: BOF to its EOF, in stream order.
std::vector<std::string> XlsSubstreams(const std::string& path) {
    ole2::Reader r(ReadFile(path), path);
    int wb = r.Find(ole2::U16("Workbook"));
    EXPECT_GE(wb, 0);
    std::string s = r.Stream(wb);
    std::vector<std::string> out;
    size_t pos = 0, start = 0;
    // A sheet can hold substreams of its own, such as embedded charts, with their own BOF and EOF.
    // Counting the depth keeps them part of the sheet around them.
    int depth = 0;
    auto u16 = [&](size_t p) { return static_cast<unsigned>(static_cast<uint8_t>(s[p]) | static_cast<uint8_t>(s[p + 1]) << 8); };
    while (pos + 4 <= s.size()) {
        unsigned type = u16(pos), len = u16(pos + 2);
        // The depth rises at every BOF, but start moves only at an outermost one.
        if (type == 0x0809 && depth++ == 0) start = pos;
        // The first 12 bytes of the record's data are kept and the rest is zeroed in this copy of
        // the stream, so two copies of a sheet compare equal even when it has moved.
        if (type == 0x020B && depth == 1)  // INDEX holds stream offsets, which move with the sheet
            for (size_t p = pos + 4 + 12; p < pos + 4 + len; ++p) s[p] = 0;
        pos += 4 + len;
        // pos already stands behind the EOF record, so the piece cut out includes it.
        if (type == 0x000A && --depth == 0) out.push_back(s.substr(start, pos - start));
    }
    return out;  // [0] is the globals
}

// The stored (compressed) bytes of each part of a zip, by name.
std::map<std::string, std::string> ZipParts(const std::string& path) {
    // Reads the zip by its central directory: the end record gives the number of entries and where
    // they start, and each entry leads to a local header with the data behind it. A file without
    // an end record gives an empty map.
    std::string z = ReadFile(path);
    auto u16 = [&](size_t p) { return static_cast<size_t>(static_cast<uint8_t>(z[p]) | static_cast<uint8_t>(z[p + 1]) << 8); };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    // Searched from the back, since the record stands at the end and the same four bytes might
    // occur in the data before it.
    size_t eocd = z.rfind(std::string("PK\x05\x06", 4));
    std::map<std::string, std::string> out;
    if (eocd == std::string::npos) return out;
    size_t n = u16(eocd + 10), p = u32(eocd + 16);
    for (size_t i = 0; i < n && p + 46 <= z.size(); ++i) {
        size_t csize = u32(p + 20), nlen = u16(p + 28), xlen = u16(p + 30), clen = u16(p + 32), local = u32(p + 42);
        std::string name = z.substr(p + 46, nlen);
        // The local header has name and extra lengths of its own, and its extra field may differ
        // from the directory's, so the start of the data is worked out from the local ones.
        size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        // Comparing the compressed bytes is stricter than comparing contents: a part that was
        // unpacked and packed again could differ here.
        out[name] = z.substr(p + 16, 4) + z.substr(data, csize);  // CRC and stored bytes
        p += 46 + nlen + xlen + clen;
    }
    return out;
}

TEST(ExcelFiles, AddingASheetToAnXlsKeepsEveryOtherSheetsRecords) {
    for (const char* name : {"ss_values.xls", "lo_values.xls", "lo_values1904.xls"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string file = CopyFixture(dir, name);
        auto before = XlsSubstreams(file);
        // "Tea" also occurs in the Values sheet and "new text" does not, so the new sheet uses
        // both a text the workbook already has and one that must be added.
        WriteTable(*Open(file, "Excel 8.0;"), "Added",
                   {{"who", dbText, 20}, {"when", dbDate, 8}, {"n", dbDouble, 8}},
                   {{Variant("Tea"), Variant::Date(45000.5), Variant(2.5)}, {Variant("new text"), Variant::Null(), Variant(-1.0)}});
        auto after = XlsSubstreams(file);
        ASSERT_EQ(after.size(), before.size() + 1);
        // Starts at 1 because the globals at [0] list the sheets and have to change when one is
        // added.
        for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(after[i], before[i]) << "sheet " << i;
        auto db = Open(file, "Excel 8.0;", true);
        ASSERT_EQ(db->TableDefs().Count(), 3);
        EXPECT_EQ(db->TableDefs()(2).Name, "Added");
        EXPECT_EQ(ReadAll(*db->OpenRecordset("Values")), ValuesRows(std::strcmp(name, "ss_values.xls") == 0));
        EXPECT_EQ(ReadAll(*db->OpenRecordset("Added")),
                  (Rows{{Variant("Tea"), Variant::Date(45000.5), Variant(2.5)}, {Variant("new text"), Variant::Null(), Variant(-1.0)}}));
    }
}

TEST(ExcelFiles, DroppingASheetOfAnXlsKeepsTheOthers) {
    TempDir dir;
    std::string file = CopyFixture(dir, "ss_values.xls");
    auto before = XlsSubstreams(file);
    Open(file, "Excel 8.0;")->Execute("DROP TABLE Values");
    auto after = XlsSubstreams(file);
    ASSERT_EQ(after.size(), 2u);
    // The substreams were globals, Values and Other; without Values, what was third must now be
    // second, byte for byte.
    EXPECT_EQ(after[1], before[2]);
    auto db = Open(file, "Excel 8.0;", true);
    ASSERT_EQ(db->TableDefs().Count(), 1);
    EXPECT_EQ(ReadAll(*db->OpenRecordset("Other")), (Rows{{Variant(7.0)}}));
}

TEST(ExcelFiles, AddingAndDroppingSheetsOfAnXlsxKeepsEveryOtherPart) {
    for (const char* name : {"lo_values.xlsx", "ss_values.xlsx", "lo_values1904.xlsx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        std::string file = CopyFixture(dir, name);
        auto before = ZipParts(file);
        WriteTable(*Open(file, "Excel 8.0;"), "Added", {{"when", dbDate, 8}, {"s", dbText, 9}},
                   {{Variant::Date(45000.0), Variant("x")}});
        auto after = ZipParts(file);
        // These parts list the sheets, link them to their files, declare content types and hold
        // cell formats, so a new sheet may change them. Shared strings are not in the set: the
        // text "x" must be stored without touching them.
        const std::set<std::string> edited = {"xl/workbook.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml",
                                              "xl/styles.xml"};
        for (auto& [part, bytes] : before) {
            ASSERT_TRUE(after.count(part)) << part;
            if (!edited.count(part)) {
                EXPECT_EQ(after[part], bytes) << part;
            }
        }
        // One more part in all, the new sheet's; nothing else may be added to the package.
        EXPECT_EQ(after.size(), before.size() + 1);
        {
            auto db = Open(file, "Excel 8.0;", true);
            ASSERT_EQ(db->TableDefs().Count(), 3);
            EXPECT_EQ(ReadAll(*db->OpenRecordset("Values")), ValuesRows(true));
            EXPECT_EQ(ReadAll(*db->OpenRecordset("Added")), (Rows{{Variant::Date(45000.0), Variant("x")}}));
        }
        Open(file, "Excel 8.0;")->Execute("drop table [Values]");
        auto dropped = ZipParts(file);
        // Parts with "sheet1" in their names belong to the dropped sheet and are left out. Looking
        // up a part that has vanished gives an empty string, so a part dropped by mistake shows up
        // as a difference.
        for (auto& [part, bytes] : after)
            if (!edited.count(part) && part.find("sheet1") == std::string::npos) {
                EXPECT_EQ(dropped[part], bytes) << part;
            }
        auto db = Open(file, "Excel 8.0;", true);
        ASSERT_EQ(db->TableDefs().Count(), 2);
        EXPECT_EQ(db->TableDefs()(0).Name, "Other");
        EXPECT_EQ(ReadAll(*db->OpenRecordset("Other")), (Rows{{Variant(7.0)}}));
        EXPECT_EQ(ReadAll(*db->OpenRecordset("Added")), (Rows{{Variant::Date(45000.0), Variant("x")}}));
    }
}

TEST(ExcelFiles, AWorkbookWhoseSheetsCannotBeKeptIsRefusedUnchanged) {
    TempDir dir;
    std::string file = CopyFixture(dir, "ss_biff5.xls");
    const std::string bytes = ReadFile(file);
    // The first round tries to add a sheet, the second to drop one. As the file must be unchanged
    // after the first, both start from the same bytes.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int32_t num = 0;
        std::string msg = ErrorOf(
            [&] {
                // Opened inside the lambda, so the refusal may come on opening, on the change or
                // when the database goes away.
                auto db = Open(file, "Excel 5.0;");
                if (attempt == 0) WriteTable(*db, "Added", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
                else db->Execute("drop table Other");
            },
            &num);
        EXPECT_EQ(num, errNotSupported) << msg;
        EXPECT_NE(msg.find("ss_biff5.xls"), std::string::npos) << msg;
        EXPECT_EQ(ReadFile(file), bytes);
    }
}

TEST(ExcelFiles, TwoWritableOpensOfOneWorkbookBothLand) {
    for (const char* name : {"two.xls", "two.xlsx"}) {
        TempDir dir;
        std::string file = dir / name;
        // Both are opened before the file exists, so neither knows of the other's sheet. For both
        // to land, the later one must take the workbook as it is on disk when it writes, not as it
        // was when opened.
        auto first = Open(file, "Excel 8.0;");
        auto second = Open(file, "Excel 8.0;");
        WriteTable(*first, "one", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
        WriteTable(*second, "two", {{"b", dbText, 5}}, {{Variant("x")}});
        first->Close();
        second->Close();
        auto db = Open(file, "Excel 8.0;", true);
        ASSERT_EQ(db->TableDefs().Count(), 2) << name;
        EXPECT_EQ(ReadAll(*db->OpenRecordset("one")), (Rows{{Variant(1.0)}})) << name;
        EXPECT_EQ(ReadAll(*db->OpenRecordset("two")), (Rows{{Variant("x")}})) << name;
        // The same name from both: the second is refused, the first kept.
        auto a = Open(file, "Excel 8.0;");
        auto b = Open(file, "Excel 8.0;");
        WriteTable(*a, "same", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
        // Accepted at this point, because the sheet of a is not yet in the file. The clash comes
        // to light when b is closed and its sheet is put into a workbook that has one of that
        // name.
        WriteTable(*b, "same", {{"a", dbLong, 4}}, {{Variant(int32_t{2})}});
        a->Close();
        int32_t num = 0;
        std::string msg = ErrorOf([&] { b->Close(); }, &num);
        EXPECT_EQ(num, errTableExists) << msg;
        EXPECT_NE(msg.find(name), std::string::npos) << msg;
        EXPECT_EQ(ReadAll(*Open(file, "Excel 8.0;", true)->OpenRecordset("same")), (Rows{{Variant(1.0)}})) << name;
    }
}

// The rows of a new sheet are spooled in the form of the workbook's kind,
// found when the sheet is begun: when a workbook of the other kind is put in
// its place meanwhile, the sheet is refused and that workbook kept as it is.
TEST(ExcelFiles, ANewSheetIsNotAddedToAWorkbookOfAnotherKind) {
    struct Case {
        const char* file;     // new, of the kind its name says
        const char* replace;  // the fixture of the other kind put there
    };
    // "book" has no extension and so becomes an .xls, which an .xlsx then replaces; the second
    // case goes the other way round.
    for (const Case& c : {Case{"book", "lo_values.xlsx"}, Case{"book.xlsx", "lo_values.xls"}}) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string file = dir / c.file;
        auto db = Open(file, "Excel 8.0;");
        WriteTable(*db, "t", {{"a", dbLong, 4}, {"s", dbText, 10}}, {{Variant(int32_t{1}), Variant("one")}});
        auto rs = db->OpenRecordset("t");
        // The sheet "t" has been begun but not yet put into the file, as db is still open; the row
        // added below goes to it, and the conflict is reported by Close.
        WriteFile(file, ReadFile(Fixture(c.replace)));
        rs->AddNew();
        rs->Fields(0).Value = Variant(int32_t{2});
        rs->Fields(1).Value = Variant("two");
        rs->Update(dbUpdateRegular, false);
        int32_t num = 0;
        std::string msg = ErrorOf([&] { db->Close(); }, &num);
        EXPECT_EQ(num, errNotSupported) << msg;
        EXPECT_NE(msg.find(c.file), std::string::npos) << msg;
        // Compared with EXPECT_TRUE, so a failure does not print two whole workbooks.
        EXPECT_TRUE(ReadFile(file) == ReadFile(Fixture(c.replace))) << "the workbook put there was changed";
    }
}

// Writing the workbook (here for a drop) ends the sheets begun before it: a
// recordset still open on one adds no more rows to it.
TEST(ExcelFiles, RowsAfterTheWorkbookWasWrittenAreRefused) {
    for (const char* name : {"w.xls", "w.xlsx"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string file = dir / name;
        // The temporary database ends here, so "old" is in the file before the second one opens it
        // and has something to drop.
        WriteTable(*Open(file, "Excel 8.0;"), "old", {{"a", dbLong, 4}}, {{Variant(int32_t{7})}});
        auto db = Open(file, "Excel 8.0;");
        WriteTable(*db, "t", {{"a", dbLong, 4}}, {});
        auto rs = db->OpenRecordset("t");
        rs->AddNew();
        rs->Fields(0).Value = Variant(int32_t{1});
        rs->Update(dbUpdateRegular, false);
        // The drop writes the workbook, and "t" goes into it with the single row it has so far.
        db->Execute("drop table old");
        rs->AddNew();
        rs->Fields(0).Value = Variant(int32_t{2});
        int32_t num = 0;
        // Just Update is expected to fail; AddNew and setting the field still work on the
        // recordset. The error is that of something closed, so the caller learns that the row was
        // not stored.
        std::string msg = ErrorOf([&] { rs->Update(dbUpdateRegular, false); }, &num);
        EXPECT_EQ(num, errClosed) << msg;
        EXPECT_EQ(ReadAll(*Open(file, "Excel 8.0;", true)->OpenRecordset("t")), (Rows{{Variant(1.0)}}));
    }
}

// ---------------------------------------------------------------- texts outside the BMP

// How the CONTINUE records of an .xls's string table cut its texts: the cuts
// inside a text's characters, and those of them between the two halves of
// a character outside the Basic Multilingual Plane (a surrogate pair).
struct SstCuts {
    // A cut counted in inPair is counted in inText too, so inPair is at most inText.
    int inText = 0, inPair = 0;
};

// Joins the string table's records, then walks its texts one by one and notes where a record
// boundary falls among a text's characters. It reads the bytes itself and not through the engine's
// reader, so a fault shared by writer and reader would still show.
SstCuts CutsOfSst(const std::string& path) {
    ole2::Reader r(ReadFile(path), path);
    const std::string& s = r.Stream(r.Find(ole2::U16("Workbook")));
    auto u16 = [](const std::string& b, size_t p) {
        return static_cast<unsigned>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
    };
    // The SST record's data with its CONTINUEs joined, and where each starts.
    std::string data;
    // Offsets into the joined data at which a CONTINUE begins, in rising order; the search below
    // for the next one relies on that.
    std::vector<size_t> bounds;
    for (size_t pos = 0; pos + 4 <= s.size();) {
        unsigned type = u16(s, pos), len = u16(s, pos + 2);
        if (type == 0x00FC) {
            data = s.substr(pos + 4, len);
            for (pos += 4 + len; pos + 4 <= s.size() && u16(s, pos) == 0x003C; pos += 4 + u16(s, pos + 2)) {
                bounds.push_back(data.size());
                data += s.substr(pos + 4, u16(s, pos + 2));
            }
            break;
        }
        pos += 4 + len;
    }
    SstCuts cuts;
    EXPECT_GE(data.size(), 8u) << "no string table";
    if (data.size() < 8) return cuts;
    // The table starts with two 32-bit counts, all uses and then distinct texts; the second says
    // how many texts follow.
    const uint32_t unique = u16(data, 4) | u16(data, 6) << 16;
    size_t p = 8;
    for (uint32_t i = 0; i < unique && p + 3 <= data.size(); ++i) {
        // The length counts UTF-16 units and not bytes, so a character outside the BMP counts as
        // two.
        size_t left = u16(data, p);
        uint8_t flags = static_cast<uint8_t>(data[p + 2]);
        p += 3;
        size_t runs = 0, ext = 0;
        // The counts of formatting runs and of extended data stand before the characters, in this
        // order, while their contents come after them and are skipped at the end of the loop.
        if (flags & 8) runs = u16(data, p), p += 2;
        if (flags & 4) ext = u16(data, p) | u16(data, p + 2) << 16, p += 4;
        bool wide = flags & 1;
        while (left > 0 && p < data.size()) {
            size_t bound = data.size();
            for (size_t b : bounds)
                if (b > p) {
                    bound = b;
                    break;
                }
            // Takes what fits before the next boundary: with 30 wide units left and 20 bytes to
            // go, 10 are taken and 20 remain for the next record.
            const size_t take = std::min(left, (bound - p) / (wide ? 2 : 1));
            // Units from D800 to DBFF are the first halves of pairs. If such a unit is the last
            // one taken, its second half lies beyond the boundary.
            const bool highLast = wide && take > 0 && (u16(data, p + 2 * (take - 1)) & 0xFC00) == 0xD800;
            p += take * (wide ? 2 : 1);
            left -= take;
            if (left > 0) {  // the text goes on in the next record, after a flags byte
                ++cuts.inText;
                if (highLast) ++cuts.inPair;
                // The flags byte in the continuing record may change the width, so the rest of a
                // text can be stored in one byte per unit although it began with two.
                wide = data[p++] & 1;
            }
        }
        // Each formatting run takes 4 bytes.
        p += runs * 4 + ext;
    }
    return cuts;
}

// Two lower-case digits per byte, the form Python's bytes.hex() prints, so both sides can be
// compared as plain ASCII. The loop variable is unsigned, since a negative char would give an
// index outside digits.
std::string HexOf(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) out += digits[c >> 4], out += digits[c & 15];
    return out;
}

// 400 rows of texts with characters outside the BMP, long enough for the
// string table to run over several CONTINUE records: no record ends between
// the two halves of a character, so xlrd opens the workbook and reads every
// text as written, in a new workbook and in one another program wrote.
TEST(ExcelFiles, TextsOutsideTheBmpAreNeverCutInsideACharacter) {
    std::vector<std::vector<Variant>> rows;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        std::string t = "r" + std::to_string(i) + " ";
        // Each text gets 20 to 32 characters outside the BMP, and every third one is followed by a
        // blank. The blanks shift the pairs between odd and even positions, so that boundaries at
        // various offsets would fall inside some of them if the writer did not take care.
        for (int k = 0; k < 20 + i % 13; ++k) t += k % 3 ? "\xF0\x9F\x98\x80" : "\xF0\x9F\x8D\x95 ";
        rows.push_back({Variant(t)});
        expected += HexOf(t) + "\n";
    }
    for (const char* base : {"", "lo_values.xls"}) {
        SCOPED_TRACE(*base ? base : "new workbook");
        TempDir dir;
        const std::string file = *base ? CopyFixture(dir, base) : dir / "emoji.xls";
        WriteTable(*Open(file, "Excel 8.0;"), "Emoji", {{"t", dbMemo, 0}}, rows);
        SstCuts cuts = CutsOfSst(file);
        // Without cuts inside texts the next check would hold for any writer, so at least three
        // are required.
        EXPECT_GE(cuts.inText, 3);
        EXPECT_EQ(cuts.inPair, 0);
        EXPECT_EQ(ReadAll(*Open(file, "Excel 8.0;", true)->OpenRecordset("Emoji")), rows);
        // The script first reads every cell of all sheets, which covers the texts another program
        // put into the same table, and then prints the Emoji column as hex, starting at row 1 to
        // pass over the heading.
        std::string out = RunPython(
            "import xlrd\n"
            "b = xlrd.open_workbook('" + std::filesystem::path(file).filename().string() + "')\n"
            "for sh in b.sheets():\n"
            "    for r in range(sh.nrows):\n"
            "        for c in range(sh.ncols):\n"
            "            sh.cell_value(r, c)\n"
            "sh = b.sheet_by_name('Emoji')\n"
            "for r in range(1, sh.nrows):\n"
            "    print(sh.cell_value(r, 0).encode('utf-8').hex())\n",
            dir.path);
        // A failure prints just the first 2000 characters, as the whole output runs to hundreds of
        // long lines.
        EXPECT_TRUE(out == expected) << out.substr(0, 2000);
    }
}

}  // namespace
}  // namespace dbt
