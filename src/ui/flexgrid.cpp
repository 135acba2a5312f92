#include "ui/flexgrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <optional>

#include "common/convert.h"
#include "ui/twips.h"

namespace vt::ui {

namespace {
const std::string kNoText;
constexpr double kDefaultColTwips = 960;  // the grid's default column width
}  // namespace

// ---- model -------------------------------------------------------------------

FlexGridModel::FlexGridModel(FlexGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

int FlexGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, grid_->rows_ - grid_->fixedRows_);
}

int FlexGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, grid_->cols_ - grid_->fixedCols_);
}

QVariant FlexGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const int r = index.row() + grid_->fixedRows_, c = index.column() + grid_->fixedCols_;
    // A run of equal cells in a merged column shows its text once: in its
    // first row, or in the top row of the view when the run starts above it.
    if (role == Qt::DisplayRole && grid_->MergedWithAbove(r, c) && index.row() != grid_->rowAt(0)) return QString();
    const std::string& s = grid_->Cell(r, c);
    if (role == Qt::ToolTipRole && s.size() < 40) return {};
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) {
        if (grid_->fixedRows_ < 1 || section < 0 || section + grid_->fixedCols_ >= grid_->cols_) return {};
        const std::string& s = grid_->Cell(0, section + grid_->fixedCols_);
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    // A grid of fixed rows only has no row headers (a header view may still ask).
    if (grid_->fixedCols_ < 1 || section < 0 || section + grid_->fixedRows_ >= grid_->rows_) return {};
    const std::string& s = grid_->Cell(section + grid_->fixedRows_, 0);
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// ---- row header ----------------------------------------------------------------

namespace {

// The fixed column's header. Its width follows the text of its last row
// (row numbers grow at the bottom), instead of laying out hundreds of
// section texts each time rows are appended.
class RowHeader : public QHeaderView {
public:
    explicit RowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    QSize sizeHint() const override {
        QString widest = QStringLiteral("00");
        if (QAbstractItemModel* m = model()) {
            for (int s : {0, m->rowCount() - 1}) {
                if (s < 0) continue;
                QString t = m->headerData(s, Qt::Vertical, Qt::DisplayRole).toString();
                if (t.size() > widest.size()) widest = t;
            }
        }
        int w = fontMetrics().horizontalAdvance(widest) + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 6;
        return QSize(w, defaultSectionSize());
    }
};

}  // namespace

// ---- grid --------------------------------------------------------------------

FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent), model_(new FlexGridModel(this)) {
    cells_.assign(static_cast<size_t>(rows_) * cols_, std::string());
    colTwips_.assign(static_cast<size_t>(cols_), kDefaultColTwips);
    mergeCol_.assign(static_cast<size_t>(cols_), 0);
    setVerticalHeader(new RowHeader(this));
    setModel(model_);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setHighlightSections(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (mergeCells_ || spanned_) ApplyMerges();  // the runs in view change
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) return;
        QItemSelection sel = selectionModel()->selection();
        if (sel.size() != 1) return;
        const QItemSelectionRange& r = sel.first();
        int top = r.top() + fixedRows_, bottom = r.bottom() + fixedRows_;
        int left = r.left() + fixedCols_, right = r.right() + fixedCols_;
        rowSel_ = row_ == top ? bottom : top;
        colSel_ = col_ == left ? right : left;
    });
    SyncView();
}

QModelIndex FlexGrid::ToIndex(int r, int c) const { return model_->index(r - fixedRows_, c - fixedCols_); }

void FlexGrid::Reshape(int rows, int cols) {
    rows = std::max(0, rows);
    cols = std::max(0, cols);
    if (rows == rows_ && cols == cols_) return;
    if (cols == cols_) {
        int oldData = std::max(0, rows_ - fixedRows_), newData = std::max(0, rows - fixedRows_);
        if (newData > oldData) model_->beginInsertRows({}, oldData, newData - 1);
        else if (newData < oldData) model_->beginRemoveRows({}, newData, oldData - 1);
        cells_.resize(static_cast<size_t>(rows) * cols_);
        int old = rows_;
        rows_ = rows;
        if (newData > oldData) model_->endInsertRows();
        else if (newData < oldData) model_->endRemoveRows();
        (void)old;
    } else {
        model_->beginResetModel();
        std::deque<std::string> next(static_cast<size_t>(rows) * cols);
        for (int r = 0; r < std::min(rows, rows_); ++r)
            for (int c = 0; c < std::min(cols, cols_); ++c) next[static_cast<size_t>(r) * cols + c] = std::move(Cell(r, c));
        cells_.swap(next);
        rows_ = rows;
        cols_ = cols;
        colTwips_.resize(static_cast<size_t>(cols), kDefaultColTwips);
        mergeCol_.resize(static_cast<size_t>(cols), 0);
        model_->endResetModel();
        for (int c = fixedCols_; c < cols_; ++c) setColumnWidth(c - fixedCols_, TwipsToPixelsX(colTwips_[c]));
    }
    row_ = std::min(row_, std::max(0, rows_ - 1));
    col_ = std::min(col_, std::max(0, cols_ - 1));
    rowSel_ = std::min(rowSel_, std::max(0, rows_ - 1));
    colSel_ = std::min(colSel_, std::max(0, cols_ - 1));
    SyncView();
}

void FlexGrid::SetRows(int n) { Reshape(n, cols_); }
void FlexGrid::SetCols(int n) { Reshape(rows_, n); }

void FlexGrid::SetFixedRows(int n) {
    n = std::clamp(n, 0, 1);
    if (n > fixedRows_ && n >= rows_) return;  // no data row yet: the only row stays ordinary
    if (n == fixedRows_) return;
    model_->beginResetModel();
    fixedRows_ = n;
    model_->endResetModel();
    for (int c = fixedCols_; c < cols_; ++c) setColumnWidth(c - fixedCols_, TwipsToPixelsX(colTwips_[c]));
    SyncView();
}

void FlexGrid::SetFixedCols(int n) {
    n = std::clamp(n, 0, 1);
    if (n == fixedCols_) return;
    model_->beginResetModel();
    fixedCols_ = n;
    model_->endResetModel();
    for (int c = fixedCols_; c < cols_; ++c) setColumnWidth(c - fixedCols_, TwipsToPixelsX(colTwips_[c]));
    SyncView();
}

const std::string& FlexGrid::TextMatrix(int row, int col) const {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kNoText;
    return Cell(row, col);
}

void FlexGrid::SetTextMatrix(int row, int col, std::string text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    Cell(row, col) = std::move(text);
    if (!redraw_) {
        dirty_ = true;
        dirtyFirst_ = std::min(dirtyFirst_, row);
        dirtyLast_ = std::max(dirtyLast_, row);
        return;
    }
    if (row < fixedRows_ || col < fixedCols_) {
        if (row < fixedRows_ && col >= fixedCols_) emit model_->headerDataChanged(Qt::Horizontal, col - fixedCols_, col - fixedCols_);
        if (col < fixedCols_ && row >= fixedRows_) emit model_->headerDataChanged(Qt::Vertical, row - fixedRows_, row - fixedRows_);
    } else {
        QModelIndex i = ToIndex(row, col);
        emit model_->dataChanged(i, i, {Qt::DisplayRole});
    }
    if (mergeCells_ && col < static_cast<int>(mergeCol_.size()) && mergeCol_[col]) ApplyMerges();
}

void FlexGrid::AddItem(const std::string& item, int index) {
    if (index < 0 || index > rows_) index = rows_;
    index = std::max(index, std::min(fixedRows_, rows_));
    if (index < fixedRows_) {  // a grid without rows: the new row is its header
        cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(index) * cols_, static_cast<size_t>(cols_), std::string());
        ++rows_;
        SetItemCells(index, item);
        if (model_->columnCount() > 0) emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
        return;
    }
    const int m = index - fixedRows_;
    model_->beginInsertRows({}, m, m);
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(index) * cols_, static_cast<size_t>(cols_), std::string());
    ++rows_;
    SetItemCells(index, item);
    model_->endInsertRows();
    if (mergeCells_) ApplyMerges();
}

void FlexGrid::SetItemCells(int row, const std::string& item) {
    size_t start = 0;
    for (int c = 0; c < cols_; ++c) {
        size_t tab = item.find('\t', start);
        Cell(row, c) = item.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
}

bool FlexGrid::RemoveItem(int index) {
    if (index < fixedRows_ || index >= rows_) return false;
    const int m = index - fixedRows_;
    model_->beginRemoveRows({}, m, m);
    auto at = cells_.begin() + static_cast<std::ptrdiff_t>(index) * cols_;
    cells_.erase(at, at + cols_);
    --rows_;
    model_->endRemoveRows();
    row_ = std::min(row_, std::max(0, rows_ - 1));
    rowSel_ = std::min(rowSel_, std::max(0, rows_ - 1));
    if (mergeCells_) ApplyMerges();
    if (redraw_) ApplySelection();
    return true;
}

void FlexGrid::SetRow(int r) {
    if (r < 0 || r >= rows_) return;
    bool changed = r != row_;
    row_ = rowSel_ = r;
    colSel_ = col_;
    ApplySelection();
    if (changed) emit RowColChange();
}

void FlexGrid::SetCol(int c) {
    if (c < 0 || c >= cols_) return;
    bool changed = c != col_;
    col_ = colSel_ = c;
    rowSel_ = row_;
    ApplySelection();
    if (changed) emit RowColChange();
}

void FlexGrid::SetRowSel(int r) {
    if (r < 0 || r >= rows_) return;
    rowSel_ = r;
    ApplySelection();
}

void FlexGrid::SetColSel(int c) {
    if (c < 0 || c >= cols_) return;
    colSel_ = c;
    ApplySelection();
}

void FlexGrid::ApplySelection() {
    syncing_ = true;
    QModelIndex cur = ToIndex(row_, col_);
    int r1 = std::max(std::min(row_, rowSel_), fixedRows_), r2 = std::max(row_, rowSel_);
    int c1 = std::max(std::min(col_, colSel_), fixedCols_), c2 = std::max(col_, colSel_);
    QItemSelection sel;
    if (r2 >= r1 && c2 >= c1 && r2 < rows_ && c2 < cols_) sel.select(ToIndex(r1, c1), ToIndex(r2, c2));
    if (cur.isValid()) {
        // Through the view, so that it knows a current cell was chosen and
        // does not move it to the first cell when it gets the focus.
        setCurrentIndex(cur);
        if (redraw_) scrollTo(cur);
    }
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void FlexGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid()) return;
    int r = current.row() + fixedRows_, c = current.column() + fixedCols_;
    if (r == row_ && c == col_) return;
    row_ = rowSel_ = r;
    col_ = colSel_ = c;
    emit RowColChange();
}

std::string FlexGrid::Clip() const {
    int r1 = std::max(std::min(row_, rowSel_), fixedRows_), r2 = std::max(row_, rowSel_);
    int c1 = std::max(std::min(col_, colSel_), fixedCols_), c2 = std::max(col_, colSel_);
    std::string out;
    if (r2 < r1 || c2 < c1) return out;
    for (int r = r1; r <= r2 && r < rows_; ++r) {
        if (r > r1) out += '\r';
        for (int c = c1; c <= c2 && c < cols_; ++c) {
            if (c > c1) out += '\t';
            out += Cell(r, c);
        }
    }
    return out;
}

double FlexGrid::ColWidth(int col) const {
    if (col < 0 || col >= cols_) return 0;
    if (col < fixedCols_) return PixelsToTwipsX(verticalHeader()->width());
    return colTwips_[static_cast<size_t>(col)];
}

void FlexGrid::SetColWidth(int col, double twips) {
    if (col < 0 || col >= cols_) return;
    colTwips_[static_cast<size_t>(col)] = twips;
    if (col >= fixedCols_) setColumnWidth(col - fixedCols_, TwipsToPixelsX(twips));
}

double FlexGrid::RowHeight(int row) const {
    if (row < fixedRows_) return PixelsToTwipsY(horizontalHeader()->height());
    return PixelsToTwipsY(rowHeight(row - fixedRows_));
}

QRect FlexGrid::CellRect() const {
    QModelIndex i = ToIndex(row_, col_);
    if (!i.isValid()) return {};
    QRect r = visualRect(i);
    if (r.isEmpty()) return {};
    return r.translated(viewport()->pos());
}

void FlexGrid::SetRedraw(bool on) {
    if (on == redraw_) return;
    redraw_ = on;
    if (!on) {
        viewport()->setUpdatesEnabled(false);
        return;
    }
    if (dirty_) {
        // Only the rows written while the grid did not redraw are announced,
        // so that appending a row set costs the rows it brings.
        dirty_ = false;
        int first = std::max(dirtyFirst_, 0), last = std::min(dirtyLast_, rows_ - 1);
        dirtyFirst_ = INT_MAX;
        dirtyLast_ = -1;
        if (first < fixedRows_ && model_->columnCount() > 0)
            emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
        int mfirst = std::max(first, fixedRows_) - fixedRows_, mlast = last - fixedRows_;
        if (mlast >= mfirst && mlast >= 0 && model_->columnCount() > 0) {
            emit model_->dataChanged(model_->index(mfirst, 0), model_->index(mlast, model_->columnCount() - 1));
            if (fixedCols_ > 0) emit model_->headerDataChanged(Qt::Vertical, mfirst, mlast);
        }
        if (mergeCells_) ApplyMerges();
    }
    viewport()->setUpdatesEnabled(true);
    SyncView();
    viewport()->update();
}

void FlexGrid::Sort(int how) {
    if (how != 1 && how != 2) return;
    int r1 = std::max(std::min(row_, rowSel_), fixedRows_), r2 = std::min(std::max(row_, rowSel_), rows_ - 1);
    int c1 = std::max(std::min(col_, colSel_), 0), c2 = std::min(std::max(col_, colSel_), cols_ - 1);
    if (r2 <= r1 || c2 < c1) return;
    struct Key {
        std::optional<double> num;
        const std::string* text;
    };
    const int nkeys = c2 - c1 + 1;
    const int n = r2 - r1 + 1;
    std::vector<Key> keys(static_cast<size_t>(n) * nkeys);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < nkeys; ++k) {
            const std::string& s = Cell(r1 + i, c1 + k);
            keys[static_cast<size_t>(i) * nkeys + k] = {ParseNumber(s), &s};
        }
    auto cmp = [](const Key& a, const Key& b) {  // <0, 0, >0
        if (a.num && b.num) return *a.num < *b.num ? -1 : (*a.num > *b.num ? 1 : 0);
        if (a.num) return -1;
        if (b.num) return 1;
        int c = a.text->compare(*b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < nkeys; ++k) {
            int c = cmp(keys[static_cast<size_t>(a) * nkeys + k], keys[static_cast<size_t>(b) * nkeys + k]);
            if (c != 0) return how == 1 ? c < 0 : c > 0;
        }
        return false;
    });
    emit model_->layoutAboutToBeChanged();
    std::vector<std::string> moved(static_cast<size_t>(n) * cols_);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < cols_; ++c)
            moved[static_cast<size_t>(i) * cols_ + c] = std::move(Cell(r1 + order[static_cast<size_t>(i)], c));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < cols_; ++c) Cell(r1 + i, c) = std::move(moved[static_cast<size_t>(i) * cols_ + c]);
    emit model_->layoutChanged();
    if (model_->rowCount() > 0) emit model_->headerDataChanged(Qt::Vertical, 0, model_->rowCount() - 1);
    if (mergeCells_) ApplyMerges();
}

void FlexGrid::SetMergeCells(int mode) {
    mergeCells_ = mode == 1 ? 1 : 0;
    ApplyMerges();
}

bool FlexGrid::MergeCol(int col) const {
    return col >= 0 && col < cols_ && mergeCol_[static_cast<size_t>(col)] != 0;
}

void FlexGrid::SetMergeCol(int col, bool on) {
    if (col < 0 || col >= cols_) return;
    mergeCol_[static_cast<size_t>(col)] = on ? 1 : 0;
    ApplyMerges();
}

bool FlexGrid::MergedWithAbove(int row, int col) const {
    return mergeCells_ == 1 && col >= 0 && col < cols_ && mergeCol_[static_cast<size_t>(col)] && row > fixedRows_ &&
           row < rows_ && Cell(row, col) == Cell(row - 1, col);
}

void FlexGrid::ApplyMerges() {
    // Each run of equal cells in a marked column is one spanned cell of the
    // view. Only the runs in view are spanned, cut to the rows shown, so
    // that a run of a million rows costs what the screen shows and its text
    // stays in sight; scrolling spans the runs anew. The model leaves the
    // covered cells blank.
    if (!redraw_) {
        dirty_ = true;
        return;
    }
    if (spanned_) {
        clearSpans();
        spanned_ = false;
    }
    const int nrows = model_->rowCount();
    if (mergeCells_ == 1 && nrows > 1) {
        int top = rowAt(0);
        if (top < 0) top = 0;
        int bottom = rowAt(std::max(0, viewport()->height() - 1));
        if (bottom < 0) bottom = std::min(nrows - 1, top + std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize())) + 1);
        for (int c = fixedCols_; c < cols_; ++c) {
            if (!mergeCol_[static_cast<size_t>(c)]) continue;
            for (int m = top; m <= bottom;) {
                int end = m;
                while (end < bottom && MergedWithAbove(end + 1 + fixedRows_, c)) ++end;
                if (end > m) {
                    setSpan(m, c - fixedCols_, end - m + 1, 1);
                    spanned_ = true;
                }
                m = end + 1;
            }
        }
    }
    viewport()->update();
}

void FlexGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    if (mergeCells_ || spanned_) ApplyMerges();
}

void FlexGrid::showEvent(QShowEvent* e) {
    QTableView::showEvent(e);
    if (mergeCells_ || spanned_) ApplyMerges();
}

void FlexGrid::SyncView() {
    horizontalHeader()->setVisible(fixedRows_ > 0);
    verticalHeader()->setVisible(fixedCols_ > 0);
    if (!redraw_) return;
    if (mergeCells_ || spanned_) ApplyMerges();
    ApplySelection();
}

void FlexGrid::keyPressEvent(QKeyEvent* e) {
    bool handled = false;
    emit KeyDown(e->key(), static_cast<int>(e->modifiers()), &handled);
    if (handled) {
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void FlexGrid::mousePressEvent(QMouseEvent* e) {
    int button = e->button() == Qt::RightButton ? 2 : (e->button() == Qt::LeftButton ? 1 : 4);
    QPoint p = e->position().toPoint() + viewport()->pos();
    emit MouseDown(button, p.x(), p.y());
    if (button == 2) {
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    emit DblClick();
}

}  // namespace vt::ui
