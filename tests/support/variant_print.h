// One printer of Variants for every test: readable values in failures.
#pragma once

#include <ostream>

#include "common/variant.h"

namespace vt {
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Variant. Arrays show only their dimension count.
inline void PrintTo(const Variant& v, std::ostream* os) {
    if (v.IsArray()) {
        *os << "array(" << v.Dims() << " dims)";
        return;
    }
    switch (v.VarType()) {
    case vEmpty: *os << "Empty"; return;
    case vNull: *os << "Null"; return;
    case vString: *os << "String \"" << v.Text() << "\""; return;
    // Printed as a double, so a date appears as its serial number, not as a calendar date.
    case vDouble: case vSingle: case vDate: *os << "kind " << v.VarType() << " " << v.DoubleValue(); return;
    case vError: *os << "Error " << v.ErrorCode(); return;
    default: *os << "kind " << v.VarType() << " " << v.IntValue(); return;
    }
}
}  // namespace vt
