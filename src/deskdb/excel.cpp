// Excel workbooks: each sheet is a table, its first row the field names.
// Reading: .xlsx (a zip of XML parts, through minizip and expat, streamed
// sheet by sheet) and legacy .xls (BIFF, biff.cpp); the kind of an existing
// file is told by its first bytes, not by its name. Writing: new sheets are
// spooled row by row and added when the database closes, to the workbook as
// it then is, so that two writable opens of one file both land; the other
// sheets stay as they were (xlsx_package.cpp, biff.cpp). A new workbook is
// an .xlsx when its name ends in .xlsx, else an .xls.
#include <expat.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <deque>
#include <map>
#include <set>

#include "deskdb/backend.h"
#include "deskdb/excel_book.h"
#include "deskdb/util.h"
#include "odbc/odbc_text.h"

namespace vt::deskdb {

namespace xl {

// Does not return. KindOf relies on this by ending in a call to it without a return value.
void BadBook(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The workbook " + Quoted(path) + " is not valid: " + what + ".");
}

// Turns a workbook's day number into the date number used elsewhere here, in which 2 is 1 January
// 1900. A workbook on the 1904 calendar starts 1462 days later, so its serial 0 becomes 1462.
double SerialToDate(double s, bool base1904) {
    if (base1904) return s + 1462;
    // Excel's 1900 calendar counts a 29 February 1900 that never existed, so serials before it lie
    // one day behind: 1 becomes 2, while 61, which is 1 March, stays 61. Values below 1 are times
    // of day and stay too.
    if (s >= 1 && s < 60) return s + 1;
    return s;
}

// The way back from SerialToDate. Returns false when the calendar cannot hold the date; serial is
// assigned even then, so the result must be tested before it is used.
bool DateToSerial(double ole, bool base1904, double& serial) {
    // A value from 0 up to 1 is a bare time of day and passes unchanged in either calendar.
    if (ole >= 0 && ole < 1) {
        serial = ole;
        return true;
    }
    if (base1904) {
        serial = ole - 1462;
        return ole >= 1462;
    }
    // Undoes the one-day shift before March 1900: 2 becomes 1 and 60 becomes 59, but 61 stays 61.
    serial = ole >= 2 && ole < 61 ? ole - 1 : ole;
    return ole >= 2;
}

// The limit named in the message follows the workbook's calendar, like the lower bounds that
// DateToSerial tests.
void DateTooEarly(double ole, const std::string& sheet, const std::string& path, bool base1904) {
    Fail(errConversion, "The date " + Quoted(FormatIsoDate(ole)) + " of sheet " + Quoted(sheet) + " lies before " +
                            (base1904 ? "1904, which the calendar of " : "1900, which ") + Quoted(path) +
                            " cannot hold.");
}

// Tells whether a number format shows dates or times. A null code means the workbook gave no
// format text for this id, so the id alone decides by the built-in ranges.
bool IsDateFormat(int id, const std::string* code) {
    if (!code) {
        return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
    }
    // Tracks quotes, brackets and backslash escapes, because a letter inside them is not a date
    // field: 0 "days" stays a number although it contains d, y and s.
    bool quoted = false, bracket = false, escaped = false;
    std::string in;
    for (char c : *code) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') quoted = !quoted;
        else if (!quoted && c == '[') bracket = true, in.clear();
        else if (!quoted && c == ']') {
            bracket = false;
            // Bracketed text counts only if it is an elapsed-time field: [h]:mm is a time, while
            // the "red" of [Red]0.00 is passed over and the format remains a number.
            std::string t = LCase(in);
            if (t == "h" || t == "hh" || t == "m" || t == "mm" || t == "s" || t == "ss") return true;  // elapsed time
        } else if (bracket) in.push_back(c);
        else if (!quoted && c == ';') break;  // the positive section decides
        else if (!quoted && std::strchr("dDyYhHsS", c)) return true;
    }
    return false;
}

// A null or empty code is never Boolean, so the built-in formats do not qualify.
bool IsBoolFormat(const std::string* code) {
    if (!code || code->empty()) return false;
    // Only quoted words, one per section: "TRUE";"TRUE";"FALSE" is how
    // LibreOffice and Gnumeric show a Boolean kept as a number.
    int sections = 1;
    bool quoted = false, anyWord = false;
    for (char c : *code) {
        if (c == '"') quoted = !quoted, anyWord = true;
        else if (quoted) continue;
        else if (c == ';') ++sections;
        else return false;
    }
    // Needs closed quotes and at least two sections. "TRUE";"TRUE";"FALSE" has three and passes; a
    // single quoted word has one and fails. The words themselves are not compared, so "yes";"no"
    // passes as well.
    return !quoted && anyWord && sections >= 2;
}

// Refuses a name that Excel would not accept for a sheet. The length is counted in characters, not
// bytes.
void CheckSheetName(const std::string& name, const std::string& path) {
    int64_t n = Utf8Length(name);
    const char* why = nullptr;
    // The length test must come first: front() and back() further down need a name that is not
    // empty.
    if (n < 1 || n > 31) why = "a sheet name has 1 to 31 characters";
    else if (name.find_first_of("[]:*?/\\") != std::string::npos) why = "a sheet name cannot hold any of [ ] : * ? / \\";
    else if (name.front() == '\'' || name.back() == '\'') why = "a sheet name cannot start or end with an apostrophe";
    if (why) Fail(errInvalidName, Quoted(name) + " cannot be the name of a sheet of " + Quoted(path) + ": " + why + ".");
}

}  // namespace xl


namespace {

using namespace xl;

// A number cell's text. The writer keeps 16 significant digits, so the
// largest doubles are written as 1.797693134862316E+308, just beyond the
// double range; such a text stands for the largest double, not a fault.
bool ParseCellNumber(const std::string& text, double& out) {
    // Ordinary numbers end here; what follows is only for texts that ParseNumber refuses.
    if (ParseNumber(text, out)) return true;
    // A fixed "C" locale, created once, keeps the decimal point independent of the locale the
    // program runs under.
    static locale_t cloc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string s = Trim(text);
    if (s.empty()) return false;
    char* end = nullptr;
    // Read as long double, which can hold values beyond the double range. On a platform where it
    // is no wider than double, the result is infinite and the text is refused.
    long double x = strtold_l(s.c_str(), &end, cloc);
    if (end != s.c_str() + s.size() || !std::isfinite(x)) return false;
    // Leaves a relative margin of 1e-15 above the largest double. 1.797693134862316E+308 lies
    // about 1.7e-16 beyond it and is accepted; 1.7977E+308 is far outside and is refused.
    const long double limit = static_cast<long double>(std::numeric_limits<double>::max()) * (1.0L + 1e-15L);
    // A value inside the double range is refused too: ParseNumber has already rejected its text
    // for some other reason.
    if (std::fabs(x) <= static_cast<long double>(std::numeric_limits<double>::max()) || std::fabs(x) > limit)
        return false;
    out = x < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    return true;
}

constexpr uint32_t kMaxColumns = kXlsxColumns;
constexpr uint32_t kMaxRows = kXlsxRows;

// Excel's escape of characters XML cannot hold: "_x000D_" is a CR; "_x005F_"
// keeps an underscore that would otherwise start one.
std::string Unescape(const std::string& s) {
    // Most texts contain no escape and are returned without the scan.
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape is seven characters long: "_x", four hex digits and "_". Anything shorter or
        // with another digit is copied as it stands.
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned v = 0;
            bool ok = true;
            for (size_t k = 2; k < 6; ++k) {
                char c = s[i + k];
                int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (d < 0) ok = false;
                v = v * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
            }
            if (ok) {
                // Writes the code as UTF-8. Four hex digits reach at most FFFF, so three bytes are
                // enough. A surrogate is no character by itself and becomes U+FFFD.
                if (v < 0x80) out.push_back(static_cast<char>(v));
                else if (v < 0x800) out.push_back(static_cast<char>(0xC0 | v >> 6)), out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                else if (v >= 0xD800 && v < 0xE000) out += "\xEF\xBF\xBD";
                else
                    out.push_back(static_cast<char>(0xE0 | v >> 12)), out.push_back(static_cast<char>(0x80 | (v >> 6 & 0x3F))),
                        out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
                // Together with the loop's own step this passes all seven characters, so the
                // output is not scanned again: "_x005F_x000D_" gives "_x000D_" as literal text,
                // not a CR.
                i += 6;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// ------------------------------------------------------------ .xlsx

class Zip {
public:
    // Opens the archive for this object alone. One entry at a time can be read through it, so each
    // XlsxSheet has its own Zip.
    Zip(const std::string& path) : path_(path) {
        z_ = unzOpen64(path.c_str());
        if (!z_) BadBook(path, "it is not a zip archive");
    }
    ~Zip() {
        if (open_) unzCloseCurrentFile(z_);
        unzClose(z_);
    }
    // The 2 tells minizip to ignore case in part names; OpenEntry looks parts up in the same way.
    bool Has(const std::string& name) { return unzLocateFile(z_, name.c_str(), 2) == UNZ_OK; }
    // Replaces the entry being read. Opening the same name again starts from its first byte, which
    // XlsxSheet::Restart depends on.
    void OpenEntry(const std::string& name) {
        if (open_) unzCloseCurrentFile(z_);
        // Cleared until the new entry is really open, so that the destructor does not close one
        // that failed to open.
        open_ = false;
        if (unzLocateFile(z_, name.c_str(), 2) != UNZ_OK) BadBook(path_, "the part " + name + " is missing");
        if (unzOpenCurrentFile(z_) != UNZ_OK) BadBook(path_, "the part " + name + " cannot be opened");
        open_ = true;
        entry_ = name;
    }
    // Up to n bytes of the open entry; 0 at its end.
    size_t Read(char* buf, size_t n) {
        // minizip returns a negative code when the packed data is damaged; it must be caught
        // before the cast to size_t.
        int r = unzReadCurrentFile(z_, buf, static_cast<unsigned>(n));
        if (r < 0) BadBook(path_, "the part " + entry_ + " is damaged (zip error " + std::to_string(r) + ")");
        return static_cast<size_t>(r);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    unzFile z_ = nullptr;
    bool open_ = false;
    std::string entry_;
};

// A SAX pass over an XML part, fed in chunks.
class XmlPass {
public:
    virtual ~XmlPass() {
        if (p_) XML_ParserFree(p_);
    }
    virtual void Start(const char* name, const char** attrs) = 0;
    virtual void End(const char* name) = 0;
    virtual void Chars(const char*, int) {}

    // The element name without its namespace prefix.
    static const char* Local(const char* name) {
        // Files may prefix their elements: "x:row" is handled as "row".
        const char* c = std::strrchr(name, ':');
        return c ? c + 1 : name;
    }
    static const char* Attr(const char** attrs, const char* want) {
        // expat passes names and values alternately, ended by a null. The returned text belongs to
        // expat and lasts only for the current handler call, so handlers copy what they keep.
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], want) == 0) return attrs[i + 1];
        return nullptr;
    }

    // Starts a new parser, discarding an earlier one, since an expat parser that has reached the
    // end of its document takes no more input. This is what lets a sheet be read several times.
    void Begin() {
        if (p_) XML_ParserFree(p_);
        p_ = XML_ParserCreate("UTF-8");
        if (!p_) Fail(errDiskIO, "Out of memory for an XML parser.");
        // The handlers cast this pointer back to XmlPass, which fits because it is an XmlPass
        // here, even when that is the second base of the object. The object must stay at its
        // address while the parser is in use.
        XML_SetUserData(p_, this);
        XML_SetElementHandler(
            p_, [](void* u, const char* n, const char** a) { static_cast<XmlPass*>(u)->Start(Local(n), a); },
            [](void* u, const char* n) { static_cast<XmlPass*>(u)->End(Local(n)); });
        XML_SetCharacterDataHandler(p_, [](void* u, const char* s, int len) { static_cast<XmlPass*>(u)->Chars(s, len); });
    }
    // Parses one chunk. A handler that finds something wrong only records it in fault_, because an
    // exception should not travel through expat's C code; it is raised here after XML_Parse
    // returns. Handlers therefore go on running to the end of the chunk after a fault and must
    // still keep their state valid.
    void Feed(const char* buf, size_t n, bool last, const std::string& path, const std::string& part) {
        if (XML_Parse(p_, buf, static_cast<int>(n), last) == XML_STATUS_ERROR)
            BadBook(path, "the part " + part + " is not well-formed XML (" + XML_ErrorString(XML_GetErrorCode(p_)) +
                              " at line " + std::to_string(XML_GetCurrentLineNumber(p_)) + ")");
        if (!fault_.empty()) BadBook(path, "the part " + part + " " + fault_);
    }
    // Feeds a whole part in pieces of 64 KB. The last call passes no bytes but sets the end flag,
    // which is how expat notices a document that was cut short.
    void Run(Zip& z, const std::string& part) {
        Begin();
        z.OpenEntry(part);
        std::vector<char> buf(65536);
        for (;;) {
            size_t n = z.Read(buf.data(), buf.size());
            Feed(buf.data(), n, n == 0, z.path(), part);
            if (n == 0) break;
        }
    }

protected:
    XML_Parser p_ = nullptr;
    std::string fault_;  // set by a handler: what is wrong with the part
};

// "B12" -> column 1 (0-based); -1 when it is not a cell reference.
long ColumnOf(const char* ref) {
    // Reads the letters as a number in base 26 with A as 1: in "AB12", A gives 1, B gives 1 * 26 +
    // 2 = 28, and the result is column 27. The digits are not looked at.
    long col = 0;
    int n = 0;
    for (; *ref >= 'A' && *ref <= 'Z'; ++ref, ++n) {
        col = col * 26 + (*ref - 'A' + 1);
        // Stops at the first value beyond the sheet's width, before a long run of letters could
        // overflow col.
        if (col > static_cast<long>(kMaxColumns)) return -1;
    }
    return n ? col - 1 : -1;
}

struct BookParts : XmlPass {
    // One handler serves the workbook's small parts, and mode picks which elements matter. It has
    // no default, so it must be set before Run; in Strings mode, strings must point to the list to
    // fill as well.
    enum Mode { Workbook, Rels, Styles, Strings } mode;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
    std::map<std::string, std::string> targets;
    std::map<int, std::string> formats;
    std::vector<int> xfFormats;
    bool inXfs = false;
    std::vector<std::string>* strings = nullptr;
    bool inSi = false, inT = false, inPh = false, base1904 = false;
    std::string cur;

    void Start(const char* n, const char** a) override {
        switch (mode) {
        case Workbook:
            if (!std::strcmp(n, "sheet")) {
                const char* name = Attr(a, "name");
                const char* id = nullptr;
                // The relation id belongs to a namespace whose prefix the file chooses, often
                // "r:id", so it is recognised by what follows the colon. An attribute without a
                // colon, such as sheetId, is not mistaken for it.
                for (int i = 0; a[i]; i += 2) {
                    const char* c = std::strchr(a[i], ':');
                    if (c && !std::strcmp(c, ":id")) id = a[i + 1];
                }
                if (!name || !id) fault_ = "names a sheet without its name or relation";
                else sheets.emplace_back(name, id);
            } else if (!std::strcmp(n, "workbookPr")) {
                const char* d = Attr(a, "date1904");
                base1904 = d && (!std::strcmp(d, "1") || !std::strcmp(d, "true"));
            }
            break;
        case Rels:
            if (!std::strcmp(n, "Relationship")) {
                const char* id = Attr(a, "Id");
                const char* t = Attr(a, "Target");
                if (id && t) targets[id] = t;
            }
            break;
        case Styles:
            if (!std::strcmp(n, "numFmt")) {
                const char* id = Attr(a, "numFmtId");
                const char* code = Attr(a, "formatCode");
                if (id && code) formats[std::atoi(id)] = code;
            } else if (!std::strcmp(n, "cellXfs")) {
                // Only the xf entries inside cellXfs are collected, because a cell's style number
                // is an index into that list; entries elsewhere in the part would shift the
                // positions.
                inXfs = true;
            } else if (inXfs && !std::strcmp(n, "xf")) {
                const char* id = Attr(a, "numFmtId");
                // An entry without a format id is still stored, as 0, to keep the positions right.
                xfFormats.push_back(id ? std::atoi(id) : 0);
            }
            break;
        case Strings:
            // One si item may hold several t runs with different formatting; their texts are
            // joined in cur. Phonetic hints in rPh are left out.
            if (!std::strcmp(n, "si")) inSi = true, cur.clear();
            else if (!std::strcmp(n, "rPh")) inPh = true;
            else if (inSi && !inPh && !std::strcmp(n, "t")) inT = true;
            break;
        }
    }
    void End(const char* n) override {
        if (mode == Styles && !std::strcmp(n, "cellXfs")) inXfs = false;
        if (mode != Strings) return;
        if (!std::strcmp(n, "t")) inT = false;
        else if (!std::strcmp(n, "rPh")) inPh = false;
        else if (!std::strcmp(n, "si")) {
            inSi = false;
            // Stored even when empty, since cells refer to shared strings by position.
            strings->push_back(Unescape(cur));
            cur.clear();
        }
    }
    void Chars(const char* s, int len) override {
        if (mode == Strings && inT) cur.append(s, static_cast<size_t>(len));
    }
};

// A target starting with a slash counts from the root of the archive, others from the workbook's
// folder: both "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" give
// "xl/worksheets/sheet1.xml".
std::string PartPath(std::string target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

// What every sheet of an .xlsx needs: its shared strings and date styles.
struct BookData {
    std::vector<std::string> strings;
    // Both lists are indexed by a cell's style number and filled together, one entry for each cell
    // format.
    std::vector<bool> dateXf, boolXf;
    bool base1904 = false;
};

// Streams the rows of one sheet part.
class XlsxSheet : public SheetReader, XmlPass {
public:
    // Members are initialised in the order they are declared: zip_ must use path before path_
    // moves it away, and strings_ and dateXf_ need data_ to be set already.
    XlsxSheet(std::string path, std::string part, std::shared_ptr<const BookData> data)
        : zip_(path), path_(std::move(path)), part_(std::move(part)), data_(std::move(data)),
          strings_(&data_->strings), dateXf_(&data_->dateXf) {
        Restart();
    }
    // Goes back to the first row by unpacking and parsing the part again from its start; rows that
    // were parsed but not yet fetched are dropped.
    void Restart() override {
        Begin();
        zip_.OpenEntry(part_);
        done_ = false;
        rows_.clear();
        lastRow_ = 0;
    }
    // Hands out one finished row with its 0-based index. Rows the sheet does not list are skipped,
    // so a jump in index is how the caller learns of a gap.
    bool NextRow(int64_t& index, std::vector<XCell>& cells) override {
        // A chunk may complete many rows or none, so reading goes on until at least one is queued.
        // done_ keeps the parser from being fed again after its final call.
        while (rows_.empty() && !done_) {
            size_t n = zip_.Read(buf_.data(), buf_.size());
            Feed(buf_.data(), n, n == 0, path_, part_);
            if (n == 0) done_ = true;
        }
        if (rows_.empty()) return false;
        index = rows_.front().first;
        cells = std::move(rows_.front().second);
        rows_.pop_front();
        return true;
    }

private:
    void Start(const char* n, const char** a) override {
        if (!std::strcmp(n, "row")) {
            row_.clear();
            nextCol_ = 0;
            const char* r = Attr(a, "r");
            // A row without a number follows the one before it. Numbers must rise strictly,
            // because SheetCursor counts on increasing indexes to fill the gaps.
            long rn = r ? std::atol(r) : lastRow_ + 1;
            if (rn <= lastRow_ || rn > static_cast<long>(kMaxRows)) fault_ = "has rows out of order";
            lastRow_ = rn;
        } else if (!std::strcmp(n, "c")) {
            const char* r = Attr(a, "r");
            const char* t = Attr(a, "t");
            const char* s = Attr(a, "s");
            // A cell without a reference takes the column after the previous cell.
            col_ = r ? ColumnOf(r) : nextCol_;
            if (col_ < 0 || col_ >= static_cast<long>(kMaxColumns)) {
                fault_ = "has a cell with the reference " + std::string(r ? r : "?");
                // Parsing goes on until the chunk ends, so the column must be a valid index in the
                // meantime; -1 would lead to a write outside row_.
                col_ = 0;
            }
            nextCol_ = col_ + 1;
            type_ = t ? t : "n";
            long xf = s ? std::atol(s) : 0;
            // A missing style means style 0. A style beyond the list, or a workbook without a
            // styles part, makes the cell neither a date nor a Boolean.
            date_ = xf >= 0 && static_cast<size_t>(xf) < dateXf_->size() && (*dateXf_)[static_cast<size_t>(xf)];
            bool_ = xf >= 0 && static_cast<size_t>(xf) < data_->boolXf.size() && data_->boolXf[static_cast<size_t>(xf)];
            text_.clear();
            inV_ = false;
        } else if (!std::strcmp(n, "v") || (!std::strcmp(n, "t") && type_ == "inlineStr")) {
            // From here Chars collects text. A t element counts only in an inline string; cells of
            // other types keep their value in v.
            inV_ = true;
        } else if (!std::strcmp(n, "rPh")) {
            inPh_ = true;  // phonetic runs are no part of the text
        }
    }
    void End(const char* n) override {
        if (!std::strcmp(n, "rPh")) {
            inPh_ = false;
        } else if (!std::strcmp(n, "v") || !std::strcmp(n, "t")) {
            inV_ = false;
        } else if (!std::strcmp(n, "c")) {
            // The value is built only now, when all of its text has arrived; expat may deliver one
            // value in several pieces.
            XCell c = Cell();
            if (c.kind != XCell::None) {
                // Fills up with empty cells as needed: a row whose only value is in column C
                // becomes three cells, the first two without a value. Trailing cells without a
                // value are not stored, so rows can differ in length.
                if (row_.size() <= static_cast<size_t>(col_)) row_.resize(static_cast<size_t>(col_) + 1);
                row_[static_cast<size_t>(col_)] = std::move(c);
            }
        } else if (!std::strcmp(n, "row")) {
            rows_.emplace_back(lastRow_ - 1, std::move(row_));  // a listed row is a row, values or not
            row_.clear();
        }
    }
    void Chars(const char* s, int len) override {
        if (inV_ && !inPh_) {
            text_.append(s, static_cast<size_t>(len));
            // The limit is 1,048,576 bytes. Feed raises the fault at the end of the current chunk,
            // which bounds how far a huge value can grow.
            if (text_.size() > (1u << 20)) fault_ = "has a cell value longer than 1 MB";
        }
    }
    // Converts the collected text according to the cell's t attribute. The result stays at kind
    // None when there is no value to report or when a fault was recorded.
    XCell Cell() {
        XCell c;
        if (type_ == "s") {
            int64_t i;
            // The text is a position in the shared strings: "3" picks the fourth one. It is
            // checked against the list because it comes from the file.
            if (!ParseInteger(text_, i) || i < 0 || static_cast<size_t>(i) >= strings_->size()) {
                fault_ = "refers to a shared string that does not exist";
                return c;
            }
            c.kind = XCell::Text;
            c.text = (*strings_)[static_cast<size_t>(i)];
        } else if (type_ == "inlineStr" || type_ == "str") {
            c.kind = XCell::Text;
            // Inline text still holds its escapes, while shared strings were unescaped when
            // BookParts read them.
            c.text = Unescape(text_);
        } else if (type_ == "b") {
            c.kind = XCell::Bool;
            c.num = Trim(text_) == "1";
        } else if (type_ == "e") {
            // an error value (#DIV/0! ...) reads as no value
        } else if (type_ == "d") {
            // A text that is not an ISO date leaves the cell without a value and does not fault
            // the sheet.
            if (ParseIsoDate(text_, c.num)) c.kind = XCell::Date;
        } else if (!Trim(text_).empty()) {
            if (!ParseCellNumber(text_, c.num)) {
                fault_ = "has a number cell holding " +
                         Quoted(CutText(reinterpret_cast<const unsigned char*>(text_.data()),
                                        static_cast<int32_t>(std::min<size_t>(text_.size(), 41)), 40));
                return c;
            }
            // The file stores dates, and some Booleans, as plain numbers, and only the style tells
            // them apart. A 1 with a date style becomes 2, which is 1 January 1900; with a Boolean
            // style any number other than 0 becomes 1.
            c.kind = date_ ? XCell::Date : bool_ ? XCell::Bool : XCell::Num;
            if (date_) c.num = SerialToDate(c.num, data_->base1904);
            if (bool_) c.num = c.num != 0;
        }
        return c;
    }

    Zip zip_;
    std::string path_, part_;
    std::shared_ptr<const BookData> data_;  // outlives the workbook reader
    // These point into data_ and are valid for as long as this object holds it.
    const std::vector<std::string>* strings_;
    const std::vector<bool>* dateXf_;
    std::vector<char> buf_ = std::vector<char>(65536);
    std::deque<std::pair<int64_t, std::vector<XCell>>> rows_;
    std::vector<XCell> row_;
    bool done_ = false, inV_ = false, inPh_ = false, date_ = false, bool_ = false;
    long col_ = 0, nextCol_ = 0, lastRow_ = 0;
    std::string type_, text_;
};

class XlsxBook : public WorkbookReader {
public:
    // Reads what all sheets share and leaves the sheets themselves for later. The sheet list names
    // only relation ids, so the relations part is needed to find each sheet's file.
    explicit XlsxBook(const std::string& path) : path_(path) {
        Zip z(path);
        if (!z.Has("xl/workbook.xml")) BadBook(path, "it is a zip archive without a workbook part");
        BookParts wb;
        wb.mode = BookParts::Workbook;
        wb.Run(z, "xl/workbook.xml");
        data_->base1904 = wb.base1904;
        BookParts rels;
        rels.mode = BookParts::Rels;
        rels.Run(z, "xl/_rels/workbook.xml.rels");
        for (auto& [name, id] : wb.sheets) {
            // names_ and parts_ grow together in workbook order, so one index serves both.
            auto it = rels.targets.find(id);
            if (it == rels.targets.end()) BadBook(path, "the sheet " + Quoted(name) + " has no part");
            names_.push_back(name);
            parts_.push_back(PartPath(it->second));
        }
        // Styles and shared strings are optional parts: without them no cell is taken as a date,
        // and any reference to a shared string is a fault.
        if (z.Has("xl/styles.xml")) {
            BookParts st;
            st.mode = BookParts::Styles;
            st.Run(z, "xl/styles.xml");
            // Each cell format is judged once here, so that reading a cell takes only a lookup by
            // its style number.
            for (int id : st.xfFormats) {
                auto it = st.formats.find(id);
                const std::string* code = it == st.formats.end() ? nullptr : &it->second;
                data_->dateXf.push_back(IsDateFormat(id, code));
                data_->boolXf.push_back(IsBoolFormat(code));
            }
        }
        if (z.Has("xl/sharedStrings.xml")) {
            BookParts ss;
            ss.mode = BookParts::Strings;
            ss.strings = &data_->strings;
            ss.Run(z, "xl/sharedStrings.xml");
        }
    }
    const std::vector<std::string>& Sheets() const override { return names_; }
    // Each call opens the archive again, so several sheets, or the same sheet twice, can be read
    // side by side.
    std::unique_ptr<SheetReader> Sheet(size_t i) override {
        return std::make_unique<XlsxSheet>(path_, parts_.at(i), data_);
    }

private:
    std::string path_;
    std::vector<std::string> names_, parts_;
    std::shared_ptr<BookData> data_ = std::make_shared<BookData>();
};

enum class BookKind { Missing, Xlsx, Xls };

// A missing file is a normal answer, because a new workbook may be about to be written there; a
// folder or a file of another kind is an error.
BookKind KindOf(const std::string& path) {
    if (!IsFile(path)) {
        if (IsDir(path)) Fail(errInvalidPath, Quoted(path) + " is a folder; an Excel database is a workbook file.");
        return BookKind::Missing;
    }
    std::string head = ReadFileHead(path, 8);
    // The length is tested first because an empty or very short file yields fewer bytes than asked
    // for; such a file ends at the error below.
    if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04") == 0) return BookKind::Xlsx;
    if (head.size() >= 8 && head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return BookKind::Xls;
    BadBook(path, "it is neither an .xlsx (zip) nor an .xls (compound document) workbook");
}

// Opening already reads the workbook's shared parts, so damage there is reported at once. A
// missing file is an error here, and callers that allow one test for it beforehand.
std::unique_ptr<WorkbookReader> OpenBook(const std::string& path) {
    switch (KindOf(path)) {
    case BookKind::Xlsx: return std::make_unique<XlsxBook>(path);
    case BookKind::Xls: return OpenXls(path);
    default: Fail(errFileNotFound, "Could not find the workbook " + Quoted(path) + ".");
    }
}

// ------------------------------------------------------------ sheet as table

bool AnyValue(const std::vector<XCell>& cells) {
    for (const XCell& c : cells)
        if (c.kind != XCell::None) return true;
    return false;
}

class SheetCursor : public TableCursor {
public:
    // Reads the whole sheet once to find its columns, then rewinds for the real reading. The first
    // row with any value is the header; rows before it are ignored. A sheet without any value has
    // no columns and no rows.
    SheetCursor(std::unique_ptr<SheetReader> r, std::string path, std::string sheet)
        : r_(std::move(r)), path_(std::move(path)), sheet_(std::move(sheet)) {
        std::vector<XCell> cells;
        std::vector<XCell> header;
        int64_t index = 0;
        bool found = false;
        while (!found && r_->NextRow(index, header)) found = AnyValue(header);
        if (found) {
            std::vector<int> kinds(header.size(), 0);  // bit per cell kind seen
            std::vector<int64_t> len(header.size(), 0);
            while (r_->NextRow(index, cells)) {
                // A row may reach further right than the header; the extra columns count too and
                // get made-up names.
                if (cells.size() > kinds.size()) {
                    kinds.resize(cells.size(), 0);
                    len.resize(cells.size(), 0);
                }
                for (size_t i = 0; i < cells.size(); ++i) {
                    if (cells[i].kind == XCell::None) continue;
                    // Collects the kinds met in a column as bits, so that a column with a single
                    // kind can be told from a mixed one by one comparison.
                    kinds[i] |= 1 << cells[i].kind;
                    // Measured on the text form of every kind, since a mixed column will be
                    // delivered as text.
                    len[i] = std::max<int64_t>(len[i], Utf8Length(Text(cells[i])));
                }
            }
            for (size_t i = 0; i < kinds.size(); ++i) {
                ColumnDef c;
                c.name = i < header.size() ? Trim(Text(header[i])) : "";
                // A column without a heading is named by its position: the third becomes F3.
                if (c.name.empty()) c.name = "F" + std::to_string(i + 1);
                // A repeated heading gets its position added: with Name in columns 1 and 2, the
                // second becomes Name_2.
                for (size_t j = 0; j < i; ++j)
                    if (IEquals(cols_[j].name, c.name)) c.name += "_" + std::to_string(i + 1);
                int k = kinds[i];
                // A column is typed as number, date or Boolean only if all its values are of that
                // kind. Mixed, textual and empty columns become text, or memo when a value is
                // longer than 255 characters.
                if (k == 1 << XCell::Num) c.type = dbDouble, c.size = 8;
                else if (k == 1 << XCell::Date) c.type = dbDate, c.size = 8;
                else if (k == 1 << XCell::Bool) c.type = dbBoolean, c.size = 1;
                else if (len[i] > 255) c.type = dbMemo, c.size = 0;
                else c.type = dbText, c.size = 255;
                cols_.push_back(c);
            }
        }
        Rewind();
    }
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    // Repeats the header search from the constructor and leaves at_ on the row after the header,
    // the next row to deliver.
    void Rewind() override {
        r_->Restart();
        std::vector<XCell> header;
        held_ = false;
        at_ = -1;
        while (r_->NextRow(at_, header))
            if (AnyValue(header)) break;
        ++at_;
    }
    // Rows between two listed rows come as rows of Nulls.
    bool Next(std::vector<Variant>& row) override {
        if (cols_.empty()) return false;
        // Holds one listed row back until its turn comes. With the header at index 0 and listed
        // rows 1 and 4, the calls deliver row 1, then Nulls for 2 and 3, then row 4.
        if (!held_) {
            if (!r_->NextRow(heldIndex_, held_cells_)) return false;
            held_ = true;
        }
        // Starts from all Nulls, so cells that are missing or beyond the row's end need no
        // handling of their own.
        row.assign(cols_.size(), Variant::Null());
        if (at_ >= 0 && at_ < heldIndex_) {
            ++at_;
            return true;
        }
        held_ = false;
        at_ = heldIndex_ + 1;
        const std::vector<XCell>& cells = held_cells_;
        for (size_t i = 0; i < cells.size() && i < cols_.size(); ++i) {
            const XCell& x = cells[i];
            if (x.kind == XCell::None) continue;
            // The column's type decides, not the cell's: in a text column a number or date is
            // delivered in its text form.
            switch (cols_[i].type) {
            case dbDouble: row[i] = Variant(x.num); break;
            case dbDate: row[i] = Variant::Date(x.num); break;
            case dbBoolean: row[i] = Variant(x.num != 0); break;
            default: row[i] = Variant(Text(x)); break;
            }
        }
        return true;
    }

    // The text form of a cell, used for headings, for measuring lengths and for the values of text
    // columns, so the length measured is that of the text delivered.
    static std::string Text(const XCell& x) {
        switch (x.kind) {
        case XCell::Text: return x.text;
        case XCell::Num: return FormatDouble(x.num);
        case XCell::Date: return FormatIsoDate(x.num);
        case XCell::Bool: return x.num != 0 ? "True" : "False";
        default: return "";
        }
    }

private:
    std::unique_ptr<SheetReader> r_;
    std::string path_, sheet_;
    std::vector<ColumnDef> cols_;
    bool held_ = false;
    int64_t heldIndex_ = 0, at_ = -1;
    std::vector<XCell> held_cells_;
};

// ------------------------------------------------------------ writing

// The cell of a value; c's text keeps its capacity for the next row.
void SetCell(XCell& c, const Variant& v) {
    // Resets every part of the cell, because it still holds the value of the previous row. Null
    // and Empty leave it without a value, and types not listed are stored as numbers.
    c.kind = XCell::None;
    c.num = 0;
    c.text.clear();
    switch (v.VarType()) {
    case vNull: case vEmpty: break;
    case vBoolean: c.kind = XCell::Bool, c.num = v.BoolValue(); break;
    case vDate: c.kind = XCell::Date, c.num = v.DateValue(); break;
    case vString: c.kind = XCell::Text, c.text = v.Text(); break;
    default: c.kind = XCell::Num, c.num = v.DoubleValue(); break;
    }
}

class ExcelBackend : public Backend {
public:
    ExcelBackend(std::string file, bool readOnly) : path_(std::move(file)), readOnly_(readOnly) {
        CheckDatabaseFile(path_, readOnly_, "workbook");
        if (KindOf(path_) != BookKind::Missing) OpenBook(path_);  // refuse a damaged workbook now
    }
    // Writes sheets that are still pending, but an error is lost here; callers who need to know
    // must call Close themselves.
    ~ExcelBackend() override {
        try {
            Close();
        } catch (...) {
        }
    }
    std::string Kind() const override { return "Excel"; }

    // Lists the sheets in the file as it is now, followed by those created here but not yet
    // written.
    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        if (IsFile(path_)) out = OpenBook(path_)->Sheets();
        for (auto& p : pending_) out.push_back(p->name);
        return out;
    }

    // Looks among the unwritten sheets first. Such a table opens with its columns but no rows,
    // because its rows sit in the spool until the workbook is written.
    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        for (auto& p : pending_)
            if (IEquals(p->name, name)) return MakeMemoryCursor(p->cols, {});
        if (IsFile(path_)) {
            auto book = OpenBook(path_);
            const auto& sheets = book->Sheets();
            // Accepts the form "Sheet1$" for Sheet1. The name is also compared as given, so a
            // sheet whose own name ends in $ can still be found.
            std::string want = name.size() > 1 && name.back() == '$' ? name.substr(0, name.size() - 1) : name;
            for (size_t i = 0; i < sheets.size(); ++i)
                if (IEquals(sheets[i], want) || IEquals(sheets[i], name))
                    return std::make_unique<SheetCursor>(book->Sheet(i), path_, sheets[i]);
        }
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: the workbook " + Quoted(path_) +
                                    " has no sheet of that name.");
    }

    // Only prepares the sheet; the workbook is not changed until Close. All refusals come before
    // anything is added to pending_.
    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        for (auto& n : TableNames())
            if (IEquals(n, name)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(path_) + ".");
        CheckSheetName(name, path_);
        // The workbook's kind is found once for the table: its rows are
        // spooled in that kind's form.
        const bool xls = WritesXls();
        if (cols.size() > (xls ? kXlsColumns : kXlsxColumns))
            Fail(errFieldType, "The table " + Quoted(name) + " has more fields than a sheet of " + Quoted(path_) +
                                   " has columns (" + std::to_string(xls ? kXlsColumns : kXlsxColumns) + ").");
        for (auto& c : cols)
            if (c.type == dbBinary || c.type == dbLongBinary)
                Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(name) +
                                       ": an Excel sheet cannot hold binary data.");
        // A workbook whose sheets cannot be kept is refused now, not at the end.
        if (IsFile(path_)) Rewrite("", {}, false);
        auto p = std::make_unique<NewSheet>();
        p->name = name;
        p->cols = cols;
        p->xls = xls;
        // A temporary file without a name, which the system removes when it is closed, so large
        // tables need not be held in memory.
        p->spool = std::tmpfile();
        if (!p->spool) Fail(errDiskIO, "Could not make a temporary file for the sheet " + Quoted(name) + ": " + std::strerror(errno) + ".");
        std::vector<XCell> header(cols.size());
        for (size_t i = 0; i < cols.size(); ++i) header[i].kind = XCell::Text, header[i].text = cols[i].name;
        // The field names go into the spool first and so become the sheet's first row, which
        // SheetCursor later reads as the header.
        AppendRow(*p, header);
        // Added only after the header was spooled; a failure before this leaves no half-made sheet
        // behind.
        pending_.push_back(std::move(p));
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override;

    void DropTable(const std::string& name) override {
        // Writes the pending sheets first, because dropping works on the file; this is how a table
        // that was just created can be dropped too.
        Close();
        bool found = false;
        std::vector<std::string> sheets = TableNames();
        for (auto& n : sheets) found = found || IEquals(n, name);
        if (!found)
            Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": the workbook " + Quoted(path_) +
                                        " has no sheet of that name.");
        if (sheets.size() == 1) {
            RemoveFile(path_);  // a workbook needs a sheet: the last one goes with its file
            return;
        }
        Rewrite(name, {}, true);
    }

    // Adds the new sheets to the workbook as it now is.
    void Close() override {
        if (pending_.empty()) return;
        // Taken out of the member before anything can fail. After an error a second Close, such as
        // the destructor's, finds nothing to do, and the sheets are given up.
        auto sheets = std::move(pending_);
        pending_.clear();
        // Tells the sinks that the sheet pointers they hold are no longer valid.
        ++closes_;
        std::vector<NewSheet*> add;
        for (auto& p : sheets) add.push_back(p.get());
        std::unique_ptr<WorkbookReader> now;
        // The file is read again because it may have changed since CreateTable checked the name; a
        // sheet of the same name is refused, not replaced.
        if (IsFile(path_)) now = OpenBook(path_);
        if (now)
            for (auto& n : now->Sheets())
                for (NewSheet* s : add)
                    if (IEquals(n, s->name))
                        Fail(errTableExists, "The sheet " + Quoted(s->name) + " was not added to " + Quoted(path_) +
                                                 ": a sheet of that name was added there meanwhile.");
        // The rows were spooled in the form of one kind of workbook, so the kind is checked again
        // before they are copied in.
        const bool xls = WritesXls();
        for (NewSheet* s : add)
            if (s->xls != xls)
                Fail(errNotSupported, "The sheet " + Quoted(s->name) + " was not added to " + Quoted(path_) +
                                          ": it was begun for " + (s->xls ? "an Excel 97-2003" : "an .xlsx") +
                                          " workbook, and one of the other kind was put there meanwhile.");
        // All new sheets go into a single rewrite, and the checks above cover every one of them
        // before the file is touched.
        Rewrite("", add, true);
    }

    // How often the new sheets were written out: a sink's sheet is still
    // pending while this stays as it was when the sink found it.
    uint64_t Closes() const { return closes_; }

    // The pointer stays valid until Close. Creating more tables does not disturb it, since the
    // queue holds pointers and the sheets themselves do not move.
    NewSheet* Pending(const std::string& name) {
        for (auto& p : pending_)
            if (IEquals(p->name, name)) return p.get();
        return nullptr;
    }

    // Checks and appends one row of values, Nulls included.
    void Append(NewSheet& s, const std::vector<Variant>& row) {
        static const Variant none;
        std::vector<XCell>& cells = s.cells;
        // The cells belong to the sheet and are reused for each row. A short row is filled with
        // Nulls, and values beyond the last column are ignored.
        cells.resize(s.cols.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            XCell& c = cells[i];
            SetCell(c, i < row.size() ? row[i] : none);
            const std::string& field = s.cols[i].name;
            // Runs before the date test below, since comparisons with NaN are false and would let
            // it through.
            if ((c.kind == XCell::Num || c.kind == XCell::Date) && !std::isfinite(c.num))
                Fail(errConversion, "The value of field " + Quoted(field) + " of sheet " + Quoted(s.name) +
                                        " is not a finite number, which a workbook cannot hold.");
            if (c.kind == XCell::Text && Utf8Length(c.text) > 32767)
                Fail(errFieldTooSmall, "The value of field " + Quoted(field) + " of sheet " + Quoted(s.name) +
                                           " is longer than the 32767 characters an Excel cell holds.");
            // Allows times of day from 0 up to 1 and dates from 2, which is 1 January 1900, as
            // DateToSerial does for that calendar. A value such as 1.5 falls on 31 December 1899
            // and is refused.
            if (c.kind == XCell::Date && (c.num < 0 || (c.num >= 1 && c.num < 2)))
                Fail(errConversion, "The date " + Quoted(FormatIsoDate(c.num)) + " of field " + Quoted(field) +
                                        " of sheet " + Quoted(s.name) + " lies before 1900, which Excel cannot hold.");
        }
        // Reached only when every value has passed, so a refused row leaves nothing in the spool.
        AppendRow(s, cells);
    }

private:
    // An existing file keeps its own kind whatever its name says; the extension matters only for a
    // new one.
    bool WritesXls() const {
        BookKind k = KindOf(path_);
        if (k != BookKind::Missing) return k == BookKind::Xls;
        return Extension(path_) != ".xlsx";
    }
    void AppendRow(NewSheet& s, const std::vector<XCell>& cells) {
        if (s.xls) XlsAppendRow(s, cells, path_);
        else XlsxAppendRow(s, cells, path_);
    }
    // With write false this is a trial run to learn whether the other sheets can be kept. Only the
    // .xls side does anything then; for .xlsx the call has no effect.
    void Rewrite(const std::string& drop, const std::vector<NewSheet*>& add, bool write) {
        if (WritesXls()) XlsRewrite(path_, drop, add, write);
        else if (write) XlsxRewrite(path_, drop, add);
    }

    std::string path_;
    bool readOnly_;
    std::deque<std::unique_ptr<NewSheet>> pending_;
    uint64_t closes_ = 0;
};

class ExcelSink : public TableSink {
public:
    // Holds a plain reference, so the backend must outlive the sink. Database::Close keeps to this
    // by closing its recordsets before the backend.
    ExcelSink(ExcelBackend& be, std::string name) : be_(be), name_(std::move(name)) {}
    void Append(const std::vector<Variant>& row) override {
        // The sheet is looked up by name only when the workbook was written
        // since the last row.
        if (!sheet_ || closes_ != be_.Closes()) {
            // After Close the old pointer refers to a destroyed sheet, so it is looked up again.
            // Usually nothing is found then, and the row is refused with errClosed.
            sheet_ = be_.Pending(name_);
            closes_ = be_.Closes();
        }
        if (!sheet_) Fail(errClosed, "The workbook holding the sheet " + Quoted(name_) + " has been written and closed.");
        be_.Append(*sheet_, row);
    }
    // Nothing to do for a single sheet: its rows reach the workbook when the backend closes,
    // together with those of the other new sheets.
    void Finish() override {}

private:
    ExcelBackend& be_;
    std::string name_;
    NewSheet* sheet_ = nullptr;
    uint64_t closes_ = 0;
};

std::unique_ptr<TableSink> ExcelBackend::OpenSink(const std::string& name) {
    // Only sheets still waiting to be written can take rows. One that is already in the file is
    // refused, even if it was created here before an earlier Close.
    if (!Pending(name))
        Fail(errNotSupported, "Records can be added only to sheets created through this database; " + Quoted(name) +
                                  " was not.");
    return std::make_unique<ExcelSink>(*this, name);
}

}  // namespace

std::unique_ptr<Backend> MakeExcelBackend(const std::string& file, bool readOnly) {
    return std::make_unique<ExcelBackend>(file, readOnly);
}

}  // namespace vt::deskdb
