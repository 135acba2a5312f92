/*
 * Small helpers over Collection, Variant and raw bytes. The insert helpers report a bad position
 * by returning false, and the lookup turns a ProgramError into Null, which DistinctColumnValues
 * relies on to tell whether a value was met before. The remaining routines name SQL type codes and
 * copy bytes into strings.
 */
#include "common/shared.h"

#include <vector>

#include "common/buffer.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"

namespace vt {

bool CollInsertAt(Collection& coll, const Variant& item, int32_t pos) {
    // Valid positions run from 1 to Count + 1; with three items, 4 appends and 5 is refused.
    if (pos < 1 || pos > coll.Count() + 1) return false;
    // An empty collection has no item to insert before, so its first item takes the plain Add
    // below.
    if (pos == 1 && coll.Count() > 0)
        coll.Add(item, {}, 1);
    else if (pos == 1)
        coll.Add(item);
    else
        coll.Add(item, {}, std::nullopt, pos - 1);
    return true;
}

bool CollAppend(Collection& coll, const Variant& item) { return CollInsertAt(coll, item, coll.Count() + 1); }

// Keys that are neither text nor numeric also give Null. A stored Null cannot be told from a
// missing item.
Variant CollItemOrNull(const Collection& coll, const Variant& key) {
    try {
        if (key.IsText()) return coll.Item(key.Text());
        // A number is a position, rounded half to even like every whole-number
        // conversion (1.6 is item 2); one beyond the 32-bit range is no item.
        if (key.IsNumeric()) return coll.Item(CLng(key));
    } catch (const ProgramError&) {
    }
    return Variant::Null();
}

bool IsString(const Variant& value) { return value.IsText(); }

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

Variant DistinctColumnValues(const Variant& arr, int32_t col) {
    Collection seen;
    std::vector<Variant> kept;
    for (int32_t r = arr.LBound(2); r <= arr.UBound(2); ++r) {
        // The column is the first index and the row the second; a col outside the array's bounds
        // raises the subscript error.
        const Variant& v = arr.At(col, r);
        if (v.IsNull()) continue;
        // Values are compared by text, so a Long 1 and the text "1" count as the same and the one
        // met first is kept. An object or array element raises error 13 here.
        std::string key = v.IsText() ? v.Text() : GeneralText(v);
        // Null values were skipped above, so seen never holds one and Null can only mean the key
        // is new.
        if (CollItemOrNull(seen, Variant(key)).IsNull()) {
            // An empty key cannot be stored; it still counts once.
            if (key.empty()) {
                bool dup = false;
                for (const Variant& k : kept) dup = dup || (k.IsText() && k.Text().empty());
                if (dup) continue;
            } else {
                seen.Add(v, key);
            }
            kept.push_back(v);
        }
    }
    if (kept.empty()) return Variant::Null();
    Variant out = Variant::Array(vVariant, 0, static_cast<int32_t>(kept.size()) - 1);
    for (size_t i = 0; i < kept.size(); ++i) out.At(static_cast<int32_t>(i)) = kept[i];
    return out;
}

std::string SqlTypeName(int code) {
    switch (code) {
    case 1: return "Char";
    case 2: return "Numeric";
    case 3: return "Decimal";
    case 4: return "Integer";
    case 5: return "Smallint";
    case 6: return "Float";
    case 7: return "Real";
    case 8: return "Double";
    case 9: return "Date";
    case 10: return "Time";
    case 11: return "Timestamp";
    case 12: return "Varchar";
    case -1: return "Long Varchar";
    case -2: return "Binary";
    case -3: return "Var Binary";
    case -4: return "LongVarBinary";
    case -5: return "BigInt";
    case -6: return "TinyInt";
    case -7: return "Bit";
    default: return "Unknown";
    }
}

std::string SqlTypeName(const Variant& code) {
    // Text is not converted: "12" gives "Unknown", while the number 12 gives "Varchar".
    if (!code.IsNumeric()) return "Unknown";
    double d = code.DoubleValue();
    // A fractional code such as 2.5 truncates to 2, differs from the original and is rejected.
    if (d != static_cast<double>(static_cast<int>(d))) return "Unknown";
    return SqlTypeName(static_cast<int>(d));
}

std::string BytesToString(const unsigned char* buf, int32_t ofs, int32_t n) {
    // A count below 1 returns before buf is used. Otherwise the caller must guarantee that n bytes
    // from ofs are readable, as no buffer length is known here.
    if (n < 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    cfmove(buf + ofs, out.data(), static_cast<size_t>(n));
    return out;
}

}  // namespace vt
