// dBASE tables (.dbf) in a folder, through shapelib. Records are read and
// written whole, so every field is laid out here: C text, N numbers, L
// logicals, D dates. shapelib has no memo files: memo fields are written as
// C(254) and a longer value is refused; memo fields of existing files cannot
// be read. Texts are read in the code page a .cpg file or the header's
// language-driver byte names (see GuessCodePage for tables without either);
// tables are written in code page 850 or 1252 (see kFirstCodePage), marked
// in the language-driver byte, and a field's width counts its characters.
#include <shapefil.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <charconv>
#include <map>
#include <mutex>

#include "deskdb/backend.h"
#include "deskdb/codepage.h"
#include "deskdb/record_file.h"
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

// Tables are written in code page 850, which LibreOffice takes for a dBASE
// file whatever its mark says, and switch to code page 1252 (which holds
// the letters of 850 and also "€", curly quotes and dashes) at the first text
// that needs it, the records written so far recoded. The header's
// language-driver byte names the code page.
const char* const kFirstCodePage = "CP850";
const char* const kWideCodePage = "CP1252";
constexpr int kLdid850 = 0x02, kLdid1252 = 0x03;

// Code pages of the language-driver byte (byte 29 of the header).
std::string CodePageOfLdid(int ldid) {
    static const std::map<int, int> pages = {
        {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},   {0x0A, 850},
        {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},   {0x12, 850},
        {0x13, 932},   {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},   {0x19, 437},
        {0x1A, 850},   {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},
        {0x24, 860},   {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},   {0x4E, 949},
        {0x4F, 950},   {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},   {0x65, 866},
        {0x66, 865},   {0x67, 861},   {0x6A, 737},   {0x6B, 857},   {0x6C, 863},   {0x78, 950},   {0x79, 949},
        {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},  {0x86, 737},   {0x87, 852},
        {0x88, 857},   {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},  {0xC9, 1251},  {0xCA, 1254},
        {0xCB, 1253},  {0xCC, 1257},
    };
    auto it = pages.find(ldid);
    if (it == pages.end()) return "";
    switch (it->second) {
    case 10000: return CodePageName("MACINTOSH");
    case 10006: return CodePageName("MAC-GREEK") ;
    case 10007: return CodePageName("MAC-CYRILLIC");
    case 10029: return CodePageName("MAC-CENTRALEUROPE");
    default: return CodePageName(std::to_string(it->second));
    }
}

// The code page of an open table: its .cpg file where there is one, else
// its language-driver byte; "" when neither names one (UTF-8 where the
// bytes are UTF-8, else code page 1252).
std::string CodePageOf(DBFHandle h) {
    const char* cp = DBFGetCodePage(h);
    if (!cp || !*cp) return "";
    std::string s = cp;
    if (s.rfind("LDID/", 0) == 0) return CodePageOfLdid(std::atoi(s.c_str() + 5));
    return CodePageName(s);
}

// The code page of a table that names none, from its texts: UTF-8 when
// they are UTF-8, else code page 850 (what DOS programs and LibreOffice
// write without a mark) when their bytes above 127 stand where code page
// 850 has letters (next to letters, in the range 0x80 to 0xA5), else code
// page 1252. A sample of the first records decides.
std::string GuessCodePage(DBFHandle h, const std::vector<std::pair<int, int>>& textFields) {
    int votes850 = 0, votes1252 = 0;
    bool utf8 = true, high = false;
    int n = std::min(DBFGetRecordCount(h), 2000);
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    for (int rec = 0; rec < n; ++rec) {
        const char* raw = DBFReadTuple(h, rec);
        if (!raw) break;
        for (auto [off, width] : textFields) {
            std::string s(raw + off, static_cast<size_t>(width));
            if (!IsValidUtf8(s)) utf8 = false;
            for (size_t i = 0; i < s.size(); ++i) {
                auto c = static_cast<unsigned char>(s[i]);
                if (c < 0x80) continue;
                high = true;
                bool byLetter = (i > 0 && letter(static_cast<unsigned char>(s[i - 1]))) ||
                                (i + 1 < s.size() && letter(static_cast<unsigned char>(s[i + 1])));
                if (c <= 0xA5 && byLetter) ++votes850;
                else if (c >= 0xC0 || c <= 0x9F) ++votes1252;
            }
        }
    }
    if (!high || utf8) return "";
    return CodePageName(votes850 > votes1252 ? "850" : "1252");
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

std::vector<DbfField> FieldsOf(DBFHandle h, const std::string& path, const std::string& cp) {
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
        f.def.name = DecodeCodePage(name, cp);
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
            cp_ = CodePageOf(h_);
            fields_ = FieldsOf(h_, path_, cp_);
            if (cp_.empty()) {
                std::vector<std::pair<int, int>> texts;
                for (auto& f : fields_)
                    if (f.native == 'C') texts.emplace_back(f.offset, f.width);
                cp_ = GuessCodePage(h_, texts);
                if (!cp_.empty())
                    for (size_t i = 0; i < fields_.size(); ++i) {
                        char name[XBASE_FLDNAME_LEN_READ + 1] = {0};
                        DBFGetFieldInfo(h_, static_cast<int>(i), name, nullptr, nullptr);
                        fields_[i].def.name = DecodeCodePage(name, cp_);
                    }
            }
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
                               Quoted(DecodeCodePage(Trim(s), cp_)) + ", " + what);
        };
        if (f.native == 'C') {
            while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
            if (s.empty()) return Variant::Null();
            return Variant(DecodeCodePage(s, cp_));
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
        // A whole-number field gives its type's value for a whole number in
        // that type's range; a fraction (another program wrote more decimals
        // than the field declares) or a number beyond the range (a 4-wide
        // field holds "-1e9") is given as it stands, never rounded.
        if ((f.def.type == dbInteger || f.def.type == dbLong) && d == std::trunc(d)) {
            if (f.def.type == dbInteger && d >= -32768.0 && d <= 32767.0) return Variant(static_cast<int16_t>(d));
            if (f.def.type == dbLong && d >= -2147483648.0 && d <= 2147483647.0) return Variant(static_cast<int32_t>(d));
        }
        return Variant(d);
    }

    std::string path_;
    DBFHandle h_ = nullptr;
    std::string cp_;
    std::vector<DbfField> fields_;
    std::vector<ColumnDef> cols_;
    int next_ = 0;
};

// The dBASE column for an engine field. Doubles get fields wide enough for
// the shortest text of every double (24 characters: "-2.2250738585072014e-308").
DbfField ColumnFor(const ColumnDef& c, const std::string& table) {
    DbfField f;
    f.def = c;
    auto refuse = [&](const std::string& why) {
        Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(table) + " cannot be made in a dBASE file: " + why + ".");
    };
    std::string encoded;
    if (!EncodeCodePage(c.name, kFirstCodePage, encoded) || encoded.size() > XBASE_FLDNAME_LEN_WRITE)
        refuse("dBASE field names have at most 10 characters of code page 850");
    switch (c.type) {
    case dbBoolean: f.native = 'L', f.width = 1; break;
    case dbByte: f.native = 'N', f.width = 3; break;
    case dbInteger: f.native = 'N', f.width = 6; break;
    case dbLong: f.native = 'N', f.width = 11; break;
    case dbCurrency: f.native = 'N', f.width = 20, f.decimals = 4; break;
    case dbSingle: f.native = 'N', f.width = 20, f.decimals = 6; break;
    case dbDouble: case dbDecimal: case dbFloat: f.native = 'N', f.width = 24, f.decimals = 10; break;
    case dbDate: f.native = 'D', f.width = 8; break;
    case dbText: case dbChar: f.native = 'C', f.width = c.size > 0 && c.size < 254 ? c.size : 254; break;
    case dbMemo: f.native = 'C', f.width = 254; break;
    default: refuse(std::string("dBASE has no ") + TypeName(c.type) + " fields");
    }
    return f;
}

// The text of a number for an N field of the given width: the shortest plain
// decimal that reads back as the same number, else the shortest exponent
// form (which dBASE reads too), else the exponent form with as many digits
// as fit. Singles are written with the digits of a single.
std::string NumberText(double d, bool single, int width) {
    char buf[64];
    auto shortest = [&](std::chars_format fmt) {
        auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(d), fmt)
                        : std::to_chars(buf, buf + sizeof buf, d, fmt);
        return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string(65, ' ');
    };
    if (d == 0) return "0";
    std::string s = shortest(std::chars_format::fixed);
    if (static_cast<int>(s.size()) <= width) return s;
    s = shortest(std::chars_format::scientific);
    // to_chars, unlike printf, writes a point whatever the locale.
    for (int digits = single ? 8 : 16; static_cast<int>(s.size()) > width && digits >= 0; --digits) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, digits);
        s.assign(buf, r.ptr);
    }
    return s;
}

// The header's date of last update: today, local time (the library would
// write a fixed date of its own).
void StampToday(DBFHandle h) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    DBFSetLastModifiedDate(h, t.tm_year, t.tm_mon + 1, t.tm_mday);
}

// One table being appended to, shared by every sink of it in the process:
// two recordsets adding to one table take turns at its end instead of
// writing their records over each other's. Records are written in blocks
// straight after the last one; the header's record count and the end mark
// are written when a sink finishes, and after a failed write they count
// the whole records the file holds.
class DbfWriter {
public:
    DbfWriter(const std::string& path, const std::string& table, std::vector<DbfField> fields)
        : path_(path), table_(table), fields_(std::move(fields)) {
        DBFHandle h = OpenDbf(path, "rb");
        headerLen_ = h->nHeaderLength;
        recLen_ = h->nRecordLength;
        const int64_t records = DBFGetRecordCount(h);
        cp_ = CodePageOf(h);
        DBFClose(h);
        if (cp_.empty()) cp_ = CodePageName(kWideCodePage);
        file_ = std::make_unique<RecordFile>(path, headerLen_ + records * recLen_, "the dBASE file " + Quoted(path));
    }
    ~DbfWriter() {
        try {
            Flush();
        } catch (...) {
            // Each sink's Finish has reported.
        }
    }
    // Appends a record: values[i] is the text of field i as it stands in
    // the record, texts (UTF-8) for the C fields.
    void Append(std::vector<std::string>& values) {
        std::lock_guard<std::mutex> lock(m_);
        std::vector<std::string> encoded(values.size());
        std::string bad;
        size_t badField = 0;
        if (!EncodeTexts(values, cp_, encoded, bad, badField)) {
            std::string wide = CodePageName(kWideCodePage);
            bool fits = cp_ != wide && EncodeTexts(values, wide, encoded, bad, badField);
            if (!fits || !SwitchTo(wide))
                Fail(errConversion, "The value of the dBASE field " + Quoted(fields_[badField].def.name) + " of table " +
                                        Quoted(table_) + " holds the character " + Quoted(bad) +
                                        ", which the code page of the table (" + cp_ + ") does not have.");
        }
        rec_.assign(static_cast<size_t>(recLen_), ' ');
        for (size_t i = 0; i < fields_.size() && i < values.size(); ++i) {
            const DbfField& f = fields_[i];
            std::string& s = f.native == 'C' ? encoded[i] : values[i];
            if (s.size() > static_cast<size_t>(f.width))
                Fail(errFieldTooSmall, "The value " + Quoted(f.native == 'C' ? values[i] : s) + " does not fit the dBASE field " +
                                           Quoted(f.def.name) + " of table " + Quoted(table_) + ": it needs " +
                                           std::to_string(s.size()) + " characters, the field holds " +
                                           std::to_string(f.width) + ".");
            const size_t at = static_cast<size_t>(f.offset) + (f.native == 'N' ? static_cast<size_t>(f.width) - s.size() : 0);
            rec_.replace(at, s.size(), s);
        }
        file_->Pending() += rec_;
        file_->EndRecord();
    }
    // Writes the records that wait, the end mark and the header's record
    // count and day; the count is written even when the records fail.
    void Flush() {
        std::lock_guard<std::mutex> lock(m_);
        try {
            file_->Write();
        } catch (...) {
            WriteHeader();
            throw;
        }
        WriteHeader();
    }

private:
    bool EncodeTexts(const std::vector<std::string>& values, const std::string& cp, std::vector<std::string>& out,
                     std::string& bad, size_t& badField) {
        for (size_t i = 0; i < fields_.size() && i < values.size(); ++i)
            if (fields_[i].native == 'C' && !EncodeCodePage(values[i], cp, out[i], &bad)) {
                badField = i;
                return false;
            }
        return true;
    }

    void PutBytes(const void* p, size_t n, int64_t at) {
        if (::pwrite(file_->Fd(), p, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            Fail(errDiskIO, "Could not write to " + Quoted(path_) + ": " + std::strerror(errno) + ".");
    }
    void GetBytes(void* p, size_t n, int64_t at, const std::string& what) {
        if (::pread(file_->Fd(), p, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            Fail(errDiskIO, "Could not read back " + what + " of " + Quoted(path_) + ".");
    }

    // The end mark after the last whole record (where the disk takes it)
    // and the header's day and count of the records the file holds.
    void WriteHeader() {
        const int64_t records = (file_->End() - headerLen_) / recLen_;
        if (file_->Records() > 0) {
            const char eof = 0x1A;
            if (::pwrite(file_->Fd(), &eof, 1, static_cast<off_t>(file_->End())) != 1 && !file_->Failed())
                Fail(errDiskIO, "Could not write to " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        }
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        // Bytes 1 to 7: the day (years since 1900, month, day), then the count.
        std::string head(7, '\0');
        head[0] = static_cast<char>(t.tm_year);
        head[1] = static_cast<char>(t.tm_mon + 1);
        head[2] = static_cast<char>(t.tm_mday);
        PutLe32(head, 3, static_cast<uint32_t>(records));
        PutBytes(head.data(), head.size(), 1);
    }

    // Recodes the records written so far into cp and marks the header;
    // false when one of them has a character cp lacks (nothing changed then).
    bool SwitchTo(const std::string& cp) {
        file_->Write();
        const int64_t n = (file_->End() - headerLen_) / recLen_;
        std::vector<std::string> recs;
        for (int64_t r = 0; r < n; ++r) {
            std::string rec(static_cast<size_t>(recLen_), ' ');
            GetBytes(rec.data(), rec.size(), headerLen_ + r * recLen_, "record " + std::to_string(r + 1));
            for (const DbfField& f : fields_) {
                if (f.native != 'C') continue;
                std::string text = DecodeCodePage(rec.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.width)), cp_);
                std::string out;
                if (!EncodeCodePage(text, cp, out) || out.size() != static_cast<size_t>(f.width)) return false;
                rec.replace(static_cast<size_t>(f.offset), out.size(), out);
            }
            recs.push_back(std::move(rec));
        }
        // The field names too.
        std::vector<std::string> names;
        for (size_t i = 0; i < fields_.size(); ++i) {
            char desc[XBASE_FLDNAME_LEN_READ] = {0};
            GetBytes(desc, sizeof desc, 32 + static_cast<int64_t>(i) * XBASE_FLDHDR_SZ, "the header");
            std::string name(desc, strnlen(desc, XBASE_FLDNAME_LEN_READ));
            std::string out;
            if (!EncodeCodePage(DecodeCodePage(name, cp_), cp, out) || out.size() != name.size()) return false;
            names.push_back(out);
        }
        for (size_t i = 0; i < names.size(); ++i)
            PutBytes(names[i].data(), names[i].size(), 32 + static_cast<int64_t>(i) * XBASE_FLDHDR_SZ);
        for (int64_t r = 0; r < n; ++r) {
            const std::string& rec = recs[static_cast<size_t>(r)];
            PutBytes(rec.data(), rec.size(), headerLen_ + r * recLen_);
        }
        const unsigned char ldid = kLdid1252;
        PutBytes(&ldid, 1, 29);
        cp_ = cp;
        return true;
    }

    std::string path_, table_;
    std::vector<DbfField> fields_;
    int64_t headerLen_ = 0, recLen_ = 1;
    std::unique_ptr<RecordFile> file_;
    std::string rec_;
    std::string cp_;
    std::mutex m_;
};

std::shared_ptr<DbfWriter> WriterFor(const std::string& path, const std::string& table, const std::vector<DbfField>& fields) {
    static std::mutex m;
    static std::map<std::string, std::weak_ptr<DbfWriter>> open;
    std::string key = FileKey(path);
    std::lock_guard<std::mutex> lock(m);
    std::erase_if(open, [](auto& e) { return e.second.expired(); });
    if (auto w = open[key].lock()) return w;
    auto w = std::make_shared<DbfWriter>(path, table, fields);
    open[key] = w;
    return w;
}

class DbfSink : public TableSink {
public:
    DbfSink(std::string path, std::string table, std::vector<DbfField> fields)
        : path_(std::move(path)), table_(std::move(table)), fields_(std::move(fields)) {
        w_ = WriterFor(path_, table_, fields_);
    }
    void Append(const std::vector<Variant>& row) override {
        if (!w_) Fail(errClosed, "The dBASE table " + Quoted(table_) + " has been closed.");
        std::vector<std::string> values(fields_.size());
        for (size_t i = 0; i < fields_.size() && i < row.size(); ++i) values[i] = Format(fields_[i], row[i]);
        w_->Append(values);
    }
    void Finish() override {
        if (w_) w_->Flush();
        w_.reset();
    }

private:
    std::string Format(const DbfField& f, const Variant& v) {
        if (v.IsNull()) return f.native == 'L' ? "?" : "";
        switch (f.native) {
        case 'L': return v.BoolValue() ? "T" : "F";
        case 'D': {
            // A date field holds no time of day: one is refused, however
            // near midnight, rather than rounded into the next day.
            double d = v.DateValue();
            auto p = PartsFromOleDate(std::trunc(d));
            if (!p || HasTimePart(d))
                Fail(errConversion, "The value " + Quoted(ValueText(v)) + " cannot be stored in the dBASE date field " +
                                        Quoted(f.def.name) + " of table " + Quoted(table_) +
                                        ": dBASE dates hold no time of day and only the years 100 to 9999.");
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", p->year, p->month, p->day);
            return buf;
        }
        case 'C': return v.Text();
        default:
            if (v.VarType() == vSingle || v.VarType() == vDouble)
                return NumberText(v.DoubleValue(), f.def.type == dbSingle, f.width);
            return ValueText(v);
        }
    }

    std::string path_, table_;
    std::vector<DbfField> fields_;
    std::shared_ptr<DbfWriter> w_;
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
        DBFHandle h = DBFCreateLL(path.c_str(), ("LDID/" + std::to_string(kLdid850)).c_str(), &hooks);
        if (!h) Fail(errDiskIO, "Could not create " + Quoted(path) + ": " + tLastShapelibError);
        StampToday(h);
        int offset = 1;
        for (auto& f : fields) {
            std::string encoded;
            EncodeCodePage(f.def.name, kFirstCodePage, encoded);
            if (DBFAddNativeFieldType(h, encoded.c_str(), f.native, f.width, f.decimals) < 0) {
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
