#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <unistd.h>

#include "editor/form1.h"
#include "ui/twips.h"
#include "views/catalog_windows.h"

using namespace vt;
using catalogtest::DataRows;
using catalogtest::Items;
using catalogtest::Row;

namespace {

class ColumnsWindow : public catalogtest::CatalogWindows {
protected:
    static std::vector<std::string> Collected(const outview* w) {
        std::vector<std::string> out;
        for (int i = 0; i < w->List1->count(); ++i) out.push_back(w->List1->item(i)->text().toStdString());
        return out;
    }
    // Double-clicks the grid row of a column name.
    static void Collect(outview* w, const std::string& column) {
        for (int r = 1; r < w->GRID->Rows(); ++r)
            if (w->GRID->TextMatrix(r, 1) == column) {
                w->GRID->SetRow(r);
                w->GRID->SetCol(3);
                w->GRID_DblClick();
                return;
            }
        ADD_FAILURE() << "no grid row for " << column;
    }
    // The frame active, so that the focus moves as the keyboard and the
    // mouse move it.
    static void Activate() {
        QWidget* frame = MainMdi::IfOpen();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }
    // Types a text into a combo box over what it showed.
    static void Type(QComboBox* box, const std::string& text) {
        box->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(box->hasFocus());
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, QString::fromStdString(text));
    }
    // A button clicked with the mouse, which takes the focus first.
    static void Click(QPushButton* b) {
        b->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(b, Qt::LeftButton);
        guitest::Settle();
    }
    static void Pick(QComboBox* box, const std::string& item) {
        int i = box->findText(QString::fromStdString(item));
        ASSERT_GE(i, 0) << item;
        box->setCurrentIndex(i);
        emit box->activated(i);
    }
};

// Every TEST_P below runs once for each of the two values; IsPg() tells the branches apart where
// the sources differ.
INSTANTIATE_TEST_SUITE_P(Db, ColumnsWindow, ::testing::Values(odbctest::Db::Pg, odbctest::Db::Lite),
                         odbctest::ParamName);

TEST_P(ColumnsWindow, ControlsAtTheirPlaces) {
    outview* w = Columns();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "Columns Window");
    EXPECT_EQ(w->width(), ui::TwipsToPixelsX(9048));
    EXPECT_EQ(w->height(), ui::TwipsToPixelsY(4980));
    struct Place {
        QWidget* w;
        double left, top, width, height;
    };
    for (const Place& p : {Place{w->quals, 300, 255, 2025, 0}, Place{w->Libs, 2550, 255, 2025, 0},
                           Place{w->List1, 4935, 255, 3885, 1776}, Place{w->tables, 285, 840, 3735, 0},
                           Place{w->Frame1, 2400, 1245, 2145, 795}, Place{w->Command3, 4935, 2100, 0, 0},
                           Place{w->Command4, 7095, 2100, 0, 0}, Place{w->GRID, 72, 2448, 8868, 2460}}) {
        EXPECT_EQ(p.w->x(), ui::TwipsToPixelsX(p.left)) << p.w->objectName().toStdString();
        EXPECT_EQ(p.w->y(), ui::TwipsToPixelsY(p.top)) << p.w->objectName().toStdString();
        if (p.width > 0) EXPECT_EQ(p.w->width(), ui::TwipsToPixelsX(p.width)) << p.w->objectName().toStdString();
        if (p.height > 0) EXPECT_EQ(p.w->height(), ui::TwipsToPixelsY(p.height)) << p.w->objectName().toStdString();
    }
    // Every caption fits its control.
    for (QWidget* c : std::initializer_list<QWidget*>{w->Label1, w->Label2, w->Label3, w->Label4, w->Label5,
                                                      w->Option1[0], w->Option1[1], w->Option1[2], w->Option1[3]}) {
        EXPECT_GE(c->width(), c->sizeHint().width()) << c->objectName().toStdString();
        EXPECT_GE(c->height(), c->sizeHint().height()) << c->objectName().toStdString();
    }
    // The options keep their places, and the caption of the left one of
    // each row ends before the right one begins.
    for (const auto& [left, right] : {std::pair{w->Option1[0], w->Option1[1]}, std::pair{w->Option1[2], w->Option1[3]}}) {
        EXPECT_EQ(left->pos(), QPoint(ui::TwipsToPixelsX(225), right->y())) << left->objectName().toStdString();
        EXPECT_EQ(right->x(), ui::TwipsToPixelsX(1035)) << right->objectName().toStdString();
        QStyleOptionButton opt;
        opt.initFrom(left);
        opt.text = left->text();
        const QRect caption = left->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, left);
        const int end = left->x() + caption.x() + left->fontMetrics().horizontalAdvance(left->text());
        EXPECT_LE(end + 2, right->x()) << left->text().toStdString() << " ends at " << end;
    }
    EXPECT_EQ(w->Option1[0]->y(), ui::TwipsToPixelsY(210));
    EXPECT_EQ(w->Option1[2]->y(), ui::TwipsToPixelsY(435));
    // "Available Columns" stands above the grid, its bottom where it was placed.
    EXPECT_LE(w->Label4->y() + w->Label4->height(), w->GRID->y());
    EXPECT_EQ(w->Label4->y() + w->Label4->height(), ui::TwipsToPixelsY(2250) + ui::TwipsToPixelsY(195));
    EXPECT_EQ(w->Label4->x(), ui::TwipsToPixelsX(90));
    for (QPushButton* b : {w->Command1, w->Command2, w->Command3, w->Command4, w->Command5}) {
        EXPECT_EQ(b->height(), ui::TwipsToPixelsY(315)) << b->objectName().toStdString();
        EXPECT_GE(b->height(), b->fontMetrics().height() + 4) << b->objectName().toStdString();
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 8)
            << b->objectName().toStdString();
    }
    EXPECT_EQ(w->Command5->toolTip(), "\"Press to load tables into the dropdown list.\"");
    EXPECT_TRUE(w->Option1[0]->isChecked());
    EXPECT_EQ(w->Frame1->title(), "Column Qualifiers");
    // The grid waits hidden, its headers in place.
    EXPECT_FALSE(w->GRID->isVisible());
    EXPECT_EQ(Row(w->GRID, 0),
              (std::vector<std::string>{"Ordn", "Column Name", "Type", "Len", "Scle", "Prec", "Nul?", "Remarks"}));
    EXPECT_DOUBLE_EQ(w->GRID->ColWidth(1), 3375);
    EXPECT_DOUBLE_EQ(w->GRID->ColWidth(2), 1110);
    EXPECT_DOUBLE_EQ(w->GRID->ColWidth(7), 6015);
    // One window: shown again, the same one comes back.
    outview* again = Columns();
    EXPECT_EQ(again, w);
    EXPECT_EQ(ui::FrameArea()->subWindowList().size(), 1);
}

TEST_P(ColumnsWindow, ListsAtLoadAndATypedLibrary) {
    outview* w = Columns();
    ASSERT_TRUE(w);
    // Loading the window fills this global with the table list; it is an array as soon as the
    // source has a table. The empty-source test at the end shows the null case.
    ASSERT_TRUE(gTableListRows.IsArray());
    if (IsPg()) {
        // One qualifier (the database), picked; the libraries sorted, the first picked.
        EXPECT_TRUE(w->quals->isEnabled());
        EXPECT_EQ(Items(w->quals), std::vector<std::string>{Qual()});
        EXPECT_EQ(w->quals->currentText().toStdString(), Qual());
        std::vector<std::string> libs = Items(w->Libs);
        // On PostgreSQL the fixture's prefix is itself the name of a library, which is why it can
        // be typed into the Libs box further down.
        EXPECT_NE(std::find(libs.begin(), libs.end(), prefix), libs.end());
        // The order ignores case, so a plain byte-wise comparison would reject a correct list that
        // mixes upper and lower case.
        EXPECT_TRUE(std::is_sorted(libs.begin(), libs.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
        }));
        EXPECT_EQ(w->Libs->currentText().toStdString(), libs.front());
    } else {
        // Every table has a NULL qualifier and owner: no item, and the boxes stay usable.
        EXPECT_TRUE(w->quals->isEnabled());
        EXPECT_EQ(w->quals->count(), 0);
        EXPECT_TRUE(w->Libs->isEnabled());
        EXPECT_EQ(w->Libs->count(), 0);
    }
    // Nothing picked in the table list.
    EXPECT_TRUE(w->tables->currentText().isEmpty());

    // A library typed (for SQLite the empty one) and "...".
    if (IsPg()) w->Libs->setEditText(QString::fromStdString(prefix));
    // Reloads the table list from the texts now in the boxes. It must neither choose a table nor
    // show the grid; both are checked below.
    w->Command5_Click();
    std::vector<std::string> tables = Items(w->tables);
    for (const char* stem : {"parent", "child", "node", "bare", "Straße"})
        EXPECT_NE(std::find(tables.begin(), tables.end(), T(stem)), tables.end()) << stem;
    EXPECT_TRUE(w->tables->currentText().isEmpty());
    EXPECT_FALSE(w->GRID->isVisible());

    // A library with a pattern character lists as a pattern.
    if (IsPg()) {
        // The last character of the library name is replaced by an underscore, which stands for
        // any one character in a catalog pattern: a library abc1 would be asked for as abc_ and
        // still be found.
        w->Libs->setEditText(QString::fromStdString(prefix.substr(0, prefix.size() - 1) + "_"));
        w->Command5_Click();
        tables = Items(w->tables);
        EXPECT_NE(std::find(tables.begin(), tables.end(), "ti_parent"), tables.end());
    }

    // Picking a table lists its columns; picking a library empties the
    // table list and leaves the grid as it was.
    Pick(w->tables, T("parent"));
    ASSERT_TRUE(w->GRID->isVisible());
    // Five rows are the header plus the four columns of the parent table.
    EXPECT_EQ(w->GRID->Rows(), 5);
    if (IsPg() && w->Libs->count() > 0) {
        // Choosing a library makes the table list out of date, so it is emptied, while the grid
        // keeps the five rows of the table listed before.
        Pick(w->Libs, Items(w->Libs).front());
        EXPECT_EQ(w->tables->count(), 0);
        EXPECT_TRUE(w->tables->currentText().isEmpty());
        EXPECT_TRUE(w->GRID->isVisible());
        EXPECT_EQ(w->GRID->Rows(), 5);
    }
}

TEST_P(ColumnsWindow, ATypedTableIsListedByGetColumnsOnly) {
    outview* w = ColumnsOn("parent");
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->GRID->isVisible());  // typing alone lists nothing
    w->Command1_Click();
    ASSERT_TRUE(w->GRID->isVisible());
    EXPECT_EQ(w->GRID->FixedRows(), 1);
    EXPECT_EQ(w->GRID->FixedCols(), 0);
    ASSERT_EQ(w->GRID->Rows(), 5);
    // Row number, name, the driver's type name, LENGTH, SCALE, PRECISION,
    // the ODBC nullability and REMARKS, as each driver describes the table:
    // psqlODBC gives the length in bytes of UTF-8 text and an empty REMARKS
    // (even for a column with a comment), the SQLite driver a scale of 10
    // for every column and NULL REMARKS.
    using Rows = std::vector<std::vector<std::string>>;
    const Rows pg = {{"1", "region", "bpchar", "16", "", "4", "0", ""},
                     {"2", "code", "int4", "4", "0", "10", "0", ""},
                     {"3", "label", "varchar", "160", "", "40", "1", ""},
                     {"4", "serial_no", "varchar", "80", "", "20", "0", ""}};
    const Rows sqlite = {{"1", "region", "CHAR(4)", "4", "10", "4", "0", ""},
                         {"2", "code", "INTEGER", "10", "10", "9", "0", ""},
                         {"3", "label", "VARCHAR(40)", "40", "10", "40", "1", ""},
                         {"4", "serial_no", "VARCHAR(20)", "20", "10", "20", "0", ""}};
    EXPECT_EQ(DataRows(w->GRID), IsPg() ? pg : sqlite);

    // Non-ASCII names as the driver gives them.
    w->tables->setEditText(QString::fromStdString(T("Straße")));
    w->Command1_Click();
    ASSERT_EQ(w->GRID->Rows(), 3);
    EXPECT_EQ(w->GRID->TextMatrix(1, 1), "größe");
    EXPECT_EQ(w->GRID->TextMatrix(2, 1), "名前");

    // A table name with a pattern character lists every match.
    w->tables->setEditText(QString::fromStdString(T("par%")));
    w->Command1_Click();
    std::vector<std::string> names;
    for (const auto& r : DataRows(w->GRID)) names.push_back(r[1]);
    for (const char* c : {"region", "code", "label", "serial_no"})
        EXPECT_NE(std::find(names.begin(), names.end(), c), names.end()) << c;

    // Nothing to list: the grid hidden again.
    for (const std::string& none : {T("no_such_table"), std::string()}) {
        w->tables->setEditText(QString::fromStdString(none));
        w->Command1_Click();
        EXPECT_FALSE(w->GRID->isVisible()) << none;
        EXPECT_EQ(w->GRID->Rows(), 1);
    }
    if (IsPg()) {
        w->tables->setEditText(QString::fromStdString(T("nocols")));
        w->Command1_Click();
        EXPECT_FALSE(w->GRID->isVisible());
    }
}

// Typed text stays as typed: Tab, Enter and leaving the box pick nothing,
// even when the text names an item of the list in another case or exactly.
TEST_P(ColumnsWindow, TypingIsNoPick) {
    outview* w = Columns();
    ASSERT_TRUE(w);
    Activate();
    if (IsPg()) w->Libs->setEditText(QString::fromStdString(Lib()));
    w->Command5_Click();
    const std::string table = T("parent");
    const std::string upper = QString::fromStdString(table).toUpper().toStdString();
    struct Case {
        std::string text;
        Qt::Key key;
    };
    for (const Case& c : {Case{table, Qt::Key_Tab}, Case{table, Qt::Key_Return}, Case{upper, Qt::Key_Tab},
                          Case{T("par"), Qt::Key_Tab}}) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.key));
        Type(w->tables, c.text);
        QTest::keyClick(w->tables, c.key);
        guitest::Settle();
        EXPECT_EQ(w->tables->currentText().toStdString(), c.text);
        EXPECT_FALSE(w->GRID->isVisible()) << "no table was picked";
        // Leaving the box for a button is no pick either.
        Click(w->Command4);
        EXPECT_EQ(w->tables->currentText().toStdString(), c.text);
        EXPECT_FALSE(w->GRID->isVisible());
    }
    // A library typed over another one picked: the table list stays.
    if (IsPg()) {
        const int other = w->Libs->findText(QStringLiteral("public"));
        ASSERT_GE(other, 0);
        w->Libs->setCurrentIndex(other);
        w->Libs->setEditText(QString::fromStdString(Lib()));
        w->Command5_Click();
        const int count = w->tables->count();
        ASSERT_GT(count, 0);
        for (const std::string& lib : {Lib(), QString::fromStdString(Lib()).toUpper().toStdString()}) {
            SCOPED_TRACE(lib);
            Type(w->Libs, lib);
            QTest::keyClick(w->Libs, Qt::Key_Tab);
            guitest::Settle();
            EXPECT_EQ(w->Libs->currentText().toStdString(), lib);
            EXPECT_EQ(w->tables->count(), count);
        }
    }
    // Choosing from the open list with its keys is a pick.
    w->tables->showPopup();
    guitest::Settle();
    QAbstractItemView* list = w->tables->view();
    list->setCurrentIndex(list->model()->index(w->tables->findText(QString::fromStdString(table)), 0));
    QTest::keyClick(list, Qt::Key_Return);
    guitest::Settle();
    EXPECT_EQ(w->tables->currentText().toStdString(), table);
    ASSERT_TRUE(w->GRID->isVisible());
    EXPECT_EQ(w->GRID->TextMatrix(1, 1), "region");
}

TEST_P(ColumnsWindow, CollectingQualifiedNames) {
    outview* w = ColumnsOn("parent");
    ASSERT_TRUE(w);
    w->Command1_Click();
    ASSERT_TRUE(w->GRID->isVisible());

    // The header row is no data row.
    w->GRID->SetRow(0);
    w->GRID_DblClick();
    // This must stop the test on failure, since the next lines index the first recorded box.
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].prompt, "Must point at a data row!");
    EXPECT_EQ(host->boxes[0].title, "User Error");
    EXPECT_EQ(host->boxes[0].style, vbOKOnly | vbQuestion);
    EXPECT_EQ(w->List1->count(), 0);

    // The separator is changed after the listing was made and must still take effect, so it is
    // read when a name is collected.
    gQualSep = Variant("/");  // the data source's separator joins the parts
    const std::string lib = w->Libs->currentText().toStdString(), q = w->quals->currentText().toStdString();
    struct Case {
        int option;
        std::string want;
    };
    // The option number says how many parts go in front of the column name: 0 none, 1 the table, 2
    // the library and table, 3 the qualifier as well. Empty parts keep their separators, so with
    // no qualifier and no library option 3 gives two slashes, then the table, a slash and label.
    // Collecting a name twice adds it twice.
    const Case cases[] = {{0, "label"},
                          {0, "label"},  // the same name again
                          {1, T("parent") + "/label"},
                          {2, lib + "/" + T("parent") + "/label"},
                          {3, q + "/" + lib + "/" + T("parent") + "/label"}};
    std::vector<std::string> want;
    for (const Case& c : cases) {
        w->Option1[static_cast<size_t>(c.option)]->setChecked(true);
        Collect(w, "label");
        want.push_back(c.want);
        EXPECT_EQ(w->GRID->Col(), 1);
    }
    EXPECT_EQ(Collected(w), want);

    // Double-click removes the selected item only.
    w->List1->clearSelection();
    // With no current row the double-click has nothing to remove, and all five items must stay.
    w->List1->setCurrentRow(-1);
    w->List1_DblClick();
    EXPECT_EQ(w->List1->count(), 5);
    // Rows count from zero, so this removes the third item, the table and column form; the
    // expected list drops the same index.
    w->List1->setCurrentRow(2);
    w->List1_DblClick();
    want.erase(want.begin() + 2);
    EXPECT_EQ(Collected(w), want);
    w->Command4_Click();
    EXPECT_EQ(w->List1->count(), 0);
}

TEST_P(ColumnsWindow, CopyToClipboardJoinsTheItems) {
    outview* w = Columns();
    ASSERT_TRUE(w);
    struct Case {
        std::vector<const char*> items;
        std::string clipboard;
    };
    // With an empty list the copy must leave the clipboard alone, which is why the first case
    // expects the seeded text. One item gets no separator; more are joined by a comma and a blank.
    for (const Case& c : {Case{{}, "kept"}, Case{{"A"}, "A"}, Case{{"A", "B"}, "A, B"}, Case{{"größe", "x", "y"}, "größe, x, y"}}) {
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        // The window is shared by all cases, so the items of the previous one are cleared before
        // new ones are added.
        w->Command4_Click();
        for (const char* i : c.items) w->List1->addItem(QString::fromUtf8(i));
        w->Command3_Click();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.clipboard);
    }
}

TEST_P(ColumnsWindow, DescribeTableWantsATable) {
    outview* w = Columns();
    ASSERT_TRUE(w);
    w->tables->setEditText(QString());
    w->Command2_Click();
    guitest::Settle();
    ASSERT_EQ(host->Prompts(), std::vector<std::string>{"You must select a table first!"});
    EXPECT_EQ(host->boxes[0].title, "User Error");
    EXPECT_EQ(host->boxes[0].style, vbOKOnly | vbQuestion);
    // The message replaces the table window; it must not open as well.
    EXPECT_FALSE(frmTableInfo::IfOpen());
}

TEST_P(ColumnsWindow, TheEditorMenuShowsTheWindow) {
    MainMdi::IfOpen()->mnuMdiNew->trigger();
    guitest::Settle();
    form1* ed = guitest::Editors().back();
    ASSERT_TRUE(ed->Columns_listing->isEnabled());
    ed->Columns_listing->trigger();
    guitest::Settle();
    outview* w = outview::IfOpen();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    // Triggering the entry a second time must bring back the same window and not create another.
    ed->Columns_listing->trigger();
    guitest::Settle();
    EXPECT_EQ(outview::IfOpen(), w);
    // Closed, it loads afresh next time.
    w->close();
    guitest::Settle();
    // The pointer w must not be used from here on: once closed, the window is no longer the open
    // instance, and the next trigger makes a new one.
    EXPECT_FALSE(outview::IfOpen());
    ed->Columns_listing->trigger();
    guitest::Settle();
    EXPECT_TRUE(outview::IfOpen());
}

// SQLite takes two names that differ only in case for one table.
class ColumnsWindowPg : public ColumnsWindow {};
INSTANTIATE_TEST_SUITE_P(Db, ColumnsWindowPg, ::testing::Values(odbctest::Db::Pg), odbctest::ParamName);

TEST_P(ColumnsWindowPg, TablesThatDifferOnlyInCase) {
    raw->exec("CREATE TABLE " + Lib() + ".ordline (lower_col INTEGER)");
    raw->exec("CREATE TABLE " + Lib() + ".\"ORDLINE\" (upper_col INTEGER)");
    outview* w = Columns();
    ASSERT_TRUE(w);
    Activate();
    Type(w->Libs, Lib());
    Click(w->Command5);
    std::vector<std::string> tables = Items(w->tables);
    for (const char* t : {"ordline", "ORDLINE"})
        ASSERT_NE(std::find(tables.begin(), tables.end(), t), tables.end()) << t;
    struct Case {
        const char* typed;
        const char* column;
    };
    for (const Case& c : {Case{"ordline", "lower_col"}, Case{"ORDLINE", "upper_col"}, Case{"ordline", "lower_col"}}) {
        SCOPED_TRACE(c.typed);
        Type(w->tables, c.typed);
        Click(w->Command1);
        EXPECT_EQ(w->tables->currentText().toStdString(), c.typed);
        ASSERT_TRUE(w->GRID->isVisible());
        EXPECT_EQ(DataRows(w->GRID), (std::vector<std::vector<std::string>>{{"1", c.column, "int4", "4", "0", "10", "1", ""}}));
        // The collected name and Describe Table name the typed table too.
        w->Command4_Click();
        w->Option1[1]->setChecked(true);
        Collect(w, c.column);
        EXPECT_EQ(Collected(w), std::vector<std::string>{std::string(c.typed) + "." + c.column});
        Click(w->Command2);
        frmTableInfo* info = frmTableInfo::IfOpen();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->Table.Text(), c.typed);
        info->Command1_Click();
        guitest::Settle();
        Activate();
    }
}

// A data source of its own: an SQLite file with no table when the window loads.
class ColumnsWindowEmptySource : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the source must exist before its data source name can be used to
        // connect, and the raw connection opens the same database beside the global one so that a
        // test can create tables behind the window's back.
        host = std::make_unique<testsupport::RecordingHost>();
        host->pump = [] { QCoreApplication::processEvents(); };
        source = std::make_unique<catalogtest::PrivateSqliteSource>();
        odbctest::EnsureEnv();
        ASSERT_TRUE(gCon()->Connect(source->dsn, "", "")) << gCon()->VBerr;
        ASSERT_TRUE(gStmt()->Make(gCon()));
        raw = std::make_unique<testsupport::RawConnection>(source->Info());
        ASSERT_TRUE(raw->ok()) << raw->error();
        // Kept because the test overwrites the global separator; TearDown puts it back for the
        // tests that follow.
        saved = gQualSep;
    }
    void TearDown() override {
        // The window goes first, while the connection it works on is still open. Both connections
        // are then ended before the source they use is released.
        if (auto* w = outview::IfOpen()) delete w;
        QCoreApplication::processEvents();
        raw.reset();
        gCon()->Disconnect();
        source.reset();
        gQualSep = saved;
        host.reset();
    }
    std::unique_ptr<testsupport::RecordingHost> host;
    std::unique_ptr<catalogtest::PrivateSqliteSource> source;
    std::unique_ptr<testsupport::RawConnection> raw;
    Variant saved;
};

TEST_F(ColumnsWindowEmptySource, NoQualifierOrLibraryDisablesTheirBoxes) {
    outview* w = outview::Instance();
    w->show();
    QCoreApplication::processEvents();
    // With no tables the global is null instead of an array, and the two boxes are disabled. A
    // source whose tables merely lack a qualifier and owner leaves them enabled but empty.
    EXPECT_TRUE(gTableListRows.IsNull());
    EXPECT_FALSE(w->quals->isEnabled());
    EXPECT_FALSE(w->Libs->isEnabled());
    EXPECT_EQ(w->tables->count(), 0);

    // A table made later and typed in lists with no qualifier or library.
    raw->exec("CREATE TABLE later (a INTEGER, \"b ü\" VARCHAR(3))");
    w->tables->setEditText(QStringLiteral("later"));
    w->Command1_Click();
    ASSERT_TRUE(w->GRID->isVisible());
    EXPECT_EQ(w->GRID->TextMatrix(2, 1), "b ü");
    // "Qualifier" joins the empty texts of the disabled boxes too.
    gQualSep = Variant(".");
    w->Option1[3]->setChecked(true);
    w->GRID->SetRow(1);
    w->GRID_DblClick();
    // Stops the test here if nothing was collected, since item(0) would then be a null pointer.
    ASSERT_EQ(w->List1->count(), 1);
    // Two empty parts, the table and the column joined by three dots: nothing, dot, nothing, dot,
    // later, dot, a.
    EXPECT_EQ(w->List1->item(0)->text().toStdString(), "..later.a");
    // "..." now finds the table too.
    w->Command5_Click();
    EXPECT_EQ(Items(w->tables), std::vector<std::string>{"later"});
}

}  // namespace
