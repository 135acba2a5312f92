// Text files in a folder: CSV (RFC 4180) with a header row, and the
// delimited, tab-separated and fixed-length layouts a schema.ini of the
// folder describes for a file. Tables written here get a schema.ini section
// that records their column types, so that they read back with them.
#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "deskdb/backend.h"
#include "deskdb/codepage.h"
#include "deskdb/record_file.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

const std::vector<std::string> kTextExts = {".csv", ".txt", ".tab", ".asc"};
// Caps the memory one record can take: without it, a quote never closed would pull the rest of a
// huge file into one string.
constexpr size_t kMaxRecordBytes = 64u << 20;
constexpr size_t kMaxColumns = 4096;

// One file's layout.
struct TextLayout {
    enum Kind { Delimited, Fixed } kind = Delimited;
    char delim = ',';
    bool header = true;
    char decimal = '.';
    bool fromSchema = false;
    std::string charset;          // iconv name from schema.ini; "": found from the file
    std::vector<ColumnDef> cols;  // from schema.ini; empty: from the data
    // Runs parallel to cols; 0 where a column of a delimited file states no Width.
    std::vector<int> widths;      // fixed length: characters per column
};

// ------------------------------------------------------------ schema.ini

struct SchemaSection {
    std::string file;
    // Kept in file order with lower-case keys, repeats included: a second DecimalSymbol overrides
    // the first, while a second Col1 fails the numbering check in LayoutFor.
    std::vector<std::pair<std::string, std::string>> keys;
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

bool FindSection(const std::string& schemaPath, const std::string& file, SchemaSection& out) {
    if (!IsFile(schemaPath)) return false;
    bool in = false, found = false;
    for (const std::string& raw : ReadLines(schemaPath)) {
        std::string l = Trim(raw);
        if (l.empty() || l[0] == ';') continue;
        if (l.front() == '[' && l.back() == ']') {
            // The next header ends the search, so a second section for the same file is not read.
            if (found) break;
            in = IEquals(Trim(l.substr(1, l.size() - 2)), file);
            if (in) {
                found = true;
                out.file = file;
            }
            continue;
        }
        if (!in) continue;
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first equals sign, so a value may hold more of them. Values keep
        // their case because column names and a delimiter depend on it.
        out.keys.emplace_back(LCase(Trim(l.substr(0, eq))), Trim(l.substr(eq + 1)));
    }
    return found;
}

// Integer means the two-byte type here, the same as Short; Long is the four-byte one. The -1 for
// an unknown word makes LayoutFor raise.
int16_t SchemaType(const std::string& t) {
    std::string l = LCase(t);
    if (l == "bit" || l == "boolean" || l == "logical") return dbBoolean;
    if (l == "byte") return dbByte;
    if (l == "short" || l == "integer") return dbInteger;
    if (l == "long") return dbLong;
    if (l == "currency") return dbCurrency;
    if (l == "single") return dbSingle;
    if (l == "double" || l == "float") return dbDouble;
    if (l == "datetime" || l == "date") return dbDate;
    if (l == "text" || l == "char") return dbText;
    if (l == "memo" || l == "longchar") return dbMemo;
    return -1;
}

// Each name given here is read back by SchemaType as the same type, which the sections CreateTable
// writes rely on. A type without a case becomes Text.
const char* SchemaTypeName(int t) {
    switch (t) {
    case dbBoolean: return "Bit";
    case dbByte: return "Byte";
    case dbInteger: return "Short";
    case dbLong: return "Long";
    case dbCurrency: return "Currency";
    case dbSingle: return "Single";
    case dbDouble: return "Double";
    case dbDate: return "DateTime";
    case dbMemo: return "Memo";
    default: return "Text";
    }
}

int32_t DefaultSize(int16_t t) {
    switch (t) {
    case dbBoolean: case dbByte: return 1;
    case dbInteger: return 2;
    case dbLong: case dbSingle: return 4;
    case dbCurrency: case dbDouble: case dbDate: return 8;
    case dbMemo: return 0;
    default: return 255;
    }
}

[[noreturn]] void SchemaFault(const std::string& schemaPath, const std::string& file, const std::string& what) {
    Fail(errBadFormat, "The section [" + file + "] of " + Quoted(schemaPath) + " is not valid: " + what + ".");
}

// Starts from comma, header row and decimal point (tab for a .tab file) and lets the file's
// section override them. Without a section, or with one that has no Col keys, cols stays empty,
// which makes TextCursor infer the columns; a fixed-length file must list them, since nothing else
// tells where its fields end.
TextLayout LayoutFor(const std::string& dir, const std::string& file) {
    TextLayout lay;
    if (Extension(file) == ".tab") lay.delim = '\t';
    std::string schemaPath = JoinPath(dir, "schema.ini");
    SchemaSection sec;
    if (!FindSection(schemaPath, file, sec)) return lay;
    lay.fromSchema = true;
    std::vector<std::pair<int, std::string>> colSpecs;
    for (auto& [k, v] : sec.keys) {
        if (k == "format") {
            // Only the comparison is in lower case; the delimiter comes from v, so a letter keeps
            // its case. Delimited(;) is 12 characters long, with the delimiter at index 10 and the
            // closing bracket at 11.
            std::string f = LCase(v);
            if (f == "csvdelimited") lay.delim = ',';
            else if (f == "tabdelimited") lay.delim = '\t';
            else if (f == "fixedlength") lay.kind = TextLayout::Fixed;
            else if (f.rfind("delimited(", 0) == 0 && f.size() == 12 && f[11] == ')') lay.delim = v[10];
            else SchemaFault(schemaPath, file, "unknown Format " + Quoted(v));
            if (lay.delim == '"' || lay.delim == '\n' || lay.delim == '\r')
                SchemaFault(schemaPath, file, "the delimiter cannot be a quote or a line end");
        } else if (k == "colnameheader") {
            lay.header = IEquals(v, "true");
        } else if (k == "decimalsymbol") {
            if (v.size() != 1) SchemaFault(schemaPath, file, "DecimalSymbol must be one character");
            lay.decimal = v[0];
        } else if (k == "characterset") {
            // ANSI and OEM are the Windows and DOS code pages of western Europe.
            std::string cs = IEquals(v, "ANSI") ? "1252" : IEquals(v, "OEM") ? "850" : v;
            // RecordReader looks for delimiters and line ends one byte at a time, which UTF-16
            // does not allow, so it is refused even when CodePageName returns a name for it.
            lay.charset = CodePageName(cs);
            if (lay.charset.empty() || IEquals(v, "UNICODE") || IEquals(v, "1200") || UCase(v).find("UTF-16") != std::string::npos)
                SchemaFault(schemaPath, file, "unknown or unsupported CharacterSet " + Quoted(v) +
                                                  " (ANSI, OEM, UTF-8 or a code page number)");
        } else if (k.size() > 3 && k.rfind("col", 0) == 0) {
            // ColNameHeader starts with the same three letters, so its branch has to stay ahead of
            // this one.
            int64_t n;
            if (!ParseInteger(k.substr(3), n) || n < 1 || n > static_cast<int64_t>(kMaxColumns))
                SchemaFault(schemaPath, file, "bad column key " + Quoted(k));
            // Parsed only after the loop, because a Format key may follow the columns and decides
            // whether they need a Width.
            colSpecs.emplace_back(static_cast<int>(n), v);
        }
    }
    std::sort(colSpecs.begin(), colSpecs.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < colSpecs.size(); ++i) {
        // After the sort, entry i must carry number i + 1. Col1 and Col3 stop at the second entry,
        // since 3 is not 2; a repeated Col1 stops there too, since 1 is not 2.
        if (colSpecs[i].first != static_cast<int>(i) + 1)
            SchemaFault(schemaPath, file, "column keys must be Col1, Col2, ... without gaps");
        std::string spec = colSpecs[i].second;
        ColumnDef c;
        size_t p = 0;
        if (!spec.empty() && spec[0] == '"') {
            // A quoted name may hold blanks: "Unit Price" Currency gives the name Unit Price and
            // the one word Currency. There is no escape for a quote inside the name.
            size_t q = spec.find('"', 1);
            if (q == std::string::npos) SchemaFault(schemaPath, file, "unclosed quote in Col" + std::to_string(i + 1));
            c.name = spec.substr(1, q - 1);
            p = q + 1;
        } else {
            // Without a blank p is npos: the whole text becomes the name, rest stays empty and the
            // check below reports the missing type.
            p = spec.find(' ');
            c.name = spec.substr(0, p);
        }
        std::istringstream rest(p == std::string::npos ? "" : spec.substr(p));
        std::vector<std::string> words;
        for (std::string w; rest >> w;) words.push_back(w);
        if (c.name.empty() || words.empty())
            SchemaFault(schemaPath, file, "Col" + std::to_string(i + 1) + " needs a name and a type");
        c.type = SchemaType(words[0]);
        if (c.type < 0) SchemaFault(schemaPath, file, "unknown type " + Quoted(words[0]));
        c.size = DefaultSize(c.type);
        int width = 0;
        if (words.size() >= 3 && IEquals(words[1], "width")) {
            int64_t w;
            if (!ParseInteger(words[2], w) || w < 1 || w > 65535)
                SchemaFault(schemaPath, file, "bad Width in Col" + std::to_string(i + 1));
            width = static_cast<int>(w);
            // For text the Width is also the field size; for other types it only tells how many
            // characters a fixed-length file gives the column.
            if (c.type == dbText) c.size = width;
        }
        if (lay.kind == TextLayout::Fixed && width == 0)
            SchemaFault(schemaPath, file, "a fixed-length file needs a Width for Col" + std::to_string(i + 1));
        lay.widths.push_back(width);
        lay.cols.push_back(c);
    }
    if (lay.kind == TextLayout::Fixed && lay.cols.empty())
        SchemaFault(schemaPath, file, "a fixed-length file needs its columns (Col1=...)");
    return lay;
}

// Rewrites schema.ini without the section of file, adding the given one.
void UpdateSchema(const std::string& dir, const std::string& file, const std::string& newSection) {
    std::string schemaPath = JoinPath(dir, "schema.ini");
    std::string out;
    bool skip = false;
    for (const std::string& raw : IsFile(schemaPath) ? ReadLines(schemaPath) : std::vector<std::string>{}) {
        std::string l = Trim(raw);
        // Each header decides for the lines up to the next one, so all sections named for the file
        // go, with any comments in them. Lines before the first header are kept.
        if (!l.empty() && l.front() == '[' && l.back() == ']') skip = IEquals(Trim(l.substr(1, l.size() - 2)), file);
        if (!skip) out += raw + "\r\n";
    }
    out += newSection;
    if (Trim(out).empty()) {
        RemoveFile(schemaPath);
        return;
    }
    WriteReplacing(schemaPath, schemaPath + ".tmp", out, Quoted(schemaPath));
}

// ------------------------------------------------------------ reading

// Buffered reading of records (delimited with quotes, or lines).
class RecordReader {
public:
    // Opens nothing yet: Open has to come before the first read, as Fill needs f_.
    RecordReader(std::string path, char delim) : path_(std::move(path)), delim_(delim) {}
    ~RecordReader() {
        if (f_) std::fclose(f_);
    }
    // Serves as rewind too: it starts the file again with an empty buffer and the record count at
    // zero.
    void Open() {
        if (f_) std::fclose(f_);
        f_ = std::fopen(path_.c_str(), "rb");
        if (!f_) Fail(errFileNotFound, "Could not open the text file " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        pos_ = len_ = 0;
        record_ = 0;
        // UTF-16 is not read: its byte-order mark tells it before a byte of
        // it is misread as a record.
        if (Peek() >= 0 && len_ >= 2 &&
            ((buf_[0] == '\xFF' && buf_[1] == '\xFE') || (buf_[0] == '\xFE' && buf_[1] == '\xFF')))
            Fail(errBadFormat, "The text file " + Quoted(path_) +
                                   " is in UTF-16 (it begins with a UTF-16 byte-order mark): UTF-16 text files are "
                                   "not read. Save it as UTF-8 to import it.");
        // A UTF-8 byte-order mark is not part of the first field.
        if (Peek() == 0xEF) {
            Get();
            if (Peek() == 0xBB) {
                Get();
                if (Peek() == 0xBF) Get();
            }
        }
    }
    int64_t Record() const { return record_; }

    // Fields of the next record; false at the end of the file.
    bool NextDelimited(std::vector<std::string>& fields, std::vector<bool>& quoted) {
        fields.clear();
        quoted.clear();
        // Any byte left starts a record. A blank line therefore gives one empty, unquoted field,
        // which callers skip, while the line end closing the last record starts no further one.
        if (Peek() < 0) return false;
        ++record_;
        size_t bytes = 0;
        std::string cur;
        // Tells a quoted empty field from one with nothing in it; in text columns Convert reads
        // the first as empty text, the second as Null.
        bool q = false;
        for (;;) {
            int c = Get();
            if (c < 0 || c == '\n' || (c == '\r')) {
                if (c == '\r' && Peek() == '\n') Get();
                fields.push_back(std::move(cur));
                quoted.push_back(q);
                return true;
            }
            if (c == delim_) {
                fields.push_back(std::move(cur));
                quoted.push_back(q);
                cur.clear();
                q = false;
                if (fields.size() > kMaxColumns) Fault("more than " + std::to_string(kMaxColumns) + " fields");
                continue;
            }
            // A quote opens a quoted field only as its first character. The line "a""b",c gives
            // a"b marked quoted and c unmarked. Inside the quotes delimiters and line ends are
            // plain data, so one record can span several lines.
            if (c == '"' && cur.empty() && !q) {
                q = true;
                for (;;) {
                    int d = Get();
                    if (d < 0) Fault("a quoted field is not closed before the end of the file");
                    if (d == '"') {
                        if (Peek() == '"') {
                            Get();
                            cur += '"';
                            continue;
                        }
                        break;
                    }
                    cur += static_cast<char>(d);
                    if (++bytes > kMaxRecordBytes) Fault("the record is longer than 64 MB");
                }
                // The closing quote must be followed by the delimiter, a line end or the end of
                // the file. It is only peeked at, so that the outer loop takes it and stores the
                // field.
                int n = Peek();
                if (n >= 0 && n != delim_ && n != '\n' && n != '\r')
                    Fault("text follows the closing quote of a field");
                continue;
            }
            if (c == '"' && q) Fault("a quote inside a field that is not quoted as a whole");
            cur += static_cast<char>(c);
            if (++bytes > kMaxRecordBytes) Fault("the record is longer than 64 MB");
        }
    }

    bool NextLine(std::string& line) {
        line.clear();
        if (Peek() < 0) return false;
        ++record_;
        for (;;) {
            int c = Get();
            if (c < 0 || c == '\n') break;
            if (c == '\r') {
                if (Peek() == '\n') Get();
                break;
            }
            line += static_cast<char>(c);
            if (line.size() > kMaxRecordBytes) Fault("the line is longer than 64 MB");
        }
        return true;
    }

    // The number starts at 1 and counts the header row and blank lines. It counts records, so it
    // falls behind an editor's line number once a quoted field holds a line end.
    [[noreturn]] void Fault(const std::string& what) const {
        Fail(errBadFormat, "The text file " + Quoted(path_) + " is malformed at record " + std::to_string(record_) +
                               ": " + what + ".");
    }

private:
    int Peek() {
        if (pos_ == len_ && !Fill()) return -1;
        // Through unsigned char, so that the byte 0xFF gives 255 and not the -1 that means the
        // end.
        return static_cast<unsigned char>(buf_[pos_]);
    }
    int Get() {
        if (pos_ == len_ && !Fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    bool Fill() {
        len_ = std::fread(buf_, 1, sizeof buf_, f_);
        pos_ = 0;
        // A read error raises here; otherwise it would pass for the end of the file and cut the
        // table short in silence.
        if (len_ == 0 && std::ferror(f_))
            Fail(errDiskIO, "Could not read the text file " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        return len_ > 0;
    }

    std::string path_;
    char delim_;
    std::FILE* f_ = nullptr;
    char buf_[65536];
    size_t pos_ = 0, len_ = 0;
    int64_t record_ = 0;
};

// Splits a line into fixed widths counted in characters.
std::vector<std::string> SplitFixed(const std::string& line, const std::vector<int>& widths) {
    std::vector<std::string> out;
    size_t p = 0;
    // Expects UTF-8, whose continuation bytes (10xxxxxx) are passed over with their character.
    // With widths 3 and 2, the line Zoë12 gives Zoë from four bytes, then 12. A short line yields
    // empty strings for the missing columns, so the result always has one entry per width; text
    // beyond the last width is ignored.
    for (int w : widths) {
        size_t b = p;
        for (int n = 0; n < w && p < line.size(); ++n) {
            ++p;
            while (p < line.size() && (static_cast<unsigned char>(line[p]) & 0xC0) == 0x80) ++p;
        }
        out.push_back(Trim(line.substr(b, p - b)));
    }
    return out;
}

// Whether a file is read as UTF-8: when it holds a UTF-8 character of more
// than one byte, or nothing but ASCII. A file with bytes beyond ASCII none of
// which makes a UTF-8 character is read in code page 1252.
bool FileReadsAsUtf8(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return true;
    std::vector<char> buf(1 << 16);
    std::string data;  // the bytes not looked at yet
    bool other = false;
    for (bool end = false; !end;) {
        size_t n = std::fread(buf.data(), 1, buf.size(), f);
        end = n == 0;
        data.append(buf.data(), n);
        // A character cut at the end of what was read waits for the rest.
        const size_t limit = end ? data.size() : data.size() - std::min<size_t>(3, data.size());
        // A UTF-8 character has at most four bytes, so with three held back each byte looked at
        // has its whole character in data. The last pass reads nothing and looks at the held bytes
        // too.
        size_t i = 0;
        for (; i < limit; ++i) {
            if (static_cast<unsigned char>(data[i]) < 0x80) continue;
            if (Utf8CharBytes(data, i) > 1) {
                std::fclose(f);
                return true;
            }
            other = true;
        }
        data.erase(0, i);
    }
    std::fclose(f);
    return !other;
}

// Drops the empty fields a line ends with beyond the table's columns (a
// trailing delimiter, as many programs write one).
void DropTrailingEmpty(std::vector<std::string>& f, std::vector<bool>& q, size_t columns) {
    while (f.size() > columns && f.back().empty() && !q.back()) f.pop_back(), q.pop_back();
}

// Turns one file into rows of typed values. When schema.ini gives no columns, the constructor
// reads the whole file once to infer them, then goes back to the start.
class TextCursor : public TableCursor {
public:
    // Texts are read in the CharacterSet of schema.ini, else as UTF-8 when
    // the file holds UTF-8 (FileReadsAsUtf8), else in code page 1252. In
    // UTF-8, a byte that forms no character is read as its code page 1252
    // character, and the rest stays as it is.
    TextCursor(const std::string& path, TextLayout lay)
        : path_(path), lay_(std::move(lay)), reader_(path, lay_.delim) {
        // Comes first so that a missing or UTF-16 file raises here: FileReadsAsUtf8 just returns
        // true for a file it cannot open.
        reader_.Open();
        charset_ = !lay_.charset.empty() ? lay_.charset : FileReadsAsUtf8(path_) ? "UTF-8" : CodePageName("1252");
        // Needs charset_ for Decode and leaves the reader at the end of the file, hence the Rewind
        // below. Fixed-length files do not get here, as LayoutFor demands their columns.
        if (lay_.cols.empty()) Infer();
        cols_ = lay_.cols;
        Rewind();
    }
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    void Rewind() override {
        reader_.Open();
        std::vector<std::string> f;
        std::vector<bool> q;
        std::string line;
        // The header is passed over even when schema.ini names the columns; its names are not
        // compared with those.
        if (lay_.header) {
            if (lay_.kind == TextLayout::Fixed) reader_.NextLine(line);
            else reader_.NextDelimited(f, q);
        }
    }
    bool Next(std::vector<Variant>& row) override {
        std::vector<std::string> f;
        std::vector<bool> q;
        if (lay_.kind == TextLayout::Fixed) {
            std::string line;
            do {
                if (!reader_.NextLine(line)) return false;
            } while (line.empty());
            // Decoded before the split, since the widths count characters.
            f = SplitFixed(Decode(line), lay_.widths);
            q.assign(f.size(), false);
        } else {
            do {
                if (!reader_.NextDelimited(f, q)) return false;
            } while (f.size() == 1 && f[0].empty() && !q[0]);  // blank lines
            DropTrailingEmpty(f, q, cols_.size());
            for (auto& x : f) x = Decode(x);
            if (f.size() > cols_.size())
                reader_.Fault("it has " + std::to_string(f.size()) + " fields, the table " +
                              std::to_string(cols_.size()));
        }
        // A record with too few fields leaves the remaining columns Null.
        row.assign(cols_.size(), Variant::Null());
        for (size_t i = 0; i < f.size() && i < cols_.size(); ++i) row[i] = Convert(f[i], q[i], cols_[i]);
        return true;
    }

private:
    std::string Decode(const std::string& s) const {
        return charset_ == "UTF-8" ? Utf8WithCp1252Bytes(s) : DecodeCodePage(s, charset_);
    }

    // s is UTF-8 here.
    Variant Convert(std::string s, bool quoted, const ColumnDef& c) {
        if (c.type == dbText || c.type == dbMemo) {
            if (s.empty() && !quoted) return Variant::Null();
            return Variant(s);
        }
        // For the other types blank means Null, quoted or not.
        if (Trim(s).empty()) return Variant::Null();
        // With a comma as DecimalSymbol, 3,14 becomes 3.14 before Coerce sees it. Integer types
        // are left as they are.
        if (lay_.decimal != '.' && (c.type == dbSingle || c.type == dbDouble || c.type == dbCurrency))
            for (char& ch : s)
                if (ch == lay_.decimal) ch = '.';
        if (c.type == dbBoolean) {
            std::string l = LCase(Trim(s));
            if (l == "true" || l == "yes" || l == "-1" || l == "1") return Variant(true);
            if (l == "false" || l == "no" || l == "0") return Variant(false);
            reader_.Fault("the Boolean field " + Quoted(c.name) + " holds " + Quoted(s));
        }
        try {
            return Coerce(Variant(s), c.type, c.name, BaseName(path_));
        } catch (const ProgramError& e) {
            // Raised again through Fault, which adds the file and the record number.
            reader_.Fault(e.description());
        }
    }

    // Feeds each column's values to a TypeGuess and asks for the type only after the last record.
    // The first record that is not blank gives the names if there is a header.
    void Infer() {
        std::vector<std::string> f;
        std::vector<bool> q;
        std::vector<std::string> names;
        std::vector<TypeGuess> guess;
        bool first = true;
        while (reader_.NextDelimited(f, q)) {
            if (f.size() == 1 && f[0].empty() && !q[0]) continue;
            for (auto& x : f) x = Decode(x);
            if (first && lay_.header) {
                names = f;
                first = false;
                continue;
            }
            first = false;
            if (lay_.header) DropTrailingEmpty(f, q, names.size());
            if (lay_.header && f.size() > names.size())
                reader_.Fault("it has " + std::to_string(f.size()) + " fields, the header row " +
                              std::to_string(names.size()));
            if (guess.size() < f.size()) guess.resize(f.size());
            for (size_t i = 0; i < f.size(); ++i) {
                if (q[i] && !f[i].empty()) {
                    // A quoted value is text even when it looks like a number.
                    guess[i].isBool = guess[i].isLong = guess[i].isNumber = guess[i].isDate = false;
                }
                guess[i].Add(f[i]);
            }
        }
        // With a header its names set the count, even for columns without data; without one names
        // is empty and guess sets it.
        size_t n = std::max(names.size(), guess.size());
        guess.resize(n);
        for (size_t i = 0; i < n; ++i) {
            ColumnDef c;
            c.name = i < names.size() ? Trim(names[i]) : "";
            if (c.name.empty()) c.name = "F" + std::to_string(i + 1);
            // The header Name,Name gives Name and Name_2, the number being the column's position.
            for (size_t j = 0; j < i; ++j)
                if (IEquals(lay_.cols[j].name, c.name)) c.name += "_" + std::to_string(i + 1);
            c.type = guess[i].Type();
            c.size = guess[i].Size();
            lay_.cols.push_back(c);
        }
    }

    std::string path_;
    // Declared before reader_, which takes lay_.delim when it is constructed.
    TextLayout lay_;
    RecordReader reader_;
    std::string charset_;
    std::vector<ColumnDef> cols_;
};

// ------------------------------------------------------------ writing

// Appends a value in the CSV form: texts quoted, their quotes doubled.
void AppendCsvField(std::string& out, const Variant& v) {
    // Null leaves the field bare and empty text is written as two quotes, the difference Convert
    // looks for when reading.
    if (v.IsNull()) return;
    if (!v.IsText()) {
        // Whole numbers and doubles straight into the line, in the form
        // ValueText gives them (the shortest that reads back the same).
        char buf[32];
        std::to_chars_result r{};
        switch (v.VarType()) {
        case vInteger: case vLong: case vByte: r = std::to_chars(buf, buf + sizeof buf, v.IntValue()); break;
        case vDouble: r = std::to_chars(buf, buf + sizeof buf, v.DoubleValue()); break;
        default: out += ValueText(v); return;
        }
        out.append(buf, r.ptr);
        return;
    }
    const std::string& t = v.Text();
    out += '"';
    // Copies up to and including each quote, then adds a second: a"b comes out as "a""b".
    for (size_t p = 0;;) {
        size_t q = t.find('"', p);
        if (q == std::string::npos) {
            out.append(t, p, std::string::npos);
            break;
        }
        out.append(t, p, q + 1 - p);
        out += '"';
        p = q + 1;
    }
    out += '"';
}

// Records go to the end of the file in blocks; a full disk leaves the file
// ending after its last whole record.
class TextSink : public TableSink {
public:
    explicit TextSink(const std::string& path) : file_(path, -1, "the text file " + Quoted(path)) {}
    void Append(const std::vector<Variant>& row) override {
        // This is the RecordFile's own buffer, so the record must be complete before EndRecord
        // notes its end.
        std::string& line = file_.Pending();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i) line += ',';
            AppendCsvField(line, row[i]);
        }
        line += "\r\n";
        file_.EndRecord();
    }
    // A sink destroyed without Finish loses the records still in the buffer.
    void Finish() override { file_.Close(); }

private:
    RecordFile file_;
};

// Treats a folder as the database and the text files in it as its tables. schema.ini is kept in
// step: CreateTable adds the file's section, DropTable removes it, and OpenTable reads it afresh
// for each cursor.
class TextBackend : public Backend {
public:
    TextBackend(std::string dir, bool readOnly) : dir_(FolderFor(dir, "Text")), readOnly_(readOnly) {}
    std::string Kind() const override { return "Text"; }
    std::vector<std::string> TableNames() override { return FilesWith(dir_, kTextExts); }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        CheckTableName(name, "Text");
        std::string path = TableFile(dir_, name, kTextExts);
        if (!IsFile(path))
            Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: there is no file " +
                                        Quoted(BaseName(path)) + " in " + Quoted(dir_) + ".");
        return std::make_unique<TextCursor>(path, LayoutFor(dir_, BaseName(path)));
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        CheckTableName(name, "Text");
        std::string path = TableFile(dir_, name, kTextExts);
        if (IsFile(path)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(dir_) + ".");
        std::string header,
            section = "[" + BaseName(path) + "]\r\nColNameHeader=True\r\nFormat=CSVDelimited\r\nCharacterSet=65001\r\n";
        for (size_t i = 0; i < cols.size(); ++i) {
            const ColumnDef& c = cols[i];
            if (c.type == dbBinary || c.type == dbLongBinary)
                Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(name) +
                                       ": a text file cannot hold binary data.");
            // The name goes into schema.ini between quotes, where LayoutFor ends it at the first
            // quote and ReadLines ends it at a line end.
            if (c.name.find_first_of("\"\r\n") != std::string::npos)
                Fail(errInvalidName, "The field name " + Quoted(c.name) +
                                         " cannot be written to a text file: it holds a quote or a line end.");
            if (i) header += ',';
            AppendCsvField(header, Variant(c.name));
            section += "Col" + std::to_string(i + 1) + "=\"" + c.name + "\" " + SchemaTypeName(c.type);
            if (c.type == dbText) section += " Width " + std::to_string(c.size > 0 ? c.size : 255);
            section += "\r\n";
        }
        header += "\r\n";
        // The x makes fopen fail when the file exists, so one that appeared after the test above
        // is not overwritten.
        std::FILE* f = std::fopen(path.c_str(), "wbx");
        if (!f) Fail(errDiskIO, "Could not create the text file " + Quoted(path) + ": " + std::strerror(errno) + ".");
        bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
        // Buffered bytes may reach the disk only in fclose, so its result counts too; it stands
        // first so that the file is closed even when fwrite fell short.
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::remove(path.c_str());
            Fail(errDiskIO, "Could not write the text file " + Quoted(path) + ".");
        }
        UpdateSchema(dir_, BaseName(path), section);
        created_.push_back(path);
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override {
        std::string path = TableFile(dir_, name, kTextExts);
        // TextSink writes comma-separated lines with quoted texts, the layout CreateTable records
        // in schema.ini; a file from elsewhere may use another delimiter or fixed widths.
        if (std::find(created_.begin(), created_.end(), path) == created_.end())
            Fail(errNotSupported, "Records can be added only to text tables created through this database; " +
                                      Quoted(name) + " was not.");
        return std::make_unique<TextSink>(path);
    }

    void DropTable(const std::string& name) override {
        CheckTableName(name, "Text");
        std::string path = TableFile(dir_, name, kTextExts);
        if (!IsFile(path))
            Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": there is no file " +
                                        Quoted(BaseName(path)) + " in " + Quoted(dir_) + ".");
        RemoveFile(path);
        UpdateSchema(dir_, BaseName(path), "");
        // Forgotten here, or OpenSink would accept a file put in the same place later.
        created_.erase(std::remove(created_.begin(), created_.end(), path), created_.end());
    }

private:
    std::string dir_;
    bool readOnly_;
    std::vector<std::string> created_;
};

}  // namespace

std::unique_ptr<Backend> MakeTextBackend(const std::string& dir, bool readOnly) {
    return std::make_unique<TextBackend>(dir, readOnly);
}

}  // namespace vt::deskdb
