// One ODBC statement on a connected odbccon: its handle, the descriptions of
// its result columns and parameter markers, the bound row-set buffer and the
// parameter buffer. The work is split by concern over several files:
//   odbcstmt_life.cpp     handle life, execution, cancel, diagnostics, options
//   odbcstmt_fetch.cpp    prepare, result-set binding, fetch, value readout
//   odbcstmt_params.cpp   single-row parameters
//   odbcstmt_proc.cpp     procedure calls
//   odbcstmt_arrays.cpp   multi-row parameter arrays
//   odbcstmt_catalog.cpp  catalog queries
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/variant.h"
#include "odbc/odbc_types.h"

namespace vt {

class odbccon;

// An allocator whose resize leaves new bytes unset: a parameter buffer is
// written slot by slot, and what its indicators say is unset is never read.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using ParmBytes = std::vector<unsigned char, UnsetAllocator<unsigned char>>;

// Make statements with std::make_shared: a statement registers itself with
// its connection. A killed statement stays a valid object without a handle.
class odbcstmt : public std::enable_shared_from_this<odbcstmt> {
public:
    odbcstmt();
    // A statement that goes while it holds a handle frees it and leaves its
    // connection's registry.
    ~odbcstmt();
    // One handle, one owner.
    odbcstmt(const odbcstmt&) = delete;
    odbcstmt& operator=(const odbcstmt&) = delete;

    int32_t VBerr = 0;
    int16_t Failindex = 0;

    // ---- result sets -------------------------------------------------------
    int32_t ancols();
    bool Prep(const std::string& s, const Variant& ra = Variant());
    void Prep_XX(const std::string& s, const Variant& ra = Variant());
    int16_t NCols() const { return NCols_; }
    std::string ColName(int C) const;
    int16_t ColNullable(int C) const;
    int32_t ColPrecision(int C) const;
    int16_t ColType(int C) const;
    Variant ColScale(int C) const;
    int16_t GetColNum(const Variant& n) const;
    int16_t RowSetSize() const { return RowSetSize_; }
    int16_t RowStatus(int R) const;
    bool Fetch();
    void Fetch_XX();
    bool ExtFetchNext(int32_t& nfetched);
    Variant Getc(int C, const Variant& ra = Variant()) const;
    // The value of column C in row-set row r as Getc gives it, but a text
    // as the driver gave it, with its leading and trailing blanks; dropPad
    // takes off only the trailing blanks (the pad of a CHAR value).
    Variant GetcAsStored(int C, int r, bool dropPad = false) const;
    Variant GetRow(const Variant& ra = Variant()) const;
    Variant GetRows(int rl, int rh) const;
    Variant FetchAll(const Variant& Mx = Variant());

    // ---- single-row parameters ---------------------------------------------
    bool BindA(const Variant& v);
    void BindA_XX(const Variant& v);
    bool BindV(const Variant& v);
    void BindV_XX(const Variant& v);
    int16_t Nparms() const { return Nparms_; }
    int16_t Ptype(int C) const;
    int32_t Pprec(int C) const;
    int16_t pScale(int C) const;
    int16_t PNullable(int C) const;
    Variant GetParm(int C) const;

    // ---- procedure calls -----------------------------------------------------
    bool ProcPrep(const std::string& s, const Variant& ra = Variant());
    void ProcPrep_XX(const std::string& s, const Variant& ra = Variant());
    Variant ProcParmDefault(int C) const;
    bool BindProcParm(const Variant& v, int C);
    bool ProcSRS();

    // ---- multi-row parameter arrays -------------------------------------------
    bool MrPrep(const std::string& s, int16_t RS);
    void MrPrep_XX(const std::string& s, int16_t RS);
    bool MrBindParm(const Variant& v, int C, int R);
    bool MrExecute(int16_t n);
    int16_t MrPrepRows() const { return MrPrepRows_; }
    int32_t ParamOptionValue() const;
    bool BindVM(const Variant& v);
    void BindVM_XX(const Variant& v);
    void PutBD(int R, int C, const Variant& v, int32_t o);

    // ---- catalog queries --------------------------------------------------------
    // Each runs one catalog function and returns its whole result as an array
    // (column 1..k, row 0..n-1), Null when there is no row, or an error value:
    // 1 the catalog call failed, 10 + c binding column c failed, 100 the
    // fetching ended other than at the end of data. The statement is left
    // closed and not in use (after error 1, as the failed call left it).
    // TableList and ColumnList take texts or Null (no restriction).
    Variant TableList(const Variant& Qual, const Variant& Owner, const Variant& Name, const Variant& Ttype);
    Variant TablePrivilegeList(const std::string& Qual, const std::string& Owner, const std::string& Name);
    Variant PrimaryKeyList(const std::string& Qual, const std::string& Owner, const std::string& Name);
    // Qual, Owner, Name: the primary-key table; Fqual, Fowner, Fname: the
    // foreign-key table. An empty text leaves that part open.
    Variant ForeignKeyList(const std::string& Qual, const std::string& Owner, const std::string& Name,
                           const std::string& Fqual, const std::string& Fowner, const std::string& Fname);
    Variant SpecialColumns(int16_t ColType, const std::string& Qual, const std::string& Owner,
                           const std::string& Name, int16_t Scope, int16_t fNullable);
    Variant Statistics(const std::string& Qual, const std::string& Owner, const std::string& Tname, int16_t fUnique,
                       int16_t fAccuracy);
    Variant ColumnList(const Variant& Qual, const Variant& Owner, const Variant& Name, const Variant& Cname);
    // Five columns: the three names, REMARKS and PROCEDURE_TYPE (16-bit).
    Variant ProcedureList(const std::string& Qual, const std::string& Owner, const std::string& Name);
    Variant ProcColumns(const std::string& Qual, const std::string& Owner, const std::string& ProcName,
                        const std::string& ColName);

private:
    struct CatalogColumn;
    // Lets go of a prepared statement before a catalog call.
    void CatalogBegin();
    // Stores and tests the catalog call's return code, binds the n columns,
    // reads every row and closes the statement again.
    Variant CatalogResult(SQLRETURN callRc, const CatalogColumn* cols, int n);

public:
    // ---- life, execution, diagnostics, options -----------------------------
    bool Make(const std::shared_ptr<odbccon>& C);
    void Make_XX(const std::shared_ptr<odbccon>& C);
    bool Kill();
    void Kill_XX();
    bool Execute();
    void Execute_XX();
    bool CEX(const std::string& s);
    void CEX_XX(const std::string& s);
    int32_t CEX_RCC(const std::string& s);
    int32_t RowCount();
    int32_t Row_Count_XX();
    bool Cancel();
    void Cancel_XX();
    bool Cancel_unc();
    Variant ErrData();
    int32_t Errd();
    int32_t Errnum();
    bool SetOption(int16_t o, int32_t v);
    void SetOption_XX(int16_t o, int32_t v);
    bool SetScrollOptions(int16_t conc, int32_t Ks, int16_t RS);
    void SetScrollOptions_XX(int16_t conc, int32_t Ks, int16_t RS);
    bool SetCursorName(const std::string& s);
    void SetCursorName_XX(const std::string& s);
    Variant GetCursorName();
    std::string GetCursorName_XX();

    SQLHSTMT Handle() const { return hstmt; }
    bool InUse() const { return inUse; }
    bool Free() const { return hstmt == nullptr; }
    std::shared_ptr<odbccon> Connection() const { return con; }
    bool OK() const;
    int32_t Result() const { return rc; }

    // Advances on every prepare, cancel and kill, so that a holder of the
    // statement can tell that it has moved on to other work.
    uint64_t Generation() const { return generation; }

private:
    // Runs a worker; true when nothing was raised, else VBerr is set.
    template <class F>
    bool Trap(F&& worker);
    // Binds every parameter array over ParmBuf; the indicators are set to
    // unset (Null) first unless keepIndicators.
    void BindParamArrays(bool keepIndicators = false);
    // Lays the parameter arrays out again with parameter C's text slots of at
    // least need bytes (at most ParmSlotMax), keeping every value written so
    // far, and binds them again. False (VBerr 11204) when the buffer would
    // pass kParmArrayBudget; nothing changes then.
    bool GrowTextSlots(int C, int32_t need);
    // The readout of one value; a text loses the blanks at the ends asked for.
    Variant GetData(int C, int r, bool trimLeading = true, bool trimTrailing = true) const;
    Variant GetParmValue(int C) const;
    void ClearDescriptions();
    void Reset();
    int32_t ParamOptionsApi(SQLULEN crow, SQLULEN* pirow);
    void ParamOptions(int32_t crow);
    // Shared by the prepares: closes a statement in use, checks the handle,
    // sets the row-set size (rows; 0 or 1: one row) and prepares s (11050).
    void PrepareText(const std::string& s, int16_t rows);
    // Shared by the prepares of a row set (n rows): the counts, the result
    // columns described and bound. Returns the smaller row-set size to
    // prepare again with when the row set would pass 1 MB (nothing bound
    // then), else 0.
    int16_t LayOutRowSet(int16_t n, bool procedureMap, SQLSMALLINT& nparms);
    // Shared by the prepares: describes ncols result columns (11053), maps
    // them to C types and slot sizes (the procedure map binds long varchar
    // at its precision and refuses long binary; a type outside the map sets
    // rc -199 and raises 11055) and lays out the offsets for n rows. Returns
    // the row-set buffer's total bytes.
    int64_t DescribeColumns(int ncols, int n, bool procedureMap);
    // Allocates ColBuf (total bytes) and ColLen for n rows, binds every column (11056).
    void BindColumns(int64_t total, int n);
    // Re-dimensions the parameter arrays for Nparms_ and describes every
    // parameter (11058).
    void DescribeParams();
    SQLHDBC ConnectionHandle() const;

    SQLHSTMT hstmt = nullptr;
    int32_t rc = 0;
    bool inUse = false;
    std::shared_ptr<odbccon> con;
    uint64_t generation = 0;

    int16_t NCols_ = 0;
    int16_t Nparms_ = 0;
    int16_t RowSetSize_ = 1;
    // A failed block prepare leaves its row-set size on the handle: set back
    // to one row before the next catalog call, not at once, so that the
    // prepare's diagnostic stays readable.
    bool rowSetSizeLeft_ = false;
    int16_t MrPrepRows_ = 1;

    // Result columns, 1-based (element 0 unused).
    std::vector<int16_t> ColType_;
    std::vector<std::string> ColName_;
    std::vector<int32_t> ColPrecision_;
    std::vector<int16_t> ColScale_;
    std::vector<int16_t> ColNullable_;
    std::vector<int16_t> ColCType;
    std::vector<int32_t> ColSize;
    std::vector<int32_t> ColOffset;
    std::vector<unsigned char> ColBuf;
    // Indicators, row-set row fastest: element (r, c) at (c - 1) * RowSetSize + r.
    std::vector<SQLLEN> ColLen;
    // What the readout needs of one bound result column: its C type, the
    // bytes of one row's slot, its first slot in ColBuf and its first
    // indicator in ColLen.
    struct BoundColumn {
        const unsigned char* slot = nullptr;
        const SQLLEN* ind = nullptr;
        int32_t size = 0;
        int16_t ctype = 0;
    };
    // 1-based like the columns; empty until BindColumns has bound the
    // columns of the current description (a prepare that failed on the way
    // leaves nothing to read).
    std::vector<BoundColumn> Bound;
    std::vector<SQLUSMALLINT> RowStatusArr;

    // Parameters, 1-based (element 0 unused).
    std::vector<int16_t> Ptype_;
    std::vector<int32_t> Pprec_;
    std::vector<int16_t> pScale_;
    std::vector<int16_t> PNullable_;
    std::vector<int16_t> ParmBindCType;
    std::vector<int16_t> ParmKind;
    std::vector<int16_t> ParmCType;
    std::vector<int32_t> ParmSize;
    std::vector<int32_t> ParmOffset;  // 1..Nparms+1
    std::vector<int32_t> ParmMaxLen;
    ParmBytes ParmBuf;
    // Parameter arrays: the bytes a text slot may grow to (the slot its
    // description gives, bounded by kParmTextSlotMax); ParmSize holds the
    // slot laid out so far.
    std::vector<int32_t> ParmSlotMax;
    // Single-row binding: element p (1..Nparms). Parameter arrays: element
    // (r, p) at (p - 1) * MrPrepRows + r.
    std::vector<SQLLEN> ParmLen;
    SQLULEN ParmCurRow = 0;
    // How the parameter buffer was laid out last: 0 none, 1 by BindV,
    // 2 by a procedure prepare, 3 for parameter arrays, 4 by BindVM.
    int ParmLayout = 0;

    // Rows of values the bound parameter buffer holds (1 for the single-row
    // layouts); MrExecute never lets the driver read more.
    int32_t ParmRowsBound = 0;
    // The row count last handed to SQLParamOptions. The driver keeps it
    // across prepares, so anything but 1 is put back before a single-row
    // layout or when the statement is cancelled.
    SQLULEN ParamSetRows = 1;
    void ResetParamSet();

    // Upper bound of one text parameter slot (the long-column slot), and of
    // the whole buffer of a parameter-array layout.
    static constexpr int32_t kParmTextSlotMax = 32001;
    static constexpr int64_t kParmArrayBudget = 134217728;  // 128 MiB
    // First text slot of a parameter array whose marker is described as
    // long: slots grow from here to the longest value bound.
    static constexpr int32_t kParmFirstLongSlot = 256;
    // Bytes of a text parameter slot for a precision in characters, bounded
    // by kParmTextSlotMax.
    static int32_t ParmTextSlot(int32_t precision);
    // Kind, C type, slot size and longest value of parameter p for a buffer
    // that stays bound (procedure calls, parameter arrays); parameter arrays
    // carry DATE and TIMESTAMP values as text.
    void MapParameter(int p, bool datesAsText);
    // A text fits when it has at most maxChars characters and maxBytes bytes.
    static bool TextFits(const std::string& s, int32_t maxChars, int32_t maxBytes);
    // The text a value of a text parameter stands for: the value itself, a
    // number in the form SQL reads (CNumberText), or its general form (in
    // scratch); nullptr for an error value or a value without a text form.
    static const std::string* TextOf(const Variant& v, std::string& scratch);

    // Read access to the parameter layout for the tests.
    friend struct ParmLayoutProbe;
};

// Bytes of a text slot for a precision counted in characters: room for that
// many UTF-8 characters and the terminator.
int32_t TextSlotBytes(int32_t precision);

// A 64-bit integer read from a driver: a Long when it fits 32 bits, else the
// exact digits as text. Inline: every BIGINT value a fetch reads comes here.
inline Variant Int64Value(int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
    return Variant(std::to_string(v));
}

// The 64-bit integer a parameter value stands for: whole-number kinds as
// they are, a text of digits exactly, anything else through the double
// conversion rounded half to even; nullopt when there is none in range.
std::optional<int64_t> Int64Of(const Variant& v);

// The text of a number as SQL reads it, whatever the locale ("1.5",
// "-20", "1e+300"): the shortest form that reads back as the same value.
// nullopt for a value that is not a number.
std::optional<std::string> CNumberText(const Variant& v);

template <class F>
bool odbcstmt::Trap(F&& worker) {
    return TrapError(VBerr, std::forward<F>(worker));
}

}  // namespace vt
