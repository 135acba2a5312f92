// The export wizard's window: its list of kinds, the grid of the
// statement's columns, the in-place editor, the browse button, the checks of
// the Export button and the editor's menu item that opens it.
#include <QApplication>

#include "test_export_fixture.h"

using namespace exporttest;
using vt::Variant;

namespace {

// Gives each test a PostgreSQL table of four differently described columns and one row; a count
// still at 1 later proves that no statement was executed.
class WindowTest : public ExportRun {
protected:
    void SetUp() override {
        // GoogleTest calls just this override, so the base set-up has to be run by hand, and
        // before the login.
        ExportRun::SetUp();
        Login(Db::Pg);
        table = Table("cols", "id INTEGER NOT NULL, name VARCHAR(12), amount DECIMAL(9,2), born DATE");
        raw->exec("INSERT INTO " + table + " VALUES (1, 'a', 1.5, '2020-01-01')");
    }
    std::string table;
};

}  // namespace

TEST_F(WindowTest, OpensWithItsKindsAndDescribesTheStatement) {
    auto* w = OpenWizard("select id, name, amount, born from " + table);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Export Wizard");
    EXPECT_TRUE(vt::ui::SubWindowOf(w));
    // In list order, as the loop below compares by index; the first entry is also the one selected
    // at the start.
    const char* kinds[] = {"Access",      "dBASE III;",  "dBASE IV;",  "dBASE 5.0;",  "Paradox 3.x;",
                           "Paradox 4.x;", "Paradox 5.x;", "Excel 3.0;", "Excel 4.0;",  "Excel 5.0;",
                           "Excel 8.0;",  "Lotus WK1;",  "Lotus WK3;", "HTML Export;", "Text;"};
    ASSERT_EQ(w->Combo2->count(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(w->Combo2->itemText(i).toStdString(), kinds[i]);
    EXPECT_EQ(w->Combo2->currentText(), "Access");
    EXPECT_FALSE(w->Combo2->isEditable());
    EXPECT_EQ(w->STM, Variant("select id, name, amount, born from " + table));

    // Row 0 is the header. DECIMAL(9,2) splits into length 9 and precision 2, a date is 10 long as
    // in 2020-01-01, and id alone has 0 under Nulls because it is NOT NULL. The target name starts
    // out as the column name.
    const std::vector<std::vector<std::string>> grid = {
        {"SQL Col Name", "SQL Type", "Type Desc", "Length", "Prec", "Nulls", "Target Col Name"},
        {"id", "4", "Integer", "10", "0", "0", "id"},
        {"name", "12", "Varchar", "12", "0", "1", "name"},
        {"amount", "2", "Numeric", "9", "2", "1", "amount"},
        {"born", "9", "Date", "10", "0", "1", "born"},
    };
    // The header plus four columns; size is asserted before the loops compare cell by cell.
    ASSERT_EQ(w->EG->Rows(), 5);
    ASSERT_EQ(w->EG->Cols(), 7);
    EXPECT_EQ(w->EG->FixedRows(), 1);
    EXPECT_EQ(w->EG->FixedCols(), 1);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 7; ++c) EXPECT_EQ(w->EG->TextMatrix(r, c), grid[r][c]) << r << "," << c;
    EXPECT_GE(w->EG->ColWidth(0), 1990);
    EXPECT_GE(w->EG->ColWidth(6), 1990);

    const char* panels[][2] = {{"Status", "Current Export Status"}, {"Read:", "Records Read"},
                               {"Written", "Records written"},      {"Errors:", "Number of errors"},
                               {"RPS:", "Rows per second"}};
    ASSERT_EQ(w->mSB->Count(), 5);
    // The panels count from 1 and the array from 0, hence i + 1.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w->mSB->Text(i + 1).toStdString(), panels[i][0]);
        EXPECT_EQ(w->mSB->ToolTip(i + 1).toStdString(), panels[i][1]);
    }
    EXPECT_TRUE(w->Text1->isHidden());
    EXPECT_EQ(w->Command3->toolTip(), "Browse for directory/filename");
    EXPECT_EQ(Boxes(), 0);
}

// Opening the wizard prepares the statement only: a statement without
// result columns or one that fails gives the header row alone.
TEST_F(WindowTest, AStatementWithoutColumnsGivesTheHeaderRowOnly) {
    // The first statement is valid but returns nothing, the second does not parse. Both must open
    // the window without a box.
    for (const std::string& sql : std::vector<std::string>{"insert into " + table + " values (2, 'b', 2, '2021-01-01')", "selec nothing"}) {
        SCOPED_TRACE(sql);
        auto* w = OpenWizard(sql);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->EG->Rows(), 1);
        EXPECT_EQ(w->EG->TextMatrix(0, 6), "Target Col Name");
        EXPECT_EQ(Boxes(), 0);
        // Still one row: the insert was prepared, not executed.
        EXPECT_EQ(Scalar("select count(*) from " + table), "1");
    }
}

TEST_F(WindowTest, TheEditorsItemNeedsAStatementAtTheCaret) {
    auto* ed = NewEditor(QStringLiteral("select 1 from x;\n\n"));
    // Puts the caret at the very end, behind the ';' and the blank lines, where it is no longer
    // inside the statement.
    ed->SetSel(ed->Text().size(), 0);
    // The item stays enabled without a statement; the check is made when it is triggered.
    EXPECT_TRUE(ed->mnuExportCurrentStatement->isEnabled());
    ed->mnuExportCurrentStatement->trigger();
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].prompt,
              "No statement! Ensure that you 1) have a statement, 2) the statement ends with a ';', 3) the cursor is "
              "positioned between the beginning of the statement and the ';'");
    EXPECT_EQ(host->boxes[0].title, "User Error");
    EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
    EXPECT_EQ(vt::WizExport3::IfOpen(), nullptr);
}

// A second hand-off, from another editor, replaces the grid and the
// statement and keeps the kind, the path and the table name.
TEST_F(WindowTest, ASecondHandOffKeepsKindPathAndTable) {
    auto* w = OpenWizard("select id, name from " + table);
    ASSERT_TRUE(w);
    Choose(w, "dBASE IV;", "/some/where", "keepme");
    auto* again = OpenWizard("select born from " + table);
    // The open window is used again, not a second one created.
    EXPECT_EQ(again, w);
    EXPECT_EQ(w->Combo2->currentText(), "dBASE IV;");
    EXPECT_EQ(w->TargetFileName->text(), "/some/where");
    EXPECT_EQ(w->txtTable->text(), "keepme");
    EXPECT_EQ(w->STM, Variant("select born from " + table));
    // The header and born: the two rows of the earlier statement are gone.
    ASSERT_EQ(w->EG->Rows(), 2);
    EXPECT_EQ(w->EG->TextMatrix(1, 0), "born");
    // Closed, it loads afresh.
    w->Command2->click();
    // Gives the closing time to finish before IfOpen is asked.
    guitest::Settle();
    EXPECT_EQ(vt::WizExport3::IfOpen(), nullptr);
    auto* fresh = OpenWizard("select id from " + table);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Combo2->currentText(), "Access");
    EXPECT_EQ(fresh->TargetFileName->text(), "");
    EXPECT_EQ(fresh->txtTable->text(), "");
}

// Insert opens the editor over the current cell; Enter stores the trimmed
// text unless a blank is inside it; Esc leaves the cell as it was.
TEST_F(WindowTest, TheInPlaceEditor) {
    auto* w = OpenWizard("select id, name from " + table);
    ASSERT_TRUE(w);
    // Row 2 and column 6 are the target name of the column name, which is what the editor must
    // show when it opens.
    w->EG->SetRow(2);
    w->EG->SetCol(6);
    w->EG->setFocus();
    // Typing a letter does not open the editor; Insert does.
    QTest::keyClick(w->EG, Qt::Key_A);
    EXPECT_TRUE(w->Text1->isHidden());
    QTest::keyClick(w->EG, Qt::Key_Insert);
    ASSERT_FALSE(w->Text1->isHidden());
    EXPECT_EQ(w->Text1->text(), "name");
    QRect cell = w->EG->CellRect();
    // CellRect is relative to the grid while the editor's geometry is relative to the window, so
    // the corner is mapped from one to the other.
    EXPECT_EQ(w->Text1->geometry(), QRect(w->EG->mapTo(w, cell.topLeft()), cell.size()));

    struct Case {
        const char* typed;
        bool refused;
        const char* cell;
    };
    // The cases share one cell and build on each other: "two words" is refused, so the cell keeps
    // "padded" from the case before. Blanks alone are trimmed to an empty text and accepted, and a
    // tab is neither trimmed nor counted as a blank.
    const Case cases[] = {
        {"  padded  ", false, "padded"},
        {"two words", true, "padded"},
        {"   ", false, ""},
        {"", false, ""},
        {"\tx", false, "\tx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (w->Text1->isHidden()) QTest::keyClick(w->EG, Qt::Key_Insert);
        w->Text1->setText(QString::fromLatin1(c.typed));
        size_t mark = host->boxes.size();
        QTest::keyClick(w->Text1, Qt::Key_Return);
        auto boxes = BoxesSince(mark);
        if (c.refused) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].prompt, "Field can not contain null values!");
            EXPECT_EQ(boxes[0].title, "User Error");
            EXPECT_EQ(boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
            EXPECT_FALSE(w->Text1->isHidden());
            // After a refusal the text stays in the editor exactly as typed.
            EXPECT_EQ(w->Text1->text(), QString::fromLatin1(c.typed));
            // Closes the editor, so the cell can be checked for its old value and the next case
            // opens it afresh.
            QTest::keyClick(w->Text1, Qt::Key_Escape);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_TRUE(w->Text1->isHidden());
        }
        EXPECT_EQ(w->EG->TextMatrix(2, 6), c.cell);
    }
    // Esc: hidden, the cell unchanged.
    QTest::keyClick(w->EG, Qt::Key_Insert);
    w->Text1->setText(QStringLiteral("changed"));
    QTest::keyClick(w->Text1, Qt::Key_Escape);
    EXPECT_TRUE(w->Text1->isHidden());
    EXPECT_EQ(w->EG->TextMatrix(2, 6), "\tx");
    // Every non-fixed column can be edited.
    for (int c = 1; c <= 6; ++c) {
        // Column 0 is fixed, so the editable ones are 1 to 6; each gets a text of its own, which
        // would expose an edit that landed in the wrong column.
        EditCell(w, 1, c, QStringLiteral("v%1").arg(c));
        EXPECT_EQ(w->EG->TextMatrix(1, c), "v" + std::to_string(c));
    }
}

// Export checks the table name first, then the open editor (also when it
// lost the focus); each box leaves everything as it was.
TEST_F(WindowTest, TheExportButtonsChecksInTheirOrder) {
    auto* w = OpenWizard("select id from " + table);
    ASSERT_TRUE(w);
    w->mSB->SetText(1, QStringLiteral("before"));
    w->EG->SetRow(1);
    w->EG->SetCol(6);
    QTest::keyClick(w->EG, Qt::Key_Insert);
    // Moves the focus away while the editor is open; it must stay open, or the cases below could
    // not meet both faults at once.
    w->txtTable->setFocus();
    ASSERT_FALSE(w->Text1->isHidden());
    const std::string blank = "Table name can not be blank!";
    const std::string editing = "Please finish editing field names before attempting to continue!";
    struct Case {
        const char* table;
        bool editorOpen;
        const std::string* prompt;
    };
    // In the first two cases both faults are present and the blank name is the one reported, which
    // fixes the order. A name of blanks counts as empty. The last case has a valid name and leaves
    // only the open editor.
    const Case cases[] = {{"", true, &blank}, {"   ", true, &blank}, {"   ", false, &blank}, {"t", true, &editing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Brings the editor to the state the case asks for, whatever the case before left behind.
        if (c.editorOpen && w->Text1->isHidden()) QTest::keyClick(w->EG, Qt::Key_Insert);
        if (!c.editorOpen) QTest::keyClick(w->Text1, Qt::Key_Escape);
        w->txtTable->setText(QString::fromLatin1(c.table));
        size_t mark = host->boxes.size();
        w->Command1->click();
        auto boxes = BoxesSince(mark);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].prompt, *c.prompt);
        EXPECT_EQ(boxes[0].title, "User Error");
        EXPECT_EQ(boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
        // The mark is untouched, so the run never got as far as its first status text.
        EXPECT_EQ(Panel(w, 1), "before");
        EXPECT_EQ(w->Text1->isHidden(), !c.editorOpen);
    }
}

// The browse filter follows the kind, with the forms the engine writes
// beside it; a cancel copies the dialog's earlier name again.
TEST_F(WindowTest, BrowsingOffersTheKindsFilter) {
    auto* w = OpenWizard("select id from " + table);
    ASSERT_TRUE(w);
    // Covers each of the seven different filters at least once; kinds of one family share theirs.
    const std::pair<const char*, const char*> filters[] = {
        {"Access", "Access Databases|*.mdb"},
        {"dBASE III;", "dBase Files|*.dbf"},
        {"dBASE 5.0;", "dBase Files|*.dbf"},
        {"Paradox 4.x;", "Paradox Databases|*.db"},
        {"Excel 3.0;", "Excel Spreadsheets|*.xls;*.xlsx"},
        {"Excel 8.0;", "Excel Spreadsheets|*.xls;*.xlsx"},
        {"Lotus WK3;", "Lotus Worksheets|*.wks;*.wk1"},
        {"HTML Export;", "HTML Files|*.htm;*.html"},
        {"Text;", "Text Files|*.txt;*.csv"},
    };
    for (auto [kind, filter] : filters) {
        w->Combo2->setCurrentText(QString::fromLatin1(kind));
        // An empty answer stands for Cancel and must be queued before the click, which asks for
        // it.
        host->fileAnswers.push_back(std::nullopt);
        w->Command3->click();
        ASSERT_FALSE(host->fileRequests.empty());
        EXPECT_EQ(host->fileRequests.back().filter, filter) << kind;
        // The open form of the dialog is used although the file is one to be written.
        EXPECT_FALSE(host->fileRequests.back().save);
    }
    // No earlier choice: a cancel leaves the path alone.
    w->TargetFileName->setText(QStringLiteral("typed"));
    // The cancels in the loop above chose nothing, so there is no earlier name to copy and the
    // typed path stays.
    host->fileAnswers.push_back(std::nullopt);
    w->Command3->click();
    EXPECT_EQ(w->TargetFileName->text(), "typed");
    // A choice, then a cancel: the earlier choice comes back.
    host->fileAnswers.push_back(std::string("/data/first.csv"));
    w->Command3->click();
    EXPECT_EQ(w->TargetFileName->text(), "/data/first.csv");
    w->TargetFileName->setText(QStringLiteral("typed again"));
    host->fileAnswers.push_back(std::nullopt);
    w->Command3->click();
    // The dialog is offered its own last choice, not the path typed since; the cancel then puts
    // that choice over "typed again".
    EXPECT_EQ(host->fileRequests.back().fileName, "/data/first.csv");
    EXPECT_EQ(w->TargetFileName->text(), "/data/first.csv");
}

// Panel 1 says "Creating Table..." at once; panel 4 is never written; the
// rate is plain digits.
TEST_F(WindowTest, ThePanelsOfARun) {
    std::string big = Table("many", "id INTEGER");
    raw->exec("INSERT INTO " + big + " SELECT g FROM generate_series(1, 20000) g");
    auto* w = OpenWizard("select id from " + big);
    ASSERT_TRUE(w);
    Choose(w, "Text;", Path("").toStdString(), "many");
    w->Command1->click();
    EXPECT_EQ(Panel(w, 1), "Complete!");
    // Read and written end at the same number when no row is refused.
    EXPECT_EQ(Panel(w, 2), "20000");
    EXPECT_EQ(Panel(w, 3), "20000");
    EXPECT_EQ(Panel(w, 4), "Errors:");
    // The rate depends on the machine, so just its form is checked: digits with an optional
    // fraction, which rules out an exponent such as 1e+05.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)?$")).match(w->mSB->Text(5)).hasMatch())
        << Panel(w, 5);
}
