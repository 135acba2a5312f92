// The hierarchical grid: a rows-by-columns matrix of texts with fixed
// (header) rows and columns, a current cell, a rectangular selection, column
// widths in twips, a redraw switch, a generic sort and free merging of marked
// columns. The cells live behind a table model (the view never holds a
// widget per cell), in blocks of rows: texts written cell by cell, or whole
// row sets of values kept as they were read and formatted only when a
// cell's text is asked for (GridCells in flexgrid.cpp).
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"

namespace vt::ui {

class FlexGrid;
class GridCells;
struct GridBlock;

// The model behind the grid: data cells (those below the fixed rows and
// right of the fixed columns); the fixed cells serve as header texts.
class FlexGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FlexGridModel(FlexGrid* grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    friend class FlexGrid;
    FlexGrid* grid_;
};

class FlexGrid : public QTableView {
    Q_OBJECT
public:
    explicit FlexGrid(QWidget* parent = nullptr);
    ~FlexGrid() override;

    // ---- shape ---------------------------------------------------------------
    int Rows() const { return rows_; }
    void SetRows(int n);
    int Cols() const { return cols_; }
    void SetCols(int n);
    int FixedRows() const { return fixedRows_; }
    // 0 or 1. A fixed row needs a data row below it: on a grid of one row
    // the request leaves that row an ordinary row.
    void SetFixedRows(int n);
    int FixedCols() const { return fixedCols_; }
    void SetFixedCols(int n);  // 0 or 1

    // ---- cells ---------------------------------------------------------------
    // A cell's text ("" outside the grid).
    std::string TextMatrix(int row, int col) const;
    void SetTextMatrix(int row, int col, std::string text);

    // A row set of values to append below the last row (BeginValueRows,
    // Set for each cell, AppendValueRows). The values are kept as read and
    // shown in their general text form in the locale of the moment they
    // were appended (read once for the row set); Null shows as "#NULL#".
    // Cells left unset are empty. Writing such a cell later (SetTextMatrix)
    // keeps the text written.
    class ValueRows {
    public:
        ValueRows();
        ValueRows(ValueRows&&) noexcept;
        ValueRows& operator=(ValueRows&&) noexcept;
        ~ValueRows();
        int Count() const;
        // Cell (first new row + r, c), r from 0, c from 0 to Cols - 1.
        void Set(int r, int c, const Variant& v);
        void SetNumber(int r, int c, int64_t v);

    private:
        friend class FlexGrid;
        std::unique_ptr<GridBlock> block_;
    };
    ValueRows BeginValueRows(int n);
    void AppendValueRows(ValueRows rows);
    // Inserts a row before row `index` (at the end when index is -1 or out
    // of range; never above the fixed rows) whose cells, from column 0 on,
    // take the tab-separated parts of `item`; parts beyond the last column
    // are dropped.
    void AddItem(const std::string& item, int index = -1);
    // Removes data row `index`; a fixed row or a row out of range is kept
    // and false returned.
    bool RemoveItem(int index);
    // The current cell's text.
    std::string Text() const { return TextMatrix(row_, col_); }
    void SetText(const std::string& text) { SetTextMatrix(row_, col_, text); }

    // ---- current cell and selection -------------------------------------------
    int Row() const { return row_; }
    int Col() const { return col_; }
    // Moving the current cell collapses the selection onto it and raises
    // RowColChange when the cell changed.
    void SetRow(int r);
    void SetCol(int c);
    int RowSel() const { return rowSel_; }
    int ColSel() const { return colSel_; }
    // Extends the selection from the current cell to (RowSel, ColSel).
    void SetRowSel(int r);
    void SetColSel(int c);
    // The selected cells' texts: a tab between the cells of a row, a carriage
    // return between rows, nothing after the last cell. Fixed cells never
    // belong to the selection.
    std::string Clip() const;

    // ---- layout --------------------------------------------------------------
    double ColWidth(int col) const;           // twips
    void SetColWidth(int col, double twips);  // twips
    double RowHeight(int row) const;          // twips
    // The current cell's rectangle in the grid's own coordinates (for an
    // editor placed over it); empty when the cell is not shown.
    QRect CellRect() const;
    // Shows text in the grid's corner, above the fixed column and left of
    // the fixed row's headers (the corner cell's own text, as a grid with
    // both kinds of fixed cells shows it).
    void SetCornerText(const std::string& text);

    // ---- redraw, sort, merge -------------------------------------------------
    bool Redraw() const { return redraw_; }
    void SetRedraw(bool on);
    // Sorts rows Row..RowSel by columns Col..ColSel: 1 generic ascending,
    // 2 generic descending (a text that is a number compares by value, other
    // texts as text; numbers before texts ascending). Whole rows move.
    void Sort(int how);
    // 0 never, 1 free merging of the columns marked with SetMergeCol.
    int MergeCells() const { return mergeCells_; }
    void SetMergeCells(int mode);
    bool MergeCol(int col) const;
    void SetMergeCol(int col, bool on);
    // Whether a cell is shown as one with the cell above it (free merging
    // of a marked column, equal texts).
    bool MergedWithAbove(int row, int col) const;

    // Cells held (for memory measurements).
    size_t CellCount() const { return static_cast<size_t>(rows_) * static_cast<size_t>(cols_); }

signals:
    void RowColChange();
    void DblClick();
    // Key code (Qt::Key) and modifiers; set *handled to swallow the key.
    void KeyDown(int key, int modifiers, bool* handled);
    // Mouse button (1 left, 2 right), position in the grid's coordinates.
    void MouseDown(int button, int x, int y);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    friend class FlexGridModel;
    // Appends cell (r, c)'s text to out.
    void AppendCell(std::string& out, int r, int c) const;
    void Reshape(int rows, int cols);
    void MarkDirty(int first, int last);
    void SetItemCells(int row, const std::string& item);  // tab-separated parts from column 0
    void SyncView();        // header visibility, spans, selection after changes
    void ApplySelection();  // the Qt selection from Row/Col/RowSel/ColSel
    void ApplyMerges();
    QModelIndex ToIndex(int r, int c) const;

    FlexGridModel* model_;
    std::unique_ptr<GridCells> cells_;
    std::vector<double> colTwips_;
    std::vector<char> mergeCol_;
    int rows_ = 2, cols_ = 2, fixedRows_ = 1, fixedCols_ = 1;
    int row_ = 1, col_ = 1, rowSel_ = 1, colSel_ = 1;
    bool redraw_ = true;
    bool dirty_ = false;
    int dirtyFirst_ = 2147483647, dirtyLast_ = -1;  // rows written while not redrawing
    bool syncing_ = false;
    bool selectionStale_ = false;  // the view's selection waits for the redraw
    int mergeCells_ = 0;
    bool spanned_ = false;  // the view holds spans of merged runs
};

}  // namespace vt::ui
