/*
 * Builds, copies, reads and compares Variants. A scalar's kind_ tells which of num_, str_ and obj_
 * holds its value; an array lives in arr_, whose presence overrides kind_, so the type tests look
 * at arr_ first. Copying duplicates an array with its elements but shares the object a Variant
 * points to. Element access goes through Index, which checks the bounds and maps them to a flat
 * position.
 */
#include "common/variant.h"

#include "common/errors.h"

namespace vt {

Variant Variant::Null() {
    Variant v;
    v.kind_ = vNull;
    return v;
}

Variant Variant::Error(int32_t code) {
    Variant v;
    v.kind_ = vError;
    v.num_.i = code;
    return v;
}

Variant Variant::Date(double oleDate) {
    Variant v;
    v.kind_ = vDate;
    v.num_.d = oleDate;
    return v;
}

// The argument is already scaled: 125000 stands for 12.5, and DoubleValue divides it back.
Variant Variant::Currency(int64_t scaledBy10000) {
    Variant v;
    v.kind_ = vCurrency;
    v.num_.i = scaledBy10000;
    return v;
}

// The starting value of array elements. Kinds without a case, vVariant and vObject among them,
// start as Empty.
static Variant ZeroOf(int kind) {
    switch (kind) {
    case vInteger: return Variant(int16_t{0});
    case vLong: return Variant(int32_t{0});
    case vSingle: return Variant(0.0f);
    case vDouble: return Variant(0.0);
    case vCurrency: return Variant::Currency(0);
    case vDate: return Variant::Date(0.0);
    case vString: return Variant(std::string());
    case vBoolean: return Variant(false);
    case vByte: return Variant(uint8_t{0});
    default: return Variant();
    }
}

Variant Variant::Array(int elemKind, int32_t lb, int32_t ub) {
    Variant v;
    v.arr_ = std::make_unique<VariantArray>();
    v.arr_->elemKind = elemKind;
    v.arr_->dims = 1;
    v.arr_->lb[0] = lb;
    v.arr_->ub[0] = ub;
    // The length is computed in 64 bits so that extreme bounds do not overflow. With ub below lb,
    // as in 0 to -1, the array has no elements but keeps its bounds.
    if (ub >= lb) v.arr_->items.assign(static_cast<size_t>(int64_t(ub) - lb + 1), ZeroOf(elemKind));
    return v;
}

Variant Variant::Array2(int elemKind, int32_t lb1, int32_t ub1, int32_t lb2, int32_t ub2) {
    Variant v;
    v.arr_ = std::make_unique<VariantArray>();
    v.arr_->elemKind = elemKind;
    v.arr_->dims = 2;
    v.arr_->lb[0] = lb1;
    v.arr_->ub[0] = ub1;
    v.arr_->lb[1] = lb2;
    v.arr_->ub[1] = ub2;
    // An empty dimension counts as 0, which makes the product 0 whatever the other dimension's
    // size.
    int64_t n1 = ub1 >= lb1 ? int64_t(ub1) - lb1 + 1 : 0;
    int64_t n2 = ub2 >= lb2 ? int64_t(ub2) - lb2 + 1 : 0;
    v.arr_->items.assign(static_cast<size_t>(n1 * n2), ZeroOf(elemKind));
    return v;
}

// The array is cloned, and nested arrays with it through this same constructor; obj_ is a shared
// pointer, so both copies refer to one object.
Variant::Variant(const Variant& o)
    : kind_(o.kind_), num_(o.num_), str_(o.str_), obj_(o.obj_), objType_(o.objType_),
      arr_(o.arr_ ? std::make_unique<VariantArray>(*o.arr_) : nullptr) {}

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // The copy is complete before the old contents go. This keeps a = a.At(0) working, where o
        // lives inside the array being replaced, and leaves the target unchanged if copying
        // throws.
        Variant tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

// Booleans and dates are not numeric here, although DoubleValue converts both.
bool Variant::IsNumeric() const {
    if (arr_) return false;
    switch (kind_) {
    case vInteger: case vLong: case vSingle: case vDouble: case vCurrency: case vByte:
        return true;
    default:
        return false;
    }
}

double Variant::DoubleValue() const {
    switch (kind_) {
    case vInteger: case vLong: case vByte: case vBoolean: return static_cast<double>(num_.i);
    case vCurrency: return static_cast<double>(num_.i) / 10000.0;
    case vSingle: return num_.f;
    case vDouble: case vDate: return num_.d;
    // Arrays end up here too, since their kind_ stays vEmpty.
    default: return 0.0;
    }
}

int32_t Variant::LBound(int dim) const {
    if (!arr_ || dim < 1 || dim > arr_->dims) throw ProgramError(ErrSubscript);
    return arr_->lb[dim - 1];
}

int32_t Variant::UBound(int dim) const {
    if (!arr_ || dim < 1 || dim > arr_->dims) throw ProgramError(ErrSubscript);
    return arr_->ub[dim - 1];
}

// want is the number of indices the caller gave and must equal the array's dimensions, so a single
// index into a two-dimensional array raises error 9.
size_t Variant::Index(int32_t i, int32_t j, int want) const {
    if (!arr_ || arr_->dims != want) throw ProgramError(ErrSubscript);
    if (i < arr_->lb[0] || i > arr_->ub[0]) throw ProgramError(ErrSubscript);
    size_t idx = static_cast<size_t>(int64_t(i) - arr_->lb[0]);
    if (want == 2) {
        if (j < arr_->lb[1] || j > arr_->ub[1]) throw ProgramError(ErrSubscript);
        size_t n1 = static_cast<size_t>(int64_t(arr_->ub[0]) - arr_->lb[0] + 1);
        // The first dimension varies fastest. With bounds 0..2 and 1..4, element (1, 3) lies at 1
        // + 3 * 2 = 7.
        idx += n1 * static_cast<size_t>(int64_t(j) - arr_->lb[1]);
    }
    return idx;
}

Variant& Variant::At(int32_t i) { return arr_->items[Index(i, 0, 1)]; }
const Variant& Variant::At(int32_t i) const { return arr_->items[Index(i, 0, 1)]; }
Variant& Variant::At(int32_t i, int32_t j) { return arr_->items[Index(i, j, 2)]; }
const Variant& Variant::At(int32_t i, int32_t j) const { return arr_->items[Index(i, j, 2)]; }

bool Variant::operator==(const Variant& o) const {
    // Kinds must match exactly: an Integer 1 and a Long 1 are unequal.
    if (VarType() != o.VarType()) return false;
    if (arr_) {
        const VariantArray& a = *arr_;
        const VariantArray& b = *o.arr_;
        // VarType carries the element kind but not the number of dimensions, so that is compared
        // separately. Bounds count as well: 0..1 and 1..2 differ even with equal elements.
        if (a.dims != b.dims) return false;
        for (int d = 0; d < a.dims; ++d)
            if (a.lb[d] != b.lb[d] || a.ub[d] != b.ub[d]) return false;
        return a.items == b.items;
    }
    switch (kind_) {
    // Two Nulls are equal here, unlike in SQL.
    case vEmpty: case vNull: return true;
    case vString: return str_ == o.str_;
    case vSingle: return num_.f == o.num_.f;
    case vDouble: case vDate: return num_.d == o.num_.d;
    // Objects are equal only when both point to the same instance, or both to none.
    case vObject: return obj_ == o.obj_;
    default: return num_.i == o.num_.i;
    }
}

}  // namespace vt
