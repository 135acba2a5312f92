// A data window: the rows of a query in a grid that fetches the next row set
// of the same statement whenever the current cell reaches the last row.
// DataWindow drives the window dwf; the two keep each other for as long as
// the window is open. The statement belongs to the editor that ran it.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/variant.h"

class QAction;
class QFontMetrics;
class QLineEdit;
class QMenu;
class QMenuBar;

namespace vt {
class odbcstmt;
namespace ui {
class FlexGrid;
}

class dwf;

class DataWindow : public std::enable_shared_from_this<DataWindow> {
public:
    // Creates the driver with a new data window shown in the frame.
    static std::shared_ptr<DataWindow> Create();

    int32_t RowsFetched = 0;
    bool IgnoreRowColChange = false;
    bool MoreRows = true;
    QPointer<dwf> MyFrm;

    void SetHeaders(const Variant& Hdrs = Variant());
    void SetStatement(const std::string& sqlstm, const std::shared_ptr<odbcstmt>& NS1);
    void FetchMore();
    void FetchFirst(int32_t Rows);
    void RowPicked(const Variant& R, const Variant& C);
    // Raised by RowPicked.
    std::function<void(Variant& row, Variant& col)> RowSelected;

    // Width in twips of a result column of an SQL type and precision.
    static double ColumnTwips(int sqlType, int32_t precision);
    // Width in twips of a TIMESTAMP column: the 2100 of ColumnTwips, or the
    // longest date and time the locale writes in the font, when wider.
    static double TimestampTwips(const QFontMetrics& fm);

private:
    DataWindow() = default;
    // Copies rows 0..n-1 of the current row set below the grid's current row.
    void CopyRows(int32_t n);

    std::shared_ptr<odbcstmt> stmt_;
    // The statement's generation when it was handed over: once the editor
    // prepares it anew (or drops it), this window stops paging.
    uint64_t generation_ = 0;
};

class dwf : public QWidget {
    Q_OBJECT
public:
    explicit dwf(QWidget* parent = nullptr);

    std::shared_ptr<DataWindow> Caller;

    ui::FlexGrid* dwg = nullptr;
    QLineEdit* Text1 = nullptr;

    QMenuBar* menuBar = nullptr;
    QMenu* mnuDWCopy = nullptr;
    QAction *mnuClipCells = nullptr, *mnuClipCopy = nullptr;
    QMenu* mnuWindowList = nullptr;
    QMenu* mnuMouse = nullptr;
    QAction *mnuAggCol = nullptr, *mnuSortAscending = nullptr, *mnuSortDesc = nullptr;

public slots:
    void dwg_RowColChange();
    void dwg_DblClick();
    void mnuAggCol_Click();
    void mnuSortAscending_Click();
    void mnuSortDesc_Click();
    void mnuClipCells_Click();
    void mnuClipCopy_Click();

    // The window's first size: 9000 by 5000 twips.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void dwg_KeyDown(int key, int modifiers, bool* handled);
    void dwg_MouseDown(int button, int x, int y);
    void SortBy(int how);
    void Form_Resize();
    static void SetClipboardText(const std::string& text);
};

}  // namespace vt
