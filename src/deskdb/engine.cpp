// The object model over the backends: opening, table definitions, recordsets.
#include <algorithm>
#include <cmath>

#include "deskdb/backend.h"
#include "deskdb/deskdb.h"
#include "deskdb/util.h"

namespace vt::deskdb {

// ---------------------------------------------------------------- fields

Field& FieldList::operator()(int32_t index) {
    // Positions run from 0 to Count() - 1. The test comes before the cast to size_t, which would
    // turn -1 into a huge index.
    if (index < 0 || index >= Count())
        Fail(errItemNotFound, "Item not found in this collection: there is no field at position " +
                                  std::to_string(index) + " (the collection holds " + std::to_string(Count()) + ").");
    return *items_[static_cast<size_t>(index)];
}

// Borrows the non-const lookup so that the bounds check exists once; casting const away is
// harmless here because that lookup changes nothing.
const Field& FieldList::operator()(int32_t index) const { return const_cast<FieldList&>(*this)(index); }

// Linear search that returns the first match, or -1 when there is none. Append tests for
// duplicates with this same comparison, so two names that IEquals treats as equal cannot both be
// appended.
int32_t FieldList::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (IEquals(items_[i]->Name, name)) return static_cast<int32_t>(i);
    return -1;
}

Field& FieldList::operator()(const std::string& name) {
    int32_t i = IndexOf(name);
    if (i < 0) Fail(errItemNotFound, "Item not found in this collection: there is no field " + Quoted(name) + ".");
    return *items_[static_cast<size_t>(i)];
}

// The collection keeps the caller's own Field object, not a copy, so later changes through the
// caller's pointer show up here. All checks run before the push, so a refused field leaves the
// list as it was.
void FieldList::Append(const std::shared_ptr<Field>& f) {
    if (!f) Fail(errItemNotFound, "No field to append.");
    if (Trim(f->Name).empty()) Fail(errInvalidName, "A field must have a name.");
    if (IndexOf(f->Name) >= 0) Fail(errDuplicateField, "The field " + Quoted(f->Name) + " is defined more than once.");
    items_.push_back(f);
}

// Builds a detached field; it joins a table only when it is passed to Append. The size argument
// may be a number or a text holding one, and it counts only for types without a fixed width.
std::shared_ptr<Field> TableDef::CreateField(const std::string& name, int type, const Variant& size) {
    auto f = std::make_shared<Field>();
    f->Name = name;
    f->Type = static_cast<int16_t>(type);
    double d = 0;
    if (size.IsNumeric()) d = size.DoubleValue();
    else if (size.IsText()) ParseNumber(size.Text(), d);
    switch (type) {
    case dbBoolean: case dbByte: f->Size = 1; break;
    case dbInteger: f->Size = 2; break;
    case dbLong: case dbSingle: f->Size = 4; break;
    case dbCurrency: case dbDouble: case dbDate: f->Size = 8; break;
    // A size of 50 gives 50 and 50.9 is cut to 50, while 0, a negative size or none at all gives
    // 255. The upper bound keeps the cast within int32_t, and a NaN fails both comparisons and so
    // also ends at 255.
    case dbText: f->Size = d >= 1 && d <= 1e9 ? static_cast<int32_t>(d) : 255; break;
    // Other types keep a usable size as given and fall back to 0, not to 255.
    default: f->Size = d >= 0 && d <= 1e9 ? static_cast<int32_t>(d) : 0; break;
    }
    f->Value = Variant::Null();
    return f;
}

// ---------------------------------------------------------------- table definitions

void TableDefs::Load() const {
    // The table list is read from the backend once and kept until Append or Execute clears
    // loaded_, which makes the next access read it again.
    if (loaded_) return;
    // Rebuilding destroys the old TableDef objects, so a reference obtained from operator() must
    // not be held across a table being created or dropped.
    defs_.clear();
    for (auto& n : db_->backend().TableNames()) defs_.emplace_back(n);
    // Set last: if reading the names throws, the next call tries again instead of serving a
    // partial list.
    loaded_ = true;
}

int32_t TableDefs::Count() const {
    Load();
    return static_cast<int32_t>(defs_.size());
}

TableDef& TableDefs::operator()(int32_t index) {
    Load();
    if (index < 0 || index >= static_cast<int32_t>(defs_.size()))
        Fail(errItemNotFound, "Item not found in this collection: there is no table at position " +
                                  std::to_string(index) + " of " + Quoted(db_->Name) + ".");
    return defs_[static_cast<size_t>(index)];
}

// Creates the table in the backend from a finished definition. The fields must already be in the
// definition, because the columns are copied out here and changes made to it afterwards do not
// reach the table.
void TableDefs::Append(const std::shared_ptr<TableDef>& def) {
    // Fetched first so that a closed database is reported before any other problem.
    Backend& be = db_->backend();
    if (!def) Fail(errItemNotFound, "No table definition to append.");
    if (db_->readOnly_)
        Fail(errReadOnly, "Cannot create the table " + Quoted(def->Name) + ": the database " + Quoted(db_->Name) +
                              " is opened read-only.");
    if (Trim(def->Name).empty()) Fail(errInvalidName, "A table must have a name.");
    if (def->Fields().Count() == 0)
        Fail(errNoFields, "The table " + Quoted(def->Name) + " must have at least one field.");
    std::vector<ColumnDef> cols;
    // Remembers which fields are required, so that OpenRecordset can set the flag again on a table
    // created through this Database.
    Database::CreatedTable made{def->Name, {}};
    for (int32_t i = 0; i < def->Fields().Count(); ++i) {
        const Field& f = def->Fields()(i);
        ColumnDef c;
        c.name = f.Name;
        c.type = f.Type;
        c.size = f.Size;
        c.allowZeroLength = f.AllowZeroLength;
        c.required = f.Required;
        if (f.Required) made.required.push_back(f.Name);
        cols.push_back(c);
    }
    // The backend goes first: if it refuses the table, neither the cached list nor created_ has
    // changed.
    be.CreateTable(def->Name, cols);
    loaded_ = false;
    db_->created_.push_back(std::move(made));
}

// ---------------------------------------------------------------- recordset

Recordset::Recordset(std::shared_ptr<Database> db, std::string name) : Name(std::move(name)), db_(std::move(db)) {}

Recordset::~Recordset() {
    try {
        Close();
    } catch (...) {
        // Releasing a recordset cannot report; Close does.
    }
}

void Recordset::CheckOpen() const {
    if (closed_) Fail(errClosed, "The recordset of " + Quoted(Name) + " is closed.");
}

// Copies the row the cursor has just delivered into the Field values. When the cursor had no row,
// eof_ is set and all values become Null; a row shorter than the field list leaves the remaining
// fields Null.
void Recordset::Load(bool ok) {
    eof_ = !ok;
    for (size_t i = 0; i < fields_.items_.size(); ++i)
        fields_.items_[i]->Value = ok && i < row_.size() ? row_[i] : Variant::Null();
}

// Restarts the cursor and reads the first record again. A record begun with AddNew but not yet
// stored is dropped.
void Recordset::MoveFirst() {
    CheckOpen();
    adding_ = false;
    cursor_->Rewind();
    Load(cursor_->Next(row_));
}

void Recordset::MoveNext() {
    CheckOpen();
    // Stepping from the last record to the end is allowed and only sets eof_; it is the next call
    // after that which fails. On an empty table the first MoveNext already fails.
    if (eof_) Fail(errNoCurrentRecord, "No current record in " + Quoted(Name) + ": MoveNext after the last record.");
    Load(cursor_->Next(row_));
}

// Starts a new record by clearing the same Field values that show the current one. The caller then
// fills them in and calls Update; the cursor itself does not move.
void Recordset::AddNew() {
    CheckOpen();
    if (db_->readOnly_)
        Fail(errReadOnly, "Cannot add records to " + Quoted(Name) + ": the database " + Quoted(db_->Name) +
                              " is opened read-only.");
    adding_ = true;
    for (auto& f : fields_.items_) f->Value = Variant::Null();
}

// Checks and converts the values field by field, then hands the whole row to the backend's sink.
// If anything throws on the way, adding_ stays true, so the caller can correct the value and call
// Update again. Both arguments are ignored.
void Recordset::Update(int, bool) {
    CheckOpen();
    if (!adding_) Fail(errUpdateWithoutAddNew, "Update without AddNew on " + Quoted(Name) + ".");
    // The record's values, in a buffer kept from record to record.
    std::vector<Variant>& row = out_;
    // An Update that failed midway leaves values in the buffer, so it is emptied at the start as
    // well as after a success.
    row.clear();
    row.reserve(fields_.items_.size());
    for (auto& fp : fields_.items_) {
        const Field& f = *fp;
        // No desktop file keeps NaN or an infinity as a number that reads back.
        bool isText = f.Type == dbText || f.Type == dbMemo || f.Type == dbChar;
        // Tested on the value as the caller set it, before Coerce converts it. Text fields are
        // exempt because they do not store it as a number.
        if (!isText && (f.Value.VarType() == vSingle || f.Value.VarType() == vDouble) &&
            !std::isfinite(f.Value.DoubleValue()))
            Fail(errConversion, "The value " + Quoted(ValueText(f.Value)) + " cannot be stored in the " + TypeName(f.Type) +
                                    " field " + Quoted(f.Name) + " of table " + Quoted(Name) +
                                    ": a desktop file holds no NaN or infinite numbers.");
        // Conversion comes before the tests for Null, empty text and length, so those judge the
        // value that will really be stored.
        Variant v = Coerce(f.Value, f.Type, f.Name, Name);
        if (v.IsNull() && f.Required)
            Fail(errRequired, "The field " + Quoted(f.Name) + " of table " + Quoted(Name) +
                                  " cannot contain a Null value because it is required.");
        // Size counts characters, not bytes. With a size of 5, "héllo" takes 6 bytes in UTF-8, so
        // its characters are counted, and at 5 it fits. Memo fields have no length test here.
        if (v.IsText() && (f.Type == dbText || f.Type == dbMemo || f.Type == dbChar)) {
            if (v.Text().empty() && !f.AllowZeroLength)
                Fail(errZeroLength, "The field " + Quoted(f.Name) + " of table " + Quoted(Name) +
                                        " cannot be a zero-length string.");
            // A text of no more bytes than the size has no more characters.
            if ((f.Type == dbText || f.Type == dbChar) && f.Size > 0 &&
                v.Text().size() > static_cast<size_t>(f.Size) && Utf8Length(v.Text()) > f.Size)
                Fail(errFieldTooSmall, "The field " + Quoted(f.Name) + " of table " + Quoted(Name) +
                                           " is too small for a text of " + std::to_string(Utf8Length(v.Text())) +
                                           " characters (its size is " + std::to_string(f.Size) + ").");
        }
        row.push_back(std::move(v));
    }
    // The sink is opened by the first Update, so a recordset that is only read never asks the
    // backend for one. Later records reuse it.
    if (!sink_) sink_ = db_->backend().OpenSink(Name);
    sink_->Append(row);
    row.clear();
    adding_ = false;
}

// Releases the cursor, then lets the sink finish. Calling it again does nothing.
void Recordset::Close() {
    if (closed_) return;
    // Marked closed before the sink finishes, so that a failing Finish is reported once and not
    // repeated by the destructor.
    closed_ = true;
    cursor_.reset();
    if (sink_) {
        // The sink moves into a local variable, so it is destroyed on leaving this block even if
        // Finish throws.
        auto s = std::move(sink_);
        s->Finish();
    }
}

// ---------------------------------------------------------------- database

Database::Database(std::string name, std::string connect, bool readOnly, std::unique_ptr<Backend> backend)
    : Name(std::move(name)), Connect(std::move(connect)), readOnly_(readOnly), backend_(std::move(backend)),
      tableDefs_(this) {}

Database::~Database() {
    try {
        Close();
    } catch (...) {
        // Releasing a database cannot report; Close does.
    }
}

// The one gate to the backend: once Close has given backend_ away, callers that come through here
// get errClosed instead of a null reference.
Backend& Database::backend() {
    if (!backend_) Fail(errClosed, "The database " + Quoted(Name) + " is closed.");
    return *backend_;
}

std::shared_ptr<TableDef> Database::CreateTableDef(const std::string& name) {
    // Called only for its check that the database is still open.
    backend();
    return std::make_shared<TableDef>(name);
}

// Opens a table and stands on its first record, or at the end if it has none. The recordset holds
// a shared pointer to the database and so keeps it alive, while the database holds only a weak one
// back, which avoids a cycle.
std::shared_ptr<Recordset> Database::OpenRecordset(const std::string& name) {
    Backend& be = backend();
    std::shared_ptr<Recordset> rs(new Recordset(shared_from_this(), name));
    rs->cursor_ = be.OpenTable(name);
    // These fields go straight into the list without Append's checks, so the column names are
    // taken exactly as the backend reports them.
    for (const ColumnDef& c : rs->cursor_->Columns()) {
        auto f = std::make_shared<Field>();
        f->Name = c.name;
        f->Type = c.type;
        f->Size = c.size;
        f->AllowZeroLength = c.allowZeroLength;
        f->Required = c.required;
        f->Value = Variant::Null();
        rs->fields_.items_.push_back(f);
    }
    // For tables created through this object, the required flags noted in TableDefs::Append are
    // added to what the backend reports; a flag is only ever set here, never cleared.
    for (const CreatedTable& t : created_) {
        if (!IEquals(t.name, name)) continue;
        for (auto& f : rs->fields_.items_)
            for (const std::string& r : t.required)
                if (IEquals(f->Name, r)) f->Required = true;
    }
    rs->Load(rs->cursor_->Next(rs->row_));
    // Entries of recordsets that are already gone are swept out on each open, so the list does not
    // grow without end.
    open_.erase(std::remove_if(open_.begin(), open_.end(), [](const std::weak_ptr<Recordset>& w) { return w.expired(); }),
                open_.end());
    open_.push_back(rs);
    return rs;
}

// Removes one matching pair of brackets, double quotes or backquotes: [My Table] becomes My Table.
// An unmatched mark stays part of the name, and the length test keeps a lone quote from counting
// as its own partner.
static std::string UnquoteName(std::string s) {
    s = Trim(s);
    if (s.size() >= 2 && ((s.front() == '[' && s.back() == ']') || (s.front() == '"' && s.back() == '"') ||
                          (s.front() == '`' && s.back() == '`')))
        s = s.substr(1, s.size() - 2);
    return s;
}

// Runs the one statement this engine knows. For "DROP TABLE [Orders];" the semicolon goes first, p
// stands at 4 after "drop" and at 10 after "table", and the rest, " [Orders]", is unquoted to
// Orders.
void Database::Execute(const std::string& query) {
    Backend& be = backend();
    std::string q = Trim(query);
    while (!q.empty() && q.back() == ';') q = Trim(q.substr(0, q.size() - 1));
    // Keywords are matched in the lower-case copy but the name is cut from q, which keeps its
    // case. Since p indexes both strings, they must have the same byte length.
    std::string lower = LCase(q);
    size_t p = 0;
    // Skips blanks and takes the word w if it stands there whole, moving p past it only on
    // success.
    auto word = [&](const char* w) {
        while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t' || lower[p] == '\r' || lower[p] == '\n')) ++p;
        size_t n = std::char_traits<char>::length(w);
        if (lower.compare(p, n, w) != 0) return false;
        // The keyword must end at a blank or at the end of the text, so "DROP TABLEX" is refused,
        // and so is "DROP TABLE[Orders]" without a space.
        if (p + n < lower.size() && lower[p + n] != ' ' && lower[p + n] != '\t' && lower[p + n] != '\r' &&
            lower[p + n] != '\n')
            return false;
        p += n;
        return true;
    };
    if (!word("drop") || !word("table"))
        Fail(errInvalidSql, "Invalid SQL statement " + Quoted(query) + ": this engine runs only DROP TABLE name.");
    std::string name = UnquoteName(q.substr(p));
    if (name.empty()) Fail(errInvalidSql, "Invalid SQL statement " + Quoted(query) + ": DROP TABLE needs a table name.");
    if (readOnly_)
        Fail(errReadOnly, "Cannot drop the table " + Quoted(name) + ": the database " + Quoted(Name) +
                              " is opened read-only.");
    be.DropTable(name);
    tableDefs_.loaded_ = false;
    // Forgets the required flags as well, or a later table of the same name would inherit them.
    created_.erase(std::remove_if(created_.begin(), created_.end(),
                                  [&](const CreatedTable& t) { return IEquals(t.name, name); }),
                   created_.end());
}

// Closes the recordsets first, while the backend they write to still exists, and then the backend.
// If a recordset throws, backend_ is still in place and Close can be called again.
void Database::Close() {
    if (!backend_) return;
    for (auto& w : open_)
        if (auto rs = w.lock()) rs->Close();
    open_.clear();
    // Taken out of the member before closing, so even a failing backend leaves the database closed
    // and a second Close does nothing.
    auto be = std::move(backend_);
    be->Close();
}

// ---------------------------------------------------------------- engine

std::shared_ptr<DBEngine> DBEngine::Get() {
    // Built on the first call and shared by all callers; the static pointer keeps it until the
    // program ends.
    static std::shared_ptr<DBEngine> engine(new DBEngine());
    return engine;
}

std::shared_ptr<Database> DBEngine::OpenDatabase(const std::string& Name, const Variant& Options, bool ReadOnly,
                                                 const std::string& Connect) {
    // The driver is named by the part before the first semicolon: "Excel 8.0;HDR=YES" gives "excel
    // 8.0". Without a semicolon the whole string counts.
    std::string kind = LCase(Trim(Connect.substr(0, Connect.find(';'))));
    std::unique_ptr<Backend> be;
    auto needName = [&](const char* what) {
        if (Trim(Name).empty()) Fail(errInvalidPath, std::string("No ") + what + " named: the database name is empty.");
    };
    // An empty connect string means Access, and the refusal to write comes before the name is
    // looked at.
    if (kind.empty() || kind == "access") {
        if (!ReadOnly)
            Fail(errNotSupported, "Writing Access databases is not supported: " + Quoted(Name) +
                                      " was not opened and nothing was created. Choose another export type.");
        needName("Access database");
        be = MakeAccessBackend(Name, ReadOnly);
    } else if (kind == "text") {
        needName("folder");
        be = MakeTextBackend(Name, ReadOnly);
    } else if (kind == "dbase iii" || kind == "dbase iv" || kind == "dbase v" || kind == "dbase 5.0") {
        needName("folder");
        be = MakeDbaseBackend(Name, ReadOnly, kind == "dbase iii" ? 3 : kind == "dbase iv" ? 4 : 5);
    } else if (kind == "paradox 3.x" || kind == "paradox 4.x" || kind == "paradox 5.x") {
        needName("folder");
        // "paradox " is 8 characters long, so kind[8] is the version digit: "paradox 4.x" passes
        // 4.
        be = MakeParadoxBackend(Name, ReadOnly, kind[8] - '0');
    } else if (kind == "excel 3.0" || kind == "excel 4.0" || kind == "excel 5.0" || kind == "excel 8.0" ||
               kind == "excel 97") {
        needName("workbook");
        // The version in the connect string is not passed on; the Excel backend settles the file's
        // kind by itself.
        be = MakeExcelBackend(Name, ReadOnly);
    } else if (kind == "lotus wk1" || kind == "lotus wk3") {
        needName("worksheet file");
        be = MakeLotusBackend(Name, ReadOnly);
    } else if (kind == "html export" || kind == "html import") {
        needName("HTML file");
        be = MakeHtmlBackend(Name, ReadOnly);
    } else if (kind == "odbc") {
        // The only driver that receives the full connect string and the options, and the only one
        // for which an empty database name is accepted here.
        be = MakeOdbcBackend(Name, Connect, Options, ReadOnly);
    } else {
        Fail(errNoInstallableIsam, "Could not find installable ISAM: no desktop driver handles the connect string " +
                                       Quoted(Connect) + ".");
    }
    return std::shared_ptr<Database>(new Database(Name, Connect, ReadOnly, std::move(be)));
}

}  // namespace vt::deskdb
