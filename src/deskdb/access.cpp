// Access databases (.mdb, .accdb), read through mdbtools. No library here
// creates Access databases or tables, so they are opened read-only only
// (the engine refuses a writable open before it comes here). Values come
// from mdbtools as texts and are converted back to their field types; a
// memo longer than the bind buffer (4 MB) is cut by mdbtools.
#include <glib.h>
#include <mdbtools.h>

#include <cstring>
#include <memory>

#include "deskdb/backend.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

// Serves the tables of an Access file through the backend interface. The backend opens the file
// once and shares that handle with every cursor it makes, so the handle stays open until the
// backend and the last cursor are gone. A cursor binds one text buffer of this size per column
// when it is built; each fetch overwrites the buffers, and Next turns them into Variants of the
// column types. Calls that would write end in an error.
constexpr size_t kBindSize = 4u << 20;

[[noreturn]] void BadMdb(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The Access database " + Quoted(path) + " is not valid: " + what + ".");
}

// Owns the mdbtools handle. It must not be copied, since both copies would close the same handle;
// the backend and its cursors share one through a shared_ptr.
struct MdbFile {
    MdbHandle* h = nullptr;
    explicit MdbFile(const std::string& path) {
        if (!IsFile(path)) Fail(errFileNotFound, "Could not find the Access database " + Quoted(path) + ".");
        // mdbtools trusts the page size of the header: at least one page must be there.
        std::string head = ReadFileHead(path, 4096);
        // The size is tested first because compare throws when its start position lies past the
        // end of the string.
        if (head.size() < 2048 || (head.compare(4, 15, "Standard Jet DB") != 0 && head.compare(4, 15, "Standard ACE DB") != 0))
            BadMdb(path, "it does not start with an Access (Jet or ACE) header");
        h = mdb_open(path.c_str(), MDB_NOFLAGS);
        if (!h) BadMdb(path, "mdbtools cannot open it");
        // The cursor sizes its buffers from the same constant, so this limit and those buffers
        // must change together.
        mdb_set_bind_size(h, kBindSize);
        // Year first and zero padded, so day and month cannot be confused when Coerce parses the
        // text back into a date.
        mdb_set_date_fmt(h, "%Y-%m-%d %H:%M:%S");
        mdb_set_boolean_fmt_numbers(h);
        if (!mdb_read_catalog(h, MDB_TABLE)) {
            // A constructor that throws gets no destructor call, so the handle is closed by hand
            // here.
            mdb_close(h);
            h = nullptr;
            BadMdb(path, "its catalog cannot be read");
        }
    }
    ~MdbFile() {
        if (h) mdb_close(h);
    }
    // The entries belong to the catalog of the handle and are borrowed: they stay good while this
    // MdbFile lives.
    std::vector<MdbCatalogEntry*> Tables() {
        std::vector<MdbCatalogEntry*> out;
        for (unsigned i = 0; h->catalog && i < h->catalog->len; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
            if (e && e->object_type == MDB_TABLE) out.push_back(e);
        }
        return out;
    }
};

// Column types without a case of their own are read as text, the form in which mdbtools delivers
// values anyway.
int16_t TypeOf(int t) {
    switch (t) {
    case MDB_BOOL: return dbBoolean;
    case MDB_BYTE: return dbByte;
    case MDB_INT: return dbInteger;
    case MDB_LONGINT: return dbLong;
    case MDB_MONEY: return dbCurrency;
    case MDB_FLOAT: return dbSingle;
    case MDB_DOUBLE: return dbDouble;
    case MDB_DATETIME: return dbDate;
    case MDB_BINARY: return dbBinary;
    case MDB_TEXT: return dbText;
    case MDB_OLE: return dbLongBinary;
    case MDB_MEMO: return dbMemo;
    case MDB_REPID: return dbText;
    case MDB_NUMERIC: return dbDecimal;
    default: return dbText;
    }
}

class MdbCursor : public TableCursor {
public:
    MdbCursor(std::shared_ptr<MdbFile> file, MdbCatalogEntry* entry, std::string path)
        : file_(std::move(file)), path_(std::move(path)), name_(entry->object_name) {
        t_ = mdb_read_table(entry);
        if (!t_) BadMdb(path_, "the table " + Quoted(name_) + " cannot be read");
        // The upper limit also bounds the memory taken below, where each column gets a buffer of 4
        // MB. The table is freed by hand on failure, as the destructor does not run for a cursor
        // that was not fully built.
        if (!mdb_read_columns(t_) || t_->num_cols == 0 || t_->num_cols > 4096) {
            mdb_free_tabledef(t_);
            t_ = nullptr;
            BadMdb(path_, "the columns of " + Quoted(name_) + " cannot be read");
        }
        // Both vectors get their final size before the binding, because mdbtools keeps the address
        // of each buffer and length. Resizing lens_ later would leave it writing to freed memory.
        bufs_.resize(t_->num_cols);
        lens_.assign(t_->num_cols, 0);
        for (unsigned i = 0; i < t_->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t_->columns, i));
            ColumnDef c;
            c.name = AsUtf8(col->name);
            c.type = TypeOf(col->col_type);
            // mdbtools gives the size in bytes. Jet 3 stores one byte per character and later
            // formats two, so 100 bytes mean 100 characters in Jet 3 and 50 otherwise. A text
            // column without a size is taken as 255.
            c.size = c.type == dbText ? (col->col_size > 0 ? col->col_size / (file_->h->f->jet_version == static_cast<int>(MDB_VER_JET3) ? 1 : 2) : 255)
                                      : col->col_size;
            if (c.type == dbMemo || c.type == dbLongBinary) c.size = 0;
            cols_.push_back(c);
            bufs_[i] = std::make_unique<char[]>(kBindSize + 1);
            // mdbtools counts bound columns from 1, hence i + 1.
            mdb_bind_column(t_, static_cast<int>(i) + 1, bufs_[i].get(), &lens_[i]);
        }
        Rewind();
    }
    // The body runs before the members are destroyed, so the table definition is freed while file_
    // still holds the handle open.
    ~MdbCursor() override {
        if (t_) mdb_free_tabledef(t_);
    }
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    void Rewind() override { mdb_rewind_table(t_); }
    // Leaves row untouched at the end of the table. Otherwise every column starts as Null and is
    // replaced where the fetch gave a value.
    bool Next(std::vector<Variant>& row) override {
        if (!mdb_fetch_row(t_)) return false;
        row.assign(cols_.size(), Variant::Null());
        for (size_t i = 0; i < cols_.size(); ++i) {
            int len = lens_[i];
            // A length of 0 leaves the Null in place, so an empty text reads as Null too.
            if (len <= 0) continue;
            std::string s(bufs_[i].get(), static_cast<size_t>(std::min<int>(len, static_cast<int>(kBindSize))));
            const ColumnDef& c = cols_[i];
            if (c.type == dbText || c.type == dbMemo || c.type == dbBinary || c.type == dbLongBinary) {
                row[i] = Variant(c.type == dbText || c.type == dbMemo ? AsUtf8(s) : s);
                continue;
            }
            try {
                // Decimals are converted as doubles and have a double's precision, though the
                // column still reports dbDecimal.
                row[i] = Coerce(Variant(s), c.type == dbDecimal ? static_cast<int>(dbDouble) : static_cast<int>(c.type), c.name, name_);
            } catch (const ProgramError&) {
                // A value that does not convert is reported as a malformed file, the error the
                // cursor interface promises for bad records.
                BadMdb(path_, "the field " + Quoted(c.name) + " of " + Quoted(name_) + " holds " + Quoted(AsUtf8(s)) +
                                  ", which is no " + TypeName(c.type) + " value");
            }
        }
        return true;
    }

private:
    std::shared_ptr<MdbFile> file_;
    std::string path_, name_;
    MdbTableDef* t_ = nullptr;
    std::vector<ColumnDef> cols_;
    std::vector<std::unique_ptr<char[]>> bufs_;
    std::vector<int> lens_;
};

class AccessBackend : public Backend {
public:
    explicit AccessBackend(std::string file) : path_(std::move(file)), file_(std::make_shared<MdbFile>(path_)) {}
    std::string Kind() const override { return "Access"; }
    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        for (auto* e : file_->Tables()) out.push_back(AsUtf8(e->object_name));
        return out;
    }
    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        // Names are compared in UTF-8 without regard to case, and the first match is opened. The
        // cursor gets its own share of file_.
        for (auto* e : file_->Tables())
            if (IEquals(AsUtf8(e->object_name), name)) return std::make_unique<MdbCursor>(file_, e, path_);
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found in the Access database " + Quoted(path_) + ".");
    }
    [[noreturn]] void Refuse() {
        Fail(errNotSupported, "Writing Access databases is not supported: " + Quoted(path_) + " is read only.");
    }
    void CreateTable(const std::string&, const std::vector<ColumnDef>&) override { Refuse(); }
    std::unique_ptr<TableSink> OpenSink(const std::string&) override { Refuse(); }
    void DropTable(const std::string&) override { Refuse(); }

private:
    // Declared before file_ because members are initialized in this order and file_ is opened from
    // path_.
    std::string path_;
    std::shared_ptr<MdbFile> file_;
};

}  // namespace

// The read-only flag is ignored, as the writing calls are refused whatever it says.
std::unique_ptr<Backend> MakeAccessBackend(const std::string& file, bool) { return std::make_unique<AccessBackend>(file); }

}  // namespace vt::deskdb
