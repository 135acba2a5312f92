// Export runs against the real drivers into every writable kind of desktop
// file, each result read back through the desktop engine.
#include <cmath>
#include <filesystem>

#include "test_export_fixture.h"

using namespace exporttest;
using vt::Variant;

namespace {

// What a value read back must be.
struct Want {
    // Null is the default kind, so an empty {} in a row of expectations stands for a Null cell.
    enum Kind { Null, Number, Single, Text, Empty, Date } kind = Null;
    // Serves Number, Single and Date alike; a date is held as its DateValue, so it can be compared
    // with == like a number.
    double num = 0;
    std::string text;
    static Want N(double v) { return {Number, v, {}}; }
    // The float is widened to double for storage, so 0.1 is held as about 0.10000000149;
    // ExpectValue narrows it again before comparing.
    static Want F(float v) { return {Single, v, {}}; }
    static Want T(std::string s) { return {Text, 0, std::move(s)}; }
    static Want D(const Variant& d) { return {Date, d.DateValue(), {}}; }
    static Want E() { return {Empty, 0, {}}; }
};

// Null and text are sorted out first, since the rest goes through DoubleValue. 17 significant
// digits tell any two different doubles apart, so a message cannot show two unequal values as the
// same.
std::string Show(const Variant& v) {
    if (v.IsNull()) return "Null";
    if (v.IsText()) return "text \"" + v.Text() + "\"";
    char buf[64];
    std::snprintf(buf, sizeof buf, "kind %d %.17g", v.VarType(), v.DoubleValue());
    return buf;
}

// Empty strings: kept by the files that can hold one, else read as Null.
bool HoldsEmptyText(const std::string& entry) {
    // Matches the whole list entry, semicolon included. For an entry not named here, ExpectValue
    // accepts either Null or an empty text.
    return entry == "Text;" || entry == "HTML Export;" || entry == "Lotus WK1;" || entry == "Lotus WK3;";
}

// Checks with EXPECT and not ASSERT, so one wrong cell does not hide the others; where carries the
// row and column into the message.
void ExpectValue(const Variant& got, const Want& w, const std::string& entry, const std::string& where) {
    switch (w.kind) {
    case Want::Null: EXPECT_TRUE(got.IsNull()) << where << ": " << Show(got); break;
    case Want::Number:
        // Equality is exact, without a tolerance, and a cell that comes back as text fails even if
        // it spells the right number.
        EXPECT_TRUE(got.IsNumeric() && !got.IsText() && got.DoubleValue() == w.num)
            << where << ": " << Show(got) << ", want " << w.num;
        break;
    case Want::Single:
        // Both sides are narrowed to float, because a REAL of 0.1 may come back as 0.1 or as
        // 0.10000000149011612 and both are the same single.
        EXPECT_TRUE(got.IsNumeric() && static_cast<float>(got.DoubleValue()) == static_cast<float>(w.num))
            << where << ": " << Show(got) << ", want single " << w.num;
        break;
    case Want::Text: EXPECT_TRUE(got.IsText() && got.Text() == w.text) << where << ": " << Show(got) << ", want " << w.text; break;
    case Want::Empty:
        if (HoldsEmptyText(entry))
            EXPECT_TRUE(got.IsText() && got.Text().empty()) << where << ": " << Show(got);
        else
            EXPECT_TRUE(got.IsNull() || (got.IsText() && got.Text().empty())) << where << ": " << Show(got);
        break;
    case Want::Date:
        // The type is checked beside the value, so a date that comes back as a bare day number
        // fails.
        EXPECT_TRUE(got.VarType() == vt::vDate && got.DateValue() == w.num) << where << ": " << Show(got);
        break;
    }
}

// The source table of the value tests: every exported type, a row of
// Nulls in the middle, edge values at the end.
struct Source {
    // The name as Table() returned it, which the statements must use. The three vectors below run
    // parallel: index c means the same column in names, in types and in each row.
    std::string table;
    std::vector<std::string> names;
    std::vector<std::vector<Want>> rows;
    std::vector<int> types;  // read back by the kinds that keep types
};

// Creates the source table through the raw connection and keeps the expected values next to the
// inserted ones, so the two can be changed together.
class ValuesBoth : public ExportBoth {
protected:
    Source MakeSource() {
        const bool pg = db == Db::Pg;
        Source s;
        // Both branches declare the same ten columns in the same order. The inserts, names,
        // expected rows and types below all rely on that order.
        s.table = Table("vals", pg ? "k integer, i integer, s smallint, v varchar(20), c char(5), d decimal(10,2), "
                                     "f float, r real, dt date, big bigint"
                                   : "k INTEGER, i INTEGER, s SMALLINT, v VARCHAR(20), c CHAR(5), d DECIMAL(10,2), "
                                     "f FLOAT, r REAL, dt DATE, big BIGINT");
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows: \x9F and e would join into one escape. 9007199254740993 is 2^53 + 1, which a
        // double cannot hold, so a BIGINT passed through a double would come back ending in 992.
        raw->exec("INSERT INTO " + s.table +
                  " VALUES (1, 5, -3, 'Gr\xC3\xBC\xC3\x9F" "e \xC3\x86r\xC3\xB8', 'ab', 12.25, 0.1, 0.1, '2024-02-29', "
                  "9007199254740993)");
        // Placed between two filled rows, so a value left over from row 1 would show up here where
        // a Null is due.
        raw->exec("INSERT INTO " + s.table + " VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        // Holds limits: 32767 is the largest SMALLINT, -9223372036854775808 the smallest BIGINT,
        // 'abcde' fills CHAR(5) completely, and v is empty but not Null.
        raw->exec("INSERT INTO " + s.table +
                  " VALUES (3, -7, 32767, '', 'abcde', -1.5, 3.14159265358979, -2.5, '1999-12-31', "
                  "-9223372036854775808)");
        // The upper ends: the largest INTEGER and the largest BIGINT.
        raw->exec("INSERT INTO " + s.table +
                  " VALUES (4, 2147483647, 1, 'x', 'z', 0, -0.001, 1.5, '1900-01-01', 9223372036854775807)");
        s.names = {"k", "i", "s", "v", "c", "d", "f", "r", "dt", "big"};
        // SQLite describes DECIMAL as VARCHAR and every real type as DOUBLE.
        auto dec = [&](double v, const char* t) { return pg ? Want::N(v) : Want::T(t); };
        // Of the three values used, 0.1 is the one that differs between single and double; -2.5
        // and 1.5 are exact in both.
        auto real = [&](double v) { return pg ? Want::F(static_cast<float>(v)) : Want::N(v); };
        using odbctest::Day;
        // Same order as the inserts. PostgreSQL pads CHAR(5) with blanks, yet 'ab' and 'z' are
        // expected bare, so the padding must be gone after the export. BIGINT values are expected
        // as text, digit for digit.
        s.rows = {
            {Want::N(1), Want::N(5), Want::N(-3), Want::T("Gr\xC3\xBC\xC3\x9F" "e \xC3\x86r\xC3\xB8"), Want::T("ab"),
             dec(12.25, "12.25"), Want::N(0.1), real(0.1), Want::D(Day(2024, 2, 29)), Want::T("9007199254740993")},
            {Want::N(2), {}, {}, {}, {}, {}, {}, {}, {}, {}},
            {Want::N(3), Want::N(-7), Want::N(32767), Want::E(), Want::T("abcde"), dec(-1.5, "-1.5"),
             Want::N(3.14159265358979), real(-2.5), Want::D(Day(1999, 12, 31)), Want::T("-9223372036854775808")},
            {Want::N(4), Want::N(2147483647), Want::N(1), Want::T("x"), Want::T("z"), dec(0, "0"), Want::N(-0.001),
             real(1.5), Want::D(Day(1900, 1, 1)), Want::T("9223372036854775807")},
        };
        using namespace vt::deskdb;
        // One type per column in the order of names. DECIMAL and REAL depend on the driver because
        // the two describe them differently; BIGINT becomes text on both.
        s.types = {dbLong, dbLong, dbInteger, dbText, dbText, pg ? dbDouble : dbText, dbDouble,
                   pg ? dbSingle : dbDouble, dbDate, dbText};
        return s;
    }
};
// Runs each ValuesBoth test once per driver; the tests branch on db where the two differ.
INSTANTIATE_TEST_SUITE_P(Db, ValuesBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

}  // namespace

// FLOAT and DOUBLE as double, REAL as single, DECIMAL as double, BIGINT as
// exact text, non-ASCII texts, dates, Nulls and empty strings.
TEST_P(ValuesBoth, EveryWritableKindReadsBackValueForValue) {
    Source src = MakeSource();
    // The order by lines the rows up with src.rows, which are compared by index.
    auto* w = OpenWizard("select * from " + src.table + " order by k");
    ASSERT_TRUE(w);
    // The header row plus one row for each of the ten columns.
    ASSERT_EQ(w->EG->Rows(), 11);
    // Grid row n describes column n of the select, as row 0 is the header; f and r are therefore
    // rows 7 and 8.
    if (db == Db::Pg) {
        EXPECT_EQ(w->EG->TextMatrix(7, 1), "6");  // FLOAT
        EXPECT_EQ(w->EG->TextMatrix(8, 1), "7");  // REAL
    }
    // The ODBC type code of BIGINT, for the last column, big.
    EXPECT_EQ(w->EG->TextMatrix(10, 1), "-5");
    int n = 0;
    // One wizard serves all the kinds in turn. The counter gives each kind its own target, so no
    // run meets a table left by an earlier one and gets the drop question.
    for (const Kind& k : WritableKinds()) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, "k" + std::to_string(++n));
        // No box is expected; any that does appear is reported with its own words, which tell more
        // than a wrong count would.
        for (const auto& b : ExportBoxes(w, k.entry, target, "vals")) ADD_FAILURE() << b.title << ": " << b.prompt;
        EXPECT_EQ(Panel(w, 1), "Complete!");
        EXPECT_EQ(Panel(w, 2), "4");
        EXPECT_EQ(Panel(w, 3), "4");
        ReadBack rb = Read(k.entry, target, "vals");
        // This and the two size checks below stop the test on failure, because the loops index
        // fields and rows without further checks.
        ASSERT_EQ(rb.error, "");
        ASSERT_EQ(rb.fields.size(), src.names.size());
        for (size_t c = 0; c < src.names.size(); ++c) {
            // Names are compared without regard to case, so a file kind that changes the case of
            // field names still passes.
            EXPECT_TRUE(vt::UCase(rb.fields[c].Name) == vt::UCase(src.names[c])) << rb.fields[c].Name;
            if (KeepsTypes(k.entry)) {
                EXPECT_EQ(rb.fields[c].Type, src.types[c]) << src.names[c];
            }
        }
        if (KeepsTypes(k.entry)) {
            // The longest BIGINT, -9223372036854775808, takes 19 digits and a sign, hence 20
            // characters.
            EXPECT_EQ(rb.fields[9].Size, 20) << "BIGINT as text of 20";
        }
        ASSERT_EQ(rb.rows.size(), src.rows.size());
        // r + 1 equals the k of the row, so a message such as "row 3 big" points straight at the
        // insert with k = 3.
        for (size_t r = 0; r < src.rows.size(); ++r)
            for (size_t c = 0; c < src.names.size(); ++c)
                ExpectValue(rb.rows[r][c], src.rows[r][c], k.entry, "row " + std::to_string(r + 1) + " " + src.names[c]);
    }
}

namespace {

// Runs whole exports under both drivers and looks at the boxes, the status panels and what is left
// in the target.
class RunBoth : public ExportBoth {
protected:
    // A table of ids 1..n with a text each.
    std::string Numbered(int n, const std::string& stem = "num") {
        // Row i holds the id i and the name 'n' followed by i, so Numbered(2) gives (1, 'n1') and
        // (2, 'n2').
        std::string t = Table(stem, "id INTEGER, name VARCHAR(10)");
        for (int i = 1; i <= n; ++i) raw->exec("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
        return t;
    }
    // Uses EXPECT since GoogleTest's ASSERT macros can only leave a void function; a read error is
    // recorded as a failure and the count is still returned.
    size_t RowsOf(const std::string& entry, const std::string& target, const std::string& table) {
        ReadBack rb = Read(entry, target, table);
        EXPECT_EQ(rb.error, "");
        return rb.rows.size();
    }
};
INSTANTIATE_TEST_SUITE_P(Db, RunBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

// A row of the problem box: its title, no icon, OK only.
void ExpectProblemBox(const testsupport::RecordedBox& b, const std::string& mentions) {
    // Looks for the given word inside the prompt instead of comparing all of it, so the exact
    // wording of the message stays free.
    EXPECT_EQ(b.title, "Problem with export");
    EXPECT_EQ(b.style, vt::vbOKOnly);
    EXPECT_NE(b.prompt.find(mentions), std::string::npos) << b.prompt;
}

}  // namespace

// A time of day is kept where the file can hold it, and refused naming the
// field where it cannot; the rows before the refused one stay in the file.
TEST_P(RunBoth, TimestampsWithATimeOfDay) {
    std::string t = Table("ts", "id INTEGER, stamp_at TIMESTAMP");
    // Midnight on purpose: with no time of day even a date-only field can hold it, so this row is
    // written by every kind and the next one is the first that can be refused.
    raw->exec("INSERT INTO " + t + " VALUES (1, '2024-03-15 00:00:00')");
    raw->exec("INSERT INTO " + t + " VALUES (2, '2024-03-15 13:45:30')");
    raw->exec("INSERT INTO " + t + " VALUES (3, '1999-12-31 23:59:59')");
    auto* w = OpenWizard("select id, stamp_at from " + t + " order by id");
    ASSERT_TRUE(w);
    const double day = odbctest::Day(2024, 3, 15).DateValue();
    // In the order of the ids, so want[r] belongs to row r of the file.
    const std::vector<double> want = {day, odbctest::Day(2024, 3, 15, 13, 45, 30).DateValue(),
                                      odbctest::Day(1999, 12, 31, 23, 59, 59).DateValue()};
    int n = 0;
    for (const Kind& k : WritableKinds()) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, "t" + std::to_string(++n));
        auto boxes = ExportBoxes(w, k.entry, target, "stamps");
        ReadBack rb = Read(k.entry, target, "stamps");
        // Holds for refused runs too: the target must be closed and readable after a failure.
        ASSERT_EQ(rb.error, "");
        // Paradox 3.x and 4.x tables may or may not have a timestamp field:
        // either the time is kept or it is refused, never lost.
        bool refused = !boxes.empty();
        // A kind marked holdsTime has to succeed. For the others the box decides: without one, all
        // three times must have been kept exactly.
        if (k.holdsTime || !refused) {
            // The streamed prompt is evaluated only when the check fails, that is when boxes has
            // an entry, so front() is not called on an empty list.
            EXPECT_TRUE(boxes.empty()) << boxes.front().prompt;
            EXPECT_EQ(Panel(w, 1), "Complete!");
            ASSERT_EQ(rb.rows.size(), 3u);
            for (size_t r = 0; r < 3; ++r)
                EXPECT_TRUE(rb.rows[r][1].VarType() == vt::vDate && rb.rows[r][1].DateValue() == want[r])
                    << "row " << r << ": " << Show(rb.rows[r][1]);
        } else {
            // One box although row 3 has a time of day as well: the run ends at the first refused
            // row.
            ASSERT_EQ(boxes.size(), 1u);
            ExpectProblemBox(boxes[0], "stamp_at");
            EXPECT_EQ(Panel(w, 1), "Failed!");
            EXPECT_EQ(Panel(w, 3), "1");
            ASSERT_EQ(rb.rows.size(), 1u);
            EXPECT_EQ(rb.rows[0][1].DateValue(), day);
        }
    }
}

// No rows: the empty table is made; panels 3 and 5 "0", panel 2 as it was.
TEST_P(RunBoth, AnEmptyResultCreatesTheEmptyTable) {
    std::string t = Numbered(3);
    // The ids are 1 to 3, so the condition matches nothing while the two columns are still
    // described.
    auto* w = OpenWizard("select id, name from " + t + " where id < 0");
    ASSERT_TRUE(w);
    int n = 0;
    for (const Kind& k : WritableKinds()) {
        SCOPED_TRACE(k.entry);
        // Marks the panels before each run. The wizard is shared, so without the marks a "0" from
        // the previous kind could pass for one written by this run.
        w->mSB->SetText(2, QStringLiteral("earlier"));
        w->mSB->SetText(3, QStringLiteral("earlier"));
        w->mSB->SetText(5, QStringLiteral("earlier"));
        std::string target = Target(k, "e" + std::to_string(++n));
        EXPECT_TRUE(ExportBoxes(w, k.entry, target, "empty").empty());
        EXPECT_EQ(Panel(w, 1), "Complete!");
        EXPECT_EQ(Panel(w, 2), "earlier");
        EXPECT_EQ(Panel(w, 3), "0");
        EXPECT_EQ(Panel(w, 5), "0");
        EXPECT_EQ(Panel(w, 4), "Errors:");
        ReadBack rb = Read(k.entry, target, "empty");
        ASSERT_EQ(rb.error, "");
        // The fields come from the column grid, so they exist even though no row was written.
        EXPECT_EQ(rb.fields.size(), 2u);
        EXPECT_TRUE(rb.rows.empty());
    }
}

// A value longer than its field: the problem box with the engine's words,
// panel 1 "Failed!", the rows before it in the file.
TEST_P(RunBoth, ATooLongValueGivesTheBoxAndKeepsTheRowsBeforeIt) {
    std::string t = Table("long", "id INTEGER, word VARCHAR(10)");
    raw->exec("INSERT INTO " + t + " VALUES (1, 'ab')");
    raw->exec("INSERT INTO " + t + " VALUES (2, 'abcd')");
    raw->exec("INSERT INTO " + t + " VALUES (3, 'x')");
    auto* w = OpenWizard("select id, word from " + t + " order by id");
    ASSERT_TRUE(w);
    // Column 3 is the length. Cutting word from 10 to 3 lets 'ab' in, while 'abcd' with its four
    // characters is refused as the second row.
    EditCell(w, 2, 3, QStringLiteral("3"));
    ASSERT_EQ(w->EG->TextMatrix(2, 3), "3");
    int n = 0;
    for (const Kind& k : WritableKinds()) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, "l" + std::to_string(++n));
        auto boxes = ExportBoxes(w, k.entry, target, "words");
        ASSERT_EQ(boxes.size(), 1u);
        ExpectProblemBox(boxes[0], "word");
        EXPECT_EQ(Panel(w, 1), "Failed!");
        // Rows read and rows written are counted apart: all three had been fetched when the second
        // was refused, and one had been stored.
        EXPECT_EQ(Panel(w, 2), "3");
        EXPECT_EQ(Panel(w, 3), "1");
        ReadBack rb = Read(k.entry, target, "words");
        ASSERT_EQ(rb.error, "");
        ASSERT_EQ(rb.rows.size(), 1u);
        EXPECT_EQ(rb.rows[0][1], Variant("ab"));
    }
}

// Only "0" in the Nulls column makes a required field; nullable (1) and
// unknown (2) give fields that take Nulls.
TEST_P(RunBoth, OnlyANullsCodeOfZeroMakesARequiredField) {
    std::string t = Table("nul", "id INTEGER NOT NULL, note VARCHAR(10), extra VARCHAR(10)");
    raw->exec("INSERT INTO " + t + " VALUES (1, 'a', NULL)");
    raw->exec("INSERT INTO " + t + " VALUES (2, NULL, 'b')");
    auto* w = OpenWizard("select id, note, extra from " + t + " order by id");
    ASSERT_TRUE(w);
    if (db == Db::Pg) {
        EXPECT_EQ(w->EG->TextMatrix(1, 5), "0");
    }
    EXPECT_EQ(w->EG->TextMatrix(2, 5), "1");
    // Sets the code for extra by hand, so that on PostgreSQL the three rows carry 0, 1 and 2.
    EditCell(w, 3, 5, QStringLiteral("2"));
    for (const Kind& k : {Kind{"Text;", "", true}, Kind{"dBASE IV;", "", false}, Kind{"Excel 8.0;", "b.xlsx", true}}) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, std::string("n") + k.entry);
        EXPECT_TRUE(ExportBoxes(w, k.entry, target, "notes").empty());
        // The definition outlives the run, which lets the Required flags be checked directly and
        // not through the file.
        ASSERT_TRUE(w->TableDefinition());
        const auto& fields = w->TableDefinition()->Fields();
        ASSERT_EQ(fields.Count(), 3);
        // Required on PostgreSQL only: for SQLite the same NOT NULL column is expected to give a
        // field that takes Nulls.
        EXPECT_EQ(fields(0).Required, db == Db::Pg);
        EXPECT_FALSE(fields(1).Required);
        EXPECT_FALSE(fields(2).Required);
        ReadBack rb = Read(k.entry, target, "notes");
        ASSERT_EQ(rb.rows.size(), 2u);
        EXPECT_TRUE(rb.rows[1][1].IsNull());
        EXPECT_TRUE(rb.rows[0][2].IsNull());
    }
}

// The edited type and target name of a row make the field.
TEST_P(RunBoth, AnEditedTypeAndTargetNameMakeTheField) {
    std::string t = Numbered(2);
    auto* w = OpenWizard("select id, name from " + t + " order by id");
    ASSERT_TRUE(w);
    // 12 is the type code of Varchar, so the INTEGER column id is written as text; that is why the
    // values below are compared with "1" and "2" as strings.
    EditCell(w, 1, 1, QStringLiteral("12"));
    EditCell(w, 1, 6, QStringLiteral("renamed"));
    const Kind text{"Text;", "", true};
    std::string target = Target(text, "x");
    Export(w, text.entry, target, "edited");
    ReadBack rb = Read(text.entry, target, "edited");
    ASSERT_EQ(rb.error, "");
    ASSERT_EQ(rb.fields.size(), 2u);
    EXPECT_EQ(rb.fields[0].Name, "renamed");
    EXPECT_EQ(rb.fields[0].Type, vt::deskdb::dbText);
    ASSERT_EQ(rb.rows.size(), 2u);
    EXPECT_EQ(rb.rows[0][0], Variant("1"));
    EXPECT_EQ(rb.rows[1][0], Variant("2"));
}

// A type the table does not hold is refused before the target is opened.
TEST_P(RunBoth, AnUnknownTypeIsRefusedBeforeTheTargetOpens) {
    std::string t = Numbered(2);
    auto* w = OpenWizard("select id, name from " + t);
    ASSERT_TRUE(w);
    const Kind book{"Excel 8.0;", "book.xlsx", true};
    // Three ways to miss: a number without a type, a word that is no number, and a blank cell.
    for (const char* code : {"99", "abc", ""}) {
        SCOPED_TRACE(code);
        EditCell(w, 2, 1, QString::fromLatin1(code));
        std::string target = Target(book, std::string("u") + code);
        auto boxes = ExportBoxes(w, book.entry, target, "typed");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "User Error");
        EXPECT_EQ(boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
        EXPECT_NE(boxes[0].prompt.find("row 2 (name)"), std::string::npos) << boxes[0].prompt;
        EXPECT_FALSE(std::filesystem::exists(target));
        // The status is set before the types are checked, and this refusal does not change it to
        // "Failed!".
        EXPECT_EQ(Panel(w, 1), "Creating Table...");
    }
}

// Access databases cannot be written: the box, and no file.
TEST_P(RunBoth, AccessGivesTheBoxAndCreatesNoFile) {
    std::string t = Numbered(1);
    auto* w = OpenWizard("select id from " + t);
    ASSERT_TRUE(w);
    std::string target = Path("new.mdb").toStdString();
    auto boxes = ExportBoxes(w, "Access", target, "acc");
    ASSERT_EQ(boxes.size(), 1u);
    ExpectProblemBox(boxes[0], "Access");
    EXPECT_FALSE(std::filesystem::exists(target));
    // The same box as for an engine failure, but the status stays at its starting text instead of
    // turning to "Failed!".
    EXPECT_EQ(Panel(w, 1), "Creating Table...");
}

// The drop question: Cancel leaves the table, every run asks again, OK
// drops it and writes the rows of the statement run afresh.
TEST_P(RunBoth, TheDropQuestionIsAskedOnEveryRun) {
    std::string t = Numbered(2);
    auto* w = OpenWizard("select id, name from " + t);
    ASSERT_TRUE(w);
    int n = 0;
    for (const Kind& k : {Kind{"Text;", "", true}, Kind{"dBASE IV;", "", false}, Kind{"Excel 8.0;", "book.xlsx", true},
                          Kind{"Paradox 5.x;", "", true}, Kind{"HTML Export;", "out.html", true}}) {
        SCOPED_TRACE(k.entry);
        std::string target = Target(k, "d" + std::to_string(++n));
        // Counted anew for each kind because the loop adds a source row every time: 2 for the
        // first kind, 3 for the second, up to 6 for the fifth.
        const size_t before = std::stoul(Scalar("select count(*) from " + t));
        Export(w, k.entry, target, "again");
        ASSERT_EQ(RowsOf(k.entry, target, "again"), before);
        // Makes old and new tables distinguishable: the table on file keeps "before" rows until it
        // is replaced, and a fresh run writes one more.
        raw->exec("INSERT INTO " + t + " VALUES (" + std::to_string(100 + n) + ", 'more')");
        // Cancelled twice, to show that the first answer is not remembered for the next run.
        for (int answer : {vt::vbCancel, vt::vbCancel}) {
            // The answer is queued before the export starts, as the question is answered while
            // Export is running.
            host->msgAnswers.push_back(answer);
            size_t mark = host->boxes.size();
            // Overwrites the status, so the text checked below must come from this run and not
            // from the one before.
            w->mSB->SetText(1, QStringLiteral("x"));
            Export(w, k.entry, target, "again");
            auto boxes = BoxesSince(mark);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].prompt, "Table Already Exists, Delete?");
            EXPECT_EQ(boxes[0].title, "Decision");
            EXPECT_EQ(boxes[0].style, vt::vbOKCancel | vt::vbQuestion);
            EXPECT_EQ(Panel(w, 1), "Creating Table...");
            EXPECT_EQ(RowsOf(k.entry, target, "again"), before);
        }
        host->msgAnswers.push_back(vt::vbOK);
        // The single box is the drop question itself; a second one would mean that the export had
        // a problem.
        ASSERT_EQ(ExportBoxes(w, k.entry, target, "again").size(), 1u);
        EXPECT_EQ(Panel(w, 1), "Complete!");
        EXPECT_EQ(RowsOf(k.entry, target, "again"), before + 1);
    }
}

// The two refusals of the run: nothing opened, nothing executed.
TEST_P(RunBoth, APrepareFailureOrNoColumnsIsRefused) {
    std::string t = Numbered(1);
    struct Case {
        std::string sql;
        const char* prompt;
    };
    // The first statement fails to prepare. The second prepares well but has no result columns,
    // and it would change the table if it were executed.
    const Case cases[] = {
        {"select nosuchcolumn from " + t,
         "Your statement has an error... please use the Vantorel to Syntax check your statement before attempting "
         "to export."},
        {"insert into " + t + " values (9, 'added')",
         "Your statement does not return any column data...  It would be pretty existential to export it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        auto* w = OpenWizard(c.sql);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->EG->Rows(), 1);
        std::string target = Path("refused").toStdString();
        auto boxes = ExportBoxes(w, "Text;", target, "refused");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].prompt, c.prompt);
        EXPECT_EQ(boxes[0].title, "User Error");
        EXPECT_EQ(boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
        EXPECT_FALSE(std::filesystem::exists(target));
        // Still the one row from Numbered(1), so neither opening the wizard nor pressing Export
        // ran the insert.
        EXPECT_EQ(Scalar("select count(*) from " + t), "1");
    }
}

// A block fetch setting of one row still exports every row.
TEST_P(RunBoth, ARowSetSettingOfOneExportsEveryRow) {
    std::string t = Numbered(5);
    // Set before the wizard opens. With blocks of one row, the five rows need five fetches, so a
    // run that stopped after its first block would write a single row.
    vt::gExtFetchRows = Variant("1");
    auto* w = OpenWizard("select id, name from " + t);
    ASSERT_TRUE(w);
    const Kind text{"Text;", "", true};
    std::string target = Target(text, "one");
    Export(w, text.entry, target, "ones");
    EXPECT_EQ(Panel(w, 1), "Complete!");
    EXPECT_EQ(RowsOf(text.entry, target, "ones"), 5u);
}

// The statement lives from run to run: dropped after the description,
// left allocated after a run, dropped by the next description.
TEST_P(RunBoth, TheStatementsLifeBetweenRuns) {
    std::string t = Numbered(2);
    auto* w = OpenWizard("select id from " + t);
    ASSERT_TRUE(w);
    // Free() is true while no statement is allocated; the checks below follow it through a run and
    // a new description.
    EXPECT_TRUE(w->Statement()->Free());
    Export(w, "Text;", Path("").toStdString(), "life");
    EXPECT_FALSE(w->Statement()->Free());
    w->SetStmt(Variant("select name from " + t));
    EXPECT_TRUE(w->Statement()->Free());
    EXPECT_EQ(w->EG->TextMatrix(1, 0), "name");
}

// A failure of the statement itself is not an empty export: its diagnostic
// shows, and panel 1 does not say "Complete!".
TEST_F(ExportRun, AStatementFailingAtExecuteOrFetchIsReported) {
    // PostgreSQL only, because the statements use its generate_series.
    Login(Db::Pg);
    vt::gExtFetchRows = Variant(int32_t{100});
    struct Case {
        const char* what;
        std::string sql;
        bool created;
        int rows;  // rows in the file afterwards
    };
    // In the first, g - g is 0 for every row, so nothing can be delivered. In the second the
    // divisor reaches 0 at g = 1600, after 1599 good rows.
    const Case cases[] = {
        {"at once", "select 10 / (g - g) as q from generate_series(1, 3) g", false, 0},
        {"after 1600 rows", "select 10 / (1600 - g) as q from generate_series(1, 3000) g", true, 1000},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* w = OpenWizard(c.sql);
        ASSERT_TRUE(w);
        std::string target = Target(Kind{"Text;", "", true}, "f" + std::to_string(++n));
        auto boxes = ExportBoxes(w, "Text;", target, "fails");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].prompt.find("SQL error"), std::string::npos) << boxes[0].prompt;
        EXPECT_EQ(Panel(w, 1), "Failed!");
        ReadBack rb = Read("Text;", target, "fails");
        if (!c.created) {
            // The failure comes before the table is made, so reading it must give an error.
            EXPECT_NE(rb.error, "");
        } else {
            EXPECT_EQ(rb.error, "");
            // A range, not an exact count: how many of the 1599 good rows arrive before the error
            // depends on how they are fetched. At least 1000 must be kept.
            EXPECT_GE(static_cast<int>(rb.rows.size()), c.rows);
            EXPECT_LT(static_cast<int>(rb.rows.size()), 1600);
        }
    }
}

// A table the engine cannot make (a field name dBASE cannot hold, a name
// given twice): the problem box with the engine's words, the target closed,
// and the next run works.
TEST_P(RunBoth, ATableTheEngineCannotMakeGivesTheBox) {
    std::string t = Numbered(2);
    auto* w = OpenWizard("select id, name from " + t);
    ASSERT_TRUE(w);
    const Kind dbf{"dBASE IV;", "", false};
    struct Case {
        int row;
        const char* name;
        const char* mentions;
    };
    // The first name has 20 characters where a dBASE field name takes 10. The second gives row 2
    // the name already used by row 1.
    const Case cases[] = {{1, "a_much_too_long_name", "a_much_too_long_name"}, {2, "id", "id"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditCell(w, c.row, 6, QString::fromLatin1(c.name));
        std::string target = Target(dbf, "c" + std::to_string(++n));
        auto boxes = ExportBoxes(w, dbf.entry, target, "made");
        ASSERT_EQ(boxes.size(), 1u);
        ExpectProblemBox(boxes[0], c.mentions);
        EXPECT_EQ(Panel(w, 1), "Failed!");
        EXPECT_NE(Read(dbf.entry, target, "made").error, "");
        // Puts the right name back, so the next case has just its own mistake and the last export
        // below starts from a valid grid.
        EditCell(w, c.row, 6, QString::fromLatin1(c.row == 1 ? "id" : "name"));
    }
    std::string target = Target(dbf, "ok");
    Export(w, dbf.entry, target, "made");
    EXPECT_EQ(Panel(w, 1), "Complete!");
    EXPECT_EQ(RowsOf(dbf.entry, target, "made"), 2u);
}
