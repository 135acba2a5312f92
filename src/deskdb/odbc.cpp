// "ODBC;" sources: another ODBC data source, reached through the program's
// own odbc/ layer. The connect text names it: "ODBC;DSN=name;UID=user;PWD=pw"
// (keys without regard to case, a value may be braced: PWD={a;b}). The
// password lives in this object only and never enters a message.
//
// Tables and views come from the catalog; a table is named "owner.table"
// when the source has owners, else by its name. Records are read through one
// block-fetched SELECT (row sets of up to kRowSet rows, fewer when the row
// set would pass the statement layer's memory budget), so memory stays
// bounded whatever the table's size. Names enter the SQL only as quoted
// identifiers.
//
// Read-only: the import reads ODBC sources, the export never writes to one,
// so creating, filling and dropping tables is refused.
#include <charconv>
#include <cmath>

#include "common/convert.h"
#include "deskdb/backend.h"
#include "deskdb/util.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "odbc/sql_names.h"

namespace vt::deskdb {

namespace {

constexpr int16_t kRowSet = 500;

struct Login {
    std::string dsn, uid, pwd;
};

// The key=value pairs after "ODBC;". Unknown keys are left to nobody: the
// layer connects by data source name, user and password only.
Login ParseConnect(const std::string& connect) {
    Login out;
    size_t p = connect.find(';');
    p = p == std::string::npos ? connect.size() : p + 1;
    while (p < connect.size()) {
        size_t eq = connect.find('=', p), semi = connect.find(';', p);
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            p = semi == std::string::npos ? connect.size() : semi + 1;
            continue;
        }
        std::string key = UCase(Trim(connect.substr(p, eq - p)));
        std::string value;
        size_t v = eq + 1;
        while (v < connect.size() && connect[v] == ' ') ++v;
        if (v < connect.size() && connect[v] == '{') {
            // Braced: up to the closing brace, "}}" standing for one.
            for (++v; v < connect.size(); ++v) {
                if (connect[v] == '}') {
                    if (v + 1 < connect.size() && connect[v + 1] == '}') {
                        value += '}';
                        ++v;
                        continue;
                    }
                    ++v;
                    break;
                }
                value += connect[v];
            }
            semi = connect.find(';', v);
        } else {
            value = Trim(connect.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1));
        }
        if (key == "DSN") out.dsn = value;
        else if (key == "UID") out.uid = value;
        else if (key == "PWD") out.pwd = value;
        p = semi == std::string::npos ? connect.size() : semi + 1;
    }
    return out;
}

// An identifier the driver takes as it stands: in double quotes, a quote in
// it doubled.
std::string QuoteIdent(const std::string& s) { return DelimitedIdentifier(s, "\""); }

std::string TextOf(const Variant& v) { return v.IsText() ? v.Text() : v.IsNull() || v.IsEmpty() ? "" : CStr(v); }

// The last diagnostic of a statement as "[state] message".
std::string Diagnostic(odbcstmt& st) {
    Variant d = st.ErrData();
    std::string state = TextOf(d.At(2)), msg = Trim(TextOf(d.At(3)));
    if (state.empty() && msg.empty()) return "the driver gave no reason (error " + std::to_string(st.VBerr) + ")";
    return "[" + state + "] " + msg;
}

struct TableEntry {
    std::string owner, name, display;
};

// How a value of a result column becomes the field's value.
enum class Conv { Plain, Int16, Single, Double, Bool, Byte };

struct SourceColumn {
    std::string name;
    bool castInt = false;   // selected as CAST(... AS INTEGER): Boolean and Byte
    bool castText = false;  // a type the statement layer cannot bind, read as text
    int16_t kind = 0;       // dbBoolean / dbByte for the casts
    bool notNull = false;   // the catalog says NOT NULL
};

class OdbcCursor : public TableCursor {
public:
    OdbcCursor(const std::shared_ptr<odbccon>& con, const std::string& dsn, const std::string& table,
               const std::string& sql, const std::vector<SourceColumn>& src)
        : dsn_(dsn), table_(table) {
        st_ = std::make_shared<odbcstmt>();
        if (!st_->Make(con)) Fail(errOdbc, What() + "no statement could be made on the connection.");
        if (!st_->Prep(sql, Variant(kRowSet))) Fail(errOdbc, What() + Diagnostic(*st_) + ".");
        if (st_->NCols() != static_cast<int16_t>(src.size()))
            Fail(errOdbc, What() + "the driver describes " + std::to_string(st_->NCols()) + " columns where the catalog lists " +
                              std::to_string(src.size()) + ".");
        for (int c = 1; c <= st_->NCols(); ++c) Describe(c, src[static_cast<size_t>(c - 1)]);
        Run();
    }
    ~OdbcCursor() override { st_->Kill(); }

    const std::vector<ColumnDef>& Columns() const override { return cols_; }

    void Rewind() override {
        // Still within the first row set: no need to ask the source again.
        if (blocks_ <= 1) {
            pos_ = 0;
            return;
        }
        Run();
    }

    bool Next(std::vector<Variant>& row) override {
        if (pos_ >= got_) {
            if (done_) return false;
            int32_t k = 0;
            if (!st_->ExtFetchNext(k)) {
                if (st_->Result() != SQL_NO_DATA) Fail(errOdbc, What() + Diagnostic(*st_) + ".");
                k = 0;
            }
            if (k <= 0) {
                done_ = true;
                got_ = pos_ = 0;
                return false;
            }
            ++blocks_;
            got_ = k;
            pos_ = 0;
        }
        row.assign(cols_.size(), Variant::Null());
        for (size_t i = 0; i < cols_.size(); ++i)
            row[i] = Convert(st_->Getc(static_cast<int>(i) + 1, Variant(pos_)), conv_[i]);
        ++pos_;
        return true;
    }

private:
    std::string What() const { return "Could not read the table " + Quoted(table_) + " of the ODBC data source " + Quoted(dsn_) + ": "; }

    void Run() {
        if (!st_->Execute()) Fail(errOdbc, What() + Diagnostic(*st_) + ".");
        got_ = pos_ = blocks_ = 0;
        done_ = false;
    }

    // The field of result column c, from the statement's description.
    void Describe(int c, const SourceColumn& s) {
        ColumnDef d;
        d.name = st_->ColName(c).empty() ? s.name : st_->ColName(c);
        // SQLite describes every result column as nullable; its catalog knows better.
        d.required = st_->ColNullable(c) == SQL_NO_NULLS || s.notNull;
        d.allowZeroLength = false;
        int32_t prec = st_->ColPrecision(c);
        Conv conv = Conv::Plain;
        switch (st_->ColType(c)) {
        case SQL_CHAR: case SQL_VARCHAR:
            d.type = dbText, d.size = prec > 0 ? prec : 255, d.allowZeroLength = true;
            break;
        case SQL_LONGVARCHAR: d.type = dbMemo, d.size = 0, d.allowZeroLength = true; break;
        case SQL_LONGVARBINARY: d.type = dbLongBinary, d.size = 0; break;  // the driver's hex text
        case SQL_SMALLINT: d.type = dbInteger, d.size = 2, conv = Conv::Int16; break;
        case SQL_INTEGER: d.type = dbLong, d.size = 4; break;
        // Beyond 32 bits the layer hands over the digits; the engine has no
        // 64-bit integer, so these become decimals.
        case SQL_BIGINT: d.type = dbDecimal, d.size = 8, conv = Conv::Double; break;
        case SQL_NUMERIC: case SQL_DECIMAL: d.type = dbDecimal, d.size = 8; break;
        case SQL_REAL: d.type = dbSingle, d.size = 4, conv = Conv::Single; break;
        case SQL_FLOAT: case SQL_DOUBLE: d.type = dbDouble, d.size = 8; break;
        case SQL_DATE: d.type = dbDate, d.size = 8; break;
        case SQL_TIME: d.type = dbTime, d.size = 8; break;
        case SQL_TIMESTAMP: d.type = dbTimeStamp, d.size = 8; break;
        default:
            Fail(errOdbc, What() + "the column " + Quoted(d.name) + " has the SQL type " + std::to_string(st_->ColType(c)) +
                              ", which cannot be read.");
        }
        if (s.castInt) {
            d.type = s.kind;
            d.size = 1;
            conv = s.kind == dbBoolean ? Conv::Bool : Conv::Byte;
        } else if (s.castText && d.type == dbText) {
            d.type = dbMemo, d.size = 0;
        }
        cols_.push_back(d);
        conv_.push_back(conv);
    }

    // An integer however the driver describes the cast column (SQLite gives
    // expressions no type, so their values come as text).
    static int64_t IntOf(const Variant& v) {
        if (!v.IsText()) return v.IntValue();
        int64_t n = 0;
        std::string t = Trim(v.Text());
        std::from_chars(t.data(), t.data() + t.size(), n);
        return n;
    }

    static Variant Convert(Variant v, Conv conv) {
        if (v.IsNull() || v.IsEmpty()) return Variant::Null();
        switch (conv) {
        case Conv::Plain: return v;
        case Conv::Int16: return Variant(static_cast<int16_t>(v.IntValue()));
        case Conv::Single: return Variant(static_cast<float>(v.DoubleValue()));
        case Conv::Bool: return Variant(IntOf(v) != 0);
        case Conv::Byte: {
            int64_t n = IntOf(v);
            if (n >= 0 && n <= 255) return Variant(static_cast<uint8_t>(n));
            return Variant(static_cast<double>(n));
        }
        case Conv::Double:
            if (v.IsText()) {
                double d = 0;
                const std::string& t = v.Text();
                auto r = std::from_chars(t.data(), t.data() + t.size(), d);
                return r.ec == std::errc() ? Variant(d) : v;
            }
            return Variant(v.DoubleValue());
        }
        return v;
    }

    std::string dsn_, table_;
    std::shared_ptr<odbcstmt> st_;
    std::vector<ColumnDef> cols_;
    std::vector<Conv> conv_;
    int32_t got_ = 0, pos_ = 0, blocks_ = 0;
    bool done_ = false;
};

class OdbcBackend : public Backend {
public:
    OdbcBackend(const std::string& name, const std::string& connect) {
        Login l = ParseConnect(connect);
        dsn_ = l.dsn.empty() ? Trim(name) : l.dsn;
        if (dsn_.empty())
            Fail(errOdbc, "No ODBC data source was named: the connect text must give one as DSN=name "
                          "(for example ODBC;DSN=name;UID=user;PWD=password).");
        if (gEnv == nullptr && !AllocEnv().BoolValue())
            Fail(errOdbc, "The ODBC environment could not be allocated, so the data source " + Quoted(dsn_) +
                              " cannot be opened.");
        con_ = std::make_shared<odbccon>();
        bool ok = con_->Connect(dsn_, l.uid, l.pwd);
        std::fill(l.pwd.begin(), l.pwd.end(), '\0');
        if (!ok)
            Fail(errOdbc, "Could not connect to the ODBC data source " + Quoted(dsn_) +
                              (l.uid.empty() ? std::string() : " as user " + Quoted(l.uid)) +
                              ": the data source is not defined or not reachable, or it refused the login.");
    }
    ~OdbcBackend() override {
        if (con_ && !con_->Free()) con_->Disconnect();
    }

    std::string Kind() const override { return "ODBC"; }

    std::vector<std::string> TableNames() override {
        LoadCatalog();
        std::vector<std::string> out;
        for (auto& t : tables_) out.push_back(t.display);
        return out;
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        const TableEntry& t = Find(name);
        std::vector<SourceColumn> src = ColumnsOf(t);
        std::string sql = "SELECT ";
        for (size_t i = 0; i < src.size(); ++i) {
            const SourceColumn& c = src[i];
            if (i) sql += ", ";
            if (c.castInt) sql += "CAST(" + QuoteIdent(c.name) + " AS INTEGER) AS " + QuoteIdent(c.name);
            else if (c.castText) sql += "CAST(" + QuoteIdent(c.name) + " AS VARCHAR(255)) AS " + QuoteIdent(c.name);
            else sql += QuoteIdent(c.name);
        }
        sql += " FROM " + (t.owner.empty() ? std::string() : QuoteIdent(t.owner) + ".") + QuoteIdent(t.name);
        return std::make_unique<OdbcCursor>(con_, dsn_, t.display, sql, src);
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>&) override { ReadOnly("create the table", name); }
    std::unique_ptr<TableSink> OpenSink(const std::string& name) override { ReadOnly("add records to", name); }
    void DropTable(const std::string& name) override { ReadOnly("drop the table", name); }

    void Close() override {
        if (con_ && !con_->Free()) con_->Disconnect();
    }

private:
    [[noreturn]] void ReadOnly(const std::string& what, const std::string& name) {
        Fail(errNotSupported, "Cannot " + what + " " + Quoted(name) + ": ODBC data sources are only read through this engine (" +
                                  Quoted(dsn_) + " is not written to).");
    }

    odbcstmt& Catalog() {
        if (!cat_) {
            cat_ = std::make_shared<odbcstmt>();
            if (!cat_->Make(con_)) Fail(errOdbc, "No statement could be made on the ODBC data source " + Quoted(dsn_) + ".");
        }
        return *cat_;
    }

    void LoadCatalog() {
        Variant r = Catalog().TableList(Variant::Null(), Variant::Null(), Variant::Null(), Variant("TABLE,VIEW"));
        if (r.IsError())
            Fail(errOdbc, "Could not list the tables of the ODBC data source " + Quoted(dsn_) + ": " + Diagnostic(*cat_) + ".");
        tables_.clear();
        if (!r.IsArray()) return;
        for (int32_t row = r.LBound(2); row <= r.UBound(2); ++row) {
            TableEntry t;
            t.owner = TextOf(r.At(2, row));
            t.name = TextOf(r.At(3, row));
            if (t.name.empty()) continue;
            t.display = t.owner.empty() ? t.name : t.owner + "." + t.name;
            tables_.push_back(t);
        }
    }

    // The catalog entry a name stands for: its full name, the same without
    // regard to case, or a table name that only one owner has.
    const TableEntry& Find(const std::string& name) {
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1 || tables_.empty()) LoadCatalog();
            for (auto& t : tables_)
                if (t.display == name) return t;
            const TableEntry* hit = nullptr;
            int n = 0;
            for (auto& t : tables_)
                if (IEquals(t.display, name)) hit = &t, ++n;
            if (n == 1) return *hit;
            n = 0;
            for (auto& t : tables_)
                if (t.name == name) hit = &t, ++n;
            if (n == 1) return *hit;
        }
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found in the ODBC data source " + Quoted(dsn_) + ".");
    }

    // The columns of a table from the catalog, with the ones the statement
    // layer cannot bind as they are (Boolean and byte columns, types outside
    // its map) marked for a cast. Binary columns are refused.
    std::vector<SourceColumn> ColumnsOf(const TableEntry& t) {
        Variant r = Catalog().ColumnList(Variant::Null(), t.owner.empty() ? Variant::Null() : Variant(t.owner), Variant(t.name),
                                         Variant::Null());
        if (r.IsError())
            Fail(errOdbc, "Could not read the columns of " + Quoted(t.display) + " in the ODBC data source " + Quoted(dsn_) + ": " +
                              Diagnostic(*cat_) + ".");
        std::vector<SourceColumn> out;
        if (r.IsArray()) {
            for (int32_t row = r.LBound(2); row <= r.UBound(2); ++row) {
                // The names are patterns to the catalog: keep this table's rows only.
                if (TextOf(r.At(3, row)) != t.name || TextOf(r.At(2, row)) != t.owner) continue;
                SourceColumn c;
                c.name = TextOf(r.At(4, row));
                int type = r.At(5, row).IsNull() ? 0 : static_cast<int>(r.At(5, row).IntValue());
                std::string typeName = LCase(TextOf(r.At(6, row)));
                c.notNull = !r.At(11, row).IsNull() && r.At(11, row).IntValue() == SQL_NO_NULLS;
                if (type == SQL_BIT || typeName == "bool" || typeName == "boolean") {
                    c.castInt = true, c.kind = dbBoolean;
                } else if (type == SQL_TINYINT) {
                    c.castInt = true, c.kind = dbByte;
                } else if (type == SQL_BINARY || type == SQL_VARBINARY) {
                    Fail(errNotSupported, "The column " + Quoted(c.name) + " of " + Quoted(t.display) + " in the ODBC data source " +
                                              Quoted(dsn_) + " holds binary data, which cannot be read through this engine.");
                } else {
                    switch (type) {
                    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_LONGVARBINARY: case SQL_SMALLINT:
                    case SQL_INTEGER: case SQL_BIGINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_REAL: case SQL_FLOAT:
                    case SQL_DOUBLE: case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: case SQL_TYPE_DATE:
                    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
                        break;
                    default: c.castText = true;
                    }
                }
                out.push_back(c);
            }
        }
        if (out.empty())
            Fail(errObjectNotFound, "The table " + Quoted(t.display) + " of the ODBC data source " + Quoted(dsn_) +
                                        " has no columns in the catalog.");
        return out;
    }

    std::string dsn_;
    std::shared_ptr<odbccon> con_;
    std::shared_ptr<odbcstmt> cat_;
    std::vector<TableEntry> tables_;
};

}  // namespace

std::unique_ptr<Backend> MakeOdbcBackend(const std::string& name, const std::string& connect, const Variant&, bool) {
    return std::make_unique<OdbcBackend>(name, connect);
}

}  // namespace vt::deskdb
