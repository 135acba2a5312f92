// Step 1 over every kind of source: files written with the desktop engine
// imported into new tables of both data sources; the table chooser, the
// file dialog's requests and the column lists.
#include <QFontMetrics>
#include <QStyle>
#include <QTimer>

#include "test_import_fixture.h"

using namespace importtest;
using namespace vt::deskdb;

namespace {

// One row of the source table. The pointers refer to string literals, so a SourceCase can be
// copied freely into the test parameters.
struct SourceCase {
    // The connect string. It goes to the engine when the file is written and to the wizard when it
    // is read, and its prefix decides how the database is addressed.
    const char* kind;
    const char* file;     // written in the test's folder; the dialog's answer
    const char* table;    // the table written
    const char* pick;     // the chooser's answer (none: no chooser)
    const char* title;    // of the file dialog
};

// Position matters: the chooser test below takes kSources[5] as its Paradox 5.x source, so a row
// added above that one shifts what it runs on. For Text the table is the file name with its
// extension, while for Excel it is a sheet in the book.
const SourceCase kSources[] = {
    {"dBASE III;", "sales.dbf", "sales", "", "Choose a DBase File"},
    {"dBASE IV;", "sales.dbf", "sales", "", "Choose a DBase File"},
    {"dBASE V;", "sales.dbf", "sales", "", "Choose a DBase File"},
    {"Paradox 3.x;", "parts.db", "parts", "parts.db", "Choose a Paradox Database"},
    {"Paradox 4.x;", "parts.db", "parts", "parts.db", "Choose a Paradox Database"},
    {"Paradox 5.x;", "parts.db", "parts", "parts.db", "Choose a Paradox Database"},
    {"Excel 3.0;", "book.xlsx", "Orders", "Orders", "Choose a Microsoft Excel File"},
    {"Excel 4.0;", "book.xlsx", "Orders", "Orders", "Choose a Microsoft Excel File"},
    {"Excel 5.0;", "book.xlsx", "Orders", "Orders", "Choose a Microsoft Excel File"},
    {"Text;", "lines.csv", "lines.csv", "", "Choose a Text File"},
};

// One source, the database it is imported into and the block size of the first of its two imports.
struct KindCase {
    SourceCase src;
    Db db;
    const char* rowsPerBind;
};

// Each source adds two cases, Pg before Lite, so i is even for Pg and odd for Lite: Pg starts with
// "250" and Lite with "1". The test body switches to the other value for its second import, so
// both databases still run both paths. Ten sources give twenty cases.
std::vector<KindCase> KindCases() {
    std::vector<KindCase> out;
    int i = 0;
    for (const auto& s : kSources)
        for (Db d : {Db::Pg, Db::Lite}) out.push_back({s, d, (i++ % 2) ? "1" : "250"});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.src.kind << " " << c.src.file << " into " << odbctest::DbName(c.db) << ", rows per bind "
        << c.rowsPerBind;
}

// GoogleTest accepts letters, digits and underscores in a parameter name and needs every name to
// be unique. "Paradox 3.x;" becomes "Paradox3x", and the ten kinds stay distinct once their
// punctuation is gone.
std::string KindName(const ::testing::TestParamInfo<KindCase>& i) {
    std::string n;
    // The cast keeps a negative char out of isalnum, whose behaviour is undefined for it.
    for (char c : std::string(i.param.src.kind))
        if (std::isalnum(static_cast<unsigned char>(c))) n += c;
    return n + "_" + odbctest::DbName(i.param.db) + "_" + (std::string(i.param.rowsPerBind) == "1" ? "single" : "blocks");
}

// Seven records of (id, name, amount, day) written through the engine.
void WriteSource(const std::string& folder, const SourceCase& s) {
    // For text, dBASE and Paradox the database is a folder and each table a file in it, so the
    // folder is opened. Excel falls through to the last branch, where the workbook itself is the
    // database. rfind(prefix, 0) == 0 is a "starts with" test.
    std::string name = std::string(s.kind) == "Text;" || std::string(s.kind).rfind("dBASE", 0) == 0 ||
                               std::string(s.kind).rfind("Paradox", 0) == 0
                           ? folder
                           : folder + "/" + s.file;
    auto db = DBEngine::Get()->OpenDatabase(name, vt::Variant(false), false, s.kind);
    auto td = db->CreateTableDef(s.table);
    td->Fields().Append(td->CreateField("id", dbLong));
    // Twelve characters are enough for the longest value written here, "item 7".
    td->Fields().Append(td->CreateField("name", dbText, vt::Variant(int32_t{12})));
    td->Fields().Append(td->CreateField("amount", dbDouble));
    td->Fields().Append(td->CreateField("day", dbDate));
    // The definition is appended once its fields are complete, and before the recordset is opened,
    // which needs the table to exist.
    db->TableDefs().Append(td);
    auto rs = db->OpenRecordset(s.table);
    // Quarters are exact in binary, so record 6 holds exactly 6 * 0.25 = 1.5 and the test can
    // compare it without a tolerance.
    for (int k = 1; k <= 7; ++k) {
        rs->AddNew();
        rs->Fields(0).Value = vt::Variant(int32_t{k});
        rs->Fields(1).Value = vt::Variant("item " + std::to_string(k));
        rs->Fields(2).Value = vt::Variant(k * 0.25);
        rs->Fields(3).Value = odbctest::Day(2023, 5, k);
        // Update stores the record begun by AddNew; leaving it out would lose the values just set.
        rs->Update();
    }
    // Recordset first, then database: the wizard opens the same file next and must find it
    // finished.
    rs->Close();
    db->Close();
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one ImportTest already has.
class ImportKinds : public ImportTest, public ::testing::WithParamInterface<KindCase> {
protected:
    // The base fixture is set up before the login, so that each test body starts connected to the
    // database of its parameter.
    void SetUp() override {
        ImportTest::SetUp();
        Login(GetParam().db);
    }
};

}  // namespace

// Runs the wizard twice over one source file: first through the generated CREATE TABLE, then
// through the mapping step into the table just made. The seven records must therefore stand there
// twice at the end.
TEST_P(ImportKinds, SourceIntoNewThenExistingTable) {
    const KindCase& c = GetParam();
    std::string folder = dir.path().toStdString();
    ASSERT_NO_THROW(WriteSource(folder, c.src));
    std::string t = Table("kind");
    ImportNew(c.src.kind, folder + "/" + c.src.file, t, c.rowsPerBind, c.src.pick);
    // Guards the [0] below: without a request the test stops here instead of reading past the end.
    ASSERT_FALSE(host->fileRequests.empty());
    EXPECT_EQ(host->fileRequests[0].title, c.src.title);
    EXPECT_EQ(Rows(t), 7) << (host->Prompts().empty() ? "" : host->Prompts().back());
    auto r = Query("SELECT id, amount FROM " + Qualified(t) + " WHERE id = 6");
    ASSERT_EQ(r.size(), 1u);
    // The value arrives as text, and stod makes the check independent of how a driver writes it,
    // such as "1.5" or "1.50".
    EXPECT_EQ(std::stod(*r[0][1]), 1.5);
    // Compares the beginning of the message; what follows the count is left open.
    EXPECT_EQ(MsgBoxes().back().prompt.rfind("7 records imported! ", 0), 0u);
    EXPECT_FALSE(vt::ImpWizGetTableName::IfOpen());
    ExpectAccounted(t);
    // Again, into the table that now exists: the mapping step, every
    // column paired with its namesake, the other path.
    vt::ImpWiz* w = Step1(c.src.kind, folder + "/" + c.src.file, c.src.pick);
    ASSERT_TRUE(w);
    Pick(w);
    vt::ImpWiz4* w4 = ToMapping(w, t);
    ASSERT_TRUE(w4);
    // The loop below addresses rows 0 to 3 directly, so both lists must have exactly four entries
    // before it starts.
    ASSERT_EQ(w4->List1->count(), 4);
    ASSERT_EQ(w4->List2->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // Rows are taken by a fixed index, which relies on paired names staying in List1.
        // MatchFixedString ignores case, so a namesake is found even if the catalog spells it in
        // another case.
        w4->List1->setCurrentRow(i);
        auto b = w4->List2->findItems(w4->List1->item(i)->text(), Qt::MatchFixedString);
        ASSERT_FALSE(b.isEmpty());
        w4->List2->setCurrentItem(b.front());
        w4->cbAddRelationship_Click();
    }
    // Takes the block size the first import did not use.
    w4->Text2->setText(QString::fromLatin1(std::string(c.rowsPerBind) == "1" ? "250" : "1"));
    w4->Command1_Click();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz4::IfOpen());
    // Seven from the first import and seven appended by the second.
    EXPECT_EQ(Rows(t), 14);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportKinds, ::testing::ValuesIn(KindCases()), KindName);

// An ODBC source: the small login dialog, then the chooser of its tables.
TEST_F(ImportTest, OdbcSourceAsksForTheDataSourceAndItsTable) {
    // The target is PostgreSQL while the source below is SQLite, so the records cross from one
    // driver to the other.
    Login(Db::Pg);
    auto lite = testsupport::LiteDsn();
    testsupport::RawConnection src(lite);
    ASSERT_TRUE(src.ok());
    std::string srcTable = odbctest::UniqueName("odbcsrc");
    src.exec("CREATE TABLE " + srcTable + " (id INTEGER, name VARCHAR(10))");
    // The third record has a NULL name; the count of 3 at the end shows that it is imported too.
    src.exec("INSERT INTO " + srcTable + " VALUES (1, 'one'), (2, 'two'), (3, NULL)");
    bool asked = false;
    // The login dialog is modal and blocks ImportNew, so the answers are queued beforehand and run
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<vt::ImportOdbcLogin*>(QApplication::activeModalWidget());
        // An ASSERT in a lambda leaves just the lambda. The flag is set after it, so a missing
        // dialog also fails the check on asked further down.
        ASSERT_TRUE(d);
        asked = true;
        EXPECT_EQ(d->pwd->echoMode(), QLineEdit::Password);
        d->dsn->setCurrentText(QString::fromStdString(lite.dsn));
        d->uid->setText(QStringLiteral("someone"));
        d->pwd->setText(QStringLiteral("a;b}c"));
        // A password with a semicolon or a closing brace has to be wrapped in braces with each
        // closing brace doubled: a;b}c becomes {a;b}}c}. The plain user name stays bare.
        EXPECT_EQ(d->ConnectText(), "ODBC;DSN=" + lite.dsn + ";UID=someone;PWD={a;b}}c}");
        d->cmdOK->click();
    });
    std::string t = Table("fromodbc");
    ImportNew("ODBC;", std::nullopt, t, "250", srcTable);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(host->fileRequests.empty());
    EXPECT_EQ(Rows(t), 3);
    // The test created this table itself on the source connection, so it also drops it there.
    src.exec("DROP TABLE " + srcTable);
}

// Access: nothing here writes an .mdb; a file that is none is refused by
// the engine, and the step closes after the "Program Error" box.
TEST_F(ImportTest, AccessSourceRefusedByTheEngineClosesTheStep) {
    Login(Db::Lite);
    std::string file = WriteCsv("orders.mdb", "not an Access database");
    vt::ImpWiz* w = Step1("Access;", file, "-");
    EXPECT_FALSE(w);
    ASSERT_FALSE(host->fileRequests.empty());
    EXPECT_EQ(host->fileRequests[0].title, "Choose a Microsoft Access Database");
    EXPECT_EQ(host->fileRequests[0].filter, "Access Databases |*.mdb;*.MDB");
    // Exactly one box: the refusal must not be followed by a second message as the step closes.
    ASSERT_EQ(MsgBoxes().size(), 1u);
    EXPECT_EQ(MsgBoxes()[0].title, "Program Error");
    EXPECT_EQ(MsgBoxes()[0].prompt.rfind("The following error occured whilst trying to open the database\r", 0), 0u);
    EXPECT_EQ(MsgBoxes()[0].style, vt::vbOKOnly | vt::vbQuestion);
}

// Cancelling the chooser, or closing it by its frame, closes step 1 without
// a message.
TEST_F(ImportTest, ChooserCancelledOrClosedEndsTheStepSilently) {
    Login(Db::Lite);
    std::string folder = dir.path().toStdString();
    ASSERT_NO_THROW(WriteSource(folder, kSources[5]));
    // The answer "-" cancels the chooser.
    EXPECT_FALSE(Step1("Paradox 5.x;", folder + "/parts.db", "-"));
    EXPECT_TRUE(MsgBoxes().empty());
    // Replaces the host's pump, so that the chooser is closed by its window frame instead of by a
    // button. Visibility is checked because the window can exist before it is shown.
    host->pump = [] {
        QCoreApplication::processEvents();
        if (auto* c = vt::ImpWizGetTableName::IfOpen(); c && c->isVisible()) c->close();
    };
    host->fileAnswers.push_back(folder + "/parts.db");
    // The type and the queued file answer must be in place before OpenIsam, which uses both.
    vt::ImpWiz::Instance()->ImportType = vt::Variant("Paradox 5.x;");
    vt::ImpWiz::ShowWizard()->OpenIsam();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz::IfOpen());
    EXPECT_TRUE(MsgBoxes().empty());
    // Next Step with nothing chosen asks again and keeps the chooser.
    auto* c = vt::ImpWizGetTableName::Instance();
    c->show();
    c->Command1_Click();
    EXPECT_EQ(host->Prompts(), (std::vector<std::string>{"No Table Selected!"}));
    EXPECT_TRUE(vt::ImpWizGetTableName::IfOpen());
    c->close();
}

// The chooser's caption shows whole: the window, as the first step shows
// it, is as wide as the caption in a bold form of the window's font beside
// the frame's icon and three buttons.
TEST_F(ImportTest, ChooserIsWideEnoughForItsCaption) {
    Login(Db::Lite);
    int width = 0, needed = 0;
    // Measures the chooser while it is on screen and then clicks it away, as OpenIsam would
    // otherwise go on waiting for an answer. Calls before it is visible return early and leave
    // both numbers at 0.
    host->pump = [&] {
        QCoreApplication::processEvents();
        auto* c = vt::ImpWizGetTableName::IfOpen();
        if (!c || !c->isVisible()) return;
        QFont title = c->font();
        title.setBold(true);
        const int bar = c->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, c);
        width = c->width();
        // The icon and the three buttons are each counted as a square of the title bar's height:
        // with a bar of 24 pixels, 96 are added to the text's width.
        needed = QFontMetrics(title).horizontalAdvance(c->windowTitle()) + 4 * bar;
        c->Command3_Click();
    };
    host->fileAnswers.push_back(VANTOREL_FIXTURES "/xls/lo_values.xls");
    vt::ImpWiz::Instance()->ImportType = vt::Variant("Excel 5.0;");
    vt::ImpWiz::ShowWizard()->OpenIsam();
    guitest::Settle();
    // Without this check a chooser that never appeared would pass, as 0 >= 0 holds.
    ASSERT_GT(needed, 0) << "the chooser did not show";
    EXPECT_GE(width, needed);
}

// The file dialog: cancel closes silently, an empty name gives the box.
TEST_F(ImportTest, FileDialogCancelledOrEmpty) {
    Login(Db::Lite);
    // No value stands for a cancelled dialog, and the empty string below for a dialog accepted
    // without a name; the wizard must tell the two apart.
    EXPECT_FALSE(Step1("dBASE IV;", std::nullopt));
    EXPECT_TRUE(MsgBoxes().empty());
    EXPECT_EQ(host->fileRequests.back().filter, "Dbase Files |*.dbf;*.DBF");
    EXPECT_FALSE(Step1("Text;", std::string()));
    EXPECT_EQ(host->Prompts(), (std::vector<std::string>{"Null filenames not allowed.  Try again!"}));
    EXPECT_EQ(MsgBoxes().back().title, "User Error");
    EXPECT_EQ(host->fileRequests.back().filter,
              "Comma Seperated (*.csv)|*.csv;*.CSV|Fixed Length, Requires Schemea.ini|*.txt;*.TXT");
}

// The edge cases are a file in the root, whose folder stays "/", and a bare file name, whose
// folder is empty.
TEST(ImportPaths, FolderAndFileOfAPath) {
    struct Case {
        const char *path, *dir, *file;
    };
    for (Case c : {Case{"/data/sales.dbf", "/data", "sales.dbf"}, Case{"/sales.dbf", "/", "sales.dbf"},
                   Case{"sales.dbf", "", "sales.dbf"}, Case{"/a/b/c.csv", "/a/b", "c.csv"}}) {
        EXPECT_EQ(vt::ImpWiz::StripDirName(c.path), c.dir) << c.path;
        EXPECT_EQ(vt::ImpWiz::StripFileName(c.path), c.file) << c.path;
    }
}

// The column lists: a column chosen twice, the picture buttons, a second
// open appending its fields, and the hand-over of n names and an empty end.
TEST_F(ImportTest, ColumnListsAndHandOver) {
    Login(Db::Lite);
    std::string file = NumberedCsv("cols.csv", 3);
    vt::ImpWiz* w = Step1("Text;", file);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Import -- Step 1");
    QMenuBar* bar = vt::ui::ChildMenus(w);
    ASSERT_TRUE(bar);
    QStringList menus;
    for (QAction* a : bar->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Windows", "&Help"}));
    EXPECT_EQ(w->Picture3->toolTip(), "Copy All Fields to List");
    EXPECT_FALSE(w->Picture1->icon().isNull());
    // With nothing chosen the step refuses to go on and stays open, so w remains usable.
    w->Command1_Click();
    EXPECT_EQ(host->Prompts().back(), "You have not selected any column to import!");
    Pick(w, {"amount", "id", "amount"});
    // Reads the list afresh at each call, so it shows the state after the latest click.
    auto names = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < w->List2->count(); ++i) v.push_back(w->List2->item(i)->text().toStdString());
        return v;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"amount", "id", "amount"}));
    w->List2->setCurrentRow(0);
    w->Picture1_Click();  // the first one up: nothing
    EXPECT_EQ(names(), (std::vector<std::string>{"amount", "id", "amount"}));
    w->List2->setCurrentRow(1);
    // The entry trades places with the one above and the selection follows it, from row 1 to row
    // 0.
    w->Picture1_Click();
    EXPECT_EQ(names(), (std::vector<std::string>{"id", "amount", "amount"}));
    EXPECT_EQ(w->List2->currentRow(), 0);
    w->List2->setCurrentRow(2);
    w->Picture2_Click();  // the last one down: nothing
    w->List2->setCurrentRow(0);
    w->Picture2_Click();
    EXPECT_EQ(names(), (std::vector<std::string>{"amount", "id", "amount"}));
    // The list is now amount, id, amount; the double click removes the selected "id" and leaves
    // the two others.
    w->List2->setCurrentRow(1);
    w->List2_DblClick();
    EXPECT_EQ(names(), (std::vector<std::string>{"amount", "amount"}));
    // Copying all fields replaces the choice: two entries become the four of the file, not six.
    w->Picture3_Click();
    EXPECT_EQ(names(), (std::vector<std::string>{"id", "name", "amount", "day"}));
    w->Command2_Click();
    EXPECT_EQ(w->List2->count(), 0);
    // A second open while the step is open appends its fields.
    host->fileAnswers.push_back(file);
    vt::ImpWiz::Instance()->ImportType = vt::Variant("Text;");
    vt::ImpWiz::ShowWizard()->OpenIsam();
    // The four fields of the first open and the same four again. w is still valid because the
    // second open reuses the window.
    EXPECT_EQ(w->List1->count(), 8);
    Pick(w, {"id", "id", "day"});
    w->Command1_Click();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz::IfOpen());
    vt::ImpWiz2* w2 = vt::ImpWiz2::IfOpen();
    ASSERT_TRUE(w2);
    const vt::Variant& cols = w2->ImportColumns();
    ASSERT_TRUE(cols.IsArray());
    // Three names take indexes 0 to 3 because of the empty last element, so code walking this
    // array must stop one short of UBound.
    EXPECT_EQ(cols.UBound(1), 3);
    EXPECT_EQ(cols.At(0).Text(), "id");
    EXPECT_EQ(cols.At(1).Text(), "id");
    EXPECT_EQ(cols.At(2).Text(), "day");
    EXPECT_TRUE(cols.At(3).IsEmpty());
    // Step 2 refuses blanks; a column twice stands twice in the CREATE text.
    w2->Lib->setText(QStringLiteral("  "));
    // The table name is filled in, so the refusal comes from the blank library alone: spaces do
    // not count as a value.
    w2->Table->setText(QStringLiteral("x"));
    w2->Command1_Click();
    EXPECT_EQ(host->Prompts().back(), "Table and Library must contain values!");
    std::string t = Table("twice");
    w2->Lib->setText(QStringLiteral("main"));
    w2->Table->setText(QString::fromStdString(t));
    w2->Command1_Click();
    guitest::Settle();
    vt::ImpWiz3* w3 = vt::ImpWiz3::IfOpen();
    ASSERT_TRUE(w3);
    // Only "day" is delimited, as a reserved word. The INSERT names no columns, so it needs one
    // placeholder for each entry of the CREATE text, the repeated id included.
    EXPECT_EQ(w3->Text1->toPlainText().toStdString(),
              "Create Table main." + t + " (id  INTEGER, \nid  INTEGER, \n\"day\"  DATE )");
    EXPECT_EQ(w3->InsertStatement().Text(), "insert into main." + t + " values (?,?,?)");
    w3->Command3_Click();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz3::IfOpen());
    // The statement was never run, so there is no table to drop after the test.
    tables.clear();
}

// The editor's twelve items name their kinds and open the first step.
TEST_F(ImportTest, EditorItemsOpenTheFirstStep) {
    Login(Db::Lite);
    vt::MainMdi::IfOpen()->mnuMdiNew->trigger();
    guitest::Settle();
    vt::form1* ed = guitest::Editors().back();
    struct Item {
        QAction* a;
        const char* title;
    };
    // Eleven items that ask for a file. The twelfth, ODBC, opens a login dialog instead and is
    // handled after the loop.
    for (Item it : {Item{ed->mnuImportAccess, "Choose a Microsoft Access Database"},
                    Item{ed->mnuImportDbaseIII, "Choose a DBase File"}, Item{ed->mnuImportDbaseIV, "Choose a DBase File"},
                    Item{ed->mnuImportDbaseV, "Choose a DBase File"},
                    Item{ed->mnuImportParadox50, "Choose a Paradox Database"},
                    Item{ed->mnuImportParadox4X, "Choose a Paradox Database"},
                    Item{ed->mnuImportParadox3X, "Choose a Paradox Database"},
                    Item{ed->mnuImportExcel30, "Choose a Microsoft Excel File"},
                    Item{ed->mnuImportExcel40, "Choose a Microsoft Excel File"},
                    Item{ed->mnuImportExcel50, "Choose a Microsoft Excel File"},
                    Item{ed->mnuImportTextFile, "Choose a Text File"}}) {
        EXPECT_TRUE(it.a->isEnabled());
        size_t before = host->fileRequests.size();
        it.a->trigger();
        guitest::Settle();
        // Exactly one new request, so that back() is known to belong to this item.
        ASSERT_EQ(host->fileRequests.size(), before + 1) << it.a->text().toStdString();
        EXPECT_EQ(host->fileRequests.back().title, it.title);
        EXPECT_FALSE(vt::ImpWiz::IfOpen());  // cancelled: closed silently
    }
    // These indexes follow the order of the loop: request 5 came from Paradox 4.x and request 9
    // from Excel 5.0.
    EXPECT_EQ(host->fileRequests[5].filter, "Paradox Databases |*.db;*.DB");
    EXPECT_EQ(host->fileRequests[9].filter, "Excel Files |*.xls;*.xlsx;*.XLS;*.XLSX");
    // Queued before the trigger, since the modal dialog holds up the test until it is cancelled.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<vt::ImportOdbcLogin*>(QApplication::activeModalWidget())) d->cmdCancel->click();
    });
    ed->mnuImportODBCSource->trigger();
    guitest::Settle();
    EXPECT_FALSE(vt::ImpWiz::IfOpen());
    EXPECT_TRUE(MsgBoxes().empty());
}

// Bad bytes in a text source, on both paths: a value holding a NUL cannot
// reach the server whole, so its record fails alone into the error file; a
// byte that is no UTF-8 leaves the file's good letters as they are.
struct BadBytesCase {
    Db db;
    const char* rowsPerBind;
    friend void PrintTo(const BadBytesCase& c, std::ostream* os) {
        *os << odbctest::DbName(c.db) << ", rows per bind " << c.rowsPerBind;
    }
};

class ImportBadBytes : public ImportTest, public ::testing::WithParamInterface<BadBytesCase> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        Login(GetParam().db);
    }
};

TEST_P(ImportBadBytes, NulFailsItsRecordAloneAndOneBadByteSpoilsNoLetters) {
    using namespace std::string_literals;
    // The s suffix keeps the whole literal: passed as a plain C string it would end at the first
    // NUL, inside record 2. Record 1 holds é as two UTF-8 bytes and record 3 holds ü as the single
    // byte FC.
    std::string file = WriteCsv("bad.csv", "id,name\r\n1,caf\xC3\xA9\r\n2,\"ab\0cd\"\r\n3,M\xFCller\r\n4,ab\0\r\n5,five\r\n"s);
    std::string t = Table("badbytes");
    ImportNew("Text;", file, t, GetParam().rowsPerBind);
    // rtrim removes padding that the column type of the new table may add.
    auto r = Query("SELECT id, rtrim(name) FROM " + Qualified(t) + " ORDER BY id");
    ASSERT_EQ(r.size(), 3u) << (host->Prompts().empty() ? "" : host->Prompts().back());
    std::vector<std::string> ids, names;
    for (auto& row : r) ids.push_back(row[0].value_or("NULL")), names.push_back(row[1].value_or("NULL"));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "5"}));
    // The valid é passes through unchanged, while the lone FC is read as Latin-1 and becomes C3
    // BC. The choice is thus not made once for the whole file.
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xC3\xA9", "M\xC3\xBCller", "five"}));
    EXPECT_EQ(vt::ImportLastRun().errors, 2);
    // The error lines are written anew, not copied: record 4 had no quotes in the source and has
    // them here, with the NUL kept.
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{"2,\"ab\0cd\""s, "4,\"ab\0\""s}));
    ExpectAccounted(t);
}

INSTANTIATE_TEST_SUITE_P(Paths, ImportBadBytes,
                         ::testing::Values(BadBytesCase{Db::Pg, "1"}, BadBytesCase{Db::Pg, "250"},
                                           BadBytesCase{Db::Lite, "1"}, BadBytesCase{Db::Lite, "250"}),
                         [](const auto& i) {
                             return std::string(odbctest::DbName(i.param.db)) +
                                    (std::string(i.param.rowsPerBind) == "1" ? "_single" : "_blocks");
                         });

// A UTF-16 text file is refused when step 1 opens it, with a box that names
// the file; nothing reaches a server.
TEST_F(ImportTest, Utf16TextFileRefusedAtOpen) {
    Login(Db::Lite);
    for (const char* bom : {"\xFF\xFE", "\xFE\xFF"}) {
        std::string bytes = bom;
        // The byte order mark decides where the zero goes: 'i' becomes 69 00 after FF FE and 00 69
        // after FE FF. Braces build a string of exactly two characters, the NUL included.
        for (char c : std::string("id,name\r\n1,one\r\n")) bytes += bom[0] == '\xFF' ? std::string{c, '\0'} : std::string{'\0', c};
        std::string file = WriteCsv("wide.csv", bytes);
        // Boxes from the first pass are still in the list, so each pass counts from where it
        // starts.
        size_t before = MsgBoxes().size();
        EXPECT_FALSE(Step1("Text;", file));
        ASSERT_EQ(MsgBoxes().size(), before + 1);
        const std::string prompt = MsgBoxes().back().prompt;
        EXPECT_EQ(MsgBoxes().back().title, "Program Error");
        EXPECT_EQ(prompt.rfind("The following error occured whilst trying to open the table\r", 0), 0u) << prompt;
        EXPECT_NE(prompt.find(file), std::string::npos) << prompt;
        EXPECT_NE(prompt.find("UTF-16 text files are not read"), std::string::npos) << prompt;
    }
}
