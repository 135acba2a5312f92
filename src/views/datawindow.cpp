/*
 * Shows a query's result in a grid and reads on as the user moves down. The driver is given a
 * statement first, then builds the header, takes over the row set already fetched, and later
 * fetches further sets when the window reports that the current cell is on the last row.
 * IgnoreRowColChange is shared by both sides and keeps the grid's own cell moves from starting a
 * fetch. MoreRows ends the paging for good once a fetch fails, brings no rows or finds the
 * statement moved on. The window also sorts, merges, copies and edits cells in the grid alone.
 */
#include "views/datawindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "common/busy.h"
#include "common/convert.h"
#include "common/format.h"
#include "odbc/odbc_types.h"
#include "odbc/odbcstmt.h"
#include "ui/flexgrid.h"
#include "ui/mdi.h"
#include "ui/twips.h"

namespace vt {

// ---- DataWindow --------------------------------------------------------------

std::shared_ptr<DataWindow> DataWindow::Create() {
    // The constructor is private, so std::make_shared cannot reach it. The window holds the driver
    // by a shared pointer, while the driver's QPointer to the window owns nothing and turns null
    // when the window is deleted; the two therefore form no ownership cycle.
    std::shared_ptr<DataWindow> dw(new DataWindow());
    auto* w = new dwf();
    dw->MyFrm = w;
    w->Caller = dw;
    ui::AddChild(w);
    dw->MoreRows = true;
    return dw;
}

double DataWindow::ColumnTwips(int sqlType, int32_t precision) {
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
        // Text gets 150 twips per character up to 40 characters: precision 10 gives 1500, 40 gives
        // 6000, and anything longer stays at 6000.
        return precision > 40 ? 6000.0 : 150.0 * precision;
    case SQL_TIMESTAMP:
        return 2100.0;
    case SQL_DATE:
        return 1650.0;
    default:
        return 1250.0;
    }
}

double DataWindow::TimestampTwips(const QFontMetrics& fm) {
    // Two-digit months, days and hours, in the morning and in the evening,
    // so that every part of the locale's form is at its widest.
    static const DateParts samples[] = {
        {2000, 12, 28, 10, 58, 58}, {2000, 12, 28, 22, 58, 58}, {2000, 10, 30, 11, 48, 38}, {2000, 10, 30, 23, 48, 38}};
    int widest = 0;
    for (const DateParts& p : samples)
        if (auto ole = OleDateFromParts(p))
            widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(GeneralText(Variant::Date(*ole)))));
    // The cell's text margins and its grid line.
    const int margin = 2 * (QApplication::style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1) + 2;
    return std::max(ColumnTwips(SQL_TIMESTAMP, 0), ui::PixelsToTwipsX(widest + margin));
}

// Must come before SetHeaders and FetchFirst, which return without doing anything while there is
// no statement.
void DataWindow::SetStatement(const std::string&, const std::shared_ptr<odbcstmt>& NS1) {
    stmt_ = NS1;
    generation_ = NS1 ? NS1->Generation() : 0;
}

void DataWindow::SetHeaders(const Variant&) {
    if (!MyFrm || !stmt_) return;
    ui::FlexGrid* g = MyFrm->dwg;
    // The header is the grid's last row while it is being built, so a cell change reported now
    // would look like a request for more rows.
    IgnoreRowColChange = true;
    g->SetRedraw(false);
    const int ncols = stmt_->NCols();
    // The header row stays unfixed here; FetchFirst fixes it once a data row stands below it.
    g->SetFixedRows(0);
    g->SetRows(1);
    // One column more than the result has: column 0 is for the row numbers, so result column i
    // sits in grid column i.
    g->SetCols(ncols + 1);
    g->SetFixedCols(1);
    g->SetRow(0);
    for (int i = 1; i <= ncols; ++i) {
        g->SetCol(i);
        g->SetText(stmt_->ColName(i));
        const int type = stmt_->ColType(i);
        g->SetColWidth(i, type == SQL_TIMESTAMP ? TimestampTwips(g->fontMetrics()) : ColumnTwips(type, stmt_->ColPrecision(i)));
    }
    IgnoreRowColChange = false;
    g->SetRedraw(true);
}

void DataWindow::CopyRows(int32_t n) {
    ui::FlexGrid* g = MyFrm->dwg;
    const int ncols = stmt_->NCols();
    // The row set is kept as its values; the grid writes their texts (NULL
    // as "#NULL#") only for the cells it shows or copies.
    ui::FlexGrid::ValueRows rows = g->BeginValueRows(n);
    Variant r;
    for (int32_t i = 0; i < n; ++i) {
        // RowsFetched still holds the count before this row set, so with 250 rows fetched the row
        // i = 0 gets number 251. The callers must raise it only after the copy. The sum is made in
        // 64 bits and cannot overflow.
        rows.SetNumber(i, 0, int64_t(RowsFetched) + i + 1);
        r = Variant(i);
        for (int c = 1; c <= ncols; ++c) rows.Set(i, c, stmt_->Getc(c, r));
    }
    g->AppendValueRows(std::move(rows));
}

// Copies a row set that the statement already holds and fetches nothing itself; Rows is the number
// of rows in that set. With 0 rows the header stays alone in the grid.
void DataWindow::FetchFirst(int32_t Rows) {
    if (!MyFrm || !stmt_) return;
    ui::FlexGrid* g = MyFrm->dwg;
    g->SetRedraw(false);
    IgnoreRowColChange = true;
    BusyOn();
    if (Rows > 0) CopyRows(Rows);
    BusyOff();
    // Rows() counts the header too, so more than 1 means that there is a data row to make current.
    if (g->Rows() > 1) {
        g->SetFixedRows(1);
        g->SetRow(1);
        g->SetCol(1);
    }
    // Set, not added, since this is the first row set; FetchMore adds to it.
    RowsFetched = Rows;
    IgnoreRowColChange = false;
    g->SetRedraw(true);
}

void DataWindow::FetchMore() {
    if (!MyFrm || !stmt_) {
        MoreRows = false;
        return;
    }
    // The editor has moved its statement on: its rows are not ours.
    if (stmt_->Free() || stmt_->Generation() != generation_) {
        MoreRows = false;
        return;
    }
    int32_t n = 0;
    // A fetch that returns false, be it for the end of the rows or an error, stops the paging, and
    // later moves to the last row do not try again.
    if (!stmt_->ExtFetchNext(n)) {
        MoreRows = false;
        return;
    }
    ui::FlexGrid* g = MyFrm->dwg;
    g->SetRedraw(false);
    BusyOn();
    if (n > 0) CopyRows(n);
    BusyOff();
    // A fetch that succeeds with no rows ends the paging too.
    if (n == 0) MoreRows = false;
    RowsFetched += n;
    g->SetRedraw(true);
}

void DataWindow::RowPicked(const Variant& R, const Variant& C) {
    // The handler takes its arguments by non-const reference, so it gets copies and its changes do
    // not reach the caller.
    Variant r = R, c = C;
    try {
        // An exception from the handler ends here instead of passing through Qt's event delivery.
        if (RowSelected) RowSelected(r, c);
    } catch (...) {
    }
}

// ---- dwf ---------------------------------------------------------------------

dwf::dwf(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dwf"));
    setWindowTitle(QStringLiteral("Data Window"));
    setAttribute(Qt::WA_DeleteOnClose);
    dwg = new ui::FlexGrid(this);
    dwg->setObjectName(QStringLiteral("dwg"));
    dwg->move(0, 0);
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->hide();
    // The filter sees Enter and Escape before the edit field does.
    Text1->installEventFilter(this);

    menuBar = new QMenuBar(this);
    menuBar->hide();
    mnuDWCopy = menuBar->addMenu(QStringLiteral("&Copy"));
    mnuDWCopy->setObjectName(QStringLiteral("mnuDWCopy"));
    mnuClipCells = mnuDWCopy->addAction(QStringLiteral("&Copy Selected Cell(s)"), this, &dwf::mnuClipCells_Click);
    mnuClipCells->setObjectName(QStringLiteral("mnuClipCells"));
    mnuClipCopy = mnuDWCopy->addAction(QStringLiteral("Copy &All Data to Clipboard"), this, &dwf::mnuClipCopy_Click);
    mnuClipCopy->setObjectName(QStringLiteral("mnuClipCopy"));
    mnuWindowList = menuBar->addMenu(QStringLiteral("&Windows"));
    mnuWindowList->setObjectName(QStringLiteral("mnuWindowList"));
    ui::MakeWindowsMenu(mnuWindowList);
    ui::SetChildMenus(this, menuBar);

    mnuMouse = new QMenu(QStringLiteral("Mouse"), this);
    mnuMouse->setObjectName(QStringLiteral("mnuMouse"));
    mnuAggCol = mnuMouse->addAction(QStringLiteral("Aggregate Column"), this, &dwf::mnuAggCol_Click);
    mnuAggCol->setObjectName(QStringLiteral("mnuAggCol"));
    mnuSortAscending = mnuMouse->addAction(QStringLiteral("Sort Ascending"), this, &dwf::mnuSortAscending_Click);
    mnuSortAscending->setObjectName(QStringLiteral("mnuSortAscending"));
    mnuSortDesc = mnuMouse->addAction(QStringLiteral("Sort &Descending"), this, &dwf::mnuSortDesc_Click);
    mnuSortDesc->setObjectName(QStringLiteral("mnuSortDesc"));

    connect(dwg, &ui::FlexGrid::RowColChange, this, &dwf::dwg_RowColChange);
    connect(dwg, &ui::FlexGrid::DblClick, this, &dwf::dwg_DblClick);
    connect(dwg, &ui::FlexGrid::KeyDown, this, &dwf::dwg_KeyDown);
    connect(dwg, &ui::FlexGrid::MouseDown, this, &dwf::dwg_MouseDown);
    resize(sizeHint());
}

void dwf::dwg_RowColChange() {
    if (!Caller || Caller->IgnoreRowColChange) return;
    // With a header and 250 data rows, Rows() is 251 and reaching row 250 fetches the next set.
    // The flag is held during the fetch, so cell changes made by the append or by restoring the
    // position do not start another one. Row and column are noted first and set again, which
    // leaves the user on the same cell.
    if (dwg->Row() == dwg->Rows() - 1 && Caller->MoreRows) {
        Caller->IgnoreRowColChange = true;
        int r = dwg->Row(), c = dwg->Col();
        Caller->FetchMore();
        dwg->SetRow(r);
        dwg->SetCol(c);
        dwg->viewport()->update();
        Caller->IgnoreRowColChange = false;
    }
}

void dwf::dwg_DblClick() {
    if (Caller) Caller->RowPicked(Variant(int32_t(dwg->Row())), Variant(int32_t(dwg->Col())));
}

void dwf::dwg_KeyDown(int key, int, bool* handled) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (Caller) Caller->RowPicked(Variant(int32_t(dwg->Row())), Variant(int32_t(dwg->Col())));
        *handled = true;
    } else if (key == Qt::Key_Insert) {
        QRect r = dwg->CellRect();
        // Without a visible cell there is nowhere to place the edit field, and the key is not
        // marked as handled.
        if (r.isEmpty()) return;
        // The edit field is a child of this window, not of the grid, so the cell's corner is
        // mapped from the grid's coordinates to the window's.
        Text1->setGeometry(QRect(dwg->mapTo(this, r.topLeft()), r.size()));
        Text1->setText(QString::fromStdString(dwg->Text()));
        Text1->show();
        Text1->raise();
        Text1->setFocus();
        *handled = true;
    }
}

bool dwf::eventFilter(QObject* o, QEvent* e) {
    if (o == Text1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // The new text goes into the grid's current cell; no SQL is run for it. Returning true
            // keeps the key from the edit field.
            dwg->SetText(Text1->text().toStdString());
            Text1->hide();
            dwg->setFocus();
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            Text1->hide();
            dwg->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void dwf::dwg_MouseDown(int button, int x, int y) {
    if (button == 2) mnuMouse->popup(dwg->mapToGlobal(QPoint(x, y)));
}

void dwf::mnuAggCol_Click() {
    // Column 0 holds the row numbers and is not merged.
    if (dwg->Col() > 0 && dwg->Row() != -1) {
        dwg->SetMergeCells(1);
        dwg->SetMergeCol(dwg->Col(), true);
    }
}

void dwf::SortBy(int how) {
    // Row 0 is the header, so sorting needs a current cell in a data row.
    if (dwg->Col() == -1 || dwg->Row() <= 0 || dwg->Cols() < 1) return;
    int r = dwg->Row(), c = dwg->Col();
    dwg->SetRedraw(false);
    // The selection is stretched over all data rows of the current column before the sort, leaving
    // out the header. Afterwards the old row number is set again: the position is kept, not the
    // record that stood there.
    dwg->SetRow(1);
    dwg->SetCol(c);
    dwg->SetRowSel(dwg->Rows() - 1);
    dwg->SetColSel(c);
    dwg->Sort(how);
    dwg->SetRow(r);
    dwg->SetRedraw(true);
}

void dwf::mnuSortAscending_Click() { SortBy(1); }
void dwf::mnuSortDesc_Click() { SortBy(2); }

void dwf::SetClipboardText(const std::string& text) {
    QClipboard* cb = QApplication::clipboard();
    cb->clear();
    cb->setText(QString::fromStdString(text));
}

void dwf::mnuClipCells_Click() { SetClipboardText(dwg->Clip()); }

void dwf::mnuClipCopy_Click() {
    if (dwg->Rows() < 2 || dwg->Cols() < 2) {
        SetClipboardText(std::string());  // nothing but the header row
        return;
    }
    // The selection starts at cell (1, 1), which leaves the header and the row numbers out of the
    // copied text, and it stays in place afterwards.
    dwg->SetRow(1);
    dwg->SetCol(1);
    dwg->SetColSel(dwg->Cols() - 1);
    dwg->SetRowSel(dwg->Rows() - 1);
    SetClipboardText(dwg->Clip());
}

QSize dwf::sizeHint() const { return QSize(ui::TwipsToPixelsX(9000), ui::TwipsToPixelsY(5000)); }

void dwf::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Form_Resize();
}

void dwf::Form_Resize() { dwg->setGeometry(0, 0, width(), height()); }

}  // namespace vt
