// dBASE tables (.dbf) in a folder, through shapelib. Records are read and
// written whole, so every field is laid out here: C text, N numbers, L
// logicals, D dates. shapelib has no memo files: memo fields are written as
// C(254) and a longer value is refused; memo fields of existing files cannot
// be read. Texts are written as UTF-8 with a .cpg file saying so; a field's
// width counts bytes.
#include <shapefil.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "deskdb/backend.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

const std::vector<std::string> kDbfExts = {".dbf"};

thread_local std::string tLastShapelibError;

void OnShapelibError(const char* msg) { tLastShapelibError = msg ? msg : ""; }

SAHooks Hooks() {
    SAHooks h;
    SASetupDefaultHooks(&h);
    h.Error = OnShapelibError;
    return h;
}

struct DbfField {
    ColumnDef def;
    char native = 'C';
    int width = 0, decimals = 0, offset = 0;
};

[[noreturn]] void BadFile(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The dBASE file " + Quoted(path) + " is not valid: " + what + ".");
}

// Opens a .dbf after checking its header against the file's size, which
// shapelib trusts.
DBFHandle OpenDbf(const std::string& path, const char* access) {
    std::string head = ReadFileHead(path, 32);
    if (head.size() < 32) BadFile(path, "it is shorter than a dBASE header");
    auto u8 = [&](int i) { return static_cast<unsigned char>(head[static_cast<size_t>(i)]); };
    unsigned ver = u8(0) & 0x07;
    if (ver != 3 && ver != 4 && ver != 5) BadFile(path, "it does not start with a dBASE version byte");
    uint64_t records = u8(4) | (u8(5) << 8) | (u8(6) << 16) | (uint64_t(u8(7)) << 24);
    uint64_t headerLen = u8(8) | (u8(9) << 8);
    uint64_t recLen = u8(10) | (u8(11) << 8);
    if (headerLen < 33 || recLen < 1) BadFile(path, "its header gives impossible header or record lengths");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail(errFileNotFound, "Could not open " + Quoted(path) + ": " + std::strerror(errno) + ".");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    if (size < 0 || static_cast<uint64_t>(size) < headerLen + records * recLen)
        BadFile(path, "it is truncated: the header announces " + std::to_string(records) + " records of " +
                          std::to_string(recLen) + " bytes");
    SAHooks hooks = Hooks();
    tLastShapelibError.clear();
    DBFHandle h = DBFOpenLL(path.c_str(), access, &hooks);
    if (!h) BadFile(path, tLastShapelibError.empty() ? "shapelib cannot read its header" : tLastShapelibError);
    return h;
}

std::vector<DbfField> FieldsOf(DBFHandle h, const std::string& path) {
    std::vector<DbfField> out;
    int n = DBFGetFieldCount(h);
    int end = 1;
    for (int i = 0; i < n; ++i) {
        DbfField f;
        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
        DBFGetFieldInfo(h, i, name, &f.width, &f.decimals);
        f.native = DBFGetNativeFieldType(h, i);
        f.offset = h->panFieldOffset[i];
        if (f.offset < 1 || f.width < 1 || f.offset + f.width > h->nRecordLength)
            BadFile(path, "the field " + Quoted(name) + " lies outside the record");
        end = std::max(end, f.offset + f.width);
        f.def.name = AsUtf8(name);
        f.def.size = f.width;
        switch (f.native) {
        case 'C': f.def.type = dbText; break;
        case 'L': f.def.type = dbBoolean; f.def.size = 1; break;
        case 'D': f.def.type = dbDate; f.def.size = 8; break;
        case 'N': case 'F':
            if (f.decimals == 0 && f.width <= 4) f.def.type = dbInteger, f.def.size = 2;
            else if (f.decimals == 0 && f.width <= 11) f.def.type = dbLong, f.def.size = 4;
            else f.def.type = dbDouble, f.def.size = 8;
            break;
        default:
            Fail(errNotSupported, "The field " + Quoted(f.def.name) + " of " + Quoted(path) + " is of dBASE type " +
                                      std::string(1, f.native) +
                                      ", which this driver cannot read (memo, binary and general fields need a memo file).");
        }
        out.push_back(f);
    }
    if (out.empty()) BadFile(path, "it has no fields");
    return out;
}

class DbfCursor : public TableCursor {
public:
    explicit DbfCursor(std::string path) : path_(std::move(path)) {
        h_ = OpenDbf(path_, "rb");
        try {
            fields_ = FieldsOf(h_, path_);
        } catch (...) {
            DBFClose(h_);
            throw;
        }
        for (auto& f : fields_) cols_.push_back(f.def);
    }
    ~DbfCursor() override { DBFClose(h_); }
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    void Rewind() override { next_ = 0; }
    bool Next(std::vector<Variant>& row) override {
        for (;;) {
            if (next_ >= DBFGetRecordCount(h_)) return false;
            int rec = next_++;
            tLastShapelibError.clear();
            const char* raw = DBFReadTuple(h_, rec);
            if (!raw) BadFile(path_, "record " + std::to_string(rec + 1) + " cannot be read: " + tLastShapelibError);
            if (raw[0] == '*') continue;  // deleted
            row.assign(fields_.size(), Variant::Null());
            for (size_t i = 0; i < fields_.size(); ++i) row[i] = Value(fields_[i], std::string(raw + fields_[i].offset, static_cast<size_t>(fields_[i].width)), rec);
            return true;
        }
    }

private:
    Variant Value(const DbfField& f, std::string s, int rec) {
        auto bad = [&](const char* what) {
            BadFile(path_, "record " + std::to_string(rec + 1) + ", field " + Quoted(f.def.name) + " holds " +
                               Quoted(AsUtf8(Trim(s))) + ", " + what);
        };
        if (f.native == 'C') {
            while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
            if (s.empty()) return Variant::Null();
            return Variant(AsUtf8(s));
        }
        std::string t = Trim(s);
        if (t.empty() || t[0] == '*' || t[0] == '?') return Variant::Null();
        if (f.native == 'L') {
            char c = t[0];
            if (std::strchr("TtYy", c)) return Variant(true);
            if (std::strchr("FfNn", c)) return Variant(false);
            bad("not a logical value");
        }
        if (f.native == 'D') {
            if (t == "00000000") return Variant::Null();
            double d;
            if (t.size() != 8 || !ParseIsoDate(t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2), d))
                bad("not a date");
            return Variant::Date(d);
        }
        double d;
        if (!ParseNumber(t, d)) bad("not a number");
        if (f.def.type == dbInteger) return Variant(static_cast<int16_t>(d));
        if (f.def.type == dbLong && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0)
            return Variant(static_cast<int32_t>(d));
        return Variant(d);
    }

    std::string path_;
    DBFHandle h_ = nullptr;
    std::vector<DbfField> fields_;
    std::vector<ColumnDef> cols_;
    int next_ = 0;
};

// The dBASE column for an engine field.
DbfField ColumnFor(const ColumnDef& c, const std::string& table) {
    DbfField f;
    f.def = c;
    auto refuse = [&](const std::string& why) {
        Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(table) + " cannot be made in a dBASE file: " + why + ".");
    };
    if (c.name.size() > XBASE_FLDNAME_LEN_WRITE) refuse("dBASE field names have at most 10 characters");
    switch (c.type) {
    case dbBoolean: f.native = 'L', f.width = 1; break;
    case dbByte: f.native = 'N', f.width = 3; break;
    case dbInteger: f.native = 'N', f.width = 6; break;
    case dbLong: f.native = 'N', f.width = 11; break;
    case dbCurrency: f.native = 'N', f.width = 20, f.decimals = 4; break;
    case dbSingle: f.native = 'N', f.width = 20, f.decimals = 6; break;
    case dbDouble: case dbDecimal: case dbFloat: f.native = 'N', f.width = 20, f.decimals = 10; break;
    case dbDate: f.native = 'D', f.width = 8; break;
    case dbText: case dbChar: f.native = 'C', f.width = c.size > 0 && c.size < 254 ? c.size : 254; break;
    case dbMemo: f.native = 'C', f.width = 254; break;
    default: refuse(std::string("dBASE has no ") + TypeName(c.type) + " fields");
    }
    return f;
}

class DbfSink : public TableSink {
public:
    DbfSink(std::string path, std::string table, std::vector<DbfField> fields)
        : path_(std::move(path)), table_(std::move(table)), fields_(std::move(fields)) {
        h_ = OpenDbf(path_, "rb+");
    }
    ~DbfSink() override {
        if (h_) DBFClose(h_);
    }
    void Append(const std::vector<Variant>& row) override {
        std::string rec(static_cast<size_t>(h_->nRecordLength), ' ');
        for (size_t i = 0; i < fields_.size() && i < row.size(); ++i) {
            const DbfField& f = fields_[i];
            std::string s = Format(f, row[i]);
            if (s.size() > static_cast<size_t>(f.width))
                Fail(errFieldTooSmall, "The value " + Quoted(ValueText(row[i])) + " does not fit the dBASE field " +
                                           Quoted(f.def.name) + " of table " + Quoted(table_) + ": it needs " +
                                           std::to_string(s.size()) + " bytes, the field holds " +
                                           std::to_string(f.width) + ".");
            if (f.native == 'N') s = std::string(static_cast<size_t>(f.width) - s.size(), ' ') + s;
            rec.replace(static_cast<size_t>(f.offset), s.size(), s);
        }
        tLastShapelibError.clear();
        if (!DBFWriteTuple(h_, DBFGetRecordCount(h_), rec.data()))
            Fail(errDiskIO, "Could not write to " + Quoted(path_) + ": " + tLastShapelibError);
    }
    void Finish() override {
        if (!h_) return;
        DBFClose(h_);
        h_ = nullptr;
    }

private:
    std::string Format(const DbfField& f, const Variant& v) {
        if (v.IsNull()) return f.native == 'L' ? "?" : "";
        switch (f.native) {
        case 'L': return v.BoolValue() ? "T" : "F";
        case 'D': {
            auto p = PartsFromOleDate(v.DateValue());
            if (!p || p->hour || p->minute || p->second)
                Fail(errConversion, "The value " + Quoted(ValueText(v)) + " cannot be stored in the dBASE date field " +
                                        Quoted(f.def.name) + " of table " + Quoted(table_) +
                                        ": dBASE dates hold no time of day and only the years 100 to 9999.");
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", p->year, p->month, p->day);
            return buf;
        }
        case 'C': return v.Text();
        default: return ValueText(v);
        }
    }

    std::string path_, table_;
    std::vector<DbfField> fields_;
    DBFHandle h_ = nullptr;
};

class DbaseBackend : public Backend {
public:
    DbaseBackend(const std::string& dir, bool readOnly) : dir_(FolderFor(dir, "dBASE")), readOnly_(readOnly) {}
    std::string Kind() const override { return "dBASE"; }
    std::vector<std::string> TableNames() override { return FilesWith(dir_, kDbfExts); }

    std::string PathOf(const std::string& name) {
        CheckTableName(name, "dBASE");
        return TableFile(dir_, name, kDbfExts);
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        std::string path = PathOf(name);
        if (!IsFile(path))
            Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: there is no file " +
                                        Quoted(BaseName(path)) + " in " + Quoted(dir_) + ".");
        return std::make_unique<DbfCursor>(path);
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        std::string path = PathOf(name);
        path = path.substr(0, path.size() - 4) + ".dbf";  // shapelib names the file so
        if (IsFile(path)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(dir_) + ".");
        std::vector<DbfField> fields;
        int recLen = 1;
        for (const ColumnDef& c : cols) {
            fields.push_back(ColumnFor(c, name));
            recLen += fields.back().width;
        }
        if (recLen > 65535 || fields.size() > 255)
            Fail(errFieldType, "The table " + Quoted(name) + " has too many or too wide fields for a dBASE file.");
        SAHooks hooks = Hooks();
        tLastShapelibError.clear();
        DBFHandle h = DBFCreateLL(path.c_str(), "UTF-8", &hooks);
        if (!h) Fail(errDiskIO, "Could not create " + Quoted(path) + ": " + tLastShapelibError);
        int offset = 1;
        for (auto& f : fields) {
            if (DBFAddNativeFieldType(h, f.def.name.c_str(), f.native, f.width, f.decimals) < 0) {
                DBFClose(h);
                Drop(path);
                Fail(errFieldType, "Could not add the field " + Quoted(f.def.name) + " to " + Quoted(path) + ": " +
                                       tLastShapelibError);
            }
            f.offset = offset;
            offset += f.width;
        }
        DBFClose(h);
        created_.emplace_back(path, fields);
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override {
        std::string path = PathOf(name);
        for (auto& [p, fields] : created_)
            if (p == path) return std::make_unique<DbfSink>(path, name, fields);
        Fail(errNotSupported, "Records can be added only to dBASE tables created through this database; " +
                                  Quoted(name) + " was not.");
    }

    void DropTable(const std::string& name) override {
        std::string path = PathOf(name);
        if (!IsFile(path))
            Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": there is no file " +
                                        Quoted(BaseName(path)) + " in " + Quoted(dir_) + ".");
        Drop(path);
        std::erase_if(created_, [&](auto& c) { return c.first == path; });
    }

private:
    void Drop(const std::string& path) {
        RemoveFile(path);
        std::string stem = path.substr(0, path.size() - 4);
        for (const char* ext : {".cpg", ".CPG", ".dbt", ".DBT"}) RemoveFile(stem + ext);
    }

    std::string dir_;
    bool readOnly_;
    std::vector<std::pair<std::string, std::vector<DbfField>>> created_;
};

}  // namespace

std::unique_ptr<Backend> MakeDbaseBackend(const std::string& dir, bool readOnly, int) {
    return std::make_unique<DbaseBackend>(dir, readOnly);
}

}  // namespace vt::deskdb
