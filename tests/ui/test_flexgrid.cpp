#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <algorithm>
#include <optional>
#include <tuple>

#include "common/convert.h"
#include "support/locale_scope.h"
#include "ui/flexgrid.h"

using vt::ui::FlexGrid;

namespace {

// A grid of one header row, a row-number column and the given data rows.
void Fill(FlexGrid& g, const std::vector<std::vector<std::string>>& rows) {
    g.SetRedraw(false);
    g.SetFixedRows(0);
    g.SetRows(1);
    g.SetCols(static_cast<int>(rows.empty() ? 1 : rows[0].size()) + 1);
    g.SetFixedCols(1);
    for (int c = 1; c < g.Cols(); ++c) g.SetTextMatrix(0, c, "H" + std::to_string(c));
    g.SetRows(static_cast<int>(rows.size()) + 1);
    for (size_t r = 0; r < rows.size(); ++r) {
        g.SetTextMatrix(static_cast<int>(r) + 1, 0, std::to_string(r + 1));
        for (size_t c = 0; c < rows[r].size(); ++c) g.SetTextMatrix(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
    }
    g.SetFixedRows(1);
    g.SetRedraw(true);
}

std::vector<std::string> Column(const FlexGrid& g, int c) {
    std::vector<std::string> out;
    for (int r = g.FixedRows(); r < g.Rows(); ++r) out.push_back(g.TextMatrix(r, c));
    return out;
}

}  // namespace

TEST(FlexGrid, ShapeKeepsCellsAndHeaders) {
    FlexGrid g;
    Fill(g, {{"a", "b"}, {"c", "d"}});
    EXPECT_EQ(g.Rows(), 3);
    EXPECT_EQ(g.Cols(), 3);
    EXPECT_EQ(g.model()->rowCount(), 2);     // the header row is not a data row
    EXPECT_EQ(g.model()->columnCount(), 2);  // nor the row-number column
    EXPECT_EQ(g.model()->headerData(1, Qt::Horizontal).toString(), "H2");
    EXPECT_EQ(g.model()->headerData(0, Qt::Vertical).toString(), "1");
    EXPECT_EQ(g.model()->data(g.model()->index(1, 0)).toString(), "c");
    g.SetCols(4);  // widening keeps what was there
    EXPECT_EQ(g.TextMatrix(2, 2), "d");
    EXPECT_EQ(g.TextMatrix(2, 3), "");
    g.SetRows(2);
    EXPECT_EQ(g.Rows(), 2);
    EXPECT_EQ(g.TextMatrix(2, 2), "");  // out of range reads empty
    EXPECT_EQ(g.TextMatrix(-1, 0), "");
}

TEST(FlexGrid, RedrawOffSendsNoPerCellSignals) {
    FlexGrid g;
    Fill(g, {{"a"}, {"b"}});
    QSignalSpy changed(g.model(), &QAbstractItemModel::dataChanged);
    g.SetRedraw(false);
    g.SetRows(1003);
    for (int r = 3; r < 1003; ++r) g.SetTextMatrix(r, 1, "x");
    EXPECT_EQ(changed.count(), 0);
    g.SetRedraw(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(g.model()->data(g.model()->index(1001, 0)).toString(), "x");
}

TEST(FlexGrid, CurrentCellSignalsOnlyOnChange) {
    FlexGrid g;
    Fill(g, {{"a", "b"}, {"c", "d"}});
    g.SetRow(1);
    g.SetCol(1);
    QSignalSpy spy(&g, &FlexGrid::RowColChange);
    g.SetRow(1);
    EXPECT_EQ(spy.count(), 0);
    g.SetRow(2);
    g.SetCol(2);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(g.Text(), "d");
    g.SetRow(7);  // outside the grid: ignored
    EXPECT_EQ(g.Row(), 2);
}

TEST(FlexGrid, ClipJoinsCellsWithTabsAndRowsWithCarriageReturns) {
    FlexGrid g;
    Fill(g, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    g.SetRow(1);
    g.SetCol(1);
    g.SetRowSel(2);
    g.SetColSel(2);
    EXPECT_EQ(g.Clip(), "a\tb\rd\te");
    // Selecting from the bottom right up works the same way.
    g.SetRow(3);
    g.SetCol(3);
    g.SetRowSel(2);
    g.SetColSel(2);
    EXPECT_EQ(g.Clip(), "e\tf\rh\ti");
    // Fixed cells never belong to the selection.
    g.SetRow(1);
    g.SetCol(0);
    g.SetColSel(1);
    EXPECT_EQ(g.Clip(), "a");
}

// Selecting every cell (as Copy All Data does) leaves the headers out of
// the selection: a header asks for each section it paints whether its whole
// column is selected, which the view's selection model answers by looking
// at every row of it.
TEST(FlexGrid, HeadersStayOutOfTheSelection) {
    FlexGrid g;
    Fill(g, {{"a", "b"}, {"c", "d"}, {"e", "f"}});
    g.resize(300, 200);
    g.show();
    QApplication::processEvents();
    g.SetRow(1);
    g.SetCol(1);
    g.SetColSel(2);
    g.SetRowSel(3);
    EXPECT_EQ(g.selectionModel()->selectedIndexes().size(), 6);
    EXPECT_TRUE(g.selectionModel()->isColumnSelected(1, {}));
    for (QHeaderView* h : {g.horizontalHeader(), g.verticalHeader()}) {
        ASSERT_NE(h->selectionModel(), nullptr);
        EXPECT_NE(h->selectionModel(), g.selectionModel());
        EXPECT_EQ(h->selectionModel()->model(), g.model());
        EXPECT_FALSE(h->selectionModel()->hasSelection());
        h->viewport()->repaint();
    }
    EXPECT_EQ(g.Clip(), "a\tb\rc\td\re\tf");
    EXPECT_EQ(g.horizontalHeader()->model()->headerData(1, Qt::Horizontal).toString(), "H2");
}

TEST(FlexGrid, GenericSortComparesNumbersByValueAndMovesWholeRows) {
    struct Case {
        int how;
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {1, {"10", "9", "100", "-1.5"}, {"-1.5", "9", "10", "100"}},
        {2, {"10", "9", "100", "-1.5"}, {"100", "10", "9", "-1.5"}},
        {1, {"b", "10", "a", "9"}, {"9", "10", "a", "b"}},  // numbers before texts
        {2, {"b", "10", "a", "9"}, {"b", "a", "10", "9"}},
        {1, {"x", "", "x"}, {"", "x", "x"}},
    };
    for (const Case& c : cases) {
        FlexGrid g;
        std::vector<std::vector<std::string>> rows;
        for (size_t i = 0; i < c.in.size(); ++i) rows.push_back({c.in[i], "k" + c.in[i]});
        Fill(g, rows);
        g.SetRow(1);
        g.SetCol(1);
        g.SetRowSel(g.Rows() - 1);
        g.Sort(c.how);
        EXPECT_EQ(Column(g, 1), c.out);
        for (int r = 1; r < g.Rows(); ++r) {
            EXPECT_EQ(g.TextMatrix(r, 2), "k" + g.TextMatrix(r, 1));  // rows stay whole
            // Row numbers travel with their rows.
            size_t orig = std::stoul(g.TextMatrix(r, 0)) - 1;
            EXPECT_EQ(g.TextMatrix(r, 1), c.in[orig]);
        }
    }
}

TEST(FlexGrid, FreeMergingShowsEqualNeighboursOfMarkedColumnsOnce) {
    FlexGrid g;
    Fill(g, {{"a", "1"}, {"a", "1"}, {"b", "1"}, {"a", "2"}});
    auto shown = [&](int r, int c) { return g.model()->data(g.model()->index(r - 1, c - 1)).toString().toStdString(); };
    g.SetMergeCells(1);
    g.SetMergeCol(1, true);
    EXPECT_FALSE(g.MergedWithAbove(1, 1));
    EXPECT_TRUE(g.MergedWithAbove(2, 1));
    EXPECT_FALSE(g.MergedWithAbove(3, 1));
    EXPECT_FALSE(g.MergedWithAbove(4, 1));  // equal to row 2, but not a neighbour
    EXPECT_FALSE(g.MergedWithAbove(2, 2));  // not marked
    g.resize(400, 300);
    g.show();
    QApplication::processEvents();
    EXPECT_EQ(shown(1, 1), "a");
    EXPECT_EQ(shown(2, 1), "");  // shown once, in the first row of the run
    EXPECT_EQ(shown(2, 2), "1");
    EXPECT_EQ(g.TextMatrix(2, 1), "a");  // the cell keeps its text
    // Each run is one cell of the view: rows 1-2 of column 1 span.
    EXPECT_EQ(g.rowSpan(0, 0), 2);
    EXPECT_EQ(g.rowSpan(2, 0), 1);
    EXPECT_EQ(g.rowSpan(0, 1), 1);  // not marked
    g.SetMergeCol(2, true);
    EXPECT_TRUE(g.MergedWithAbove(3, 2));
    EXPECT_TRUE(g.MergedWithAbove(2, 1));  // marks add up
    EXPECT_EQ(g.rowSpan(0, 1), 3);
    EXPECT_EQ(g.rowSpan(0, 0), 2);
    // Copying the merged cells gives every cell's text.
    g.SetRow(1);
    g.SetCol(1);
    g.SetRowSel(4);
    g.SetColSel(2);
    EXPECT_EQ(g.Clip(), "a\t1\ra\t1\rb\t1\ra\t2");
    // A changed cell splits its run.
    g.SetTextMatrix(2, 2, "3");
    EXPECT_EQ(g.rowSpan(0, 1), 1);
    EXPECT_EQ(g.rowSpan(2, 1), 1);
    g.SetMergeCells(0);
    EXPECT_FALSE(g.MergedWithAbove(2, 1));
    EXPECT_EQ(g.rowSpan(0, 0), 1);

    // A run that starts above the view shows its text in the view's top row.
    FlexGrid tall;
    std::vector<std::vector<std::string>> rows(60, {"a"});
    rows.push_back({"b"});
    Fill(tall, rows);
    tall.SetMergeCells(1);
    tall.SetMergeCol(1, true);
    tall.resize(200, 150);
    tall.show();
    QApplication::processEvents();
    tall.scrollTo(tall.model()->index(10, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    ASSERT_EQ(tall.rowAt(0), 10);
    EXPECT_EQ(tall.model()->data(tall.model()->index(10, 0)).toString(), "a");
    EXPECT_EQ(tall.model()->data(tall.model()->index(11, 0)).toString(), "");
    EXPECT_EQ(tall.model()->data(tall.model()->index(60, 0)).toString(), "b");
    // The run is spanned from the view's top row to its last row shown.
    const int bottom = tall.rowAt(tall.viewport()->height() - 1);
    ASSERT_GT(bottom, 11);
    EXPECT_EQ(tall.rowSpan(10, 0), bottom - 10 + 1);
    tall.scrollToBottom();
    QApplication::processEvents();
    const int top = tall.rowAt(0);
    EXPECT_GT(top, 10);
    EXPECT_EQ(tall.rowSpan(top, 0), 60 - top);  // up to the last "a"
    EXPECT_EQ(tall.rowSpan(60, 0), 1);
}

TEST(FlexGrid, ColumnWidthsInTwipsAndCellGeometry) {
    FlexGrid g;
    Fill(g, {{"a", "b"}});
    g.SetColWidth(1, 1500);
    g.SetColWidth(2, 2100);
    EXPECT_DOUBLE_EQ(g.ColWidth(1), 1500);
    EXPECT_DOUBLE_EQ(g.ColWidth(2), 2100);
    EXPECT_GT(g.columnWidth(1), g.columnWidth(0));
    g.resize(600, 300);
    g.show();
    QApplication::processEvents();
    g.SetRow(1);
    g.SetCol(2);
    QRect r = g.CellRect();
    EXPECT_FALSE(r.isEmpty());
    EXPECT_NEAR(r.width(), g.columnWidth(1), 1);
}

TEST(FlexGrid, AddItemSpreadsTabPartsAndRemoveItemKeepsFixedRows) {
    FlexGrid g;
    g.SetFixedCols(0);
    g.SetFixedRows(0);
    g.SetRows(1);
    g.SetCols(3);
    g.AddItem("h0\th1\th2");  // onto the end, after the only row
    ASSERT_EQ(g.Rows(), 2);
    EXPECT_EQ(g.TextMatrix(1, 2), "h2");
    g.SetTextMatrix(0, 0, "head");
    g.SetFixedRows(1);
    ASSERT_EQ(g.FixedRows(), 1);
    QSignalSpy inserted(g.model(), &QAbstractItemModel::rowsInserted);
    struct Case {
        const char* item;
        int index;
        int row;  // where the row lands
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {"a\tb\tc", -1, 2, {"a", "b", "c"}},
        {"x\t\ty\tdropped", -1, 3, {"x", "", "y"}},  // an empty part, a part beyond the columns
        {"short", 99, 4, {"short", "", ""}},          // out of range: the end
        {"mid", 2, 2, {"mid", "", ""}},               // before row 2
        {"top", 0, 1, {"top", "", ""}},               // never above the fixed row
        {"", -1, 7, {"", "", ""}},
    };
    for (const Case& k : cases) {
        g.AddItem(k.item, k.index);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(g.TextMatrix(k.row, c), k.cells[static_cast<size_t>(c)]) << k.item << " col " << c;
    }
    EXPECT_EQ(inserted.count(), 6);
    EXPECT_EQ(g.Rows(), 8);
    EXPECT_EQ(g.TextMatrix(0, 0), "head");
    EXPECT_EQ(g.model()->rowCount(), 7);
    EXPECT_EQ(g.model()->data(g.model()->index(0, 0)).toString(), "top");

    EXPECT_FALSE(g.RemoveItem(0));  // the fixed row
    EXPECT_FALSE(g.RemoveItem(8));
    EXPECT_TRUE(g.RemoveItem(2));   // "h0"
    EXPECT_EQ(g.TextMatrix(2, 0), "mid");
    EXPECT_EQ(g.Rows(), 7);
    while (g.Rows() > 1) EXPECT_TRUE(g.RemoveItem(g.Rows() - 1));
    EXPECT_EQ(g.model()->rowCount(), 0);
    EXPECT_EQ(g.TextMatrix(0, 0), "head");
}

TEST(FlexGrid, FixedRowWaitsForADataRow) {
    FlexGrid g;
    g.SetFixedCols(0);
    g.SetFixedRows(0);
    g.SetRows(1);
    g.SetCols(2);
    g.SetTextMatrix(0, 0, "only");
    g.SetFixedRows(1);  // nothing below it: it stays an ordinary row, shown as data
    EXPECT_EQ(g.FixedRows(), 0);
    EXPECT_EQ(g.model()->rowCount(), 1);
    EXPECT_EQ(g.model()->data(g.model()->index(0, 0)).toString(), "only");
    g.AddItem("a\tb");
    g.SetFixedRows(1);
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.model()->headerData(0, Qt::Horizontal).toString(), "only");
    g.SetRows(1);  // emptied while fixed: the header row stays the header
    EXPECT_EQ(g.FixedRows(), 1);
    EXPECT_EQ(g.model()->rowCount(), 0);
}

namespace {

using vt::Variant;

// Appends a row set of values below the grid's last row, numbered in
// column 0 from the grid's row count on.
void AppendValues(FlexGrid& g, const std::vector<std::vector<Variant>>& rows) {
    FlexGrid::ValueRows set = g.BeginValueRows(static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r) {
        set.SetNumber(static_cast<int>(r), 0, g.Rows() + static_cast<int64_t>(r));
        for (size_t c = 0; c < rows[r].size(); ++c) set.Set(static_cast<int>(r), static_cast<int>(c) + 1, rows[r][c]);
    }
    g.AppendValueRows(std::move(set));
}

Variant Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return Variant::Date(*vt::OleDateFromParts({y, m, d, hh, mm, ss}));
}

}  // namespace

// A row set kept as values shows each value's general text in the locale it
// was appended in, NULL as "#NULL#"; an edited cell keeps the text written.
TEST(FlexGrid, ValueRowsShowTheirGeneralTextInTheirRowSetsLocale) {
    struct Case {
        const char* locale;
        std::vector<std::string> texts;  // columns 1..6 of the row
    };
    const Case cases[] = {
        {"en_US.UTF-8", {"42", "2.5", "12/19/2026", "02/19/2000 10:00:00 AM", "#NULL#", "name 1"}},
        {"de_DE.UTF-8", {"42", "2,5", "19.12.2026", "19.02.2000 10:00:00", "#NULL#", "name 1"}},
    };
    for (const Case& c : cases) {
        FlexGrid g;
        Fill(g, {{"", "", "", "", "", "", ""}});
        {
            USE_LOCALE(c.locale);
            AppendValues(g, {{Variant(int32_t(42)), Variant(2.5), Date(2026, 12, 19), Date(2000, 2, 19, 10), Variant::Null(),
                              Variant("name 1")}});
        }
        // Read back in another locale: the row set keeps its own.
        USE_LOCALE("C");
        ASSERT_EQ(g.Rows(), 3);
        for (int col = 1; col <= 6; ++col) {
            EXPECT_EQ(g.TextMatrix(2, col), c.texts[static_cast<size_t>(col - 1)]) << c.locale << " " << col;
            EXPECT_EQ(g.model()->data(g.model()->index(1, col - 1)).toString().toStdString(), c.texts[static_cast<size_t>(col - 1)]);
        }
        EXPECT_EQ(g.TextMatrix(2, 7), "");  // a cell left unset
        EXPECT_EQ(g.TextMatrix(2, 0), "2");
        EXPECT_EQ(g.model()->headerData(1, Qt::Vertical).toString(), "2");
        g.SetRow(2);
        g.SetCol(1);
        g.SetColSel(3);
        EXPECT_EQ(g.Clip(), c.texts[0] + "\t" + c.texts[1] + "\t" + c.texts[2]);
        g.SetTextMatrix(2, 2, "edited");
        EXPECT_EQ(g.TextMatrix(2, 2), "edited");
        EXPECT_EQ(g.TextMatrix(2, 3), c.texts[2]);  // its neighbours keep theirs
        g.SetTextMatrix(2, 6, "a longer text than the one before");
        EXPECT_EQ(g.TextMatrix(2, 6), "a longer text than the one before");
    }
    // Row numbers past 32 bits are kept whole.
    FlexGrid g;
    Fill(g, {});
    FlexGrid::ValueRows set = g.BeginValueRows(1);
    set.SetNumber(0, 0, 5000000000LL);
    g.AppendValueRows(std::move(set));
    EXPECT_EQ(g.TextMatrix(1, 0), "5000000000");
}

// Sorting, merging, inserting and removing work the same over rows kept as
// values, rows of texts and both mixed.
TEST(FlexGrid, ValueRowsSortMergeAndMoveLikeTextRows) {
    USE_LOCALE("en_US.UTF-8");
    FlexGrid g;
    Fill(g, {{"10", "b"}});  // row 1: texts
    AppendValues(g, {{Variant(int32_t(9)), Variant("a")}, {Variant(2.5), Variant("a")}});
    AppendValues(g, {{Variant::Null(), Variant("a")}, {Variant(int32_t(100)), Variant(std::string())}});
    g.AddItem("6\t-1\tz");  // row 6: texts again
    ASSERT_EQ(g.Rows(), 7);

    // Runs of equal texts span row sets.
    g.SetMergeCells(1);
    g.SetMergeCol(2, true);
    g.resize(400, 300);
    g.show();
    QApplication::processEvents();
    EXPECT_FALSE(g.MergedWithAbove(2, 2));  // "a" under "b"
    EXPECT_TRUE(g.MergedWithAbove(3, 2));
    EXPECT_TRUE(g.MergedWithAbove(4, 2));  // across the two row sets
    EXPECT_EQ(g.rowSpan(1, 1), 3);

    // Numbers by value before texts; rows move whole, numbers included.
    g.SetRow(1);
    g.SetCol(1);
    g.SetRowSel(6);
    g.Sort(1);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"-1", "2.5", "9", "10", "100", "#NULL#"}));
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"6", "3", "2", "1", "5", "4"}));
    EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"z", "a", "a", "b", "", "a"}));
    EXPECT_TRUE(g.MergedWithAbove(3, 2));
    EXPECT_EQ(g.rowSpan(1, 1), 2);
    g.Sort(2);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"#NULL#", "100", "10", "9", "2.5", "-1"}));

    // Inserting among value rows and removing them keeps the others.
    g.AddItem("7\t8\ty", 2);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"#NULL#", "8", "100", "10", "9", "2.5", "-1"}));
    EXPECT_TRUE(g.RemoveItem(3));
    EXPECT_TRUE(g.RemoveItem(1));
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"8", "10", "9", "2.5", "-1"}));
    g.SetRow(1);
    g.SetCol(1);
    g.SetRowSel(g.Rows() - 1);
    g.SetColSel(2);
    EXPECT_EQ(g.Clip(), "8\ty\r10\tb\r9\ta\r2.5\ta\r-1\tz");

    // Another column keeps every text; emptying and refilling the grid
    // starts afresh.
    g.SetCols(4);
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"8", "10", "9", "2.5", "-1"}));
    EXPECT_EQ(g.TextMatrix(4, 2), "a");
    EXPECT_EQ(g.TextMatrix(4, 3), "");
    for (int round = 0; round < 3; ++round) {
        g.SetRows(1);
        EXPECT_EQ(g.TextMatrix(0, 1), "H1");
        AppendValues(g, {{Variant(int32_t(round)), Variant("r"), Variant(1.5)}});
        g.SetRows(3);
        EXPECT_EQ(g.TextMatrix(1, 1), std::to_string(round));
        EXPECT_EQ(g.TextMatrix(2, 1), "");
        EXPECT_EQ(g.TextMatrix(1, 3), "1.5");
    }
}

namespace {

// Cell texts of many kinds for a column to sort: numbers written as texts
// (some a bit apart in their last bits), texts that begin alike for more than 28 bytes, prefixes of each other,
// NUL and bytes above 127, duplicates.
std::string SortSample(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t k = (seed >> 8) % 1000;
    switch ((seed >> 20) % 10) {
    case 0: return std::to_string(static_cast<int>(k) - 500);
    case 1: return k % 2 ? std::to_string(k % 7) + ".5" : "1.000000000000000" + std::to_string(k % 3 * 2);  // 1 + 0, 1, 2 ulp
    case 2: return k % 2 ? "-0" : "0";
    case 3: return "a text that begins as many others do, " + std::to_string(k % 97);
    case 4: return "name " + std::to_string(k);
    case 5: return std::string("ab\0c", k % 5);  // "", "a", "ab", "ab\0", "ab\0c"
    case 6: return k % 2 ? "\xc3\xa9t\xc3\xa9" : "\xff";
    case 7: return "x";
    case 8: return "a text that begins as many others do, " + std::to_string(k % 97) + std::string(k % 3, ' ');
    default: return std::to_string(k % 3) + "e1";
    }
}

}  // namespace

// The generic order over a few thousand rows of texts and of values, both
// ways: numbers by value before texts byte by byte, equal cells in the
// order they were in (their row numbers rising). Column 2's texts all begin
// with the same bytes.
TEST(FlexGrid, SortOrdersManyRowsOfEveryKind) {
    USE_LOCALE("en_US.UTF-8");
    const std::string same = "the same first bytes ";
    for (int col : {1, 2})
        for (int how : {1, 2}) {
            FlexGrid g;
            uint32_t seed = 7;
            std::vector<std::vector<std::string>> rows;
            for (int i = 0; i < 1500; ++i) {
                std::string t = SortSample(seed);
                rows.push_back({t, same + t});
            }
            Fill(g, rows);
            std::vector<std::vector<Variant>> values;
            for (int i = 0; i < 1500; ++i) {
                const Variant text(same + SortSample(seed));
                switch (i % 6) {
                case 0: values.push_back({Variant(int32_t(i % 41 - 20)), text}); break;
                case 1: values.push_back({Variant(double(i % 13) / 4), text}); break;
                case 2: values.push_back({Variant::Null(), text}); break;
                case 3: values.push_back({Variant(i % 2 == 0), text}); break;
                case 4: values.push_back({Date(2000 + i % 30, 1 + i % 12, 1 + i % 28), text}); break;
                default: values.push_back({Variant(SortSample(seed)), text}); break;
                }
            }
            AppendValues(g, values);
            // Each row's number and the generic key of its text.
            struct Row {
                std::optional<double> num;
                std::string text, number;
            };
            std::vector<Row> want;
            for (int r = 1; r < g.Rows(); ++r) {
                const std::string t = g.TextMatrix(r, col);
                want.push_back({vt::ParseNumber(t), t, g.TextMatrix(r, 0)});
            }
            std::stable_sort(want.begin(), want.end(), [how](const Row& a, const Row& b) {
                if (a.num && b.num) return how == 1 ? *a.num < *b.num : *a.num > *b.num;
                if (a.num || b.num) return how == 1 ? bool(a.num) : bool(b.num);
                return how == 1 ? a.text < b.text : a.text > b.text;
            });
            g.SetRow(1);
            g.SetCol(col);
            g.SetRowSel(g.Rows() - 1);
            g.Sort(how);
            std::vector<std::string> wantNumbers, wantTexts;
            for (const Row& w : want) {
                wantNumbers.push_back(w.number);
                wantTexts.push_back(w.text);
            }
            EXPECT_EQ(Column(g, col), wantTexts) << col << " " << how;
            EXPECT_EQ(Column(g, 0), wantNumbers) << col << " " << how;
        }
}

// A sort leaves the view's selection and current cell where they were, and
// the data window's way of sorting (the column selected, sorted, the noted
// row made current again) ends on the noted cell alone, with the merged
// runs of the new order spanned. The rows are announced as changed cells,
// not as a new layout, which would have the view carry every selected cell
// through the move.
TEST(FlexGrid, SortKeepsTheSelectionAndTheCurrentCell) {
    USE_LOCALE("en_US.UTF-8");
    FlexGrid g;
    Fill(g, {{"3", "b"}, {"1", "a"}, {"2", "b"}, {"5", "a"}, {"4", "b"}});
    AppendValues(g, {{Variant(int32_t(0)), Variant("a")}, {Variant(int32_t(6)), Variant("b")}});
    g.SetMergeCells(1);
    g.SetMergeCol(2, true);
    g.resize(400, 400);
    g.show();
    QApplication::processEvents();
    QSignalSpy layout(g.model(), &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(g.model(), &QAbstractItemModel::dataChanged);
    auto selected = [&] {
        std::vector<std::pair<int, int>> cells;
        for (const QModelIndex& i : g.selectionModel()->selectedIndexes()) cells.emplace_back(i.row() + 1, i.column() + 1);
        std::sort(cells.begin(), cells.end());
        return cells;
    };
    auto current = [&] {
        QModelIndex i = g.currentIndex();
        return std::make_pair(i.row() + 1, i.column() + 1);
    };

    // Directly, redrawing: rows 2-6 of column 2 selected from row 2 down.
    g.SetRow(2);
    g.SetCol(2);
    g.SetRowSel(6);
    const auto before = selected();
    ASSERT_EQ(before.size(), 5u);
    g.Sort(1);
    EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"b", "a", "a", "a", "b", "b", "b"}));
    EXPECT_EQ(Column(g, 0), (std::vector<std::string>{"1", "2", "4", "6", "3", "5", "7"}));
    EXPECT_EQ(selected(), before);
    EXPECT_EQ(current(), std::make_pair(2, 2));
    EXPECT_EQ(std::make_tuple(g.Row(), g.Col(), g.RowSel(), g.ColSel()), std::make_tuple(2, 2, 6, 2));
    EXPECT_EQ(g.Clip(), "a\ra\ra\rb\rb");
    EXPECT_EQ(g.rowSpan(1, 1), 3);  // the new runs
    EXPECT_EQ(g.rowSpan(4, 1), 3);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_GE(changed.count(), 1);

    // As the data window sorts: not redrawing, the whole column selected.
    g.SetRow(4);
    g.SetCol(1);
    g.SetRedraw(false);
    g.SetRow(1);
    g.SetCol(1);
    g.SetRowSel(g.Rows() - 1);
    g.SetColSel(1);
    g.Sort(2);
    g.SetRow(4);
    g.SetRedraw(true);
    QApplication::processEvents();
    EXPECT_EQ(Column(g, 1), (std::vector<std::string>{"6", "5", "4", "3", "2", "1", "0"}));
    EXPECT_EQ(Column(g, 2), (std::vector<std::string>{"b", "a", "b", "b", "b", "a", "a"}));
    EXPECT_EQ(selected(), (std::vector<std::pair<int, int>>{{4, 1}}));
    EXPECT_EQ(current(), std::make_pair(4, 1));
    EXPECT_EQ(std::make_tuple(g.Row(), g.Col(), g.RowSel(), g.ColSel()), std::make_tuple(4, 1, 4, 1));
    EXPECT_EQ(g.model()->data(g.model()->index(3, 0)).toString(), "3");
    EXPECT_EQ(g.model()->headerData(3, Qt::Vertical).toString(), "1");
    EXPECT_EQ(g.rowSpan(2, 1), 3);
    EXPECT_EQ(g.rowSpan(5, 1), 2);
    EXPECT_EQ(layout.count(), 0);

    // The row header's width follows the row numbers now first and last.
    FlexGrid wide;
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= 120; ++r) rows.push_back({std::to_string(r >= 100 ? 50 : r)});
    Fill(wide, rows);
    wide.resize(300, 300);
    wide.show();
    QApplication::processEvents();
    const int before3 = wide.verticalHeader()->width();  // "120" last
    wide.SetRow(1);
    wide.SetCol(1);
    wide.SetRowSel(wide.Rows() - 1);
    wide.Sort(1);
    QApplication::processEvents();
    EXPECT_EQ(wide.TextMatrix(wide.Rows() - 1, 0), "99");
    EXPECT_LT(wide.verticalHeader()->width(), before3);
    EXPECT_EQ(wide.verticalHeader()->width(), wide.verticalHeader()->sizeHint().width());
}
