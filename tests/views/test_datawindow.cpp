/*
 * Runs queries on PostgreSQL and SQLite, shows their rows in a data window's grid and checks
 * paging, NULL cells, sorting, copying, the cell editor, column widths and merged runs. Open
 * executes a query on the fixture's statement, fetches the first row set and hands both to a new
 * window; the tests then move the current cell or call menu handlers. Later row sets come from
 * that same statement, so a window can page only while the statement still holds its query. In the
 * grid, row 0 is the header and column 0 the row number; the Qt model and view leave out both.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "odbc/odbc_test_env.h"
#include "support/locale_scope.h"
#include "support/recording_host.h"
#include "ui/flexgrid.h"
#include "views/datawindow.h"

using namespace vt;
using odbctest::Db;

namespace {

// A data window over a query, as the editor hands it over: the statement
// prepared with rs rows per row set, executed and its first row set fetched.
class DataWindowTest : public odbctest::BothDb {
protected:
    void SetUp() override {
        odbctest::BothDb::SetUp();
        host = std::make_unique<testsupport::RecordingHost>();
        host->pump = [] { QCoreApplication::processEvents(); };
    }
    // The forms are deleted and the pending events handled before the base fixture tears down, and
    // the host goes last, so a box raised on the way is still recorded. A form that is already
    // gone gives a null pointer, which delete ignores.
    void TearDown() override {
        for (auto& w : windows)
            if (w) delete w->MyFrm.data();
        windows.clear();
        QCoreApplication::processEvents();
        odbctest::BothDb::TearDown();
        host.reset();
    }

    // A table of n rows: id 1..n, a text and a nullable column.
    std::string Numbers(int n) {
        // Odd rows get an empty string in opt and even rows a NULL, so two rows are enough to
        // compare the two. The SQLite branch counts with a recursive query that yields 1 before it
        // tests the limit, so n must be at least 1 for both databases to agree.
        const std::string& t = Table("dw", "id integer, txt varchar(20), opt varchar(5)");
        if (IsPg())
            raw->exec("insert into " + t + " select g, 'row ' || g, case when g % 2 = 0 then null else '' end "
                      "from generate_series(1, " + std::to_string(n) + ") g");
        else
            raw->exec("with recursive c(g) as (select 1 union all select g + 1 from c where g < " + std::to_string(n) +
                      ") insert into " + t + " select g, 'row ' || g, case when g % 2 = 0 then null else '' end from c");
        return t;
    }

    // The row set size is narrowed to 16 bits, so rs must not exceed 32767. A size of 1 takes the
    // plain Fetch path, a larger one the extended fetch, which reports in n how many rows came; n
    // is 0 for an empty result.
    std::shared_ptr<DataWindow> Open(const std::string& sql, int rs) {
        EXPECT_TRUE(st->Prep(sql, Variant(int16_t(rs))));
        EXPECT_TRUE(st->Execute());
        int32_t n = 0;
        if (rs > 1)
            st->ExtFetchNext(n);
        else
            n = st->Fetch() ? 1 : 0;
        auto dw = DataWindow::Create();
        // The statement goes in first, since the headers and rows are read from it. FetchFirst
        // takes over the n rows already fetched above and does not start the query again.
        dw->SetStatement(sql, st);
        dw->SetHeaders();
        dw->FetchFirst(n);
        // Kept here so that TearDown can delete the form even when an ASSERT ends the test early.
        windows.push_back(dw);
        return dw;
    }

    std::unique_ptr<testsupport::RecordingHost> host;
    std::vector<std::shared_ptr<DataWindow>> windows;
};

ODBCTEST_BOTH_DB(DataWindowTest);

TEST_P(DataWindowTest, PagesOneRowSetWhenTheCurrentCellReachesTheLastRow) {
    std::string t = Numbers(1200);
    auto dw = Open("select id, txt from " + t + " order by id", 500);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    // 500 data rows and the header. The 1200 rows arrive as 500, 500 and 200, so the grid grows to
    // 501, 1001 and 1201 rows.
    ASSERT_EQ(g->Rows(), 501);
    EXPECT_EQ(g->FixedRows(), 1);
    EXPECT_EQ(g->TextMatrix(0, 1), "id");
    EXPECT_EQ(g->TextMatrix(1, 0), "1");
    EXPECT_EQ(g->TextMatrix(500, 0), "500");
    EXPECT_EQ(g->TextMatrix(500, 2), "row 500");
    EXPECT_EQ(dw->RowsFetched, 500);
    EXPECT_EQ(g->Row(), 1);
    EXPECT_EQ(g->Col(), 1);

    g->SetCol(2);
    g->SetRow(500);  // onto the last row: the next row set comes
    EXPECT_EQ(g->Rows(), 1001);
    EXPECT_EQ(g->TextMatrix(1000, 0), "1000");
    EXPECT_EQ(g->TextMatrix(1000, 1), "1000");
    EXPECT_EQ(g->Row(), 500);  // the current cell stays
    EXPECT_EQ(g->Col(), 2);
    g->SetRow(1000);
    EXPECT_EQ(g->Rows(), 1201);
    // The last row set was short, 200 rows out of 500, but that does not end the paging. It ends
    // when a fetch brings no rows, as the next move shows.
    EXPECT_TRUE(dw->MoreRows);
    g->SetRow(1200);  // the end: nothing more, paging stops
    EXPECT_FALSE(dw->MoreRows);
    EXPECT_EQ(g->Rows(), 1201);
    EXPECT_EQ(dw->RowsFetched, 1200);
}

TEST_P(DataWindowTest, NullAndEmptyCells) {
    std::string t = Numbers(2);
    auto dw = Open("select id, opt from " + t + " order by id", 10);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    // Row 1 holds an empty string and row 2 a NULL. The marker text keeps them apart in the grid.
    EXPECT_EQ(g->TextMatrix(1, 2), "");
    EXPECT_EQ(g->TextMatrix(2, 2), "#NULL#");
}

TEST_P(DataWindowTest, NoRowsShowsTheHeaderAloneAndStopsAfterOneFetch) {
    std::string t = Numbers(3);
    auto dw = Open("select id, txt from " + t + " where id < 0", 500);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    EXPECT_EQ(g->Rows(), 1);
    // With no data rows the header is not a fixed row; it becomes one when there is data, as in
    // the paging test.
    EXPECT_EQ(g->FixedRows(), 0);
    EXPECT_EQ(g->TextMatrix(0, 2), "txt");
    g->SetCol(1);  // a change of the current cell fetches once
    EXPECT_FALSE(dw->MoreRows);
    EXPECT_EQ(g->Rows(), 1);
}

// Twenty rows match, but with a row set of 1 the window keeps to the single row it was given:
// neither moving the current cell nor asking for more directly brings the second.
TEST_P(DataWindowTest, SingleRowSetShowsOnlyWhatWasHandedOver) {
    std::string t = Numbers(20);
    auto dw = Open("select id from " + t + " order by id", 1);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    EXPECT_EQ(g->Rows(), 2);
    g->SetCol(1);
    g->SetRow(1);
    dw->FetchMore();
    EXPECT_FALSE(dw->MoreRows);
    EXPECT_EQ(g->Rows(), 2);
}

TEST_P(DataWindowTest, StopsPagingOnceTheStatementMovesOn) {
    std::string t = Numbers(30);
    auto dw = Open("select id from " + t + " order by id", 10);
    // The editor runs another statement on the same object.
    ASSERT_TRUE(st->Prep("select txt, id from " + t + " order by id desc", Variant(int16_t(10))));
    ASSERT_TRUE(st->Execute());
    ui::FlexGrid* g = dw->MyFrm->dwg;
    // Row 10 is the last one, so this move would normally page. The statement now holds another
    // query, whose first column is txt, and appending its rows would put them under the id header.
    g->SetRow(10);
    EXPECT_FALSE(dw->MoreRows);
    EXPECT_EQ(g->Rows(), 11);
    // After Kill even a direct call for more rows has to leave the grid as it is.
    st->Kill();
    dw->FetchMore();
    EXPECT_EQ(g->Rows(), 11);
}

TEST_P(DataWindowTest, RowNumbersStayRightBeyond32767) {
    std::string t = Numbers(33000);
    // 32767 is the largest signed 16-bit number, so row counts and row numbers need a wider type.
    // The 33000 rows come as 33 full row sets, and one more fetch that finds nothing clears
    // MoreRows and ends the loop.
    auto dw = Open("select id from " + t + " order by id", 1000);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    while (dw->MoreRows) dw->FetchMore();
    ASSERT_EQ(g->Rows(), 33001);
    EXPECT_EQ(dw->RowsFetched, 33000);
    EXPECT_EQ(g->TextMatrix(33000, 0), "33000");
    EXPECT_EQ(g->TextMatrix(32768, 1), "32768");
}

TEST_P(DataWindowTest, CopyAllSortAndCellEditor) {
    const std::string& t = Table("dws", "n integer, s varchar(5)");
    raw->exec("insert into " + t + " values (10, 'a')");
    raw->exec("insert into " + t + " values (9, 'b')");
    auto dw = Open("select n, s from " + t + " order by n desc", 10);
    dwf* w = dw->MyFrm;
    ui::FlexGrid* g = w->dwg;

    // The copy leaves out the header and the row numbers. Tabs part the cells and a carriage
    // return parts the rows, with none after the last.
    w->mnuClipCopy_Click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "10\ta\r9\tb");

    g->SetRow(1);
    g->SetCol(1);
    // The sort goes by the current column and compares numbers: 9 comes before 10, whereas as text
    // "10" would come first.
    w->mnuSortAscending_Click();
    EXPECT_EQ(g->TextMatrix(1, 1), "9");
    EXPECT_EQ(g->TextMatrix(2, 1), "10");
    EXPECT_EQ(g->TextMatrix(1, 0), "2");  // row numbers move with their rows
    EXPECT_EQ(g->TextMatrix(1, 2), "b");
    w->mnuSortDesc_Click();
    EXPECT_EQ(g->TextMatrix(1, 1), "10");

    // A child widget does not count as visible until its window is shown, so the checks on Text1
    // below depend on this.
    w->show();
    QApplication::processEvents();
    g->SetRow(2);
    g->SetCol(2);
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Insert);
    ASSERT_TRUE(w->Text1->isVisible());
    EXPECT_EQ(w->Text1->text(), "b");
    w->Text1->setText("zz");
    // Escape closes the editor and drops the typed text; Return, further down, writes it to the
    // cell.
    QTest::keyClick(w->Text1, Qt::Key_Escape);
    EXPECT_FALSE(w->Text1->isVisible());
    EXPECT_EQ(g->TextMatrix(2, 2), "b");
    QTest::keyClick(g, Qt::Key_Insert);
    ASSERT_TRUE(w->Text1->isVisible());
    w->Text1->setText("zz");
    QTest::keyClick(w->Text1, Qt::Key_Return);
    EXPECT_FALSE(w->Text1->isVisible());
    EXPECT_EQ(g->TextMatrix(2, 2), "zz");

    w->mnuAggCol_Click();
    EXPECT_TRUE(g->MergeCol(2));
    EXPECT_EQ(g->MergeCells(), 1);
}

TEST_P(DataWindowTest, ColumnWidthsFollowTheColumnTypes) {
    const std::string& t = Table("dww", "a char(10), b timestamp, c integer, d varchar(200), e char(40), f char(41)");
    auto dw = Open("select a, b, c, d, e, f from " + t, 10);
    ui::FlexGrid* g = dw->MyFrm->dwg;
    // Widths in twips. The character columns agree with 150 twips a character and a ceiling of
    // 6000: char(10) gives 1500, char(40) gives 6000, and char(41) stays at 6000 instead of 6150.
    const double want[] = {1500, 2100, 1250, 6000, 6000, 6000};
    for (int c = 1; c <= 6; ++c) {
        if (c == 2) continue;  // TIMESTAMP: below
        EXPECT_DOUBLE_EQ(g->ColWidth(c), want[c - 1]) << c;
    }
    // TIMESTAMP keeps 2100 twips as its least width and widens to the
    // longest date and time the locale writes.
    EXPECT_GE(g->ColWidth(2), 2100);
    EXPECT_DOUBLE_EQ(g->ColWidth(2), DataWindow::TimestampTwips(g->fontMetrics()));
}

// A timestamp's whole text fits its column, in either locale's form.
TEST_P(DataWindowTest, TimestampColumnShowsTheWholeText) {
    const std::string& t = Table("dwt", "b timestamp");
    // One time before noon and one after, so that in the 12-hour form both halves of the day are
    // measured.
    raw->exec("insert into " + t + " values ('2000-02-19 10:00:00')");
    raw->exec("insert into " + t + " values ('2000-12-28 22:58:58')");
    struct Case {
        const char* locale;
        const char* first;
    };
    for (const Case& c : {Case{"en_US.UTF-8", "02/19/2000 10:00:00 AM"}, Case{"de_DE.UTF-8", "19.02.2000 10:00:00"}}) {
        USE_LOCALE(c.locale);
        auto dw = Open("select b from " + t + " order by b", 10);
        ui::FlexGrid* g = dw->MyFrm->dwg;
        ASSERT_EQ(g->Rows(), 3) << c.locale;
        EXPECT_EQ(g->TextMatrix(1, 1), c.first);
        EXPECT_GE(g->ColWidth(1), 2100);
        for (int r = 1; r <= 2; ++r) {
            // Both sides are in pixels. Column 0 of the view is column 1 of the grid, because the
            // row numbers are not part of the view.
            int text = g->fontMetrics().horizontalAdvance(QString::fromStdString(g->TextMatrix(r, 1)));
            EXPECT_LT(text, g->columnWidth(0)) << c.locale << " " << g->TextMatrix(r, 1);
        }
    }
}

// Aggregate Column shows each run of equal cells as one cell of the view
// and keeps every cell's text for the copies.
TEST_P(DataWindowTest, AggregateColumnMergesRunsAndCopiesEveryCell) {
    // The equal amounts lie in rows 1 to 3 and the equal texts in rows 2 to 4. The runs overlap
    // without matching, which shows that each column is merged by its own values.
    const std::string& t = Table("dwa", "k integer, amount double precision, s varchar(5)");
    raw->exec("insert into " + t + " values (1, 2.5, 'x')");
    raw->exec("insert into " + t + " values (2, 2.5, 'y')");
    raw->exec("insert into " + t + " values (3, 2.5, 'y')");
    raw->exec("insert into " + t + " values (4, 3, 'y')");
    struct Case {
        const char* locale;
        const char* half;
    };
    for (const Case& c : {Case{"en_US.UTF-8", "2.5"}, Case{"de_DE.UTF-8", "2,5"}}) {
        USE_LOCALE(c.locale);
        auto dw = Open("select k, amount, s from " + t + " order by k", 10);
        dwf* w = dw->MyFrm;
        ui::FlexGrid* g = w->dwg;
        w->resize(600, 300);
        w->show();
        QApplication::processEvents();
        g->SetRow(2);
        g->SetCol(2);
        w->mnuAggCol_Click();
        g->SetCol(3);
        w->mnuAggCol_Click();
        QApplication::processEvents();
        // Reads what the view displays, while TextMatrix reads the text the cell keeps. Inside a
        // run the two differ: the covered cell displays nothing but still has its value.
        auto shown = [&](int r, int col) { return g->model()->data(g->model()->index(r - 1, col - 1)).toString().toStdString(); };
        EXPECT_EQ(g->rowSpan(0, 1), 3) << c.locale;  // 2.5 three times
        EXPECT_EQ(g->rowSpan(3, 1), 1);
        EXPECT_EQ(g->rowSpan(0, 2), 1);  // x alone
        EXPECT_EQ(g->rowSpan(1, 2), 3);  // y three times
        EXPECT_EQ(g->rowSpan(0, 0), 1);  // k is not marked
        EXPECT_EQ(shown(1, 2), c.half);
        EXPECT_EQ(shown(2, 2), "");
        EXPECT_EQ(g->TextMatrix(2, 2), c.half);
        const std::string all = std::string("1\t") + c.half + "\tx\r2\t" + c.half + "\ty\r3\t" + c.half + "\ty\r4\t3\ty";
        w->mnuClipCopy_Click();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all);
        // The selection runs from row 2, column 2 to row 3, column 3. Its first amount is covered
        // by the merged cell above, yet the copy must contain it.
        g->SetRow(2);
        g->SetCol(2);
        g->SetRowSel(3);
        g->SetColSel(3);
        w->mnuClipCells_Click();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), std::string(c.half) + "\ty\r" + c.half + "\ty");
        // Sorting keeps the marks and spans the new runs.
        g->SetRow(1);
        // Sorted by k downwards the rows are 4, 3, 2, 1, so the amounts read 3, 2.5, 2.5, 2.5 and
        // the texts y, y, y, x. The run of amounts now starts at the second row and the run of
        // texts at the first.
        g->SetCol(1);
        w->mnuSortDesc_Click();
        QApplication::processEvents();
        EXPECT_EQ(g->TextMatrix(1, 1), "4");
        EXPECT_EQ(g->rowSpan(0, 1), 1);
        EXPECT_EQ(g->rowSpan(1, 1), 3);
        EXPECT_EQ(g->rowSpan(0, 2), 3);
    }
}

}  // namespace
