// Procedure calls: a prepare that binds every parameter input/output over a
// cleared buffer, values written into the bound slots, and the result set a
// call returned.
#include <ctime>

#include "common/buffer.h"
#include "common/busy.h"
#include "common/clock.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/shared.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

namespace {


int16_t RowsArg(const Variant& ra) { return ra.IsEmpty() ? int16_t{1} : CInt(ra); }


}  // namespace

// Prepares the call, lays out the row set and then gives each parameter a slot in one shared
// buffer. The slots are bound once; BindProcParm later fills them before an execute, and
// GetParmValue reads the outputs from the same places.
void odbcstmt::ProcPrep_XX(const std::string& s, const Variant& ra) {
    int16_t n = RowsArg(ra);
    if (n < 1 || n > kMaxRowSetRows) RaiseErr(errRowSetSize);
    ResetParamSet();
    PrepareText(s, n);
    SQLSMALLINT nparms = 0;
    if (int16_t cut = LayOutRowSet(n, true, nparms)) {
        // Fewer rows per row set; the repeated prepare binds the parameters.
        ProcPrep_XX(s, Variant(cut));
        return;
    }
    Nparms_ = nparms;
    if (Nparms_ < 1) return;
    DescribeParams();
    // The offsets are running sums of the slot sizes: sizes 4, 41 and 8 give offsets 0, 4 and 45,
    // and the entry after the last parameter holds the total, 53. ParmOffset therefore needs an
    // element at Nparms_ + 1.
    ParmOffset[1] = 0;
    for (int p = 1; p <= Nparms_; ++p) {
        MapParameter(p, false);
        // Added in 64 bits and tested before the sum is stored, so that the 32-bit offset cannot
        // wrap.
        if (int64_t(ParmOffset[p]) + ParmSize[p] > kParmArrayBudget) RaiseErr(errArrayBudget);
        ParmOffset[p + 1] = ParmOffset[p] + ParmSize[p];
    }
    Failindex = 0;
    // Sized once, before the first bind: the driver keeps addresses into ParmBuf and ParmLen, and
    // growing either one later would leave them dangling.
    ParmBuf.assign(static_cast<size_t>(ParmOffset[Nparms_ + 1]) + 1, 0);
    for (int p = 1; p <= Nparms_; ++p) {
        Failindex = static_cast<int16_t>(p);
        // A parameter that gets no value before the execute goes to the driver as NULL.
        ParmLen[p] = SQL_NULL_DATA;
        // The whole slot goes to the driver as cbValueMax, so that an output
        // text of full precision keeps its last character.
        rc = Rc(SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(p), SQL_PARAM_INPUT_OUTPUT, ParmCType[p],
                                 Ptype_[p], static_cast<SQLULEN>(Pprec_[p]), pScale_[p],
                                 ParmBuf.data() + ParmOffset[p], ParmSize[p], &ParmLen[p]));
        if (!SqlOk(rc)) RaiseErr(errProcBindParameter);
    }
    // BindProcParm and GetParmValue go by this mark, so it is set only after the last bind has
    // succeeded.
    ParmLayout = 2;
    ParmRowsBound = 1;
}

bool odbcstmt::ProcPrep(const std::string& s, const Variant& ra) {
    return Trap([&] { ProcPrep_XX(s, ra); });
}

// Offers a starting value by kind: zero for numbers, blanks up to the precision for text, the
// current time for dates. A number out of range gives the error value 1, a kind without a default
// the error value 2.
Variant odbcstmt::ProcParmDefault(int C) const {
    if (C < 1 || C > Nparms_) return Variant::Error(1);
    const size_t c = static_cast<size_t>(C);
    switch (c < ParmKind.size() ? ParmKind[c] : 0) {
    case 1: case 2:
        return Variant(int16_t{0});
    case 3: {
        int32_t n = Pprec_[c];
        // Never more blanks than the bound slot takes.
        if (ParmLayout == 2 && n > ParmMaxLen[c]) n = ParmMaxLen[c];
        return Variant(std::string(static_cast<size_t>(n < 0 ? 0 : n), ' '));
    }
    case 4: case 6:
        return Variant::Date(Now());
    default:
        return Variant::Error(2);
    }
}

// Writes the value into the bound slot without an ODBC call, since the driver reads the slot at
// the execute. Conversion and size checks come before the first write, so a refused value leaves
// the previous one in place.
bool odbcstmt::BindProcParm(const Variant& v, int C) {
    // Only the buffer of a procedure prepare has a bound slot per parameter.
    if (C < 1 || C > Nparms_ || ParmLayout != 2) return false;
    const size_t c = static_cast<size_t>(C);
    try {
        if (v.IsNull()) {
            // The indicator alone makes the value NULL; the bytes in the slot stay as they are.
            ParmLen[c] = SQL_NULL_DATA;
            return true;
        }
        unsigned char* slot = ParmBuf.data() + ParmOffset[c];
        switch (ParmKind[c]) {
        case 3: {
            std::string scratch;
            const std::string* text = TextOf(v, scratch);
            // The limit counts both characters and bytes. With ParmMaxLen 10 and ParmSize 41, ten
            // two-byte letters fit in 20 bytes, while eleven are refused although the bytes would
            // do.
            if (!text || !TextFits(*text, ParmMaxLen[c], ParmSize[c] - 1)) return false;
            size_t n = text->size();
            if (n > 0) {
                // Clears the whole slot so that the tail of a longer earlier text does not remain
                // behind a shorter one.
                cfmsetb(slot, 0, static_cast<size_t>(ParmSize[c]));
                cfmove(text->data(), slot, n);
            }
            slot[n] = 0;
            ParmLen[c] = static_cast<SQLLEN>(n);
            return true;
        }
        case 1: {
            // A 64-bit parameter skips ToLong, whose result is a 32-bit value, and also takes
            // whole numbers written as text.
            if (ParmCType[c] == SQL_C_SBIGINT) {
                auto x = Int64Of(v);
                if (!x) return false;
                cfputq(slot, *x);
                ParmLen[c] = 8;
                return true;
            }
            Variant x = ToLong(v);
            if (x.VarType() != vLong) return false;
            cfputd(slot, static_cast<int32_t>(x.IntValue()));
            ParmLen[c] = 4;
            return true;
        }
        case 2: {
            Variant x = ToDouble(v);
            if (x.VarType() != vDouble) return false;
            cfputf(slot, x.DoubleValue());
            ParmLen[c] = 8;
            return true;
        }
        case 4:
        case 6: {
            Variant x = ToDate(v);
            if (x.VarType() != vDate) return false;
            auto parts = PartsFromOleDate(x.DateValue());
            if (!parts) return false;
            cfputw(slot, parts->year);
            cfputw(slot + 2, parts->month);
            cfputw(slot + 4, parts->day);
            // A date is three 16-bit fields, 6 bytes. A timestamp adds three more and a 32-bit
            // fraction, 16 bytes in all.
            if (ParmKind[c] == 4) {
                ParmLen[c] = 6;
            } else {
                cfputw(slot + 6, parts->hour);
                cfputw(slot + 8, parts->minute);
                cfputw(slot + 10, parts->second);
                cfputd(slot + 12, 0);
                ParmLen[c] = 16;
            }
            return true;
        }
        default:
            return false;
        }
    } catch (const ProgramError& e) {
        // Only a conversion that raises sets VBerr; a value refused by a plain false leaves it
        // alone.
        VBerr = e.number();
        return false;
    }
}

// Call this after the execute, when the driver knows which result set the procedure returned. It
// describes and binds those columns for the row-set size chosen at the prepare.
bool odbcstmt::ProcSRS() {
    SQLSMALLINT n = 0;
    rc = Rc(SQLNumResultCols(hstmt, &n));
    if (!SqlOk(rc)) return false;
    // Set even if no columns follow, so that a later Cancel does its cleanup.
    inUse = true;
    // The bindings of the prepare point into the buffer that is replaced here.
    SQLFreeStmt(hstmt, SQL_UNBIND);
    NCols_ = n;
    // A procedure without a result set is a success with NCols_ at 0.
    if (n < 1) return true;
    const int rows = RowSetSize_ < 1 ? 1 : RowSetSize_;
    try {
        int64_t total = DescribeColumns(n, rows, true);
        BindColumns(total, rows);
    } catch (const ProgramError&) {
        return false;
    }
    Failindex = 0;
    return true;
}

}  // namespace vt
