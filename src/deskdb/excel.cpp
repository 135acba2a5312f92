// Excel workbooks: each sheet is a table, its first row the field names.
// Reading: .xlsx (a zip of XML parts, through minizip and expat, streamed
// sheet by sheet) and legacy .xls (FreeXL); the kind is told by the file's
// first bytes, not by its name. Writing: .xlsx through libxlsxwriter. As
// libxlsxwriter only makes new workbooks, adding or dropping a sheet of an
// existing workbook writes a new one with the values of its other sheets
// (formatting and formulas are not kept) and puts it in the file's place.
#include <expat.h>
#include <freexl.h>
#include <unzip.h>
#include <xlsxwriter.h>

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
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

// A number cell's text. The writer keeps 16 significant digits, so the
// largest doubles are written as 1.797693134862316E+308, just beyond the
// double range; such a text stands for the largest double, not a fault.
bool ParseCellNumber(const std::string& text, double& out) {
    if (ParseNumber(text, out)) return true;
    static locale_t cloc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string s = Trim(text);
    if (s.empty()) return false;
    char* end = nullptr;
    long double x = strtold_l(s.c_str(), &end, cloc);
    if (end != s.c_str() + s.size() || !std::isfinite(x)) return false;
    const long double limit = static_cast<long double>(std::numeric_limits<double>::max()) * (1.0L + 1e-15L);
    if (std::fabs(x) <= static_cast<long double>(std::numeric_limits<double>::max()) || std::fabs(x) > limit)
        return false;
    out = x < 0 ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    return true;
}

constexpr uint32_t kMaxColumns = 16384;
constexpr uint32_t kMaxRows = 1048576;

struct XCell {
    enum Kind { None, Num, Date, Bool, Text } kind = None;
    double num = 0;
    std::string text;
};

// Rows of one sheet, in order, with their 0-based row numbers; rows
// without any value are not given.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    virtual void Restart() = 0;
    virtual bool NextRow(int64_t& index, std::vector<XCell>& cells) = 0;
};

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    virtual const std::vector<std::string>& Sheets() const = 0;
    virtual std::unique_ptr<SheetReader> Sheet(size_t index) = 0;
};

[[noreturn]] void BadBook(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The workbook " + Quoted(path) + " is not valid: " + what + ".");
}

// Excel day numbers count 29 February 1900, which never was.
double SerialToDate(double s) { return s < 61 && s >= 1 ? s + 1 : s; }

// ------------------------------------------------------------ .xlsx

class Zip {
public:
    Zip(const std::string& path) : path_(path) {
        z_ = unzOpen64(path.c_str());
        if (!z_) BadBook(path, "it is not a zip archive");
    }
    ~Zip() {
        if (open_) unzCloseCurrentFile(z_);
        unzClose(z_);
    }
    bool Has(const std::string& name) { return unzLocateFile(z_, name.c_str(), 2) == UNZ_OK; }
    void OpenEntry(const std::string& name) {
        if (open_) unzCloseCurrentFile(z_);
        open_ = false;
        if (unzLocateFile(z_, name.c_str(), 2) != UNZ_OK) BadBook(path_, "the part " + name + " is missing");
        if (unzOpenCurrentFile(z_) != UNZ_OK) BadBook(path_, "the part " + name + " cannot be opened");
        open_ = true;
        entry_ = name;
    }
    // Up to n bytes of the open entry; 0 at its end.
    size_t Read(char* buf, size_t n) {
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
        const char* c = std::strrchr(name, ':');
        return c ? c + 1 : name;
    }
    static const char* Attr(const char** attrs, const char* want) {
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], want) == 0) return attrs[i + 1];
        return nullptr;
    }

    void Begin() {
        if (p_) XML_ParserFree(p_);
        p_ = XML_ParserCreate("UTF-8");
        if (!p_) Fail(errDiskIO, "Out of memory for an XML parser.");
        XML_SetUserData(p_, this);
        XML_SetElementHandler(
            p_, [](void* u, const char* n, const char** a) { static_cast<XmlPass*>(u)->Start(Local(n), a); },
            [](void* u, const char* n) { static_cast<XmlPass*>(u)->End(Local(n)); });
        XML_SetCharacterDataHandler(p_, [](void* u, const char* s, int len) { static_cast<XmlPass*>(u)->Chars(s, len); });
    }
    void Feed(const char* buf, size_t n, bool last, const std::string& path, const std::string& part) {
        if (XML_Parse(p_, buf, static_cast<int>(n), last) == XML_STATUS_ERROR)
            BadBook(path, "the part " + part + " is not well-formed XML (" + XML_ErrorString(XML_GetErrorCode(p_)) +
                              " at line " + std::to_string(XML_GetCurrentLineNumber(p_)) + ")");
        if (!fault_.empty()) BadBook(path, "the part " + part + " " + fault_);
    }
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
    long col = 0;
    int n = 0;
    for (; *ref >= 'A' && *ref <= 'Z'; ++ref, ++n) {
        col = col * 26 + (*ref - 'A' + 1);
        if (col > static_cast<long>(kMaxColumns)) return -1;
    }
    return n ? col - 1 : -1;
}

bool IsDateFormat(int id, const std::string& code) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (id < 164) return false;
    bool quoted = false, bracket = false;
    for (char c : code) {
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '[') bracket = true;
        else if (!quoted && c == ']') bracket = false;
        else if (!quoted && !bracket && std::strchr("dDyYhHsS", c)) return true;
    }
    return false;
}

struct BookParts : XmlPass {
    enum Mode { Workbook, Rels, Styles, Strings } mode;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relation id
    std::map<std::string, std::string> targets;
    std::map<int, std::string> formats;
    std::vector<int> xfFormats;
    bool inXfs = false;
    std::vector<std::string>* strings = nullptr;
    bool inSi = false, inT = false, inPh = false;
    std::string cur;

    void Start(const char* n, const char** a) override {
        switch (mode) {
        case Workbook:
            if (!std::strcmp(n, "sheet")) {
                const char* name = Attr(a, "name");
                const char* id = Attr(a, "r:id");
                if (!name || !id) fault_ = "names a sheet without its name or relation";
                else sheets.emplace_back(name, id);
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
                inXfs = true;
            } else if (inXfs && !std::strcmp(n, "xf")) {
                const char* id = Attr(a, "numFmtId");
                xfFormats.push_back(id ? std::atoi(id) : 0);
            }
            break;
        case Strings:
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
            strings->push_back(std::move(cur));
            cur.clear();
        }
    }
    void Chars(const char* s, int len) override {
        if (mode == Strings && inT) cur.append(s, static_cast<size_t>(len));
    }
};

std::string PartPath(std::string target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    return "xl/" + target;
}

// What every sheet of an .xlsx needs: its shared strings and date styles.
struct BookData {
    std::vector<std::string> strings;
    std::vector<bool> dateXf;
};

// Streams the rows of one sheet part.
class XlsxSheet : public SheetReader, XmlPass {
public:
    XlsxSheet(std::string path, std::string part, std::shared_ptr<const BookData> data)
        : zip_(path), path_(std::move(path)), part_(std::move(part)), data_(std::move(data)),
          strings_(&data_->strings), dateXf_(&data_->dateXf) {
        Restart();
    }
    void Restart() override {
        Begin();
        zip_.OpenEntry(part_);
        done_ = false;
        rows_.clear();
        lastRow_ = 0;
    }
    bool NextRow(int64_t& index, std::vector<XCell>& cells) override {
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
            long rn = r ? std::atol(r) : lastRow_ + 1;
            if (rn <= lastRow_ || rn > static_cast<long>(kMaxRows)) fault_ = "has rows out of order";
            lastRow_ = rn;
        } else if (!std::strcmp(n, "c")) {
            const char* r = Attr(a, "r");
            const char* t = Attr(a, "t");
            const char* s = Attr(a, "s");
            col_ = r ? ColumnOf(r) : nextCol_;
            if (col_ < 0 || col_ >= static_cast<long>(kMaxColumns)) {
                fault_ = "has a cell with the reference " + std::string(r ? r : "?");
                col_ = 0;
            }
            nextCol_ = col_ + 1;
            type_ = t ? t : "n";
            long xf = s ? std::atol(s) : 0;
            date_ = xf >= 0 && static_cast<size_t>(xf) < dateXf_->size() && (*dateXf_)[static_cast<size_t>(xf)];
            text_.clear();
            inV_ = false;
        } else if (!std::strcmp(n, "v") || (!std::strcmp(n, "t") && type_ == "inlineStr")) {
            inV_ = true;
        }
    }
    void End(const char* n) override {
        if (!std::strcmp(n, "v") || !std::strcmp(n, "t")) {
            inV_ = false;
        } else if (!std::strcmp(n, "c")) {
            XCell c = Cell();
            if (c.kind != XCell::None) {
                if (row_.size() <= static_cast<size_t>(col_)) row_.resize(static_cast<size_t>(col_) + 1);
                row_[static_cast<size_t>(col_)] = std::move(c);
            }
        } else if (!std::strcmp(n, "row")) {
            if (!row_.empty()) rows_.emplace_back(lastRow_ - 1, std::move(row_));
            row_.clear();
        }
    }
    void Chars(const char* s, int len) override {
        if (inV_) {
            text_.append(s, static_cast<size_t>(len));
            if (text_.size() > (1u << 20)) fault_ = "has a cell value longer than 1 MB";
        }
    }
    XCell Cell() {
        XCell c;
        if (type_ == "s") {
            int64_t i;
            if (!ParseInteger(text_, i) || i < 0 || static_cast<size_t>(i) >= strings_->size()) {
                fault_ = "refers to a shared string that does not exist";
                return c;
            }
            c.kind = XCell::Text;
            c.text = (*strings_)[static_cast<size_t>(i)];
        } else if (type_ == "inlineStr" || type_ == "str") {
            c.kind = XCell::Text;
            c.text = text_;
        } else if (type_ == "b") {
            c.kind = XCell::Bool;
            c.num = Trim(text_) == "1";
        } else if (type_ == "e") {
            // an error value (#DIV/0! ...) reads as no value
        } else if (type_ == "d") {
            if (ParseIsoDate(text_, c.num)) c.kind = XCell::Date;
        } else if (!Trim(text_).empty()) {
            if (!ParseCellNumber(text_, c.num)) {
                fault_ = "has a number cell holding " + Quoted(text_.substr(0, 40));
                return c;
            }
            c.kind = date_ ? XCell::Date : XCell::Num;
            if (date_) c.num = SerialToDate(c.num);
        }
        return c;
    }

    Zip zip_;
    std::string path_, part_;
    std::shared_ptr<const BookData> data_;  // outlives the workbook reader
    const std::vector<std::string>* strings_;
    const std::vector<bool>* dateXf_;
    std::vector<char> buf_ = std::vector<char>(65536);
    std::deque<std::pair<int64_t, std::vector<XCell>>> rows_;
    std::vector<XCell> row_;
    bool done_ = false, inV_ = false, date_ = false;
    long col_ = 0, nextCol_ = 0, lastRow_ = 0;
    std::string type_, text_;
};

class XlsxBook : public WorkbookReader {
public:
    explicit XlsxBook(const std::string& path) : path_(path) {
        Zip z(path);
        if (!z.Has("xl/workbook.xml")) BadBook(path, "it is a zip archive without a workbook part");
        BookParts wb;
        wb.mode = BookParts::Workbook;
        wb.Run(z, "xl/workbook.xml");
        BookParts rels;
        rels.mode = BookParts::Rels;
        rels.Run(z, "xl/_rels/workbook.xml.rels");
        for (auto& [name, id] : wb.sheets) {
            auto it = rels.targets.find(id);
            if (it == rels.targets.end()) BadBook(path, "the sheet " + Quoted(name) + " has no part");
            names_.push_back(name);
            parts_.push_back(PartPath(it->second));
        }
        if (z.Has("xl/styles.xml")) {
            BookParts st;
            st.mode = BookParts::Styles;
            st.Run(z, "xl/styles.xml");
            for (int id : st.xfFormats) data_->dateXf.push_back(IsDateFormat(id, st.formats[id]));
        }
        if (z.Has("xl/sharedStrings.xml")) {
            BookParts ss;
            ss.mode = BookParts::Strings;
            ss.strings = &data_->strings;
            ss.Run(z, "xl/sharedStrings.xml");
        }
    }
    const std::vector<std::string>& Sheets() const override { return names_; }
    std::unique_ptr<SheetReader> Sheet(size_t i) override {
        return std::make_unique<XlsxSheet>(path_, parts_.at(i), data_);
    }

private:
    std::string path_;
    std::vector<std::string> names_, parts_;
    std::shared_ptr<BookData> data_ = std::make_shared<BookData>();
};

// ------------------------------------------------------------ .xls

class XlsHandle {
public:
    explicit XlsHandle(const std::string& path) {
        int r = freexl_open(path.c_str(), &h_);
        if (r != FREEXL_OK) {
            h_ = nullptr;
            BadBook(path, "FreeXL cannot read it as an Excel 97-2003 workbook (error " + std::to_string(r) + ")");
        }
    }
    ~XlsHandle() {
        if (h_) freexl_close(h_);
    }
    const void* get() const { return h_; }

private:
    const void* h_ = nullptr;
};

class XlsSheet : public SheetReader {
public:
    XlsSheet(const std::string& path, unsigned short index) : path_(path), h_(path) {
        if (freexl_select_active_worksheet(h_.get(), index) != FREEXL_OK ||
            freexl_worksheet_dimensions(h_.get(), &rows_, &cols_) != FREEXL_OK)
            BadBook(path, "the sheet " + std::to_string(index + 1) + " cannot be read");
    }
    void Restart() override { row_ = 0; }
    bool NextRow(int64_t& index, std::vector<XCell>& cells) override {
        while (row_ < rows_) {
            unsigned r = row_++;
            index = r;
            cells.assign(cols_, XCell());
            bool any = false;
            for (unsigned short c = 0; c < cols_; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h_.get(), r, c, &v) != FREEXL_OK)
                    BadBook(path_, "the cell at row " + std::to_string(r + 1) + ", column " + std::to_string(c + 1) +
                                       " cannot be read");
                XCell& x = cells[c];
                switch (v.type) {
                case FREEXL_CELL_INT: x.kind = XCell::Num, x.num = v.value.int_value; break;
                case FREEXL_CELL_DOUBLE: x.kind = XCell::Num, x.num = v.value.double_value; break;
                case FREEXL_CELL_TEXT: case FREEXL_CELL_SST_TEXT:
                    if (v.value.text_value) x.kind = XCell::Text, x.text = AsUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE: case FREEXL_CELL_DATETIME: case FREEXL_CELL_TIME:
                    if (v.value.text_value && ParseIsoDate(v.value.text_value, x.num)) x.kind = XCell::Date;
                    break;
                default: break;
                }
                any = any || x.kind != XCell::None;
            }
            while (!cells.empty() && cells.back().kind == XCell::None) cells.pop_back();
            if (any) return true;
        }
        return false;
    }

private:
    std::string path_;
    XlsHandle h_;
    unsigned rows_ = 0, row_ = 0;
    unsigned short cols_ = 0;
};

class XlsBook : public WorkbookReader {
public:
    explicit XlsBook(const std::string& path) : path_(path) {
        XlsHandle h(path);
        unsigned count = 0;
        if (freexl_get_info(h.get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) BadBook(path, "it lists no sheets");
        for (unsigned i = 0; i < count && i < 65535; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(h.get(), static_cast<unsigned short>(i), &name) != FREEXL_OK || !name)
                BadBook(path, "the name of sheet " + std::to_string(i + 1) + " cannot be read");
            names_.push_back(AsUtf8(name));
        }
    }
    const std::vector<std::string>& Sheets() const override { return names_; }
    std::unique_ptr<SheetReader> Sheet(size_t i) override {
        return std::make_unique<XlsSheet>(path_, static_cast<unsigned short>(i));
    }

private:
    std::string path_;
    std::vector<std::string> names_;
};

enum class BookKind { Missing, Xlsx, Xls };

BookKind KindOf(const std::string& path) {
    if (!IsFile(path)) {
        if (IsDir(path)) Fail(errInvalidPath, Quoted(path) + " is a folder; an Excel database is a workbook file.");
        return BookKind::Missing;
    }
    std::string head = ReadFileHead(path, 8);
    if (head.size() >= 4 && head.compare(0, 4, "PK\x03\x04") == 0) return BookKind::Xlsx;
    if (head.size() >= 8 && head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return BookKind::Xls;
    BadBook(path, "it is neither an .xlsx (zip) nor an .xls (compound document) workbook");
}

std::unique_ptr<WorkbookReader> OpenBook(const std::string& path) {
    switch (KindOf(path)) {
    case BookKind::Xlsx: return std::make_unique<XlsxBook>(path);
    case BookKind::Xls: return std::make_unique<XlsBook>(path);
    default: Fail(errFileNotFound, "Could not find the workbook " + Quoted(path) + ".");
    }
}

// ------------------------------------------------------------ sheet as table

class SheetCursor : public TableCursor {
public:
    SheetCursor(std::unique_ptr<SheetReader> r, std::string path, std::string sheet)
        : r_(std::move(r)), path_(std::move(path)), sheet_(std::move(sheet)) {
        std::vector<XCell> cells;
        std::vector<XCell> header;
        int64_t index = 0;
        if (r_->NextRow(index, header)) {
            std::vector<int> kinds(header.size(), 0);  // bit per cell kind seen
            std::vector<int64_t> len(header.size(), 0);
            while (r_->NextRow(index, cells)) {
                if (cells.size() > kinds.size()) {
                    kinds.resize(cells.size(), 0);
                    len.resize(cells.size(), 0);
                }
                for (size_t i = 0; i < cells.size(); ++i) {
                    if (cells[i].kind == XCell::None) continue;
                    kinds[i] |= 1 << cells[i].kind;
                    len[i] = std::max<int64_t>(len[i], Utf8Length(Text(cells[i])));
                }
            }
            for (size_t i = 0; i < kinds.size(); ++i) {
                ColumnDef c;
                c.name = i < header.size() ? Trim(Text(header[i])) : "";
                if (c.name.empty()) c.name = "F" + std::to_string(i + 1);
                for (size_t j = 0; j < i; ++j)
                    if (IEquals(cols_[j].name, c.name)) c.name += "_" + std::to_string(i + 1);
                int k = kinds[i];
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
    void Rewind() override {
        r_->Restart();
        std::vector<XCell> header;
        held_ = false;
        at_ = -1;
        if (r_->NextRow(at_, header)) ++at_;
    }
    // Rows between two rows with values come as rows of Nulls.
    bool Next(std::vector<Variant>& row) override {
        if (!held_) {
            if (!r_->NextRow(heldIndex_, held_cells_)) return false;
            held_ = true;
        }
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
            switch (cols_[i].type) {
            case dbDouble: row[i] = Variant(x.num); break;
            case dbDate: row[i] = Variant::Date(x.num); break;
            case dbBoolean: row[i] = Variant(x.num != 0); break;
            default: row[i] = Variant(Text(x)); break;
            }
        }
        return true;
    }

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

// libxlsxwriter writes numbers with printf, which follows the process
// locale: under a German locale 2.5 became "2,5", a cell no reader takes.
// Every call into the writer runs with the C locale's numbers.
class CNumbers {
public:
    CNumbers() : saved_(uselocale(Locale())) {}
    ~CNumbers() { uselocale(saved_); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    static locale_t Locale() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return c;
    }
    locale_t saved_;
};

// A new workbook being written next to the file it will replace.
class NewBook {
public:
    NewBook(const std::string& target) : target_(target), tmp_(target + ".vtnew") {
        CNumbers c;
        lxw_workbook_options opt{};
        opt.constant_memory = 1;
        std::string dir = DirName(target);
        tmpdir_ = dir;
        opt.tmpdir = tmpdir_.data();
        wb_ = workbook_new_opt(tmp_.c_str(), &opt);
        if (!wb_) Fail(errDiskIO, "Could not create the workbook " + Quoted(target) + ".");
        date_ = workbook_add_format(wb_);
        format_set_num_format(date_, "yyyy-mm-dd");
        stamp_ = workbook_add_format(wb_);
        format_set_num_format(stamp_, "yyyy-mm-dd hh:mm:ss");
        time_ = workbook_add_format(wb_);
        format_set_num_format(time_, "hh:mm:ss");
    }
    ~NewBook() {
        CNumbers c;
        if (wb_) {
            workbook_close(wb_);
            std::remove(tmp_.c_str());
        }
    }
    lxw_worksheet* AddSheet(const std::string& name) {
        CNumbers c;
        lxw_error e = workbook_validate_sheet_name(wb_, name.c_str());
        if (e != LXW_NO_ERROR)
            Fail(errInvalidName, Quoted(name) + " cannot be the name of a sheet of " + Quoted(target_) + ": " +
                                     lxw_strerror(e) + ".");
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
        if (!ws) Fail(errDiskIO, "Could not add the sheet " + Quoted(name) + " to " + Quoted(target_) + ".");
        return ws;
    }
    // Writes a cell; what the format cannot hold raises, naming field and sheet.
    void Put(lxw_worksheet* ws, uint32_t row, uint16_t col, const XCell& c, const std::string& field,
             const std::string& sheet) {
        CNumbers cn;
        lxw_error e = LXW_NO_ERROR;
        switch (c.kind) {
        case XCell::None: return;
        case XCell::Num: e = worksheet_write_number(ws, row, col, c.num, nullptr); break;
        case XCell::Bool: e = worksheet_write_boolean(ws, row, col, c.num != 0, nullptr); break;
        case XCell::Text:
            if (Utf8Length(c.text) > 32767)
                Fail(errFieldTooSmall, "The value of field " + Quoted(field) + " of sheet " + Quoted(sheet) +
                                           " is longer than the 32767 characters an Excel cell holds.");
            if (c.text.empty()) return;
            e = worksheet_write_string(ws, row, col, c.text.c_str(), nullptr);
            break;
        case XCell::Date: {
            double v = c.num;
            if (v >= 2 && v < 61) v -= 1;
            else if (v < 0 || (v >= 1 && v < 2))
                Fail(errConversion, "The date " + Quoted(FormatIsoDate(c.num)) + " of field " + Quoted(field) +
                                        " of sheet " + Quoted(sheet) + " lies before 1900, which Excel cannot hold.");
            lxw_format* f = v < 1 ? time_ : HasTimePart(c.num) ? stamp_ : date_;
            e = worksheet_write_number(ws, row, col, v, f);
            break;
        }
        }
        if (e != LXW_NO_ERROR)
            Fail(errDiskIO, "Could not write field " + Quoted(field) + " of sheet " + Quoted(sheet) + " to " +
                                Quoted(target_) + ": " + lxw_strerror(e) + ".");
    }
    void Commit() {
        lxw_error e;
        {
            CNumbers c;
            e = workbook_close(wb_);
        }
        wb_ = nullptr;
        if (e != LXW_NO_ERROR) {
            std::remove(tmp_.c_str());
            Fail(errDiskIO, "Could not write the workbook " + Quoted(target_) + ": " + lxw_strerror(e) + ".");
        }
        ReplaceFile(tmp_, target_);
    }

private:
    std::string target_, tmp_, tmpdir_;
    lxw_workbook* wb_ = nullptr;
    lxw_format *date_ = nullptr, *stamp_ = nullptr, *time_ = nullptr;
};

XCell CellOf(const Variant& v) {
    XCell c;
    switch (v.VarType()) {
    case vNull: case vEmpty: break;
    case vBoolean: c.kind = XCell::Bool, c.num = v.BoolValue(); break;
    case vDate: c.kind = XCell::Date, c.num = v.DateValue(); break;
    case vString: c.kind = XCell::Text, c.text = v.Text(); break;
    default: c.kind = XCell::Num, c.num = v.DoubleValue(); break;
    }
    return c;
}

struct PendingSheet {
    std::string name;
    std::vector<ColumnDef> cols;
    lxw_worksheet* ws = nullptr;
    uint32_t rows = 1;
};

class ExcelSink;

class ExcelBackend : public Backend {
public:
    ExcelBackend(std::string file, bool readOnly) : path_(std::move(file)), readOnly_(readOnly) {
        CheckDatabaseFile(path_, readOnly_, "workbook");
        if (KindOf(path_) != BookKind::Missing) OpenBook(path_);  // refuse a damaged workbook now
    }
    ~ExcelBackend() override {
        try {
            Close();
        } catch (...) {
        }
    }
    std::string Kind() const override { return "Excel"; }

    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        if (IsFile(path_)) out = OpenBook(path_)->Sheets();
        for (auto& p : pending_) out.push_back(p.name);
        return out;
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        for (auto& p : pending_)
            if (IEquals(p.name, name)) return MakeMemoryCursor(p.cols, {});
        if (IsFile(path_)) {
            auto book = OpenBook(path_);
            const auto& sheets = book->Sheets();
            std::string want = name.size() > 1 && name.back() == '$' ? name.substr(0, name.size() - 1) : name;
            for (size_t i = 0; i < sheets.size(); ++i)
                if (IEquals(sheets[i], want) || IEquals(sheets[i], name))
                    return std::make_unique<SheetCursor>(book->Sheet(i), path_, sheets[i]);
        }
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: the workbook " + Quoted(path_) +
                                    " has no sheet of that name.");
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        for (auto& n : TableNames())
            if (IEquals(n, name)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(path_) + ".");
        if (cols.size() > kMaxColumns) Fail(errFieldType, "The table " + Quoted(name) + " has more fields than a sheet has columns.");
        for (auto& c : cols)
            if (c.type == dbBinary || c.type == dbLongBinary)
                Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(name) +
                                       ": an Excel sheet cannot hold binary data.");
        if (!book_) StartRewrite("");
        PendingSheet p;
        p.name = name;
        p.cols = cols;
        p.ws = book_->AddSheet(name);
        for (size_t i = 0; i < cols.size(); ++i) {
            XCell h;
            h.kind = XCell::Text;
            h.text = cols[i].name;
            book_->Put(p.ws, 0, static_cast<uint16_t>(i), h, cols[i].name, name);
        }
        pending_.push_back(std::move(p));
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override;

    void DropTable(const std::string& name) override {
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
        StartRewrite(name);
        Close();
    }

    void Close() override {
        if (!book_) return;
        auto b = std::move(book_);
        pending_.clear();
        b->Commit();
    }

    PendingSheet* Pending(const std::string& name) {
        for (auto& p : pending_)
            if (IEquals(p.name, name)) return &p;
        return nullptr;
    }
    NewBook& book() { return *book_; }

private:
    // Starts the new workbook with the values of every present sheet but skip.
    void StartRewrite(const std::string& skip) {
        auto nb = std::make_unique<NewBook>(path_);
        if (IsFile(path_)) {
            auto old = OpenBook(path_);
            for (size_t i = 0; i < old->Sheets().size(); ++i) {
                const std::string& sn = old->Sheets()[i];
                if (!skip.empty() && IEquals(sn, skip)) continue;
                lxw_worksheet* ws = nb->AddSheet(sn);
                auto r = old->Sheet(i);
                std::vector<XCell> cells;
                int64_t row = 0;
                while (r->NextRow(row, cells))
                    for (size_t c = 0; c < cells.size(); ++c)
                        nb->Put(ws, static_cast<uint32_t>(row), static_cast<uint16_t>(c), cells[c],
                                "column " + std::to_string(c + 1), sn);
            }
        }
        book_ = std::move(nb);
    }

    std::string path_;
    bool readOnly_;
    std::unique_ptr<NewBook> book_;
    std::deque<PendingSheet> pending_;
};

class ExcelSink : public TableSink {
public:
    ExcelSink(ExcelBackend& be, std::string name) : be_(be), name_(std::move(name)) {}
    void Append(const std::vector<Variant>& row) override {
        PendingSheet* p = be_.Pending(name_);
        if (!p) Fail(errClosed, "The workbook holding the sheet " + Quoted(name_) + " has been written and closed.");
        if (p->rows >= kMaxRows)
            Fail(errFieldTooSmall, "The sheet " + Quoted(name_) + " is full: an Excel sheet holds 1048576 rows.");
        for (size_t i = 0; i < row.size() && i < p->cols.size(); ++i)
            be_.book().Put(p->ws, p->rows, static_cast<uint16_t>(i), CellOf(row[i]), p->cols[i].name, name_);
        ++p->rows;
    }
    void Finish() override {}

private:
    ExcelBackend& be_;
    std::string name_;
};

std::unique_ptr<TableSink> ExcelBackend::OpenSink(const std::string& name) {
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
