// Prepare, result-set binding, fetch and value readout.
#include <charconv>
#include <cstdio>

#include "common/buffer.h"
#include "common/busy.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/shared.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbc_text.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

namespace {

constexpr int64_t kRowSetBudget = 1048576;  // bytes a row set may take before it is cut
constexpr int32_t kLongSlot = 32001;        // bytes per row of a long column
constexpr int32_t kLongPrecisionMax = 32000; // longest precision a long column's slot follows

// Bytes per row of a long text column. Drivers describe a VARCHAR(n) of a
// large n as long with precision n (both test drivers do for n = 10,000):
// such a column gets room for n characters of UTF-8, never less than the
// long column's slot. An unknown or larger precision (SQLite describes TEXT
// as 65,536) keeps the long column's slot.
int32_t LongTextSlot(int32_t precision) {
    if (precision < 1 || precision > kLongPrecisionMax) return kLongSlot;
    return Max(kLongSlot, TextSlotBytes(precision));
}

// Bytes of a result column's text slot. A precision so large that the slot
// would not fit a 32-bit size (a column declared with a length of a billion
// characters) fails the prepare with an overflow.
int32_t ColumnTextSlot(int32_t precision) {
    if (int64_t{precision < 0 ? 0 : precision} * 4 + 1 > INT32_MAX) throw ProgramError(ErrOverflow);
    return TextSlotBytes(precision);
}

// Row-set size from an optional Variant: missing is 1.
int16_t RowsArg(const Variant& ra) { return ra.IsEmpty() ? int16_t{1} : CInt(ra); }

// A row-set row number from an optional Variant: missing is 0. Whole numbers
// are taken as they are, without the general conversion.
int32_t RowArg(const Variant& ra) {
    switch (ra.VarType()) {
    case vEmpty: return 0;
    case vInteger: case vLong: case vByte: return static_cast<int32_t>(ra.IntValue());
    default: return CLng(ra);
    }
}

}  // namespace

int64_t odbcstmt::DescribeColumns(int ncols, int n, bool procedureMap) {
    size_t sz = static_cast<size_t>(ncols) + 1;
    ColType_.assign(sz, 0);
    ColName_.assign(sz, std::string());
    ColPrecision_.assign(sz, 0);
    ColScale_.assign(sz, 0);
    ColNullable_.assign(sz, 0);
    ColOffset.assign(sz, 0);
    ColCType.assign(sz, 0);
    ColSize.assign(sz, 0);
    Bound.clear();
    for (int c = 1; c <= ncols; ++c) {
        Failindex = static_cast<int16_t>(c);
        unsigned char name[513] = {0};
        SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN prec = 0;
        rc = Rc(SQLDescribeCol(hstmt, static_cast<SQLUSMALLINT>(c), name, 512, &nameLen, &type, &prec, &scale,
                               &nullable));
        if (!SqlOk(rc)) RaiseErr(errDescribeCol);
        // A longer name than the buffer holds is cut on a whole character;
        // a driver may report the length it kept (SQLite) or the whole one.
        const int32_t kept = Min(Max(int32_t{nameLen}, 0), 511);
        ColName_[c] = BytesToString(name, 0, kept >= 511 ? WholeUtf8Length(name, kept) : kept);
        ColType_[c] = type;
        ColPrecision_[c] = prec > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(prec);
        ColScale_[c] = scale;
        ColNullable_[c] = nullable;
    }
    int64_t total = 0;
    for (int c = 1; c <= ncols; ++c) {
        Failindex = static_cast<int16_t>(c);
        int16_t ctype = 0;
        int32_t size = 0;
        switch (ColType_[c]) {
        case SQL_BIGINT: case SQL_INTEGER:
            // 64 bits, so that every value comes back exact: SQLite's INTEGER
            // holds 64-bit values too.
            ctype = SQL_C_SBIGINT;
            size = 8;
            break;
        case SQL_SMALLINT:
            ctype = SQL_C_LONG;
            size = 4;
            break;
        case SQL_LONGVARCHAR:
            ctype = SQL_C_CHAR;
            size = procedureMap ? ColumnTextSlot(ColPrecision_[c]) : LongTextSlot(ColPrecision_[c]);
            break;
        case SQL_LONGVARBINARY:
            if (!procedureMap) {
                ctype = SQL_C_CHAR;
                size = kLongSlot;
            }
            break;
        case SQL_CHAR: case SQL_VARCHAR:
            ctype = SQL_C_CHAR;
            size = ColumnTextSlot(ColPrecision_[c]);
            break;
        case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
            ctype = SQL_C_DOUBLE;
            size = 8;
            break;
        case SQL_DATE:
            ctype = SQL_C_DATE;
            size = 6;
            break;
        case SQL_TIME:
            ctype = SQL_C_TIME;
            size = 6;
            break;
        case SQL_TIMESTAMP:
            ctype = SQL_C_TIMESTAMP;
            size = 16;
            break;
        default:
            break;
        }
        if (ctype == 0) {
            rc = kRcUnboundColumnType;
            RaiseErr(errColumnType);
        }
        ColCType[c] = ctype;
        ColSize[c] = size;
        ColOffset[c] = static_cast<int32_t>(total);
        total += int64_t(size) * n;
    }
    return total;
}

void odbcstmt::BindColumns(int64_t total, int n) {
    // The offsets into the buffer are 32-bit.
    if (total > INT32_MAX) throw ProgramError(ErrOverflow);
    ColBuf.assign(static_cast<size_t>(total), 0);
    ColLen.assign(static_cast<size_t>(n) * static_cast<size_t>(NCols_), 0);
    Bound.assign(static_cast<size_t>(NCols_) + 1, BoundColumn{});
    for (int c = 1; c <= NCols_; ++c)
        Bound[static_cast<size_t>(c)] = {ColBuf.data() + ColOffset[c], ColLen.data() + static_cast<size_t>(c - 1) * n,
                                         ColSize[c], ColCType[c]};
    for (int c = 1; c <= NCols_; ++c) {
        Failindex = static_cast<int16_t>(c);
        rc = Rc(SQLBindCol(hstmt, static_cast<SQLUSMALLINT>(c), ColCType[c], ColBuf.data() + ColOffset[c],
                           ColSize[c], ColLen.data() + static_cast<size_t>(c - 1) * n));
        if (!SqlOk(rc)) RaiseErr(errBindCol);
    }
    Failindex = 0;
}

void odbcstmt::DescribeParams() {
    size_t sz = static_cast<size_t>(Nparms_) + 1;
    Ptype_.assign(sz, 0);
    Pprec_.assign(sz, 0);
    pScale_.assign(sz, 0);
    PNullable_.assign(sz, 0);
    ParmLen.assign(sz, 0);
    ParmBindCType.assign(sz, 0);
    ParmKind.assign(sz, 0);
    ParmCType.assign(sz, 0);
    ParmSize.assign(sz, 0);
    ParmMaxLen.assign(sz, 0);
    ParmSlotMax.assign(sz, 0);
    ParmOffset.assign(sz + 1, 0);
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        SQLSMALLINT type = 0, scale = 0, nullable = 0;
        SQLULEN prec = 0;
        rc = Rc(SQLDescribeParam(hstmt, static_cast<SQLUSMALLINT>(p), &type, &prec, &scale, &nullable));
        if (!SqlOk(rc)) RaiseErr(errDescribeParam);
        Ptype_[p] = type;
        Pprec_[p] = prec > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(prec);
        pScale_[p] = scale < 0 ? 0 : scale;
        PNullable_[p] = nullable;
    }
}

void odbcstmt::PrepareText(const std::string& s, int16_t rows) {
    if (inUse) {
        // A previous statement that cannot be closed stops the prepare: the
        // caller must not take the old statement for the new one.
        if (!Cancel()) throw ProgramError(VBerr);
        SQLFreeStmt(hstmt, SQL_UNBIND);
        ClearDescriptions();
    }
    if (Free()) {
        rc = kRcNoHandle;
        RaiseErr(errNoHandle);
    }
    ++generation;
    rowSetSizeLeft_ = false;
    if (rows > 1) {
        SetOption_XX(SQL_ROWSET_SIZE, rows);
    } else {
        // Back to one row: a row-set size left by an earlier prepare on this
        // handle would make SQLFetch (SQLite ODBC) fill that many rows into
        // a one-row buffer. Its return code is not ours to report.
        SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, 1);
    }
    {
        BusySection busy;
        Cancel();
        rc = Rc(SQLPrepare(hstmt, SqlText(s), SQL_NTS));
    }
    if (!SqlOk(rc)) {
        // Not in use, so no cancel will undo the row-set size set above; any
        // call now would take the diagnostic the caller is about to read.
        rowSetSizeLeft_ = rows > 1;
        RaiseErr(errPrepare);
    }
}

int16_t odbcstmt::LayOutRowSet(int16_t n, bool procedureMap, SQLSMALLINT& nparms) {
    RowSetSize_ = n;
    MrPrepRows_ = 1;
    inUse = true;
    RowStatusArr.assign(static_cast<size_t>(n), 0);
    SQLSMALLINT ncols = 0;
    nparms = 0;
    rc = Rc(SQLNumResultCols(hstmt, &ncols));
    if (!SqlOk(rc)) RaiseErr(errNumResultCols);
    rc = Rc(SQLNumParams(hstmt, &nparms));
    if (!SqlOk(rc)) RaiseErr(errNumParams);
    NCols_ = ncols;
    if (NCols_ >= 1) {
        int64_t total = DescribeColumns(NCols_, n, procedureMap);
        if (total > kRowSetBudget && n >= 3) {
            // The 1 MB rule: as many rows as fit, two at the least.
            int64_t perRow = total / n;
            int64_t cut = kRowSetBudget / (perRow > 0 ? perRow : 1);
            return static_cast<int16_t>(cut < 2 ? 2 : cut);
        }
        BindColumns(total, n);
    }
    return 0;
}

void odbcstmt::Prep_XX(const std::string& s, const Variant& ra) {
    int16_t n = RowsArg(ra);
    if (n < 1 || n > kMaxRowSetRows) RaiseErr(errRowSetSize);
    PrepareText(s, n);
    SQLSMALLINT nparms = 0;
    if (int16_t cut = LayOutRowSet(n, false, nparms)) {
        Prep_XX(s, Variant(cut));
        return;
    }
    Nparms_ = nparms;
    if (Nparms_ >= 1) {
        DescribeParams();
        ParmOffset[1] = 0;
        for (int p = 1; p <= Nparms_; ++p) {
            int16_t kind = 0, ctype = 0;
            int32_t size = 0;
            switch (Ptype_[p]) {
            case SQL_BIT: case SQL_TINYINT: case SQL_BIGINT: case SQL_INTEGER: case SQL_SMALLINT:
                kind = 1; ctype = SQL_C_LONG; size = 4; break;
            case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
                kind = 3; ctype = SQL_C_CHAR; size = TextSlotBytes(Pprec_[p]); break;
            case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
                kind = 2; ctype = SQL_C_DOUBLE; size = 8; break;
            case SQL_DATE: kind = 4; ctype = SQL_C_DATE; size = 6; break;
            case SQL_TIME: kind = 5; ctype = SQL_C_TIME; size = 6; break;
            case SQL_TIMESTAMP: kind = 6; ctype = SQL_C_TIMESTAMP; size = 16; break;
            default: break;
            }
            ParmKind[p] = kind;
            ParmCType[p] = ctype;
            ParmSize[p] = size;
            ParmOffset[p + 1] = ParmOffset[p] + size;
        }
        Failindex = 0;
    }
}

bool odbcstmt::Prep(const std::string& s, const Variant& ra) {
    return Trap([&] { Prep_XX(s, ra); });
}

int32_t odbcstmt::ancols() {
    SQLSMALLINT n = 0;
    rc = Rc(SQLNumResultCols(hstmt, &n));
    return SqlOk(rc) ? n : -1;
}

std::string odbcstmt::ColName(int C) const {
    return C >= 1 && C <= NCols_ ? ColName_[static_cast<size_t>(C)] : std::string();
}
int16_t odbcstmt::ColNullable(int C) const { return C >= 1 && C <= NCols_ ? ColNullable_[static_cast<size_t>(C)] : 0; }
int32_t odbcstmt::ColPrecision(int C) const { return C >= 1 && C <= NCols_ ? ColPrecision_[static_cast<size_t>(C)] : 0; }
int16_t odbcstmt::ColType(int C) const { return C >= 1 && C <= NCols_ ? ColType_[static_cast<size_t>(C)] : 0; }
Variant odbcstmt::ColScale(int C) const {
    return Variant(C >= 1 && C <= NCols_ ? ColScale_[static_cast<size_t>(C)] : int16_t{0});
}

int16_t odbcstmt::GetColNum(const Variant& n) const {
    if (n.IsNull()) return 0;  // equals no name
    std::string want = UCase(Trim(n.IsText() ? n.Text() : CStr(n)));
    for (int c = 1; c <= NCols_; ++c)
        if (UCase(Trim(ColName_[static_cast<size_t>(c)])) == want) return static_cast<int16_t>(c);
    return 0;
}

int16_t odbcstmt::RowStatus(int R) const {
    if (RowSetSize_ > 1 && R >= 0 && R < RowSetSize_ && static_cast<size_t>(R) < RowStatusArr.size())
        return static_cast<int16_t>(RowStatusArr[static_cast<size_t>(R)]);
    return 0;
}

void odbcstmt::Fetch_XX() {
    {
        BusySection busy;
        if (RowSetSize_ > 1 && inUse) {
            // One row into row 0, whatever the row-set size: SQLite ODBC's
            // SQLFetch fills a whole row set, psqlODBC's one row. The
            // row-set size goes back for the next block fetch.
            SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, 1);
            rc = Rc(SQLFetch(hstmt));
            SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, static_cast<SQLULEN>(RowSetSize_));
        } else {
            rc = Rc(SQLFetch(hstmt));
        }
    }
    if (!SqlOk(rc)) RaiseErr(errFetch);
}

bool odbcstmt::Fetch() {
    return Trap([&] { Fetch_XX(); });
}

bool odbcstmt::ExtFetchNext(int32_t& nfetched) {
    nfetched = 0;
    if (!inUse || RowSetSize_ < 2) return false;
    SQLULEN got = 0;
    rc = Rc(SQLExtendedFetch(hstmt, SQL_FETCH_NEXT, 1, &got, RowStatusArr.data()));
    nfetched = static_cast<int32_t>(got);
    if (!SqlOk(rc)) nfetched = 0;
    return SqlOk(rc);
}

namespace {

// The readout of one value, kept out of the small path that the numbers take.
//
// A text slot: the first ind bytes (at most the room the driver fills),
// trimmed of blanks at the ends asked for.
[[gnu::noinline]] Variant TextValue(const unsigned char* slot, SQLLEN ind, int32_t size, bool trimLeading,
                                    bool trimTrailing) {
    const int32_t room = size - 1;
    int32_t len;
    if (ind == SQL_NO_TOTAL) {
        len = cflocc(0, slot, static_cast<size_t>(room));
    } else if (ind <= 0) {
        return Variant(std::string());
    } else {
        len = static_cast<int32_t>(ind > room ? room : ind);
    }
    // A value longer than its slot: the driver cut it at a byte count.
    if (ind == SQL_NO_TOTAL || ind >= room) len = WholeUtf8Length(slot, len);
    // Trimmed in place: one copy of the value's bytes.
    int32_t a = 0, b = len;
    while (trimLeading && a < b && slot[a] == ' ') ++a;
    while (trimTrailing && b > a && slot[b - 1] == ' ') --b;
    return Variant(std::string(reinterpret_cast<const char*>(slot) + a, static_cast<size_t>(b - a)));
}

// A DATE or TIMESTAMP structure (ts) as a date value.
[[gnu::noinline]] Variant DateValue(const unsigned char* slot, bool ts) {
    DateParts p;
    p.year = cfgetw(slot);
    p.month = cfgetw(slot + 2);
    p.day = cfgetw(slot + 4);
    if (ts) {
        p.hour = cfgetw(slot + 6);
        p.minute = cfgetw(slot + 8);
        p.second = cfgetw(slot + 10);
    }
    if (auto d = OleDateFromParts(p)) return Variant::Date(*d);
    // Outside the date kind's range: keep the value readable as text.
    char buf[40];
    if (ts)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return Variant(std::string(buf));
}

// A TIME structure as a time value (the date part the zero date).
[[gnu::noinline]] Variant TimeValue(const unsigned char* slot) {
    DateParts p;
    p.hour = cfgetw(slot);
    p.minute = cfgetw(slot + 2);
    p.second = cfgetw(slot + 4);
    if (auto d = OleDateFromParts(p)) return Variant::Date(*d);
    return Variant();
}

}  // namespace

// Inlined into its callers: Getc runs once for every value a caller reads.
[[gnu::always_inline]] inline Variant odbcstmt::GetData(int C, int r, bool trimLeading, bool trimTrailing) const {
    // A prepare that failed while describing the columns leaves the counts
    // set but no row-set buffer laid out for them: nothing to read then.
    if (static_cast<size_t>(C) >= Bound.size()) return Variant();
    const BoundColumn& col = Bound[static_cast<size_t>(C)];
    const SQLLEN ind = col.ind[r];
    if (ind == SQL_NULL_DATA) return Variant::Null();
    const unsigned char* slot = col.slot + static_cast<size_t>(col.size) * static_cast<size_t>(r);
    switch (col.ctype) {
    case SQL_C_CHAR:
        return TextValue(slot, ind, col.size, trimLeading, trimTrailing);
    case SQL_C_SBIGINT:
        return Int64Value(cfgetq(slot));
    case SQL_C_LONG:
        return Variant(cfgetd(slot));
    case SQL_C_DOUBLE:
        return Variant(cfgetf(slot));
    case SQL_C_DATE:
        return DateValue(slot, false);
    case SQL_C_TIMESTAMP:
        return DateValue(slot, true);
    case SQL_C_TIME:
        return TimeValue(slot);
    default:
        return Variant();
    }
}

Variant odbcstmt::Getc(int C, const Variant& ra) const {
    int r = RowArg(ra);
    if (r < 0 || r >= RowSetSize_ || C < 1 || C > NCols_) return Variant();
    return GetData(C, r);
}

Variant odbcstmt::GetcAsStored(int C, int r, bool dropPad) const {
    if (r < 0 || r >= RowSetSize_ || C < 1 || C > NCols_) return Variant();
    return GetData(C, r, false, dropPad);
}

Variant odbcstmt::GetRow(const Variant& ra) const {
    int r = RowArg(ra);
    if (r < 0 || r >= RowSetSize_ || NCols_ < 1) return Variant();
    Variant row = Variant::Array(vVariant, 1, NCols_);
    for (int c = 1; c <= NCols_; ++c) row.At(c) = GetData(c, r);
    return row;
}

Variant odbcstmt::GetRows(int rl, int rh) const {
    if (!(0 <= rl && rl <= rh && rh < RowSetSize_) || NCols_ < 1) return Variant();
    Variant rows = Variant::Array2(vVariant, 1, NCols_, rl, rh);
    for (int r = rl; r <= rh; ++r)
        for (int c = 1; c <= NCols_; ++c) rows.At(c, r) = GetData(c, r);
    return rows;
}

Variant odbcstmt::FetchAll(const Variant& Mx) {
    int32_t max = Mx.IsEmpty() ? 999999999 : CLng(Mx);
    if (max < 1) return Variant::Error(1);
    std::vector<Variant> cells;  // row after row, NCols values each
    int32_t total = 0;
    while (total < max) {
        int32_t k = 0;
        if (RowSetSize_ < 2) {
            if (!Fetch()) break;
            k = 1;
        } else {
            if (!ExtFetchNext(k)) break;
        }
        if (k <= 0) continue;
        int32_t take = Min(k, max - total);
        for (int r = 0; r < take; ++r)
            for (int c = 1; c <= NCols_; ++c) cells.push_back(GetData(c, r));
        total += take;
    }
    if (total == 0 || NCols_ < 1) return Variant::Null();
    Variant out = Variant::Array2(vVariant, 1, NCols_, 0, total - 1);
    size_t i = 0;
    for (int32_t r = 0; r < total; ++r)
        for (int c = 1; c <= NCols_; ++c) out.At(c, r) = std::move(cells[i++]);
    return out;
}

}  // namespace vt
