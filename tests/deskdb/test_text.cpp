// The text backend: CSV with header rows, schema.ini layouts, writing and
// reading back, names, malformed files.
#include "deskdb_test_util.h"

namespace dbt {
namespace {

// The digits of a CSV do not tell a Short from a Long, so the types compared after reopening must
// come from the section written to schema.ini. The table is created as "alltypes" and read back as
// "alltypes.csv": the extension is added on writing and accepted on reading.
TEST(TextBackend, WritesEveryTypeAndReadsItBackWithTypesFromSchemaIni) {
    TempDir dir;
    {
        // The inner scope destroys the writing database first, so the checks below see what is on
        // disk without it.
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
    // The declared length of a text column has to survive too; the values alone would not give it.
    EXPECT_EQ(rs->Fields("name").Size, 20);
    EXPECT_EQ(ReadAll(*rs), AllTypesRows());
}

// A text of length zero and a Null stand side by side in one row, so the file must spell them
// differently and the reader must keep the difference.
TEST(TextBackend, EmptyTextAndNullStayApart) {
    TempDir dir;
    auto db = Open(dir.path, "Text;");
    WriteTable(*db, "t", {{"a", dbText, 10}, {"b", dbText, 10}}, {{Variant(""), Variant::Null()}});
    // Closed by hand because db lives to the end of the test, while the next line opens the same
    // folder a second time.
    db->Close();
    // The database handle is a temporary that ends with this statement; the recordset is used
    // after it and has to go on working without it.
    auto rs = Open(dir.path, "Text;", true)->OpenRecordset("t");
    EXPECT_EQ(rs->Fields(0).Value, Variant(""));
    EXPECT_TRUE(rs->Fields(1).Value.IsNull());
}

// There is no schema.ini here, so a column's type must fit all its filled fields; empty ones do
// not count. For example "when" holds a plain date, a date with a time and an empty field, and is
// still a date column.
TEST(TextBackend, PlainCsvInfersTypesFromTheWholeFile) {
    TempDir dir;
    // The first record runs over two physical lines, since its label holds a line feed inside
    // quotes, and doubled quotes there stand for one. Line ends are mixed as well: CRLF after most
    // records, a bare LF after the last.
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
    // Five physical lines make one header and three records; a reader that split at every line
    // feed would find four.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][4], Variant("a, \"b\"\nc"));
    EXPECT_EQ(rows[0][5], Variant("007"));
    EXPECT_TRUE(rows[1][1].IsNull());
    EXPECT_EQ(rows[1][2].VarType(), vDate);
    // Day 45323 is 1 February 2024, and 10:30 is 10.5 of 24 hours, so the fraction is 0.4375.
    EXPECT_DOUBLE_EQ(rows[1][2].DateValue(), 45323.0 + 10.5 / 24);
    EXPECT_EQ(rows[2][0], Variant(3000000000.0));
    EXPECT_EQ(rows[2][3], Variant(true));
}

// One layout to try: schema becomes the whole schema.ini, data becomes f.txt, and just the first
// record is compared with firstRow. The label is for failure messages.
struct SchemaCase {
    const char* label;
    const char* schema;
    const char* data;
    std::vector<Variant> firstRow;
};

TEST(TextBackend, ReadsTheLayoutsOfSchemaIni) {
    // In the first case the widths 4, 6 and 8 cut the line into "AB12", "    42" and "    1.25",
    // and the padding is dropped before conversion. The last case finds its section although
    // [F.TXT] differs in case from f.txt, takes "a;d" as a header without a ColNameHeader line,
    // and reads "2,5" as 2.5 because the comma is the decimal sign there. Day 36526 is 1 January
    // 2000.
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
        // ASSERT leaves the test here, since the next line would index into an empty vector.
        ASSERT_FALSE(rows.empty()) << c.label;
        EXPECT_EQ(rows[0], c.firstRow) << c.label;
    }
}

// "xy" fills column a, whose width is 2, and the line ends where b would begin. A column with no
// characters left is Null, not an error and not zero.
TEST(TextBackend, FixedLengthShortLineGivesNulls) {
    TempDir dir;
    WriteFile(dir / "schema.ini", "[f.txt]\nFormat=FixedLength\nColNameHeader=False\nCol1=a Text Width 2\nCol2=b Long Width 3\n");
    WriteFile(dir / "f.txt", "xy\n");
    auto rs = Open(dir.path, "Text;", true)->OpenRecordset("f.txt");
    EXPECT_EQ(rs->Fields(0).Value, Variant("xy"));
    EXPECT_TRUE(rs->Fields(1).Value.IsNull());
}

TEST(TextBackend, MalformedFilesNameTheFileAndTheFault) {
    // A faulty file and the fragment its error message must contain. An empty schema means that no
    // schema.ini is written, so the first three cases are faults of the CSV text itself and the
    // rest are faults of the layout or of a value that does not fit its declared type.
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
        // Opening, finding the table and reading all rows happen inside the lambda, so the test
        // accepts the error at any of these stages. ErrorOf gives the message and puts the error
        // number in num.
        std::string msg = ErrorOf([&] { ReadAll(*Open(dir.path, "Text;", true)->OpenRecordset("f.csv")); }, &num);
        EXPECT_EQ(num, errBadFormat) << c.data;
        EXPECT_NE(msg.find("f.csv"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
}

// A text file in UTF-16 is refused when it is opened, whatever its layout,
// by its byte-order mark.
TEST(TextBackend, Utf16FilesAreRefusedAtOpen) {
    // Builds UTF-16 from ASCII by adding a zero byte to each character after the byte-order mark:
    // "a" becomes 00 61 in big-endian order and 61 00 in little-endian. It holds for ASCII input
    // only.
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    struct Case {
        const char* label;
        // Kept as a std::string because the text is full of zero bytes, at which a C string would
        // end.
        std::string bytes;
        const char* schema;
    };
    const std::vector<Case> cases = {
        {"little-endian CSV", utf16("a,b\r\n1,2\r\n", false), ""},
        {"big-endian CSV", utf16("a,b\r\n1,2\r\n", true), ""},
        {"little-endian, columns from schema.ini", utf16("a,b\r\n1,2\r\n", false), "[f.csv]\r\nCol1=a Long\r\nCol2=b Long\r\n"},
        {"big-endian fixed length", utf16("12\r\n", true),
         "[f.csv]\r\nFormat=FixedLength\r\nColNameHeader=False\r\nCol1=a Long Width 2\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        if (*c.schema) WriteFile(dir / "schema.ini", c.schema);
        WriteFile(dir / "f.csv", c.bytes);
        auto db = Open(dir.path, "Text;", true);
        int32_t num = 0;
        // The folder is opened outside the lambda and no row is read inside it, so the refusal has
        // to come from OpenRecordset itself. It must apply equally when schema.ini gives the
        // columns and no types need to be inferred.
        std::string msg = ErrorOf([&] { db->OpenRecordset("f.csv"); }, &num);
        EXPECT_EQ(num, errBadFormat) << c.label << ": " << msg;
        EXPECT_NE(msg.find(dir / "f.csv"), std::string::npos) << c.label << ": " << msg;
        EXPECT_NE(msg.find("UTF-16 text files are not read"), std::string::npos) << c.label << ": " << msg;
    }
}

// A name without an extension gets .csv, while one that has .txt keeps it. The file named in the
// path need not exist; its folder must.
TEST(TextBackend, TableNamesMapToFilesOfTheFolder) {
    TempDir dir;
    auto db = Open(dir / "anything.csv", "Text;");  // a file in the folder names the folder
    WriteTable(*db, "plain", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
    WriteTable(*db, "kept.txt", {{"a", dbLong, 4}}, {});
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "kept.txt"));
    // Just the two tables count; the schema.ini beside them is not listed. kept.txt comes first
    // although plain was created before it.
    EXPECT_EQ(db->TableDefs().Count(), 2);
    EXPECT_EQ(db->TableDefs()(0).Name, "kept.txt");
    // Table names are matched without regard to case.
    EXPECT_EQ(db->OpenRecordset("PLAIN")->Fields(0).Value, Variant(int32_t{1}));

    int32_t num = 0;
    // A name that would lead out of the folder is refused as a name, with another error than a
    // well-formed name that has no file.
    ErrorOf([&] { db->OpenRecordset("../escape"); }, &num);
    EXPECT_EQ(num, errInvalidName);
    ErrorOf([&] { db->OpenRecordset("missing"); }, &num);
    EXPECT_EQ(num, errObjectNotFound);
    ErrorOf([&] { Open(dir / "no/such/folder", "Text;"); }, &num);
    EXPECT_EQ(num, errInvalidPath);
}

// Dropping a table must remove its section of schema.ini along with its file. If the old section
// stayed, the new "one" with a Double column c would be read by the old layout, a Long column a.
TEST(TextBackend, DropAndRecreateKeepsSchemaIniConsistent) {
    TempDir dir;
    auto db = Open(dir.path, "Text;");
    WriteTable(*db, "one", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
    WriteTable(*db, "two", {{"b", dbText, 5}}, {{Variant("x")}});
    int32_t num = 0;
    // Creating a table under a name in use is refused and does not replace the file.
    ErrorOf([&] { WriteTable(*db, "one", {{"a", dbLong, 4}}, {}); }, &num);
    EXPECT_EQ(num, errTableExists);
    db->Execute("drop table one");
    EXPECT_FALSE(std::filesystem::exists(dir / "one.csv"));
    EXPECT_EQ(ReadFile(dir / "schema.ini").find("[one.csv]"), std::string::npos);
    WriteTable(*db, "one", {{"c", dbDouble, 8}}, {{Variant(2.5)}});
    auto rs = db->OpenRecordset("one");
    EXPECT_EQ(rs->Fields(0).Name, "c");
    EXPECT_EQ(rs->Fields(0).Value, Variant(2.5));
    // The section of "two" must come through the removal and the rewriting of its neighbour.
    EXPECT_EQ(db->OpenRecordset("two")->Fields(0).Value, Variant("x"));
    // Of the two statements tried here the text backend carries out DROP TABLE, but reports a
    // DELETE of rows as invalid SQL.
    ErrorOf([&] { db->Execute("delete from two"); }, &num);
    EXPECT_EQ(num, errInvalidSql);
}

}  // namespace
}  // namespace dbt

#include "interop_util.h"

namespace dbt {
namespace {

// Opens the folder, reads every row into memory and lets go of database and recordset before
// returning, so a caller can replace the files and read again. The table may be given with or
// without its extension.
std::vector<std::vector<Variant>> ReadText(const std::string& dir, const std::string& table) {
    return ReadAll(*Open(dir, "Text;", true)->OpenRecordset(table));
}

// A file that is not UTF-8 is read in code page 1252 (which has the euro
// sign, dashes and curly quotes where Latin-1 has control characters); a
// file that is UTF-8 throughout stays UTF-8; schema.ini's CharacterSet
// decides over both.
TEST(TextBackend, ReadsFilesInTheirCharacterSet) {
    // The expected texts are spelled as UTF-8 bytes, so they do not depend on the encoding of the
    // source file.
    const std::string euro = "\xE2\x82\xAC", dash = "\xE2\x80\x93", lq = "\xE2\x80\x9C", rq = "\xE2\x80\x9D";
    struct Case {
        const char* label;
        std::string bytes;
        std::string schema;  // the file's section lines, "" for none
        std::string text;    // the first field of the first record
    };
    // The decision is made byte by byte. In "a lead byte cut short", C3 before "(" starts no
    // character and is read as code page 1252 (C3 83 in UTF-8), the following C3 A9 is valid and
    // stays, and E2 82 at the line's end is incomplete, so its bytes become two characters. Byte
    // 81 has no character in 1252 and comes out as U+0081. With CharacterSet=1252 even valid UTF-8
    // is taken apart: C3 BC turns into two characters.
    const std::vector<Case> cases = {
        {"cp1252", "name\r\nM\xFCller \x80 \x96 \x93q\x94\r\n", "", "M\xC3\xBCller " + euro + " " + dash + " " + lq + "q" + rq},
        {"UTF-8 that cp1252 would misread", "name\nM\xC3\xBCller\n", "", "M\xC3\xBCller"},
        // One byte that forms no UTF-8 character leaves the rest of a UTF-8
        // file as it is, and is itself read as its code page 1252 character.
        {"one bad byte in a UTF-8 file", "name\nM\xC3\xBCller\n\xFC\n", "", "M\xC3\xBCller"},
        {"bad bytes beside UTF-8 in one value", "name\ncaf\xC3\xA9 \x80\xFC\x81\n", "", "caf\xC3\xA9 " + euro + "\xC3\xBC\xC2\x81"},
        {"a lead byte cut short", "name\n\xC3(\xC3\xA9\xE2\x82\n", "", "\xC3\x83(\xC3\xA9\xC3\xA2\xE2\x80\x9A"},
        {"a bad byte before the first UTF-8", "n\x96me\n\xE2\x80\x93\n", "", dash},
        {"ANSI", "name\n\x80\n", "CharacterSet=ANSI\r\n", euro},
        {"OEM", "name\nM\x81ller\n", "CharacterSet=OEM\r\n", "M\xC3\xBCller"},
        {"850", "name\nM\x81ller\n", "CharacterSet=850\r\n", "M\xC3\xBCller"},
        {"65001", "name\nM\xC3\xBCller\n", "CharacterSet=65001\r\n", "M\xC3\xBCller"},
        {"1252 over UTF-8", "name\nM\xC3\xBCller\n", "CharacterSet=1252\r\n", "M\xC3\x83\xC2\xBCller"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "t.csv", c.bytes);
        if (!c.schema.empty()) WriteFile(dir / "schema.ini", "[t.csv]\r\nColNameHeader=True\r\n" + c.schema);
        auto rows = ReadText(dir.path, "t");
        ASSERT_FALSE(rows.empty()) << c.label;
        EXPECT_EQ(rows[0][0], Variant(c.text)) << c.label;
    }
    // The first UTF-8 character of a file may lie across the 64 KiB at which
    // the file is looked through, far after a bad byte.
    {
        TempDir dir;
        // The lines of "xx" bring the size to 65533 and the resize fills it to 65535. The next
        // character's first byte then lies at offset 65535, the last of the first 64 KiB, and its
        // second byte at offset 65536.
        std::string bytes = "name\n\xFC\n";
        while (bytes.size() < 65535 - 3) bytes += "xx\n";
        bytes.resize(65535, 'x');
        bytes += "\xC3\xA9\n";
        WriteFile(dir / "t.csv", bytes);
        auto rows = ReadText(dir.path, "t");
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows.front()[0], Variant("\xC3\xBC"));
        // The last value starts with the filling, so just its final two bytes are compared. Had
        // the character been judged by its first byte alone, they would be those of a misread 1252
        // character.
        EXPECT_EQ(rows.back()[0].Text().substr(rows.back()[0].Text().size() - 2), "\xC3\xA9");
    }
    // Fixed-length columns count characters of the file's code page.
    TempDir dir;
    // The literal is split because a hex escape takes in every hex digit that follows, so "\xFC12"
    // would be one escape. The line has five bytes, cut into three and two characters; the three
    // letters take six bytes once they are UTF-8, so cutting after conversion by bytes would go
    // wrong.
    WriteFile(dir / "f.txt", "\xE4\xF6\xFC" "12\r\n");
    WriteFile(dir / "schema.ini", "[f.txt]\r\nFormat=FixedLength\r\nColNameHeader=False\r\nCharacterSet=ANSI\r\n"
                                  "Col1=a Text Width 3\r\nCol2=b Long Width 2\r\n");
    EXPECT_EQ(ReadText(dir.path, "f.txt"),
              (std::vector<std::vector<Variant>>{{Variant("\xC3\xA4\xC3\xB6\xC3\xBC"), Variant(int32_t{12})}}));
    // An unknown character set is a fault of schema.ini.
    WriteFile(dir / "schema.ini", "[f.txt]\r\nCharacterSet=Klingon\r\n");
    int32_t num = 0;
    std::string msg = ErrorOf([&] { ReadText(dir.path, "f.txt"); }, &num);
    EXPECT_EQ(num, errBadFormat) << msg;
    EXPECT_NE(msg.find("Klingon"), std::string::npos) << msg;
}

// A file LibreOffice saved in code page 1252.
TEST(TextBackend, ReadsACodePage1252FileOfLibreOffice) {
    TempDir dir;
    CopyFixture("text/lo_cp1252.csv", dir.path);
    // No types are declared by the test, so the number and date columns below have to be
    // recognised although the text beside them is not UTF-8.
    auto rs = Open(dir.path, "Text;", true)->OpenRecordset("lo_cp1252");
    EXPECT_EQ(rs->Fields(1).Type, dbDouble);
    EXPECT_EQ(rs->Fields(2).Type, dbDate);
    auto rows = ReadAll(*rs);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Variant("M\xC3\xBCller \xE2\x82\xAC \xE2\x80\x93 \xE2\x80\x9Cq\xE2\x80\x9D"));
    EXPECT_EQ(rows[1][0], Variant("\xC3\x85se"));
}

// Trailing delimiters (empty fields beyond the columns) are dropped, and
// dates may be written with slashes.
TEST(TextBackend, TrailingDelimitersAndSlashedDates) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<int> types;
        std::vector<std::vector<Variant>> rows;
    };
    const double leap = 43890.0;  // 2020-02-29
    // In "data lines" the header has two columns, so "2,y,," has two empty fields too many and
    // they are dropped. In "every line" the header itself ends in a comma, which makes a third
    // column that is text and Null. In "slashed dates" 2021 is no leap year, so 2021/02/29 is not
    // a date and column e stays text as written.
    const std::vector<Case> cases = {
        {"data lines", "a,b\r\n1,x,\r\n2,y,,\r\n3,z\r\n", {dbLong, dbText},
         {{Variant(int32_t{1}), Variant("x")}, {Variant(int32_t{2}), Variant("y")}, {Variant(int32_t{3}), Variant("z")}}},
        {"every line", "a,b,\n1,x,\n", {dbLong, dbText, dbText}, {{Variant(int32_t{1}), Variant("x"), Variant::Null()}}},
        {"slashed dates", "d,e\n2020/02/29,2021/02/29\n2020/03/01 10:30:00,x\n", {dbDate, dbText},
         {{Variant::Date(leap), Variant("2021/02/29")}, {Variant::Date(leap + 1 + 10.5 / 24), Variant("x")}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "t.csv", c.bytes);
        auto rs = Open(dir.path, "Text;", true)->OpenRecordset("t");
        ASSERT_EQ(rs->Fields().Count(), static_cast<int32_t>(c.types.size())) << c.label;
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(rs->Fields(static_cast<int32_t>(i)).Type, c.types[i]) << c.label;
        EXPECT_EQ(ReadAll(*rs), c.rows) << c.label;
    }
    // A field that is not empty beyond the header's columns is still a fault.
    TempDir dir;
    // The third field holds a 3, and dropping it would lose data, so the leniency above stops
    // here.
    WriteFile(dir / "t.csv", "a,b\n1,2,3\n");
    int32_t num = 0;
    std::string msg = ErrorOf([&] { ReadText(dir.path, "t"); }, &num);
    EXPECT_EQ(num, errBadFormat) << msg;
}

// Tables written here are UTF-8 and schema.ini says so.
TEST(TextBackend, WrittenTablesAreUtf8AndSchemaIniSaysSo) {
    TempDir dir;
    // The last character, a Greek alpha, does not exist in code page 1252, so the text would not
    // survive being written in that set.
    const std::string text = "M\xC3\xBCller \xE2\x82\xAC \xCE\xB1";
    // The database is a temporary, gone at the end of the statement, before the files are looked
    // at.
    WriteTable(*Open(dir.path, "Text;"), "u", {{"name", dbText, 20}}, {{Variant(text)}});
    EXPECT_NE(ReadFile(dir / "schema.ini").find("CharacterSet=65001\r\n"), std::string::npos) << ReadFile(dir / "schema.ini");
    // The raw bytes are searched for as well, since a wrong encoding undone on reading would pass
    // the comparison below.
    EXPECT_NE(ReadFile(dir / "u.csv").find(text), std::string::npos);
    EXPECT_EQ(ReadText(dir.path, "u"), (std::vector<std::vector<Variant>>{{Variant(text)}}));
}

}  // namespace
}  // namespace dbt
