// Catalog queries: one ODBC catalog function per member, its whole result set
// read at once into a two-dimensional array (column 1..k, row 0..n-1).
#include <vector>

#include "common/buffer.h"
#include "common/collection.h"
#include "common/convert.h"
#include "common/shared.h"
#include "odbc/odbc_text.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

namespace {

// Slot widths in bytes: room for that many characters of UTF-8 text and the
// terminating zero byte.
const int32_t kNameSlot = TextSlotBytes(128);
const int32_t kRemarksSlot = TextSlotBytes(254);
const int32_t kCollationSlot = TextSlotBytes(1);
const int32_t kGrantableSlot = TextSlotBytes(3);

// The longest text argument a catalog function takes (its counts are 16-bit).
constexpr size_t kMaxArgBytes = 32767;

// A text argument as the driver gets it: its bytes, a zero byte after them,
// and the byte count without the zero byte. An absent argument is a null
// pointer with count 0.
class CatalogArg {
public:
    static CatalogArg Absent() { return CatalogArg(); }
    static CatalogArg Text(const std::string& s) {
        CatalogArg a;
        size_t n = s.size() < kMaxArgBytes ? s.size() : kMaxArgBytes;
        a.bytes_.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
        a.bytes_.push_back(0);
        return a;
    }
    // Null: no restriction; anything else as its text ("" stays an empty text).
    static CatalogArg NullOpen(const Variant& v) {
        if (v.IsNull()) return Absent();
        return Text(v.IsText() ? v.Text() : CStr(v));
    }
    // An empty text leaves the part open.
    static CatalogArg EmptyOpen(const std::string& s) { return s.empty() ? Absent() : Text(s); }

    SQLCHAR* Ptr() { return bytes_.empty() ? nullptr : cfrptr(bytes_[0]); }
    SQLSMALLINT Len() const { return bytes_.empty() ? 0 : static_cast<SQLSMALLINT>(bytes_.size() - 1); }

private:
    CatalogArg() = default;
    std::vector<unsigned char> bytes_;
};

// The text in a slot of width bytes whose indicator is ind (not NULL). A value
// that did not fit gives what the driver stored in the slot, never more.
std::string SlotText(const unsigned char* slot, int32_t width, SQLLEN ind) {
    const int32_t room = width - 1;
    if (ind >= 0 && ind <= room) return BytesToString(slot, 0, static_cast<int32_t>(ind));
    int32_t n = cflocc(0, slot, static_cast<size_t>(room));
    return BytesToString(slot, 0, WholeUtf8Length(slot, n));
}

}  // namespace

// One bound result column of a catalog function.
struct odbcstmt::CatalogColumn {
    int16_t ctype;  // SQL_C_CHAR, SQL_C_SHORT or SQL_C_LONG
    int32_t width;  // bytes of its slot
    int16_t out;    // its column in the result array; 0: bound only, never read
    bool short16;   // a 16-bit value handed out as a 16-bit integer

    static CatalogColumn Name(int16_t out) { return {SQL_C_CHAR, kNameSlot, out, false}; }
    static CatalogColumn Text(int32_t width, int16_t out) { return {SQL_C_CHAR, width, out, false}; }
    static CatalogColumn Short(int16_t out) { return {SQL_C_SHORT, 2, out, false}; }
    static CatalogColumn Short16(int16_t out) { return {SQL_C_SHORT, 2, out, true}; }
    static CatalogColumn Long(int16_t out) { return {SQL_C_LONG, 4, out, false}; }
    static CatalogColumn Scratch() { return {SQL_C_LONG, 4, 0, false}; }
};

void odbcstmt::CatalogBegin() {
    // Only a statement in use is touched; its outcome does not matter here.
    Cancel();
    // A catalog result is read into one-row buffers.
    if (rowSetSizeLeft_ && !Free()) SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, 1);
    rowSetSizeLeft_ = false;
}

Variant odbcstmt::CatalogResult(SQLRETURN callRc, const CatalogColumn* cols, int n) {
    rc = Rc(callRc);
    if (!OK()) return Variant::Error(1);

    // The call's own buffer: one slot per bound column, in column order.
    std::vector<int32_t> offset(static_cast<size_t>(n) + 1, 0);
    int32_t k = 0;
    for (int c = 0; c < n; ++c) {
        offset[static_cast<size_t>(c) + 1] = offset[static_cast<size_t>(c)] + cols[c].width;
        k = Max(k, cols[c].out);
    }
    std::vector<unsigned char> buf(static_cast<size_t>(offset[static_cast<size_t>(n)]), 0);
    std::vector<SQLLEN> ind(static_cast<size_t>(n), 0);

    Variant result;
    bool bound = true;
    for (int c = 0; c < n; ++c) {
        SQLRETURN r =
            SQLBindCol(hstmt, static_cast<SQLUSMALLINT>(c + 1), cols[c].ctype,
                       buf.data() + offset[static_cast<size_t>(c)], cols[c].width, &ind[static_cast<size_t>(c)]);
        if (cols[c].out == 0) continue;  // a scratch column: its binding is not tested
        rc = Rc(r);
        if (!OK()) {
            result = Variant::Error(10 + c + 1);
            bound = false;
            break;
        }
    }

    if (bound) {
        Collection rows;
        Variant row = Variant::Array(vVariant, 1, k);
        for (;;) {
            Fetch();  // false at the end of data; rc tells why
            if (!OK()) break;
            for (int c = 0; c < n; ++c) {
                const CatalogColumn& col = cols[c];
                if (col.out == 0) continue;
                const unsigned char* slot = buf.data() + offset[static_cast<size_t>(c)];
                const SQLLEN len = ind[static_cast<size_t>(c)];
                Variant& v = row.At(col.out);
                if (len == SQL_NULL_DATA)
                    v = Variant::Null();
                else if (col.ctype == SQL_C_CHAR)
                    v = Variant(SlotText(slot, col.width, len));
                else if (col.ctype == SQL_C_SHORT)
                    v = col.short16 ? Variant(cfgetw(slot)) : Variant(static_cast<int32_t>(cfgetw(slot)));
                else
                    v = Variant(cfgetd(slot));
            }
            CollAppend(rows, row);
        }
        if (rc != SQL_NO_DATA_FOUND) {
            result = Variant::Error(100);
        } else if (rows.Count() == 0) {
            result = Variant::Null();
        } else {
            const int32_t nrows = rows.Count();
            result = Variant::Array2(vVariant, 1, k, 0, nrows - 1);
            for (int32_t r = 0; r < nrows; ++r) {
                const Variant& got = rows.Item(r + 1);
                for (int32_t c = 1; c <= k; ++c) result.At(c, r) = got.At(c);
            }
        }
    }

    // Close, unbind and reset, in use or not. Should the close fail before the
    // unbinding, unbind anyway: no binding may outlive buf.
    if (!Cancel_unc()) SQLFreeStmt(hstmt, SQL_UNBIND);
    return result;
}

Variant odbcstmt::TableList(const Variant& Qual, const Variant& Owner, const Variant& Name, const Variant& Ttype) {
    using C = CatalogColumn;
    static const C cols[] = {C::Name(1), C::Name(2), C::Name(3), C::Name(4), C::Text(kRemarksSlot, 5)};
    CatalogBegin();
    CatalogArg q = CatalogArg::NullOpen(Qual), o = CatalogArg::NullOpen(Owner), t = CatalogArg::NullOpen(Name),
               y = CatalogArg::NullOpen(Ttype);
    return CatalogResult(SQLTables(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len(), y.Ptr(), y.Len()), cols,
                         5);
}

Variant odbcstmt::TablePrivilegeList(const std::string& Qual, const std::string& Owner, const std::string& Name) {
    using C = CatalogColumn;
    static const C cols[] = {
        C::Name(1), C::Name(2), C::Name(3), C::Name(4), C::Name(5), C::Name(6), C::Text(kGrantableSlot, 7)};
    CatalogBegin();
    CatalogArg q = CatalogArg::Text(Qual), o = CatalogArg::Text(Owner), t = CatalogArg::Text(Name);
    return CatalogResult(SQLTablePrivileges(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len()), cols, 7);
}

Variant odbcstmt::PrimaryKeyList(const std::string& Qual, const std::string& Owner, const std::string& Name) {
    using C = CatalogColumn;
    static const C cols[] = {C::Name(1), C::Name(2), C::Name(3), C::Name(4), C::Short(5), C::Name(6)};
    CatalogBegin();
    CatalogArg q = CatalogArg::Text(Qual), o = CatalogArg::Text(Owner), t = CatalogArg::Text(Name);
    return CatalogResult(SQLPrimaryKeys(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len()), cols, 6);
}

Variant odbcstmt::ForeignKeyList(const std::string& Qual, const std::string& Owner, const std::string& Name,
                                 const std::string& Fqual, const std::string& Fowner, const std::string& Fname) {
    using C = CatalogColumn;
    // KEY_SEQ (9) is read as the text of the number.
    static const C cols[] = {C::Name(1), C::Name(2), C::Name(3),   C::Name(4),   C::Name(5),  C::Name(6), C::Name(7),
                             C::Name(8), C::Name(9), C::Short(10), C::Short(11), C::Name(12), C::Name(13)};
    CatalogBegin();
    CatalogArg q = CatalogArg::EmptyOpen(Qual), o = CatalogArg::EmptyOpen(Owner), t = CatalogArg::EmptyOpen(Name),
               fq = CatalogArg::EmptyOpen(Fqual), fo = CatalogArg::EmptyOpen(Fowner), ft = CatalogArg::EmptyOpen(Fname);
    return CatalogResult(SQLForeignKeys(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len(), fq.Ptr(), fq.Len(),
                                        fo.Ptr(), fo.Len(), ft.Ptr(), ft.Len()),
                         cols, 13);
}

Variant odbcstmt::SpecialColumns(int16_t ColType, const std::string& Qual, const std::string& Owner,
                                 const std::string& Name, int16_t Scope, int16_t fNullable) {
    using C = CatalogColumn;
    static const C cols[] = {C::Short(1), C::Name(2), C::Short(3), C::Name(4),
                             C::Long(5),  C::Long(6), C::Short(7), C::Short(8)};
    CatalogBegin();
    CatalogArg q = CatalogArg::EmptyOpen(Qual), o = CatalogArg::EmptyOpen(Owner), t = CatalogArg::EmptyOpen(Name);
    return CatalogResult(
        SQLSpecialColumns(hstmt, static_cast<SQLUSMALLINT>(ColType), q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(),
                          t.Len(), static_cast<SQLUSMALLINT>(Scope), static_cast<SQLUSMALLINT>(fNullable)),
        cols, 8);
}

Variant odbcstmt::Statistics(const std::string& Qual, const std::string& Owner, const std::string& Tname,
                             int16_t fUnique, int16_t fAccuracy) {
    using C = CatalogColumn;
    static const C cols[] = {C::Name(1),  C::Name(2),  C::Name(3),  C::Short(4), C::Name(5),
                             C::Name(6),  C::Short(7), C::Short(8), C::Name(9),  C::Text(kCollationSlot, 10),
                             C::Long(11), C::Long(12), C::Name(13)};
    CatalogBegin();
    CatalogArg q = CatalogArg::Text(Qual), o = CatalogArg::Text(Owner), t = CatalogArg::Text(Tname);
    return CatalogResult(SQLStatistics(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len(),
                                       static_cast<SQLUSMALLINT>(fUnique), static_cast<SQLUSMALLINT>(fAccuracy)),
                         cols, 13);
}

Variant odbcstmt::ColumnList(const Variant& Qual, const Variant& Owner, const Variant& Name, const Variant& Cname) {
    using C = CatalogColumn;
    static const C cols[] = {C::Name(1),  C::Name(2),   C::Name(3),   C::Name(4),
                             C::Short(5), C::Name(6),   C::Long(7),   C::Long(8),
                             C::Short(9), C::Short(10), C::Short(11), C::Text(kRemarksSlot, 12)};
    CatalogBegin();
    CatalogArg q = CatalogArg::NullOpen(Qual), o = CatalogArg::NullOpen(Owner), t = CatalogArg::NullOpen(Name),
               c = CatalogArg::NullOpen(Cname);
    return CatalogResult(SQLColumns(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len(), c.Ptr(), c.Len()),
                         cols, 12);
}

Variant odbcstmt::ProcedureList(const std::string& Qual, const std::string& Owner, const std::string& Name) {
    using C = CatalogColumn;
    // The three parameter and result-set counts are bound but not handed out.
    static const C cols[] = {
        C::Name(1),   C::Name(2), C::Name(3), C::Scratch(), C::Scratch(), C::Scratch(), C::Text(kRemarksSlot, 4),
        C::Short16(5)};
    CatalogBegin();
    CatalogArg q = CatalogArg::Text(Qual), o = CatalogArg::Text(Owner), t = CatalogArg::Text(Name);
    return CatalogResult(SQLProcedures(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), t.Ptr(), t.Len()), cols, 8);
}

Variant odbcstmt::ProcColumns(const std::string& Qual, const std::string& Owner, const std::string& ProcName,
                              const std::string& ColName) {
    using C = CatalogColumn;
    static const C cols[] = {C::Name(1),
                             C::Name(2),
                             C::Name(3),
                             C::Name(4),
                             C::Short(5),
                             C::Short(6),
                             C::Name(7),
                             C::Long(8),
                             C::Long(9),
                             C::Short(10),
                             C::Short(11),
                             C::Short(12),
                             C::Text(kRemarksSlot, 13)};
    CatalogBegin();
    CatalogArg q = CatalogArg::Text(Qual), o = CatalogArg::Text(Owner), p = CatalogArg::Text(ProcName),
               c = CatalogArg::Text(ColName);
    return CatalogResult(
        SQLProcedureColumns(hstmt, q.Ptr(), q.Len(), o.Ptr(), o.Len(), p.Ptr(), p.Len(), c.Ptr(), c.Len()), cols, 13);
}

}  // namespace vt
