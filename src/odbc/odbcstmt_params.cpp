// Single-row parameters: binding one row of values, the parameter
// descriptions, and reading values back after a procedure call.
#include <charconv>
#include <cmath>

#include "common/buffer.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/shared.h"
#include "odbc/odbc_errors.h"
#include "odbc/odbc_text.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

namespace {

// SQL type codes that are also C type codes the driver manager takes; a NULL
// for a parameter of any other SQL type is bound as SQL_C_CHAR (the driver
// never looks at the bytes of a NULL).
int16_t NullCType(int16_t sqlType) {
    switch (sqlType) {
    case SQL_CHAR: case SQL_INTEGER: case SQL_SMALLINT: case SQL_REAL: case SQL_DOUBLE:
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: case SQL_BIT: case SQL_TINYINT: case SQL_BINARY:
        return sqlType;
    default:
        return SQL_C_CHAR;
    }
}

}  // namespace

std::optional<int64_t> Int64Of(const Variant& v) {
    switch (v.VarType()) {
    case vInteger: case vLong: case vByte: case vBoolean:
        return v.IntValue();
    case vString: {
        const std::string t = Trim(v.Text());
        int64_t x = 0;
        auto res = std::from_chars(t.data(), t.data() + t.size(), x);
        if (!t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size()) return x;
        break;
    }
    case vNull: case vEmpty: case vError: case vObject:
        return std::nullopt;
    default:
        break;
    }
    if (v.IsArray()) return std::nullopt;
    Variant d = ToDouble(v);
    if (d.VarType() != vDouble) return std::nullopt;
    // The default rounding mode rounds half to even.
    const double r = std::nearbyint(d.DoubleValue());
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(r);
}

std::optional<std::string> CNumberText(const Variant& v) {
    char buf[64];
    std::to_chars_result res{};
    switch (v.VarType()) {
    case vInteger: case vLong: case vByte:
        return std::to_string(v.IntValue());
    case vSingle:
        res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v.DoubleValue()));
        break;
    case vDouble:
        res = std::to_chars(buf, buf + sizeof buf, v.DoubleValue());
        break;
    case vCurrency: {
        // Four decimals, without the trailing zeros.
        const int64_t x = v.IntValue();
        const uint64_t m = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
        std::string t = (x < 0 ? "-" : "") + std::to_string(m / 10000);
        std::string frac = std::to_string(10000 + m % 10000).substr(1);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) t += "." + frac;
        return t;
    }
    default:
        return std::nullopt;
    }
    if (res.ec != std::errc()) return std::nullopt;
    return std::string(buf, res.ptr);
}

int32_t odbcstmt::ParmTextSlot(int32_t precision) {
    int32_t bytes = TextSlotBytes(precision);
    return bytes > kParmTextSlotMax ? kParmTextSlotMax : bytes;
}

bool odbcstmt::TextFits(const std::string& s, int32_t maxChars, int32_t maxBytes) {
    if (s.size() > static_cast<size_t>(maxBytes < 0 ? 0 : maxBytes)) return false;
    // At most as many characters as bytes: only a longer text needs counting.
    if (s.size() <= static_cast<size_t>(maxChars < 0 ? 0 : maxChars)) return true;
    int64_t chars = 0;
    for (unsigned char b : s)
        if ((b & 0xC0) != 0x80) ++chars;
    return chars <= maxChars;
}

const std::string* odbcstmt::TextOf(const Variant& v, std::string& scratch) {
    if (v.IsText()) return &v.Text();
    if (v.IsError()) return nullptr;
    // A number goes to a text marker as SQL reads it: a driver that gets the
    // number itself writes it so, whatever the user's locale.
    if (auto n = CNumberText(v)) {
        scratch = std::move(*n);
        return &scratch;
    }
    Variant t;
    try {
        t = FormatOrEmpty(v);
    } catch (const ProgramError&) {
        return nullptr;
    }
    if (!t.IsText()) return nullptr;
    scratch = t.Text();
    return &scratch;
}

void odbcstmt::BindV_XX(const Variant& v) {
    int32_t lb = 0, ub = -1;
    bool oneDim = v.IsArray() && v.Dims() == 1;
    if (oneDim) {
        lb = v.LBound(1);
        ub = v.UBound(1);
    }
    bool empty = v.IsEmpty() || (oneDim && ub < lb);
    if (empty) {
        if (Nparms_ > 0) RaiseErr(errBindNoValues);
        return;
    }
    if (Free()) RaiseErr(errBindNoHandle);
    if (!oneDim || int64_t(ub) - lb + 1 != Nparms_) RaiseErr(errBindCount);
    if (MrPrepRows_ > 1) RaiseErr(errBindOnArrays);
    ResetParamSet();
    SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    ParmLayout = 0;
    ParmRowsBound = 0;
    const size_t sz = static_cast<size_t>(Nparms_) + 1;
    ParmLen.assign(sz, 0);
    ParmBindCType.resize(sz, 0);
    std::vector<int32_t> offset(sz, 0), cbMax(sz, 0);

    // First pass: the C type, length and room of every value.
    int64_t total = 0;
    for (int p = 1; p <= Nparms_; ++p) {
        const Variant& e = v.At(lb + p - 1);
        Failindex = static_cast<int16_t>(lb + p - 1);
        int16_t ctype = 0;
        SQLLEN len = 0;
        int32_t room = 0, cb = 0;
        switch (e.VarType()) {
        case vNull:
            ctype = NullCType(Ptype_[p]);
            len = SQL_NULL_DATA;
            cb = room = 1;
            break;
        case vInteger: case vLong:
            ctype = SQL_C_LONG;
            len = cb = room = 4;
            break;
        case vSingle: case vDouble: case vCurrency:
            ctype = SQL_C_DOUBLE;
            len = cb = room = 8;
            break;
        case vDate:
            ctype = SQL_C_TIMESTAMP;
            len = cb = room = 16;
            break;
        case vString:
            if (e.Text().size() > 0x7ffffffe) RaiseErr(errBindKind);
            ctype = SQL_C_CHAR;
            len = cb = static_cast<int32_t>(e.Text().size());
            room = cb + 1;
            break;
        default:
            RaiseErr(errBindKind);
        }
        if (total + room > 0x7fffffff) RaiseErr(errBindKind);
        ParmLen[p] = len;
        ParmBindCType[p] = ctype;
        cbMax[p] = cb;
        offset[p] = static_cast<int32_t>(total);
        total += room;
    }
    ParmBuf.assign(static_cast<size_t>(total), 0);

    // Second pass: store every value and bind its slot.
    for (int p = 1; p <= Nparms_; ++p) {
        const Variant& e = v.At(lb + p - 1);
        unsigned char* slot = ParmBuf.data() + offset[p];
        if (ParmLen[p] == SQL_NULL_DATA) {
            slot[0] = 0;
        } else {
            switch (ParmBindCType[p]) {
            case SQL_C_CHAR:
                cfmove(e.Text().data(), slot, e.Text().size());
                slot[e.Text().size()] = 0;
                break;
            case SQL_C_LONG:
                cfputd(slot, static_cast<int32_t>(e.IntValue()));
                break;
            case SQL_C_DOUBLE:
                cfputf(slot, e.DoubleValue());
                break;
            case SQL_C_TIMESTAMP: {
                auto parts = PartsFromOleDate(e.DateValue());
                if (!parts) RaiseErr(errBindKind);  // outside the years 100 to 9999
                cfputw(slot, parts->year);
                cfputw(slot + 2, parts->month);
                cfputw(slot + 4, parts->day);
                cfputw(slot + 6, parts->hour);
                cfputw(slot + 8, parts->minute);
                cfputw(slot + 10, parts->second);
                cfputd(slot + 12, 0);
                break;
            }
            default:
                RaiseErr(errParmCType);
            }
        }
        Failindex = static_cast<int16_t>(p);
        rc = Rc(SQLBindParameter(hstmt, static_cast<SQLUSMALLINT>(p), SQL_PARAM_INPUT_OUTPUT, ParmBindCType[p],
                                 Ptype_[p], static_cast<SQLULEN>(Pprec_[p]), pScale_[p], slot, cbMax[p],
                                 &ParmLen[p]));
        if (!SqlOk(rc)) RaiseErr(errBindParameter);
    }
    ParmLayout = 1;
    ParmRowsBound = 1;
    Failindex = 0;
}

bool odbcstmt::BindV(const Variant& v) {
    return Trap([&] { BindV_XX(v); });
}

namespace {

// A copy of the elements of v as an array of Variants with the same bounds.
Variant CopyValues(const Variant& v) {
    if (!v.IsArray() || v.Dims() != 1) return v;
    Variant out = Variant::Array(vVariant, v.LBound(1), v.UBound(1));
    for (int32_t i = v.LBound(1); i <= v.UBound(1); ++i) out.At(i) = v.At(i);
    return out;
}

bool EmptyValues(const Variant& v) {
    return v.IsEmpty() || (v.IsArray() && v.Dims() == 1 && v.UBound(1) < v.LBound(1));
}

}  // namespace

void odbcstmt::BindA_XX(const Variant& v) {
    if (EmptyValues(v)) {
        if (Nparms_ > 0) RaiseErr(errBindAEmpty);
        return;
    }
    BindV_XX(CopyValues(v));
}

bool odbcstmt::BindA(const Variant& v) {
    if (EmptyValues(v)) {
        if (Nparms_ == 0) return true;
        VBerr = ErrNumberFor(errBindAEmpty);
        return false;
    }
    return BindV(CopyValues(v));
}

int16_t odbcstmt::Ptype(int C) const { return C >= 1 && C <= Nparms_ ? Ptype_[static_cast<size_t>(C)] : 0; }
int32_t odbcstmt::Pprec(int C) const { return C >= 1 && C <= Nparms_ ? Pprec_[static_cast<size_t>(C)] : 0; }
int16_t odbcstmt::pScale(int C) const { return C >= 1 && C <= Nparms_ ? pScale_[static_cast<size_t>(C)] : 0; }
int16_t odbcstmt::PNullable(int C) const {
    return C >= 1 && C <= Nparms_ ? PNullable_[static_cast<size_t>(C)] : 0;
}

Variant odbcstmt::GetParm(int C) const { return GetParmValue(C); }

// Values are read back only from the buffer a procedure prepare laid out;
// after BindV or for parameter arrays the slots follow another layout, and
// the result is the error value 2, as for a kind that cannot be read.
Variant odbcstmt::GetParmValue(int C) const {
    if (C < 1 || C > Nparms_) return Variant::Error(1);
    const size_t c = static_cast<size_t>(C);
    if (ParmLayout != 2 || c >= ParmLen.size() || c >= ParmKind.size() || c >= ParmSize.size() || c + 1 >= ParmOffset.size())
        return Variant::Error(2);
    const int32_t size = ParmSize[c];
    if (ParmOffset[c] < 0 || static_cast<size_t>(ParmOffset[c]) + static_cast<size_t>(size) > ParmBuf.size())
        return Variant::Error(2);
    SQLLEN ind = ParmLen[c];
    if (ind == SQL_NULL_DATA) return Variant::Null();
    const unsigned char* slot = ParmBuf.data() + ParmOffset[c];
    switch (ParmKind[c]) {
    case 1:
        if (ParmCType[c] == SQL_C_SBIGINT && size >= 8) return Int64Value(cfgetq(slot));
        return Variant(cfgetd(slot));
    case 2:
        return Variant(cfgetf(slot));
    case 3: {
        // A driver reports the full length of an output that did not fit,
        // having cut it at a byte count.
        SQLLEN n = ind < 0 ? 0 : ind;
        int32_t len = static_cast<int32_t>(n > size - 1 ? size - 1 : n);
        if (n >= size - 1) len = WholeUtf8Length(slot, len);
        return Variant(Trim(BytesToString(slot, 0, len)));
    }
    case 4:
    case 6: {
        DateParts p;
        p.year = cfgetw(slot);
        p.month = cfgetw(slot + 2);
        p.day = cfgetw(slot + 4);
        if (ParmKind[c] == 6) {
            p.hour = cfgetw(slot + 6);
            p.minute = cfgetw(slot + 8);
            p.second = cfgetw(slot + 10);
        }
        if (auto d = OleDateFromParts(p)) return Variant::Date(*d);
        return Variant::Error(2);
    }
    default:
        return Variant::Error(2);
    }
}

}  // namespace vt
