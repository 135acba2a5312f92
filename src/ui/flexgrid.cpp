#include "ui/flexgrid.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>

#include "common/convert.h"
#include "common/format.h"
#include "common/locale_info.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt::ui {

namespace {
constexpr double kDefaultColTwips = 960;  // the grid's default column width

QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// ---- cell storage ----------------------------------------------------------------

// How a cell of a value block holds its value (one byte a cell; the value
// itself in the cell's eight-byte word).
enum CellKind : uint8_t {
    kEmpty = 0,  // no value: an empty text
    kText,       // word: offset (high 32 bits) and length (low 32) in the arena
    kNull,
    kLong,      // word: the integer
    kCurrency,  // word: the value times 10000
    kBool,      // word: 0 or 1
    kError,     // word: the error code
    kSingle,    // word: the double's bits
    kDouble,
    kDate,
};

// A block of stored rows: rows first .. first + n - 1 of the grid's storage,
// row-major, ncols cells a row.
struct GridBlock {
    uint32_t first = 0, n = 0;
    int ncols = 0;
    bool values = false;
    // A text block: one string a cell.
    std::vector<std::string> texts;
    // A value block: a kind and a word a cell, the texts of text values in
    // one arena, and the locale read when the row set came.
    std::vector<uint8_t> kind;
    std::vector<uint64_t> word;
    std::string arena;
    std::shared_ptr<const LocaleInfo> locale;

    size_t At(uint32_t i, int c) const { return static_cast<size_t>(i) * static_cast<size_t>(ncols) + static_cast<size_t>(c); }

    void PutText(size_t at, std::string_view t) {
        kind[at] = kText;
        word[at] = (static_cast<uint64_t>(arena.size()) << 32) | static_cast<uint32_t>(t.size());
        arena.append(t.data(), t.size());
    }
    std::string_view TextAt(size_t at) const {
        uint64_t w = word[at];
        return std::string_view(arena.data() + (w >> 32), static_cast<size_t>(w & 0xffffffffu));
    }
    double DoubleAt(size_t at) const {
        double d;
        std::memcpy(&d, &word[at], sizeof d);
        return d;
    }
    // The cell's text appended to out.
    void Append(std::string& out, uint32_t i, int c) const {
        const size_t at = At(i, c);
        if (!values) {
            out += texts[at];
            return;
        }
        const LocaleInfo& li = *locale;
        switch (kind[at]) {
        case kEmpty: return;
        case kText: out.append(TextAt(at)); return;
        case kNull: out += "#NULL#"; return;
        case kLong: AppendGeneralText(out, Variant(static_cast<int32_t>(static_cast<int64_t>(word[at]))), li); return;
        case kCurrency: AppendGeneralText(out, Variant::Currency(static_cast<int64_t>(word[at])), li); return;
        case kBool: out += word[at] ? "True" : "False"; return;
        case kError: AppendGeneralText(out, Variant::Error(static_cast<int32_t>(word[at])), li); return;
        case kSingle: AppendGeneralText(out, Variant(static_cast<float>(DoubleAt(at))), li); return;
        case kDouble: AppendGeneralText(out, Variant(DoubleAt(at)), li); return;
        case kDate: AppendGeneralDate(out, DoubleAt(at), li); return;
        default: return;
        }
    }
    // The value of a cell that holds a number, for sorting.
    std::optional<double> NumberAt(uint32_t i, int c) const {
        if (!values) return std::nullopt;
        const size_t at = At(i, c);
        switch (kind[at]) {
        case kLong: return static_cast<double>(static_cast<int64_t>(word[at]));
        case kCurrency: return static_cast<double>(static_cast<int64_t>(word[at])) / 10000.0;
        case kSingle: case kDouble: {
            double d = DoubleAt(at);
            if (std::isfinite(d)) return d;
            return std::nullopt;
        }
        default: return std::nullopt;
        }
    }
};

// The grid's cells: blocks of stored rows in the order they were made, and
// the map from grid row to stored row, so that sorting, inserting and
// removing rows move four bytes a row and no cell.
class GridCells {
public:
    int cols = 0;
    std::vector<uint32_t> rowMap;  // grid row -> stored row
    std::vector<std::unique_ptr<GridBlock>> blocks;
    uint32_t stored = 0;  // stored rows made so far (the next one's number)
    std::shared_ptr<const LocaleInfo> locale;  // the last row set's
    double arenaPerCell = 4;                   // text bytes a cell of the last row set took

    struct Ref {
        GridBlock* b;
        uint32_t i;
    };
    Ref Locate(int r) const {
        const uint32_t id = rowMap[static_cast<size_t>(r)];
        GridBlock* b = last_;
        if (!b || id < b->first || id >= b->first + b->n) {
            auto it = std::upper_bound(blocks.begin(), blocks.end(), id,
                                       [](uint32_t v, const std::unique_ptr<GridBlock>& x) { return v < x->first; });
            b = (--it)->get();
            last_ = b;
        }
        return {b, id - b->first};
    }

    // k new stored rows of empty texts, numbered from the result on.
    uint32_t NewTextRows(uint32_t k) {
        GridBlock* b = blocks.empty() ? nullptr : blocks.back().get();
        if (!b || b->values || b->first + b->n != stored) {
            auto nb = std::make_unique<GridBlock>();
            nb->first = stored;
            nb->ncols = cols;
            b = nb.get();
            blocks.push_back(std::move(nb));
        }
        b->n += k;
        b->texts.resize(static_cast<size_t>(b->n) * static_cast<size_t>(cols));
        const uint32_t id = stored;
        stored += k;
        return id;
    }

    void AddBlock(std::unique_ptr<GridBlock> b) {
        b->first = stored;
        stored += b->n;
        blocks.push_back(std::move(b));
    }

    void Write(int r, int c, std::string text) {
        Ref ref = Locate(r);
        const size_t at = ref.b->At(ref.i, c);
        if (!ref.b->values) ref.b->texts[at] = std::move(text);
        else ref.b->PutText(at, text);
    }

    void Append(std::string& out, int r, int c) const {
        Ref ref = Locate(r);
        ref.b->Append(out, ref.i, c);
    }

    // Whether two cells of a column show the same text.
    bool Equal(int r1, int r2, int c) const {
        Ref a = Locate(r1), b = Locate(r2);
        if (!a.b->values && !b.b->values) return a.b->texts[a.b->At(a.i, c)] == b.b->texts[b.b->At(b.i, c)];
        if (a.b->values && b.b->values) {
            const size_t x = a.b->At(a.i, c), y = b.b->At(b.i, c);
            const uint8_t ka = a.b->kind[x], kb = b.b->kind[y];
            if (ka == kText && kb == kText) return a.b->TextAt(x) == b.b->TextAt(y);
            if (ka == kb && a.b->word[x] == b.b->word[y] && (a.b->locale == b.b->locale || ka == kNull || ka == kEmpty))
                return true;
        }
        std::string s, t;
        a.b->Append(s, a.i, c);
        b.b->Append(t, b.i, c);
        return s == t;
    }

    // Lets go of stored rows that no grid row reaches any more.
    void Collect() {
        const uint32_t live = static_cast<uint32_t>(rowMap.size());
        if (stored <= 2 * live + 256) return;
        std::vector<char> used(stored, 0);
        for (uint32_t id : rowMap) used[id] = 1;
        std::vector<std::unique_ptr<GridBlock>> kept;
        for (auto& b : blocks) {
            bool any = false;
            for (uint32_t i = 0; i < b->n && !any; ++i) any = used[b->first + i] != 0;
            if (any) kept.push_back(std::move(b));
        }
        blocks.swap(kept);
        last_ = nullptr;
        // Rows cut from the end of the last block of texts are made anew.
        if (!blocks.empty()) {
            GridBlock* b = blocks.back().get();
            if (!b->values && b->first + b->n == stored) {
                uint32_t n = b->n;
                while (n > 0 && !used[b->first + n - 1]) --n;
                b->n = n;
                b->texts.resize(static_cast<size_t>(n) * static_cast<size_t>(cols));
                b->texts.shrink_to_fit();
                stored = b->first + n;
            }
        } else {
            stored = 0;
        }
        // What is left reaches far more rows than the grid has (rows removed
        // one by one from many row sets): keep the texts of the rows alone.
        uint64_t held = 0;
        for (auto& b : blocks) held += b->n;
        if (held > 4 * static_cast<uint64_t>(live) + 4096) Rebuild(cols);
    }

    // All rows as texts in one new block of ncols columns (columns cut or
    // added at the right).
    void Rebuild(int ncols) {
        auto nb = std::make_unique<GridBlock>();
        nb->ncols = ncols;
        nb->n = static_cast<uint32_t>(rowMap.size());
        nb->texts.resize(static_cast<size_t>(nb->n) * static_cast<size_t>(ncols));
        const int keep = std::min(ncols, cols);
        for (size_t r = 0; r < rowMap.size(); ++r)
            for (int c = 0; c < keep; ++c) Append(nb->texts[r * static_cast<size_t>(ncols) + static_cast<size_t>(c)], static_cast<int>(r), c);
        blocks.clear();
        last_ = nullptr;
        cols = ncols;
        stored = 0;
        for (uint32_t r = 0; r < nb->n; ++r) rowMap[r] = r;
        AddBlock(std::move(nb));
    }

private:
    mutable GridBlock* last_ = nullptr;
};

// ---- value rows ----------------------------------------------------------------

FlexGrid::ValueRows::ValueRows() = default;
FlexGrid::ValueRows::ValueRows(ValueRows&&) noexcept = default;
FlexGrid::ValueRows& FlexGrid::ValueRows::operator=(ValueRows&&) noexcept = default;
FlexGrid::ValueRows::~ValueRows() = default;

int FlexGrid::ValueRows::Count() const { return block_ ? static_cast<int>(block_->n) : 0; }

void FlexGrid::ValueRows::Set(int r, int c, const Variant& v) {
    if (!block_ || r < 0 || r >= static_cast<int>(block_->n) || c < 0 || c >= block_->ncols) return;
    GridBlock& b = *block_;
    const size_t at = b.At(static_cast<uint32_t>(r), c);
    auto bits = [](double d) {
        uint64_t w;
        std::memcpy(&w, &d, sizeof w);
        return w;
    };
    switch (v.VarType()) {
    case vEmpty: b.kind[at] = kEmpty; break;
    case vNull: b.kind[at] = kNull; break;
    case vString: b.PutText(at, v.Text()); break;
    case vInteger: case vLong: case vByte: b.kind[at] = kLong, b.word[at] = static_cast<uint64_t>(v.IntValue()); break;
    case vCurrency: b.kind[at] = kCurrency, b.word[at] = static_cast<uint64_t>(v.IntValue()); break;
    case vBoolean: b.kind[at] = kBool, b.word[at] = v.BoolValue() ? 1 : 0; break;
    case vError: b.kind[at] = kError, b.word[at] = static_cast<uint64_t>(static_cast<int64_t>(v.ErrorCode())); break;
    case vSingle: b.kind[at] = kSingle, b.word[at] = bits(v.DoubleValue()); break;
    case vDouble: b.kind[at] = kDouble, b.word[at] = bits(v.DoubleValue()); break;
    case vDate: b.kind[at] = kDate, b.word[at] = bits(v.DateValue()); break;
    default: {
        // Objects and arrays have no text of their own.
        b.PutText(at, std::string_view());
        break;
    }
    }
}

void FlexGrid::ValueRows::SetNumber(int r, int c, int64_t v) {
    if (!block_ || r < 0 || r >= static_cast<int>(block_->n) || c < 0 || c >= block_->ncols) return;
    const size_t at = block_->At(static_cast<uint32_t>(r), c);
    if (v >= INT32_MIN && v <= INT32_MAX) {
        block_->kind[at] = kLong;
        block_->word[at] = static_cast<uint64_t>(v);
    } else {
        block_->PutText(at, std::to_string(v));
    }
}


// ---- sorting -----------------------------------------------------------------

namespace {

// The generic order: numbers (by value) before texts (byte by byte, a text
// before the longer texts it begins), equal cells in the order they were in.

// A number as an unsigned integer of the same order; -0 is 0.
uint64_t NumberOrder(double d) {
    if (d == 0) d = 0;
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return (u >> 63) ? ~u : (u | (uint64_t(1) << 63));
}

// A cell's text for sorting: the stored text, or one made into `made`.
std::string_view SortText(const GridCells& cells, int r, int c, std::string& made) {
    GridCells::Ref ref = cells.Locate(r);
    const size_t at = ref.b->At(ref.i, c);
    if (!ref.b->values) return ref.b->texts[at];
    if (ref.b->kind[at] == kText) return ref.b->TextAt(at);
    made.clear();
    ref.b->Append(made, ref.i, c);
    return made;
}

// The number a cell holds or its text reads as, for sorting; otherwise its
// text (in `text`, which may point into `made`).
std::optional<double> SortNumber(const GridCells& cells, int r, int c, std::string& made, std::string_view& text) {
    GridCells::Ref ref = cells.Locate(r);
    const size_t at = ref.b->At(ref.i, c);
    if (!ref.b->values) {
        text = ref.b->texts[at];
        return ParseNumber(ref.b->texts[at]);
    }
    if (std::optional<double> d = ref.b->NumberAt(ref.i, c)) return d;
    if (ref.b->kind[at] == kText) {
        text = ref.b->TextAt(at);
        made.assign(text);
    } else {
        made.clear();
        ref.b->Append(made, ref.i, c);
        text = made;
    }
    return ParseNumber(made);
}

// Sorts grid rows r1 .. r1 + n - 1 by column c (descending when asked),
// equal cells keeping their order: their entries in the row map move.
// Each row takes one eight-byte word while it sorts: its offset from r1 in
// the low bits and above them the first bits of its key (of a number, or
// the first bytes of a text), so that a million rows sort in eight
// megabytes.
void SortRowsByColumn(GridCells& cells, int r1, int n, int c, bool descending) {
    const size_t rows = static_cast<size_t>(n);
    int posBits = 1;
    while ((uint64_t(1) << posBits) < rows) ++posBits;
    const int keyBits = 64 - posBits;
    const uint64_t posMask = (uint64_t(1) << posBits) - 1, keyMask = (uint64_t(1) << keyBits) - 1;
    // A text's key: `chunk` bytes from an offset on, the first one highest,
    // then how many of them the text has, or chunk + 1 when it goes on
    // beyond them. Two texts whose remaining bytes differ compare as their
    // keys do; equal keys that do not go on mean equal texts.
    int chunk = 1;
    auto bitsFor = [](int v) {
        int b = 1;
        while ((1 << b) <= v) ++b;
        return b;
    };
    while (8 * (chunk + 1) + bitsFor(chunk + 2) <= keyBits) ++chunk;
    const int countBits = bitsFor(chunk + 1);
    const uint64_t goesOn = static_cast<uint64_t>(chunk) + 1, countMask = (uint64_t(1) << countBits) - 1;
    auto textKey = [&](std::string_view t, size_t at) {
        const size_t left = t.size() > at ? t.size() - at : 0;
        const size_t m = std::min(left, static_cast<size_t>(chunk));
        uint64_t k = 0;
        for (size_t j = 0; j < static_cast<size_t>(chunk); ++j) k = (k << 8) | (j < m ? static_cast<uint8_t>(t[at + j]) : 0u);
        return (k << countBits) | (left > m ? goesOn : m);
    };
    auto word = [&](uint64_t key, size_t pos) { return ((descending ? ~key & keyMask : key) << posBits) | pos; };
    auto keyOf = [&](uint64_t w) { return descending ? ~(w >> posBits) & keyMask : w >> posBits; };

    std::vector<uint64_t> w(rows);
    std::string made;
    std::string_view text;
    // The numbers from the front, the texts from the back; and how many
    // first bytes all the texts share.
    size_t front = 0, back = rows;
    std::string firstText;
    size_t skip = 0;
    for (size_t i = 0; i < rows; ++i) {
        const int r = r1 + static_cast<int>(i);
        if (std::optional<double> d = SortNumber(cells, r, c, made, text)) {
            w[front++] = word(NumberOrder(*d) >> posBits, i);
            continue;
        }
        if (back == rows) {
            firstText.assign(text);
            skip = firstText.size();
        } else if (skip > 0) {
            const auto end = firstText.begin() + static_cast<ptrdiff_t>(std::min(skip, text.size()));
            skip = static_cast<size_t>(std::mismatch(firstText.begin(), end, text.begin()).first - firstText.begin());
        }
        w[--back] = word(textKey(text, 0), i);
    }
    // The bytes all share decide nothing: the keys start after them (the
    // texts from the back are in the grid's order).
    if (skip > 0)
        for (size_t k = rows; k-- > front;) {
            const size_t pos = w[k] & posMask;
            w[k] = word(textKey(SortText(cells, r1 + static_cast<int>(pos), c, made), skip), pos);
        }
    const auto wb = w.begin();
    std::sort(wb, wb + static_cast<ptrdiff_t>(front));
    std::sort(wb + static_cast<ptrdiff_t>(front), w.end());

    // Runs of words with equal keys are ordered again by the next bits: a
    // number's bits below its first ones, a text's next bytes, the texts of
    // a short run (or of one alike that far) whole.
    constexpr size_t kWholeTexts = 64;
    constexpr size_t kMaxDepth = 8;
    auto byNumber = [&](size_t b, size_t e) {
        for (size_t k = b; k < e; ++k) {
            const size_t pos = w[k] & posMask;
            std::optional<double> d = SortNumber(cells, r1 + static_cast<int>(pos), c, made, text);
            w[k] = word(d ? NumberOrder(*d) & posMask : 0, pos);
        }
        std::sort(wb + static_cast<ptrdiff_t>(b), wb + static_cast<ptrdiff_t>(e));
    };
    struct Whole {
        std::string_view text;
        uint64_t w;
    };
    std::vector<Whole> whole;
    std::deque<std::string> kept;  // texts made for a run
    auto byWholeText = [&](size_t b, size_t e) {
        whole.clear();
        kept.clear();
        for (size_t k = b; k < e; ++k) {
            std::string_view t = SortText(cells, r1 + static_cast<int>(w[k] & posMask), c, made);
            if (t.data() == made.data()) t = kept.emplace_back(made);
            whole.push_back({t, w[k]});
        }
        std::sort(whole.begin(), whole.end(), [&](const Whole& x, const Whole& y) {
            const int k = x.text.compare(y.text);
            if (k != 0) return descending ? k > 0 : k < 0;
            return (x.w & posMask) < (y.w & posMask);
        });
        for (size_t k = b; k < e; ++k) w[k] = whole[k - b].w;
    };
    struct Run {
        size_t b, e, depth;
    };
    std::vector<Run> runs;  // longer runs of texts still to order
    auto ties = [&](size_t b, size_t e, size_t depth) {
        for (size_t i = b; i < e;) {
            size_t j = i + 1;
            while (j < e && (w[j] >> posBits) == (w[i] >> posBits)) ++j;
            if (j - i > 1) {
                if (i < front) {
                    if (depth == 0) byNumber(i, j);
                } else if ((keyOf(w[i]) & countMask) == goesOn) {
                    if (j - i <= kWholeTexts || depth + 1 >= kMaxDepth) byWholeText(i, j);
                    else runs.push_back({i, j, depth + 1});
                }
            }
            i = j;
        }
    };
    ties(0, front, 0);
    ties(front, rows, 0);
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        for (size_t k = run.b; k < run.e; ++k) {
            const size_t pos = w[k] & posMask;
            const size_t at = skip + run.depth * static_cast<size_t>(chunk);
            w[k] = word(textKey(SortText(cells, r1 + static_cast<int>(pos), c, made), at), pos);
        }
        std::sort(wb + static_cast<ptrdiff_t>(run.b), wb + static_cast<ptrdiff_t>(run.e));
        ties(run.b, run.e, run.depth);
    }
    // Descending, the texts come first.
    if (descending) std::rotate(wb, wb + static_cast<ptrdiff_t>(front), w.end());
    std::vector<uint32_t>& map = cells.rowMap;
    for (uint64_t& x : w) x = map[static_cast<size_t>(r1) + (x & posMask)];
    for (size_t k = 0; k < rows; ++k) map[static_cast<size_t>(r1) + k] = static_cast<uint32_t>(w[k]);
}

// The same by columns c1 .. c2, the first that differs deciding.
void SortRowsByColumns(GridCells& cells, int r1, int n, int c1, int c2, bool descending) {
    struct Key {
        std::optional<double> num;
        std::string_view text;
    };
    const int nkeys = c2 - c1 + 1;
    std::vector<Key> keys(static_cast<size_t>(n) * nkeys);
    std::deque<std::string> made;  // the texts made for values
    std::string scratch;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < nkeys; ++k) {
            Key& key = keys[static_cast<size_t>(i) * nkeys + k];
            key.num = SortNumber(cells, r1 + i, c1 + k, scratch, key.text);
            if (!key.num && key.text.data() == scratch.data()) key.text = made.emplace_back(scratch);
        }
    }
    auto cmp = [](const Key& a, const Key& b) {  // <0, 0, >0
        if (a.num && b.num) return *a.num < *b.num ? -1 : (*a.num > *b.num ? 1 : 0);
        if (a.num) return -1;
        if (b.num) return 1;
        int c = a.text.compare(b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    std::vector<uint32_t> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        for (int k = 0; k < nkeys; ++k) {
            int c = cmp(keys[static_cast<size_t>(a) * nkeys + k], keys[static_cast<size_t>(b) * nkeys + k]);
            if (c != 0) return descending ? c > 0 : c < 0;
        }
        return false;
    });
    std::vector<uint32_t>& map = cells.rowMap;
    for (uint32_t& o : order) o = map[static_cast<size_t>(r1) + o];
    std::copy(order.begin(), order.end(), map.begin() + r1);
}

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
    std::string s;
    grid_->AppendCell(s, r, c);
    if (role == Qt::ToolTipRole && s.size() < 40) return {};
    return ToQString(s);
}

QVariant FlexGridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    std::string s;
    if (o == Qt::Horizontal) {
        if (grid_->fixedRows_ < 1 || section < 0 || section + grid_->fixedCols_ >= grid_->cols_) return {};
        grid_->AppendCell(s, 0, section + grid_->fixedCols_);
    } else {
        // A grid of fixed rows only has no row headers (a header view may still ask).
        if (grid_->fixedCols_ < 1 || section < 0 || section + grid_->fixedRows_ >= grid_->rows_) return {};
        grid_->AppendCell(s, section + grid_->fixedRows_, 0);
    }
    return ToQString(s);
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

FlexGrid::FlexGrid(QWidget* parent) : QTableView(parent), model_(new FlexGridModel(this)), cells_(std::make_unique<GridCells>()) {
    cells_->cols = cols_;
    const uint32_t first = cells_->NewTextRows(static_cast<uint32_t>(rows_));
    for (int r = 0; r < rows_; ++r) cells_->rowMap.push_back(first + static_cast<uint32_t>(r));
    colTwips_.assign(static_cast<size_t>(cols_), kDefaultColTwips);
    mergeCol_.assign(static_cast<size_t>(cols_), 0);
    setVerticalHeader(new RowHeader(this));
    setModel(model_);
    // The headers never show the selection (their sections are not
    // highlighted), yet a header asks for every section it paints whether
    // the whole column (row) is selected, and the selection model answers by
    // looking at each row of it: with whole columns selected (Copy All Data)
    // every repaint of the header would go through all the rows. The
    // headers get a selection model of their own, which holds nothing.
    auto* headerSelection = new QItemSelectionModel(model_, this);
    horizontalHeader()->setSelectionModel(headerSelection);
    verticalHeader()->setSelectionModel(headerSelection);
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

FlexGrid::~FlexGrid() = default;

void FlexGrid::AppendCell(std::string& out, int r, int c) const {
    if (r < 0 || r >= rows_ || c < 0 || c >= cols_) return;
    cells_->Append(out, r, c);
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
        std::vector<uint32_t>& map = cells_->rowMap;
        if (rows > rows_) {
            const uint32_t first = cells_->NewTextRows(static_cast<uint32_t>(rows - rows_));
            for (int r = rows_; r < rows; ++r) map.push_back(first + static_cast<uint32_t>(r - rows_));
        } else {
            map.resize(static_cast<size_t>(rows));
            cells_->Collect();
        }
        rows_ = rows;
        if (newData > oldData) model_->endInsertRows();
        else if (newData < oldData) model_->endRemoveRows();
    } else {
        model_->beginResetModel();
        if (rows < rows_) cells_->rowMap.resize(static_cast<size_t>(rows));
        cells_->Rebuild(cols);
        if (rows > rows_) {
            const uint32_t first = cells_->NewTextRows(static_cast<uint32_t>(rows - rows_));
            for (int r = rows_; r < rows; ++r) cells_->rowMap.push_back(first + static_cast<uint32_t>(r - rows_));
        }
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

std::string FlexGrid::TextMatrix(int row, int col) const {
    std::string s;
    AppendCell(s, row, col);
    return s;
}

void FlexGrid::MarkDirty(int first, int last) {
    dirty_ = true;
    dirtyFirst_ = std::min(dirtyFirst_, first);
    dirtyLast_ = std::max(dirtyLast_, last);
}

void FlexGrid::SetTextMatrix(int row, int col, std::string text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    cells_->Write(row, col, std::move(text));
    if (!redraw_) {
        MarkDirty(row, row);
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

FlexGrid::ValueRows FlexGrid::BeginValueRows(int n) {
    ValueRows rows;
    auto b = std::make_unique<GridBlock>();
    b->values = true;
    b->ncols = cols_;
    b->n = static_cast<uint32_t>(std::max(0, n));
    const size_t cells = static_cast<size_t>(b->n) * static_cast<size_t>(cols_);
    b->kind.assign(cells, kEmpty);
    b->word.resize(cells);
    // Room for the texts as the last row set needed, so that the arena is
    // neither grown step by step nor left much larger than its texts.
    b->arena.reserve(static_cast<size_t>(cells_->arenaPerCell * static_cast<double>(cells)) + 64);
    // The locale is read once for the row set.
    const LocaleInfo& li = CurrentLocale();
    if (!cells_->locale || cells_->locale->name != li.name) cells_->locale = std::make_shared<const LocaleInfo>(li);
    b->locale = cells_->locale;
    rows.block_ = std::move(b);
    return rows;
}

void FlexGrid::AppendValueRows(ValueRows rows) {
    std::unique_ptr<GridBlock> b = std::move(rows.block_);
    if (!b || b->n == 0) return;
    if (b->ncols != cols_) return;  // made before the columns changed
    if (b->arena.capacity() > b->arena.size() + b->arena.size() / 8 + 256) b->arena.shrink_to_fit();
    if (b->n > 0 && b->ncols > 0) cells_->arenaPerCell = static_cast<double>(b->arena.size()) / (static_cast<double>(b->n) * b->ncols);
    const int n = static_cast<int>(b->n);
    const int oldData = std::max(0, rows_ - fixedRows_), newData = std::max(0, rows_ + n - fixedRows_);
    if (newData > oldData) model_->beginInsertRows({}, oldData, newData - 1);
    const uint32_t first = cells_->stored;
    cells_->AddBlock(std::move(b));
    for (int i = 0; i < n; ++i) cells_->rowMap.push_back(first + static_cast<uint32_t>(i));
    rows_ += n;
    if (newData > oldData) model_->endInsertRows();
    // The new rows are announced by the insertion; the current cell and the
    // selection stay. Without redrawing, nothing else is due until the
    // redraw (a run of a merged column continuing into the new rows is
    // spanned then).
    if (!redraw_) return;
    if (mergeCells_ || spanned_) ApplyMerges();
    viewport()->update();
}

void FlexGrid::AddItem(const std::string& item, int index) {
    if (index < 0 || index > rows_) index = rows_;
    index = std::max(index, std::min(fixedRows_, rows_));
    const bool header = index < fixedRows_;  // a grid without rows: the new row is its header
    const int m = index - fixedRows_;
    if (!header) model_->beginInsertRows({}, m, m);
    const uint32_t id = cells_->NewTextRows(1);
    cells_->rowMap.insert(cells_->rowMap.begin() + index, id);
    ++rows_;
    SetItemCells(index, item);
    if (header) {
        if (model_->columnCount() > 0) emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
        return;
    }
    model_->endInsertRows();
    if (mergeCells_) ApplyMerges();
}

void FlexGrid::SetItemCells(int row, const std::string& item) {
    size_t start = 0;
    for (int c = 0; c < cols_; ++c) {
        size_t tab = item.find('\t', start);
        cells_->Write(row, c, item.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
}

bool FlexGrid::RemoveItem(int index) {
    if (index < fixedRows_ || index >= rows_) return false;
    const int m = index - fixedRows_;
    model_->beginRemoveRows({}, m, m);
    cells_->rowMap.erase(cells_->rowMap.begin() + index);
    --rows_;
    cells_->Collect();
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
    // Without redrawing the view is not scrolled to the current cell: that
    // waits for the redraw.
    selectionStale_ = !redraw_;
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
            cells_->Append(out, r, c);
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
    }
    viewport()->setUpdatesEnabled(true);
    // Rows appended meanwhile need neither: they were announced as they came.
    horizontalHeader()->setVisible(fixedRows_ > 0);
    verticalHeader()->setVisible(fixedCols_ > 0);
    if (mergeCells_ || spanned_) ApplyMerges();
    if (selectionStale_) ApplySelection();
    viewport()->update();
}

void FlexGrid::Sort(int how) {
    if (how != 1 && how != 2) return;
    int r1 = std::max(std::min(row_, rowSel_), fixedRows_), r2 = std::min(std::max(row_, rowSel_), rows_ - 1);
    int c1 = std::max(std::min(col_, colSel_), 0), c2 = std::min(std::max(col_, colSel_), cols_ - 1);
    if (r2 <= r1 || c2 < c1) return;
    const int n = r2 - r1 + 1;
    // Whole rows move: their entries in the row map.
    if (c1 == c2) SortRowsByColumn(*cells_, r1, n, c1, how == 2);
    else SortRowsByColumns(*cells_, r1, n, c1, c2, how == 2);
    // The view's rows stay where they are and show other cells: the sort is
    // announced as changed cells, like texts written. (A layout change would
    // have the view carry each selected cell through it.)
    if (!redraw_) {
        MarkDirty(r1, r2);
    } else {
        const int m1 = r1 - fixedRows_, m2 = r2 - fixedRows_;
        if (model_->columnCount() > 0) emit model_->dataChanged(model_->index(m1, 0), model_->index(m2, model_->columnCount() - 1));
        if (fixedCols_ > 0) emit model_->headerDataChanged(Qt::Vertical, m1, m2);
    }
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
           row < rows_ && cells_->Equal(row, row - 1, col);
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
    if (!redraw_) {
        selectionStale_ = true;
        return;
    }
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

void FlexGrid::SetCornerText(const std::string& text) {
    // The view's corner button is its only button child; the label laid
    // over it is made on the first use.
    auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (!corner) return;
    auto* caption = corner->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (!caption) {
        caption = new QLabel(corner);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fill = new QHBoxLayout(corner);
        fill->setContentsMargins(4, 0, 4, 0);
        fill->addWidget(caption);
    }
    caption->setText(Q(text));
}

}  // namespace vt::ui
