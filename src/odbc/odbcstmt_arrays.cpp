// Multi-row parameter arrays: one prepare and one binding of column-wise
// arrays for blocks of up to 1000 rows, values written straight into the
// bound slots, one SQLParamOptions and one SQLExecute per block.
//
// The error codes are named in odbc_errors.h. errArrayBudget (11204) keeps
// the parameter buffer within kParmArrayBudget (128 MiB): text slots are
// bounded by kParmTextSlotMax (32,001 bytes), and fewer rows per block make
// a layout fit.
//
// Text slots of markers described as long (SQLite describes every marker as
// LONGVARCHAR 65,536) start at kParmFirstLongSlot bytes and grow, with the
// arrays laid out and bound again, when a longer value arrives before the
// execution: the buffer follows the values bound, not the description. A
// text whose grown slots would pass the bound is refused by MrBindParm with
// errArrayBudget in VBerr.
#include <cstring>
#include <optional>

#include "common/buffer.h"
#include "common/busy.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/shared.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

namespace {

inline void Put2(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>('0' + v / 10 % 10);
    p[1] = static_cast<unsigned char>('0' + v % 10);
}

inline void Put4(unsigned char* p, int v) {
    Put2(p, v / 100);
    Put2(p + 2, v % 100);
}

// "yyyy-mm-dd" (10 bytes) at p.
inline void PutDateText(unsigned char* p, const DateParts& d) {
    Put4(p, d.year);
    p[4] = '-';
    Put2(p + 5, d.month);
    p[7] = '-';
    Put2(p + 8, d.day);
}

// "yyyy-mm-dd hh:mm:ss.000000" (26 bytes) at p.
inline void PutTimestampText(unsigned char* p, const DateParts& d) {
    PutDateText(p, d);
    p[10] = ' ';
    Put2(p + 11, d.hour);
    p[13] = ':';
    Put2(p + 14, d.minute);
    p[16] = ':';
    Put2(p + 17, d.second);
    std::memcpy(p + 19, ".000000", 7);
}

// The calendar parts of a value ToDate turns into a date.
std::optional<DateParts> DateOf(const Variant& v) {
    if (v.VarType() == vDate) return PartsFromOleDate(v.DateValue());
    Variant d = ToDate(v);
    if (d.VarType() != vDate) return std::nullopt;
    return PartsFromOleDate(d.DateValue());
}

}  // namespace

void odbcstmt::ResetParamSet() {
    if (ParamSetRows == 1 || Free()) return;
    SQLParamOptions(hstmt, 1, &ParmCurRow);
    ParamSetRows = 1;
}

int32_t odbcstmt::ParamOptionsApi(SQLULEN crow, SQLULEN* pirow) {
    rc = Rc(SQLParamOptions(hstmt, crow, pirow));
    if (SqlOk(rc)) ParamSetRows = crow;
    return OK() ? 1 : 0;
}

void odbcstmt::ParamOptions(int32_t crow) {
    if (crow < 1) RaiseErr(errParamOptionsRows);
    if (!ParamOptionsApi(static_cast<SQLULEN>(crow), &ParmCurRow)) RaiseErr(errParamOptions);
}

int32_t odbcstmt::ParamOptionValue() const { return static_cast<int32_t>(ParmCurRow); }

void odbcstmt::MrPrep_XX(const std::string& s, int16_t RS) {
    if (RS < 1 || RS > kMaxRowSetRows) RaiseErr(errRowSetSize);
    ResetParamSet();
    PrepareText(s, 0);
    MrPrepRows_ = RS;
    inUse = true;
    RowSetSize_ = 0;
    RowStatusArr.assign(1, 0);
    SQLSMALLINT nparms = 0;
    rc = Rc(SQLNumParams(hstmt, &nparms));
    if (!SqlOk(rc)) RaiseErr(errNumParams);
    NCols_ = 0;
    Nparms_ = nparms;
    if (Nparms_ < 1) return;
    DescribeParams();
    const size_t rows = static_cast<size_t>(RS);
    ParmLen.assign(rows * static_cast<size_t>(Nparms_), SQL_NULL_DATA);
    ParmOffset[1] = 0;
    int64_t total = 0;
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        MapParameter(p, true);
        ParmSlotMax[p] = ParmSize[p];
        if (ParmKind[p] == 3 && Ptype_[p] == SQL_LONGVARCHAR) ParmSize[p] = Min(ParmSize[p], kParmFirstLongSlot);
        total += int64_t(ParmSize[p]) * RS;
        if (total + 1 > kParmArrayBudget) RaiseErr(errArrayBudget);
        ParmOffset[p + 1] = static_cast<int32_t>(total);
    }
    Failindex = 0;
    // Unset: every indicator says Null until a value is written.
    ParmBuf.clear();
    ParmBuf.resize(static_cast<size_t>(total) + 1);
    // psqlODBC sends parameter arrays in batches (its BatchSize) only for a
    // statement it has not described at the server; after SQLDescribeParam
    // it executes the rows one round trip each, several times slower.
    // Preparing the text once more, before anything is bound, restores the
    // batches; the descriptions stay those of the same text.
    {
        BusySection busy;
        rc = Rc(SQLPrepare(hstmt, SqlText(s), SQL_NTS));
    }
    if (!SqlOk(rc)) RaiseErr(errPrepare);
    BindParamArrays();
    if (!OK()) RaiseErr(errBindArrays);
    ParmLayout = 3;
    ParmRowsBound = RS;
    inUse = true;
}

void odbcstmt::MapParameter(int p, bool datesAsText) {
    int16_t kind = 0, ctype = 0;
    int32_t size = 0, maxLen = 0;
    switch (Ptype_[p]) {
    case SQL_BIGINT:
        // An integer too, in 64 bits so that every value goes and comes back exact.
        kind = 1; ctype = SQL_C_SBIGINT; size = maxLen = 8; break;
    case SQL_BIT: case SQL_TINYINT: case SQL_INTEGER: case SQL_SMALLINT:
        kind = 1; ctype = SQL_C_LONG; size = maxLen = 4; break;
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
        kind = 3; ctype = SQL_C_CHAR;
        size = ParmTextSlot(Pprec_[p]);
        maxLen = Min(Pprec_[p], size - 1);  // characters
        break;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
        kind = 2; ctype = SQL_C_DOUBLE; size = maxLen = 8; break;
    case SQL_DATE:
        kind = 4;
        if (datesAsText) { ctype = SQL_C_CHAR; size = 11; maxLen = 10; }
        else { ctype = SQL_C_DATE; size = maxLen = 6; }
        break;
    case SQL_TIME: kind = 5; ctype = SQL_C_TIME; size = maxLen = 6; break;
    case SQL_TIMESTAMP:
        kind = 6;
        if (datesAsText) { ctype = SQL_C_CHAR; size = 27; maxLen = 26; }
        else { ctype = SQL_C_TIMESTAMP; size = maxLen = 16; }
        break;
    default: break;
    }
    ParmKind[p] = kind;
    ParmCType[p] = ctype;
    ParmSize[p] = size;
    ParmMaxLen[p] = maxLen;
}

bool odbcstmt::MrPrep(const std::string& s, int16_t RS) {
    return Trap([&] { MrPrep_XX(s, RS); });
}

void odbcstmt::BindParamArrays(bool keepIndicators) {
    // Declared void in the class; the outcome is left in the return code:
    // a failure leaves rc failing the success test.
    rc = Rc(SQLFreeStmt(hstmt, SQL_RESET_PARAMS));
    if (!SqlOk(rc)) return;
    const size_t rows = static_cast<size_t>(MrPrepRows_);
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        SQLLEN* ind = ParmLen.data() + static_cast<size_t>(p - 1) * rows;
        if (!keepIndicators)
            for (size_t r = 0; r < rows; ++r) ind[r] = SQL_NULL_DATA;
        rc = Rc(SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(p), SQL_PARAM_INPUT_OUTPUT, ParmCType[p],
                                 Ptype_[p], static_cast<SQLULEN>(Pprec_[p]), pScale_[p],
                                 ParmBuf.data() + ParmOffset[p], ParmSize[p], ind));
        if (!SqlOk(rc)) return;
    }
}

bool odbcstmt::GrowTextSlots(int C, int32_t need) {
    const size_t c = static_cast<size_t>(C);
    const int32_t max = ParmSlotMax[c];
    int32_t size = ParmSize[c] < 1 ? 1 : ParmSize[c];
    // Doubling: a column of growing values is laid out again a few times at most.
    while (size < need) size = size > max / 2 ? max : size * 2;
    if (size < need) return false;
    const int64_t rows = MrPrepRows_;
    int64_t total = 0;
    for (int p = 1; p <= Nparms_; ++p) total += int64_t(p == C ? size : ParmSize[static_cast<size_t>(p)]) * rows;
    if (total + 1 > kParmArrayBudget) {
        VBerr = ErrNumberFor(errArrayBudget);
        return false;
    }
    ParmBytes grown;
    grown.resize(static_cast<size_t>(total) + 1);
    std::vector<int32_t> offset(ParmOffset.size(), 0);
    int64_t at = 0;
    for (int p = 1; p <= Nparms_; ++p) {
        const size_t q = static_cast<size_t>(p);
        offset[q] = static_cast<int32_t>(at);
        const unsigned char* from = ParmBuf.data() + ParmOffset[q];
        unsigned char* to = grown.data() + at;
        if (p != C) {
            std::memcpy(to, from, static_cast<size_t>(ParmSize[q]) * static_cast<size_t>(rows));
        } else {
            // The values written so far, each with its zero byte.
            const SQLLEN* ind = ParmLen.data() + (q - 1) * static_cast<size_t>(rows);
            for (int64_t r = 0; r < rows; ++r)
                if (ind[r] >= 0 && ind[r] < ParmSize[q])
                    std::memcpy(to + size * r, from + ParmSize[q] * r, static_cast<size_t>(ind[r]) + 1);
        }
        at += int64_t(p == C ? size : ParmSize[q]) * rows;
    }
    offset[static_cast<size_t>(Nparms_) + 1] = static_cast<int32_t>(at);
    ParmBuf.swap(grown);
    ParmOffset.swap(offset);
    ParmSize[c] = size;
    BindParamArrays(true);
    Failindex = 0;
    if (!OK()) {
        // Nothing is bound that could be executed.
        ParmRowsBound = 0;
        VBerr = ErrNumberFor(errBindArrays);
        return false;
    }
    return true;
}

bool odbcstmt::MrBindParm(const Variant& v, int C, int R) {
    if (ParmLayout != 3 || C < 1 || C > Nparms_ || R < 0 || R >= MrPrepRows_) return false;
    const size_t c = static_cast<size_t>(C);
    SQLLEN& ind = ParmLen[(c - 1) * static_cast<size_t>(MrPrepRows_) + static_cast<size_t>(R)];
    if (v.IsNull()) {
        ind = SQL_NULL_DATA;
        return true;
    }
    unsigned char* slot = ParmBuf.data() + ParmOffset[c] + static_cast<size_t>(ParmSize[c]) * R;
    try {
        switch (ParmKind[c]) {
        case 1: {
            if (ParmCType[c] == SQL_C_SBIGINT) {
                auto x = Int64Of(v);
                if (!x) return false;
                cfputq(slot, *x);
                ind = 8;
                return true;
            }
            int32_t x;
            if (v.VarType() == vLong || v.VarType() == vInteger) {
                x = static_cast<int32_t>(v.IntValue());
            } else {
                Variant t = ToLong(v);
                if (t.VarType() != vLong) return false;
                x = static_cast<int32_t>(t.IntValue());
            }
            cfputd(slot, x);
            ind = 4;
            return true;
        }
        case 2: {
            double x;
            if (v.VarType() == vDouble) {
                x = v.DoubleValue();
            } else {
                Variant t = ToDouble(v);
                if (t.VarType() != vDouble) return false;
                x = t.DoubleValue();
            }
            cfputf(slot, x);
            ind = 8;
            return true;
        }
        case 3: {
            std::string scratch;
            const std::string* text = TextOf(v, scratch);
            const int32_t room = Max(ParmSize[c], c < ParmSlotMax.size() ? ParmSlotMax[c] : 0);
            if (!text || !TextFits(*text, ParmMaxLen[c], room - 1)) return false;
            size_t n = text->size();
            if (n + 1 > static_cast<size_t>(ParmSize[c])) {
                if (!GrowTextSlots(C, static_cast<int32_t>(n) + 1)) return false;
                slot = ParmBuf.data() + ParmOffset[c] + static_cast<size_t>(ParmSize[c]) * R;
            }
            cfmove(text->data(), slot, n);
            slot[n] = 0;
            ind = static_cast<SQLLEN>(n);
            return true;
        }
        case 4: {
            auto d = DateOf(v);
            if (!d) return false;
            PutDateText(slot, *d);
            slot[10] = 0;
            ind = 10;
            return true;
        }
        case 5: {
            auto d = DateOf(v);
            if (!d) return false;
            cfputw(slot, d->hour);
            cfputw(slot + 2, d->minute);
            cfputw(slot + 4, d->second);
            ind = 6;
            return true;
        }
        case 6: {
            auto d = DateOf(v);
            if (!d) return false;
            PutTimestampText(slot, *d);
            slot[26] = 0;
            ind = 26;
            return true;
        }
        default:
            return false;
        }
    } catch (const ProgramError&) {
        return false;
    }
}

bool odbcstmt::MrExecute(int16_t n) {
    // The driver reads n rows from every bound array: never more than they hold.
    int32_t limit = ParmLayout == 0 ? MrPrepRows_ : ParmRowsBound;
    if (n < 1 || n > limit) {
        VBerr = ErrNumberFor(errArrayRows);
        return false;
    }
    if (!ParamOptionsApi(static_cast<SQLULEN>(n), &ParmCurRow)) return false;
    ParmCurRow = 0;
    return Execute();
}

void odbcstmt::BindVM_XX(const Variant& v) {
    if (Free()) RaiseErr(errVmNoHandle);
    if (Nparms_ < 1) RaiseErr(errVmNoParameters);
    if (!v.IsArray() || v.Dims() != 2 || int64_t(v.UBound(1)) - v.LBound(1) + 1 != Nparms_) RaiseErr(errVmShape);
    const int64_t rows64 = int64_t(v.UBound(2)) - v.LBound(2) + 1;
    if (rows64 > 32767) RaiseErr(errVmRows);
    const int32_t rows = static_cast<int32_t>(rows64 < 0 ? 0 : rows64);
    SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    ParmLayout = 0;
    ParmRowsBound = 0;
    ParamOptions(rows);
    int64_t total = 0;
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        if (ParmKind[p] == 0) RaiseErr(errVmKind);
        // A text slot laid out small by MrPrep takes the size of its description here.
        if (ParmKind[p] == 3 && static_cast<size_t>(p) < ParmSlotMax.size() && ParmSlotMax[p] > ParmSize[p])
            ParmSize[p] = ParmSlotMax[p];
        if (ParmKind[p] == 3 && ParmSize[p] > kParmTextSlotMax) ParmSize[p] = kParmTextSlotMax;
        ParmOffset[p] = static_cast<int32_t>(total);
        total += int64_t(ParmSize[p]) * rows;
        if (total > kParmArrayBudget) RaiseErr(errArrayBudget);
    }
    ParmOffset[Nparms_ + 1] = static_cast<int32_t>(total);
    ParmBuf.assign(static_cast<size_t>(total), 0);
    ParmLen.assign(static_cast<size_t>(rows) * static_cast<size_t>(Nparms_), SQL_NULL_DATA);
    ParmRowsBound = rows;
    const int32_t lb1 = v.LBound(1), lb2 = v.LBound(2);
    for (int32_t r = 1; r <= rows; ++r) {
        ParmCurRow = static_cast<SQLULEN>(r);
        for (int p = 1; p <= Nparms_; ++p) {
            Failindex = static_cast<int16_t>(p);
            PutBD(r, p, v.At(lb1 + p - 1, lb2 + r - 1), ParmOffset[p] + ParmSize[p] * (r - 1));
        }
    }
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        rc = Rc(SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(p), SQL_PARAM_INPUT_OUTPUT, ParmCType[p],
                                 Ptype_[p], static_cast<SQLULEN>(Pprec_[p]), pScale_[p],
                                 ParmBuf.data() + ParmOffset[p], ParmSize[p],
                                 ParmLen.data() + static_cast<size_t>(p - 1) * static_cast<size_t>(rows)));
        if (!SqlOk(rc)) RaiseErr(errVmBindParameter);
    }
    ParmLayout = 4;
    Failindex = 0;
}

bool odbcstmt::BindVM(const Variant& v) {
    bool ok = Trap([&] { BindVM_XX(v); });
    if (!ok && ParmLayout == 0 && !Free()) {
        // A layout refused or bound part-way: nothing stays bound, and no
        // execution may read rows from arrays that are not there.
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
        ParmLayout = 4;
        ParmRowsBound = 0;
    }
    return ok;
}

// Writes one value of a BindVM layout. Dates go into the parameter's C form:
// a structure after Prep, text after MrPrep (which binds DATE and TIMESTAMP
// as text).
void odbcstmt::PutBD(int R, int C, const Variant& v, int32_t o) {
    const int64_t rows = ParmRowsBound;
    if (C < 1 || C > Nparms_ || R < 1 || R > rows || static_cast<size_t>(C) >= ParmSize.size()) RaiseErr(errPutOutside);
    const size_t c = static_cast<size_t>(C);
    const size_t at = (c - 1) * static_cast<size_t>(rows) + static_cast<size_t>(R - 1);
    const int32_t size = ParmSize[c];
    if (at >= ParmLen.size() || o < 0 || size < 1 || int64_t(o) + size > int64_t(ParmBuf.size())) RaiseErr(errPutOutside);
    SQLLEN& ind = ParmLen[at];
    unsigned char* slot = ParmBuf.data() + o;
    if (v.IsError()) RaiseErr(errPutError);
    if (v.IsNull()) {
        ind = SQL_NULL_DATA;
        slot[0] = 0;
        return;
    }
    const bool asText = ParmCType[c] == SQL_C_CHAR;
    auto dateParts = [&] {
        auto d = PartsFromOleDate(CDate(v));
        if (!d) throw ProgramError(ErrOverflow);
        return *d;
    };
    switch (ParmKind[c]) {
    case 1:
        if (ParmCType[c] == SQL_C_SBIGINT) {
            if (size < 8) RaiseErr(errPutOutside);
            auto x = Int64Of(v);
            if (!x) throw ProgramError(ErrTypeMismatch);
            cfputq(slot, *x);
            ind = 8;
        } else {
            cfputd(slot, CLng(v));
            ind = 4;
        }
        break;
    case 2:
        cfputf(slot, CDbl(v));
        ind = 8;
        break;
    case 3: {
        if (!v.IsText()) RaiseErr(errPutNotText);
        const std::string& t = v.Text();
        // The text and its zero byte must fit the slot.
        if (t.size() > static_cast<size_t>(size - 1)) RaiseErr(errPutTooLong);
        cfmove(t.data(), slot, t.size());
        slot[t.size()] = 0;
        ind = static_cast<SQLLEN>(t.size());
        break;
    }
    case 4: {
        DateParts d = dateParts();
        if (asText) {
            if (size < 11) RaiseErr(errPutOutside);
            PutDateText(slot, d);
            slot[10] = 0;
            ind = 10;
        } else {
            if (size < 6) RaiseErr(errPutOutside);
            cfputw(slot, d.year);
            cfputw(slot + 2, d.month);
            cfputw(slot + 4, d.day);
            ind = 6;
        }
        break;
    }
    case 5: {
        DateParts d = dateParts();
        if (size < 6) RaiseErr(errPutOutside);
        cfputw(slot, d.hour);
        cfputw(slot + 2, d.minute);
        cfputw(slot + 4, d.second);
        ind = 6;
        break;
    }
    case 6: {
        DateParts d = dateParts();
        if (asText) {
            if (size < 27) RaiseErr(errPutOutside);
            PutTimestampText(slot, d);
            slot[26] = 0;
            ind = 26;
        } else {
            if (size < 16) RaiseErr(errPutOutside);
            cfputw(slot, d.year);
            cfputw(slot + 2, d.month);
            cfputw(slot + 4, d.day);
            cfputw(slot + 6, d.hour);
            cfputw(slot + 8, d.minute);
            cfputw(slot + 10, d.second);
            cfputd(slot + 12, 0);
            ind = 16;
        }
        break;
    }
    default:
        RaiseErr(errPutKind);
    }
}

}  // namespace vt
