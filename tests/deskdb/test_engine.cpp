// What the engine checks itself, whatever the kind: connect strings, value
// conversion and the field rules (size, Required, AllowZeroLength).
#include <cmath>
#include <limits>

#include "deskdb_test_util.h"

namespace dbt {
namespace {

// Two calls of Get must yield the same engine. An unknown kind fails inside Open, so ErrorOf gets
// the error number through num and the message as its result, and the message has to repeat the
// connect string as it was given.
TEST(Engine, IsSharedAndRefusesUnknownKinds) {
    EXPECT_EQ(DBEngine::Get(), DBEngine::Get());
    int32_t num = 0;
    std::string msg = ErrorOf([] { Open("/tmp", "Quattro Pro;"); }, &num);
    EXPECT_EQ(num, errNoInstallableIsam);
    EXPECT_NE(msg.find("Quattro Pro;"), std::string::npos);
}

TEST(Engine, AccessExportIsRefusedWithoutCreatingAFile) {
    TempDir dir;
    // An empty connect string and "Access;" both mean an Access database. The third argument false
    // asks for a writable open, which is what gets refused here.
    for (const char* connect : {"", "Access;"}) {
        int32_t num = 0;
        std::string msg = ErrorOf([&] { Open(dir / "new.mdb", connect, false); }, &num);
        EXPECT_EQ(num, errNotSupported);
        EXPECT_NE(msg.find("Writing Access databases is not supported"), std::string::npos);
    }
    // Checked after both connect strings have been tried, so a file left behind by either refusal
    // would show.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.mdb"));
}

// One write and its outcome: the field to make, its two rules, the value put in, and either the
// error expected from Update or the value read back. Rows that expect an error leave stored empty,
// because the loop moves on before comparing it.
struct RuleCase {
    const char* label;
    Col col;
    bool required, allowZero;
    Variant value;
    int32_t error;  // 0: accepted
    Variant stored;
};

TEST(Engine, UpdateChecksAndConvertsValuesForTheirFields) {
    // Some numbers behind the rows: three umlauts are six bytes of UTF-8 yet fit a size of 3;
    // 40000 is above the 16-bit limit of 32767; 2.5 lies halfway and goes to the even 2; 1.23456
    // as a currency counts ten-thousandths, so 12345.6 rounds to 12346; day 36925 is 2001-02-03,
    // and the time adds 14706 seconds over 86400.
    const std::vector<RuleCase> cases = {
        {"text fits", {"t", dbText, 3}, false, true, Variant("abc"), 0, Variant("abc")},
        {"text counts characters", {"t", dbText, 3}, false, true, Variant("\xC3\xA4\xC3\xB6\xC3\xBC"), 0,
         Variant("\xC3\xA4\xC3\xB6\xC3\xBC")},
        {"text too long", {"t", dbText, 3}, false, true, Variant("abcd"), errFieldTooSmall, {}},
        {"zero length refused", {"t", dbText, 3}, false, false, Variant(""), errZeroLength, {}},
        {"null in required", {"t", dbLong, 4}, true, false, Variant::Null(), errRequired, {}},
        {"number text to long", {"n", dbLong, 4}, false, false, Variant("12"), 0, Variant(int32_t{12})},
        {"half to even", {"n", dbInteger, 2}, false, false, Variant(2.5), 0, Variant(int16_t{2})},
        {"integer overflow", {"n", dbInteger, 2}, false, false, Variant(int32_t{40000}), errFieldTooSmall, {}},
        {"byte below zero", {"n", dbByte, 1}, false, false, Variant(int16_t{-1}), errFieldTooSmall, {}},
        {"word into number", {"n", dbDouble, 8}, false, false, Variant("abc"), errConversion, {}},
        {"iso text to date", {"d", dbDate, 8}, false, false, Variant("2001-02-03 04:05:06"), 0,
         Variant::Date(36925.0 + (4 * 3600 + 5 * 60 + 6) / 86400.0)},
        {"number to text", {"t", dbText, 10}, false, false, Variant(2.5), 0, Variant("2.5")},
        {"currency rounds", {"c", dbCurrency, 8}, false, false, Variant(1.23456), 0, Variant::Currency(12346)},
    };
    for (const auto& c : cases) {
        // Every case makes a table named "t", so each needs a directory of its own.
        TempDir dir;
        auto db = Open(dir.path, "Text;");
        auto td = db->CreateTableDef("t");
        auto f = td->CreateField(c.col.name, c.col.type, Variant(int32_t{c.col.size}));
        f->Required = c.required;
        f->AllowZeroLength = c.allowZero;
        td->Fields().Append(f);
        db->TableDefs().Append(td);
        auto rs = db->OpenRecordset("t");
        // The recordset of a table made here keeps the rules it was made with.
        rs->Fields(0).Required = c.required;
        rs->Fields(0).AllowZeroLength = c.allowZero;
        rs->Fields(0).Size = c.col.size;
        rs->AddNew();
        // The assignment stands outside ErrorOf: a bad value must be accepted here and refused
        // only by Update.
        rs->Fields(0).Value = c.value;
        int32_t num = 0;
        std::string msg = ErrorOf([&] { rs->Update(); }, &num);
        EXPECT_EQ(num, c.error) << c.label << ": " << msg;
        // A refusal has to name the field in single quotes. Nothing was stored, so the read back
        // is skipped.
        if (c.error) {
            EXPECT_NE(msg.find("'" + std::string(c.col.name) + "'"), std::string::npos) << c.label << ": " << msg;
            continue;
        }
        // The value is compared through a second recordset, not through the one that still holds
        // what was assigned.
        rs->Close();
        auto back = db->OpenRecordset("t");
        EXPECT_EQ(back->Fields(0).Value, c.stored) << c.label;
    }
}

// NaN and the infinities are refused by Update in every kind, naming the
// field, so that what was written reads back.
TEST(Engine, UpdateRefusesNanAndInfinitiesInEveryKind) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and negative infinity come as Double and as Single, since a check on one width alone
    // could let the other through.
    const std::vector<Variant> bad = {Variant(std::nan("")), Variant(inf), Variant(-inf),
                                      Variant(std::numeric_limits<float>::quiet_NaN()), Variant(static_cast<float>(-inf))};
    // An empty second entry marks a kind whose database is the directory itself; the others keep
    // everything in the one file named.
    const std::vector<std::pair<const char*, const char*>> kinds = {
        {"Text;", ""},          {"dBASE IV;", ""},        {"Paradox 5.x;", ""},         {"HTML Export;", "out.html"},
        {"Lotus WK1;", "out.wk1"}, {"Excel 5.0;", "book.xls"}, {"Excel 8.0;", "book.xlsx"},
    };
    for (auto [connect, file] : kinds) {
        TempDir dir;
        std::string target = *file ? dir / file : dir.path;
        {
            auto db = Open(target, connect);
            WriteTable(*db, "nums", {{"dbl", dbDouble, 8}, {"sng", dbSingle, 4}, {"cur", dbCurrency, 8}}, {});
            auto rs = db->OpenRecordset("nums");
            // Three fields times five values give 15 refusals for each kind. Each round calls
            // AddNew again, so a refused Update must leave the recordset fit for the next record.
            for (int32_t field = 0; field < 3; ++field)
                for (const Variant& v : bad) {
                    rs->AddNew();
                    rs->Fields(field).Value = v;
                    int32_t num = 0;
                    std::string msg = ErrorOf([&] { rs->Update(); }, &num);
                    EXPECT_TRUE(num == errConversion || num == errFieldTooSmall) << connect << " " << msg;
                    EXPECT_NE(msg.find("'" + rs->Fields(field).Name + "'"), std::string::npos) << connect << " " << msg;
                }
            // One good record follows all the refusals. Finding exactly this row later shows that
            // the refused ones left nothing in the file.
            rs->AddNew();
            rs->Fields(0).Value = Variant(1.5);
            rs->Update();
        }
        auto db = Open(target, connect, true);
        // The table is taken by position, so the test does not depend on how a kind spells the
        // name when it lists it.
        auto rows = ReadAll(*db->OpenRecordset(db->TableDefs()(0).Name));
        // An assertion, because the next line indexes the first row.
        ASSERT_EQ(rows.size(), 1u) << connect;
        EXPECT_EQ(rows[0][0].DoubleValue(), 1.5) << connect;
    }
}

// A field made required keeps its rule in the recordsets opened on its
// table through the same database, in every kind, although the files
// themselves keep no such mark; a table dropped and made again loses it.
TEST(Engine, RequiredFieldsOfTablesMadeHereRefuseNull) {
    const std::vector<std::pair<const char*, const char*>> kinds = {
        {"Text;", ""},          {"dBASE IV;", ""},        {"Paradox 5.x;", ""},         {"HTML Export;", "out.html"},
        {"Lotus WK1;", "out.wk1"}, {"Excel 8.0;", "book.xls"}, {"Excel 8.0;", "book.xlsx"},
    };
    for (auto [connect, file] : kinds) {
        // Excel 8.0 appears twice with different files, so the trace needs the file name as well
        // to tell which one failed.
        SCOPED_TRACE(std::string(connect) + file);
        TempDir dir;
        auto db = Open(*file ? dir / file : dir.path, connect);
        // Builds "req" with ID required or not as asked, and NOTE always optional. It runs twice
        // on the same open database.
        auto make = [&](bool required) {
            auto td = db->CreateTableDef("req");
            auto id = td->CreateField("ID", dbLong, Variant(int32_t{4}));
            id->Required = required;
            td->Fields().Append(id);
            td->Fields().Append(td->CreateField("NOTE", dbText, Variant(int32_t{10})));
            db->TableDefs().Append(td);
        };
        make(true);
        auto rs = db->OpenRecordset("req");
        EXPECT_TRUE(rs->Fields(0).Required);
        EXPECT_FALSE(rs->Fields(1).Required);
        rs->AddNew();
        rs->Fields(0).Value = Variant(int32_t{1});
        rs->Update();
        // Only NOTE is set, so ID stays Null and Update must refuse the record.
        rs->AddNew();
        rs->Fields(1).Value = Variant("no id");
        int32_t num = 0;
        std::string msg = ErrorOf([&] { rs->Update(); }, &num);
        EXPECT_EQ(num, errRequired) << msg;
        EXPECT_NE(msg.find("'ID'"), std::string::npos) << msg;
        rs->Close();

        // The table is dropped and made again under the same name in the same database. A rule
        // remembered by name and not cleared by the drop would still refuse the Null below.
        db->Execute("DROP TABLE req");
        make(false);
        rs = db->OpenRecordset("req");
        EXPECT_FALSE(rs->Fields(0).Required);
        rs->AddNew();
        rs->Fields(1).Value = Variant("no id");
        EXPECT_NO_THROW(rs->Update());
    }
}

TEST(Engine, RecordsetAndDatabaseMisuseRaises) {
    TempDir dir;
    auto db = Open(dir.path, "Text;");
    WriteTable(*db, "t", {{"a", dbLong, 4}}, {{Variant(int32_t{1})}});
    auto rs = db->OpenRecordset("t");
    int32_t num = 0;
    ErrorOf([&] { rs->Update(); }, &num);
    EXPECT_EQ(num, errUpdateWithoutAddNew);
    // The table has one row, so the first MoveNext reaches the end without an error and only the
    // second one raises.
    rs->MoveNext();
    EXPECT_TRUE(rs->Eof());
    ErrorOf([&] { rs->MoveNext(); }, &num);
    EXPECT_EQ(num, errNoCurrentRecord);
    ErrorOf([&] { rs->Fields("nope"); }, &num);
    EXPECT_EQ(num, errItemNotFound);
    auto td = db->CreateTableDef("empty");
    ErrorOf([&] { db->TableDefs().Append(td); }, &num);
    EXPECT_EQ(num, errNoFields);
    auto f = td->CreateField("a", dbLong);
    td->Fields().Append(f);
    // "A" collides with "a" although case and type differ: field names are compared without regard
    // to case.
    ErrorOf([&] { td->Fields().Append(td->CreateField("A", dbText, Variant(int32_t{5}))); }, &num);
    EXPECT_EQ(num, errDuplicateField);
    // From here on the first database is closed, and the remaining checks use a new read-only one
    // on the same directory.
    db->Close();
    ErrorOf([&] { db->OpenRecordset("t"); }, &num);
    EXPECT_EQ(num, errClosed);

    auto ro = Open(dir.path, "Text;", true);
    ErrorOf([&] { ro->Execute("drop table t"); }, &num);
    EXPECT_EQ(num, errReadOnly);
    // The error number alone would not show that the refused drop left the file in place.
    EXPECT_TRUE(std::filesystem::exists(dir / "t.csv"));
}

}  // namespace
}  // namespace dbt
