// Writing .xlsx workbooks: a new package, or an existing one changed in
// place. Adding a sheet adds its part, its entry in the workbook's sheet
// list, its relation and its content type (and, for dates, three number
// formats at the end of the styles); dropping one takes those out again.
// Every other part is copied as it was stored, byte for byte.
#include <expat.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "deskdb/excel_book.h"
#include "deskdb/util.h"

namespace vt::deskdb::xl {

namespace {

// Root namespace of the workbook, sheet and styles parts written below. PrefixOf compares a file's
// bindings with kRelNs as plain text, so these strings must stay exactly as they are.
const char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kSheetType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kSheetCt[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
// The order is a contract with XlsxAppendRow and WriteSheetPart: code '1' takes the first format
// (date), '2' the second (date and time) and '3' the third (time). The backslashes are part of the
// format code and mark the next character as literal.
const char* const kFormats[] = {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss", "hh:mm:ss"};

// Appends s to o as XML text (an attribute's value when attr).
void EscTo(std::string& o, const std::string& s, bool attr) {
    // Bytes of 0x80 and above count as plain, so UTF-8 passes through whole. The underscore is not
    // plain, because it may begin text that reads as an escape and needs the look-ahead further
    // down.
    auto plain = [attr](unsigned char c) {
        return c >= 0x20 ? c != '&' && c != '<' && c != '>' && c != '_' && (c != '"' || !attr) : c == '\t' || c == '\n';
    };
    for (size_t i = 0; i < s.size(); ++i) {
        size_t j = i;
        while (j < s.size() && plain(static_cast<unsigned char>(s[j]))) ++j;
        // Copies the whole run of plain bytes at once. What follows handles the one byte that
        // stopped the run, and the loop's ++i then steps over it.
        o.append(s, i, j - i);
        if (j == s.size()) break;
        i = j;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '"') o += "&quot;";
        else if (c == '\r') o += "&#13;";  // a parser would make a literal CR a LF
        else if (c < 0x20) {
            // Characters XML cannot hold, in Excel's own escape.
            char buf[8];
            // Seven characters and the terminating zero fill buf exactly: byte 1 gives "_x0001_".
            // Because control bytes leave here only as text, the \x01, \x02 and \x03 that mark
            // dates in a sheet's spool cannot come from a cell's text.
            std::snprintf(buf, sizeof buf, "_x%04X_", c);
            o += buf;
        } else if (s.size() - i >= 7 && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 3])) && std::isxdigit(static_cast<unsigned char>(s[i + 4])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 5])) && s[i + 6] == '_') {
            // Only the underscore is replaced; the rest of the text follows as plain bytes.
            // "_x0041_" becomes "_x005F_x0041_", which a reader turns back into "_x0041_" rather
            // than "A".
            o += "_x005F_";  // a text that looks like an escape stays that text
        } else {
            o.push_back('_');
        }
    }
}

std::string Esc(const std::string& s, bool attr) {
    std::string o;
    EscTo(o, s, attr);
    return o;
}

// Letters of a zero-based column, filled into the cache up to the column asked for. The reference
// points into a vector that a later call may grow, so use or copy it before asking for another
// column.
const std::string& ColumnLetters(size_t col) {
    static std::vector<std::string> cache;  // the engine runs on one thread
    while (cache.size() <= col) {
        std::string letters;
        // Column letters are a base-26 count without a zero, hence the c - 1 in both steps. Index
        // 27 gives c = 28: 27 % 26 = 1 adds 'B', c becomes 27 / 26 = 1, which puts 'A' in front,
        // so the result is "AB".
        size_t c = cache.size() + 1;
        while (c) {
            letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
            c = (c - 1) / 26;
        }
        cache.push_back(std::move(letters));
    }
    return cache[col];
}

// Takes zero-based row and column; row 0, column 0 is "A1".
std::string CellRef(uint32_t row, size_t col) { return ColumnLetters(col) + std::to_string(row + 1); }

// std::to_chars writes the shortest text that reads back as the same double, with "." whatever the
// locale. It adds no terminating zero, so the length has to come from the returned pointer.
void AppendShortest(std::string& o, double v) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    o.append(buf, r.ptr);
}

// ------------------------------------------------------------ XML parts as text

struct Node {
    std::string qname, local, prefix;
    std::vector<std::pair<std::string, std::string>> attrs;
    size_t start = 0, startLen = 0;  // the start tag
    size_t close = std::string::npos, end = 0;  // the end tag (npos for <x/>), after the element
    int depth = 0, parent = -1;
    // Looks up an attribute by its name as written, prefix included. The result is null when the
    // attribute is missing and otherwise points into this node.
    const std::string* Attr(const std::string& name) const {
        for (auto& [k, v] : attrs)
            if (k == name) return &v;
        return nullptr;
    }
};

// What the parser's callbacks share. The stack holds indices and not pointers, because nodes may
// move in memory as the vector grows.
struct Scan {
    std::vector<Node> nodes;
    std::vector<int> stack;
    XML_Parser p = nullptr;
};

// Lists the elements of a part in document order, so index 0 is the root and a parent comes before
// its children. The parser is made without namespace handling: names keep their prefixes and xmlns
// declarations show up as ordinary attributes, which PrefixOf needs.
std::vector<Node> ScanXml(const std::string& text, const std::string& path, const std::string& part) {
    Scan sc;
    sc.p = XML_ParserCreate("UTF-8");
    if (!sc.p) Fail(errDiskIO, "Out of memory for an XML parser.");
    XML_SetUserData(sc.p, &sc);
    XML_SetElementHandler(
        sc.p,
        [](void* u, const char* n, const char** a) {
            Scan& s = *static_cast<Scan*>(u);
            Node nd;
            nd.qname = n;
            const char* c = std::strchr(n, ':');
            nd.local = c ? c + 1 : n;
            nd.prefix = c ? std::string(n, static_cast<size_t>(c - n)) : "";
            for (int i = 0; a[i]; i += 2) nd.attrs.emplace_back(a[i], a[i + 1]);
            // expat reports positions in bytes of the input, so start and startLen cut the tag out
            // of the original text exactly as it was written.
            nd.start = static_cast<size_t>(XML_GetCurrentByteIndex(s.p));
            nd.startLen = static_cast<size_t>(XML_GetCurrentByteCount(s.p));
            nd.depth = static_cast<int>(s.stack.size());
            nd.parent = s.stack.empty() ? -1 : s.stack.back();
            s.stack.push_back(static_cast<int>(s.nodes.size()));
            s.nodes.push_back(std::move(nd));
        },
        [](void* u, const char*) {
            Scan& s = *static_cast<Scan*>(u);
            Node& nd = s.nodes[static_cast<size_t>(s.stack.back())];
            s.stack.pop_back();
            size_t at = static_cast<size_t>(XML_GetCurrentByteIndex(s.p));
            size_t len = static_cast<size_t>(XML_GetCurrentByteCount(s.p));
            // For <x/> expat reports the end as an event of zero bytes. The element then ends with
            // its start tag, and close stays npos, which InsertInto takes as the sign of an empty
            // element.
            if (len == 0) nd.end = nd.start + nd.startLen;
            else nd.close = at, nd.end = at + len;
        });
    // The size fits an int, since OldZip::Read refuses parts larger than 256 MB and the other
    // texts scanned come from the short template.
    bool ok = XML_Parse(sc.p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_ERROR;
    // The error has to be fetched before the parser is freed in the next step.
    std::string why = ok ? "" : XML_ErrorString(XML_GetErrorCode(sc.p));
    XML_ParserFree(sc.p);
    if (!ok) BadBook(path, "the part " + part + " is not well-formed XML (" + why + ")");
    if (sc.nodes.empty()) BadBook(path, "the part " + part + " is empty");
    return sc.nodes;
}

// Edits of one text, applied from the end so that offsets stay right.
struct Edits {
    std::vector<std::tuple<size_t, size_t, std::string>> list;  // at, length replaced, new text
    void Replace(size_t at, size_t len, std::string s) { list.emplace_back(at, len, std::move(s)); }
    void Insert(size_t at, std::string s) { Replace(at, 0, std::move(s)); }
    std::string Apply(std::string text) {
        // The stable sort keeps edits at the same offset in the order they were added, and each
        // goes in at that offset. Of two inserts at 10, "A" and then "B", the result reads "BA".
        std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return std::get<0>(a) > std::get<0>(b); });
        for (auto& [at, len, s] : list) text.replace(at, len, s);
        return text;
    }
};

// A start tag with attribute name set to value (added when missing).
std::string SetAttr(const std::string& tag, const std::string& name, const std::string& value) {
    size_t p = 0;
    while ((p = tag.find(name, p)) != std::string::npos) {
        // A match counts only with a blank before it and an equals sign after it. Looking for
        // "count" therefore passes over "uniqueCount", and the search resumes behind the rejected
        // match.
        bool startOk = p > 0 && std::isspace(static_cast<unsigned char>(tag[p - 1]));
        size_t q = p + name.size();
        while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q]))) ++q;
        if (startOk && q < tag.size() && tag[q] == '=') {
            ++q;
            while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q]))) ++q;
            // Keeps whichever quote the file used, single or double, and replaces only what stands
            // between the pair.
            char quote = tag[q];
            size_t e = tag.find(quote, q + 1);
            return tag.substr(0, q + 1) + value + tag.substr(e);
        }
        p = q;
    }
    // The new attribute goes in front of ">" or "/>", so an empty element stays one.
    size_t end = tag.size() - (tag.size() >= 2 && tag[tag.size() - 2] == '/' ? 2 : 1);
    return tag.substr(0, end) + " " + name + "=\"" + value + "\"" + tag.substr(end);
}

std::string WithAttr(const std::string& text, const Node& n, const std::string& name, const std::string& value) {
    return SetAttr(text.substr(n.start, n.startLen), name, value);
}

// A prefix bound to ns on the root element, or "".
std::string PrefixOf(const Node& root, const std::string& ns) {
    for (auto& [k, v] : root.attrs)
        if (v == ns && k.rfind("xmlns:", 0) == 0) return k.substr(6);
    return "";
}

std::string Q(const std::string& prefix, const std::string& local) { return prefix.empty() ? local : prefix + ":" + local; }

// The text between an element's start and end tags is insertable there; an
// element written <x/> is opened first.
void InsertInto(Edits& e, const std::string& text, const Node& n, const std::string& inner) {
    if (n.close != std::string::npos) {
        e.Insert(n.close, inner);
        return;
    }
    std::string tag = text.substr(n.start, n.startLen);
    // The last slash of an empty element's tag is the one before ">", even when attribute values
    // contain slashes. <sheets/> turns into <sheets>...</sheets>.
    size_t slash = tag.rfind('/');
    e.Replace(n.start, n.startLen, tag.substr(0, slash) + tag.substr(slash + 1) + inner + "</" + n.qname + ">");
}

// Counts direct children only, by parent index. Elements of the same name elsewhere in the part,
// such as the xf entries under cellStyleXfs, are left out.
int Children(const std::vector<Node>& nodes, size_t parent, const std::string& local) {
    int n = 0;
    for (auto& x : nodes)
        if (x.parent == static_cast<int>(parent) && x.local == local) ++n;
    return n;
}

// ------------------------------------------------------------ the zip

struct Part {
    std::string name;
    bool copy = true;  // raw copy from the old package
    std::string data;  // else the new content
};

// Read access to the package being changed. Each lookup moves the archive's single current-entry
// position, so entries are handled one after another, and the object has to live until the last
// CopyRaw is done.
class OldZip {
public:
    explicit OldZip(const std::string& path) : path_(path) {
        z_ = unzOpen64(path.c_str());
        if (!z_) BadBook(path, "it is not a zip archive");
    }
    ~OldZip() { unzClose(z_); }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int r = unzGoToFirstFile(z_); r == UNZ_OK; r = unzGoToNextFile(z_)) {
            char name[1024];
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(z_, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                BadBook(path_, "its zip directory is damaged");
            out.emplace_back(name);
        }
        return out;
    }
    // The 2 makes minizip ignore case, because part names in a package are compared without regard
    // to case.
    bool Has(const std::string& name) { return unzLocateFile(z_, name.c_str(), 2) == UNZ_OK; }
    std::string Read(const std::string& name) {
        if (unzLocateFile(z_, name.c_str(), 2) != UNZ_OK) BadBook(path_, "the part " + name + " is missing");
        if (unzOpenCurrentFile(z_) != UNZ_OK) BadBook(path_, "the part " + name + " cannot be opened");
        std::string out;
        char buf[65536];
        for (;;) {
            int n = unzReadCurrentFile(z_, buf, sizeof buf);
            if (n < 0) {
                unzCloseCurrentFile(z_);
                BadBook(path_, "the part " + name + " is damaged");
            }
            if (n == 0) break;
            out.append(buf, static_cast<size_t>(n));
            // Checked while unpacking, on the bytes actually produced, so a small entry that
            // expands enormously is stopped without relying on the size its header states.
            if (out.size() > (size_t{256} << 20)) BadBook(path_, "the part " + name + " is larger than 256 MB");
        }
        // minizip compares the checksum when an entry that was read to its end is closed, so this
        // return value is the only report of a mismatch.
        if (unzCloseCurrentFile(z_) != UNZ_OK) BadBook(path_, "the part " + name + " fails its checksum");
        return out;
    }
    // Copies the entry's stored (compressed) bytes into zf unchanged.
    void CopyRaw(const std::string& name, zipFile zf, const std::string& target) {
        if (unzLocateFile(z_, name.c_str(), 2) != UNZ_OK) BadBook(path_, "the part " + name + " is missing");
        unz_file_info64 info;
        char nm[1024];
        // The stored name is fetched into nm and used for the copy. It may differ in case from the
        // name that was looked up, and the entry should keep its own spelling.
        if (unzGetCurrentFileInfo64(z_, &info, nm, sizeof nm, nullptr, 0, nullptr, 0) != UNZ_OK)
            BadBook(path_, "its zip directory is damaged");
        int method = 0, level = 0;
        // The last argument asks for raw reading: the bytes come out still compressed, along with
        // the method and level the new entry has to declare.
        if (unzOpenCurrentFile2(z_, &method, &level, 1) != UNZ_OK) BadBook(path_, "the part " + name + " cannot be opened");
        zip_fileinfo zi{};
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        // Sizes that do not fit 32 bits need the zip64 form, and minizip has to know that when the
        // entry is opened, before a byte is written.
        bool big = info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu;
        if (zipOpenNewFileInZip2_64(zf, nm, &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1, big ? 1 : 0) != ZIP_OK)
            Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
        char buf[65536];
        for (;;) {
            int n = unzReadCurrentFile(z_, buf, sizeof buf);
            if (n < 0) BadBook(path_, "the part " + name + " is damaged");
            if (n == 0) break;
            if (zipWriteInFileInZip(zf, buf, static_cast<unsigned>(n)) != ZIP_OK)
                Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
        }
        unzCloseCurrentFile(z_);
        // For a raw entry minizip sees only compressed bytes and cannot work out the original size
        // and checksum, so both are passed on from the old directory.
        if (zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) != ZIP_OK)
            Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
    }

private:
    std::string path_;
    unzFile z_ = nullptr;
};

// The stamp of every part the engine writes: 1 January 1980, midnight (the
// DOS date in the high half, the time of day in the low half).
constexpr uLong kPartStamp = ((0u << 9 | 1u << 5 | 1u) << 16) | 0u;

// Writes a part held in memory, compressed, with the fixed stamp in place of the clock's time.
// target serves only to name the workbook in the error message.
void WriteNew(zipFile zf, const std::string& name, const std::string& data, const std::string& target) {
    zip_fileinfo zi{};
    zi.dosDate = kPartStamp;
    if (zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                              data.size() >= 0xFFFFFFFFu ? 1 : 0) != ZIP_OK ||
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zf) != ZIP_OK)
        Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
}

// A new sheet's part from its spool, its dates given the style indices.
void WriteSheetPart(zipFile zf, const std::string& name, NewSheet& s, int dateXf, bool base1904,
                    const std::string& target) {
    zip_fileinfo zi{};
    zi.dosDate = kPartStamp;
    // The fastest deflate: a sheet of many rows is packed in half the time,
    // for a file a sixth larger.
    if (zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_BEST_SPEED, 1) != ZIP_OK)
        Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
    // Sends a piece of the sheet to the open zip entry. The sheet is streamed this way, so its
    // size in memory does not grow with the number of rows.
    auto put = [&](const std::string& t) {
        if (zipWriteInFileInZip(zf, t.data(), static_cast<unsigned>(t.size())) != ZIP_OK)
            Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
    };
    // The dimension is known up front because the rows are already in the spool. Three rows of two
    // columns give "A1:B3"; a sheet without rows or columns gives "A1:A1".
    put(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") + kMainNs +
        "\" xmlns:r=\"" + kRelNs + "\"><dimension ref=\"A1:" +
        CellRef(s.rows ? s.rows - 1 : 0, s.cols.empty() ? 0 : s.cols.size() - 1) + "\"/>");
    std::string cols;
    for (size_t c = 0; c < s.cols.size(); ++c)
        if (s.cols[c].type == dbDate)  // wide enough for a date and time
            cols += "<col min=\"" + std::to_string(c + 1) + "\" max=\"" + std::to_string(c + 1) + "\" width=\"20\" customWidth=\"1\"/>";
    put((cols.empty() ? "" : "<cols>" + cols + "</cols>") + std::string("<sheetData>"));
    // The spool was last written to, and C requires a flush or a repositioning before the same
    // stream is read.
    std::fflush(s.spool);
    std::rewind(s.spool);
    std::string buf(1 << 16, '\0'), out, date;
    // These two flags and the text in date live outside the read loop, because a marker and what
    // follows it may fall into different 64 KB blocks.
    bool marker = false, inDate = false;
    for (;;) {
        size_t n = std::fread(buf.data(), 1, buf.size(), s.spool);
        if (n == 0) break;
        out.clear();
        // Runs of plain bytes are copied whole; the markers are \x01 (a date
        // style's code follows) and \x02 ... \x03 (an OLE date).
        for (size_t i = 0; i < n;) {
            if (marker) {
                // The code is a digit counted from '1', and dateXf is the index of the first of
                // the three added styles. With dateXf 5, code '2' gives style 6.
                out += std::to_string(dateXf + (buf[i] - '1'));
                marker = false;
                ++i;
            } else if (inDate) {
                const char* e = static_cast<const char*>(std::memchr(buf.data() + i, '\x03', n - i));
                const size_t j = e ? static_cast<size_t>(e - buf.data()) : n;
                // Without an end marker in this block the part seen so far is kept, and the rest
                // is appended when the next block is read.
                date.append(buf, i, j - i);
                i = j;
                if (!e) break;
                ++i;
                inDate = false;
                double ole = 0, serial = 0;
                std::from_chars(date.data(), date.data() + date.size(), ole);
                // The day number depends on whether the workbook counts from 1900 or 1904, which
                // is known only now; this is why the spool holds OLE dates. A date the chosen
                // system cannot hold goes to DateTooEarly.
                if (!DateToSerial(ole, base1904, serial)) DateTooEarly(ole, s.name, target, base1904);
                AppendShortest(out, serial);
            } else {
                size_t j = i;
                while (j < n && buf[j] != '\x01' && buf[j] != '\x02') ++j;
                out.append(buf, i, j - i);
                if (j == n) break;
                if (buf[j] == '\x01') marker = true;
                else inDate = true, date.clear();
                i = j + 1;
            }
        }
        put(out);
    }
    put("</sheetData></worksheet>");
    if (zipCloseFileInZip(zf) != ZIP_OK) Fail(errDiskIO, "Could not write the workbook " + Quoted(target) + ".");
}

// The parts of a new, empty package.
std::map<std::string, std::string> Template() {
    // The map's order is also the order of the parts in a new package: "[Content_Types].xml" sorts
    // first, then "_rels/.rels", then the parts under "xl/".
    std::map<std::string, std::string> t;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    t["[Content_Types].xml"] =
        head +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "</Types>";
    t["_rels/.rels"] = head +
                       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                       "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    // The sheet list starts out empty and is filled by the same edits that extend an existing
    // workbook, so both cases take one path through XlsxRewrite.
    t["xl/workbook.xml"] = head + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs +
                           "\"><bookViews><workbookView activeTab=\"0\"/></bookViews><sheets></sheets></workbook>";
    t["xl/_rels/workbook.xml.rels"] =
        head +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
    // Has one cell format, index 0, the default of cells without a style. The date styles of a new
    // workbook therefore become 1, 2 and 3.
    t["xl/styles.xml"] = head + "<styleSheet xmlns=\"" + kMainNs +
                         "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                         "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                         "</styleSheet>";
    return t;
}

// Turns a relation's target into a part name without a leading slash. base is the folder of the
// relation's source and must end in a slash. With base "xl/", "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml", "/xl/styles.xml" gives "xl/styles.xml" and "../custom/a.xml" gives
// "custom/a.xml".
std::string PartOf(const std::string& base, const std::string& target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string dir = base;
    std::string t = target;
    while (t.rfind("../", 0) == 0) {
        t = t.substr(3);
        size_t p = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
        dir = p == std::string::npos ? "" : dir.substr(0, p + 1);
    }
    return dir + t;
}

}  // namespace

// Appends one row to the sheet's spool as finished XML, except for dates, which stay between
// markers until WriteSheetPart knows the workbook. The rows become part of a workbook only when
// XlsxRewrite is given this sheet.
void XlsxAppendRow(NewSheet& s, const std::vector<XCell>& cells, const std::string& path) {
    if (s.rows >= kXlsxRows)
        Fail(errFieldTooSmall, "The sheet " + Quoted(s.name) + " of " + Quoted(path) + " is full: an Excel sheet holds 1048576 rows.");
    const uint32_t row = s.rows;
    char num[16];
    // The row number is turned into text once and reused for the row and for each of its cells. It
    // counts from 1, while s.rows counts from 0.
    const size_t numLen = static_cast<size_t>(std::to_chars(num, num + sizeof num, row + 1).ptr - num);
    // The line buffer belongs to the sheet and is only cleared here, so its memory is reused from
    // row to row.
    std::string& o = s.line;
    o.clear();
    o += "<row r=\"";
    o.append(num, numLen);
    o += '"';
    // A row without values is still written, as <row r="3"/>, and still counted, so the rows after
    // it keep their numbers.
    bool any = std::any_of(cells.begin(), cells.end(), [](const XCell& c) { return c.kind != XCell::None; });
    if (!any) {
        o += "/>";
    } else {
        o += ">";
        for (size_t i = 0; i < cells.size(); ++i) {
            const XCell& c = cells[i];
            // An empty cell is left out without shifting the others, as each cell carries its own
            // reference. Values at indices 0 and 2 of the first row become A1 and C1.
            if (c.kind == XCell::None) continue;
            o += "<c r=\"";
            o += ColumnLetters(i);
            o.append(num, numLen);
            switch (c.kind) {
            case XCell::None: break;
            case XCell::Num:
                o += "\"><v>";
                AppendShortest(o, c.num);
                o += "</v></c>";
                break;
            case XCell::Bool: o += c.num != 0 ? "\" t=\"b\"><v>1</v></c>" : "\" t=\"b\"><v>0</v></c>"; break;
            case XCell::Date: {
                // The style and the day number follow when the workbook is known.
                char code = c.num >= 0 && c.num < 1 ? '3' : HasTimePart(c.num) ? '2' : '1';
                o += "\" s=\"\x01";
                // The code is added on its own because a digit written directly after \x01 in the
                // literal would be read as part of the hex escape.
                o += code;
                o += "\"><v>\x02";
                AppendShortest(o, c.num);
                o += "\x03</v></c>";
                // Tells XlsxRewrite that the workbook needs the date styles; without it no styles
                // are added, and dateXf would stay 0.
                s.anyDates = true;
                break;
            }
            case XCell::Text:
                // Texts are stored in the cell itself, so a new sheet needs no change to a shared
                // string table. xml:space keeps leading and trailing blanks.
                o += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                EscTo(o, c.text, false);
                o += "</t></is></c>";
                break;
            }
        }
        o += "</row>";
    }
    if (std::fwrite(o.data(), 1, o.size(), s.spool) != o.size())
        Fail(errDiskIO, "Could not write the rows of sheet " + Quoted(s.name) + " to a temporary file.");
    // Raised only after the whole row was written, since the count gives the next row its number
    // and later the sheet its dimension.
    ++s.rows;
}

// Drops the sheet named drop (none when empty or not found) and adds the sheets of add, in one
// pass. The changes are worked out on the parts' texts first; then a complete new package is
// written beside the old one and put in its place at the end.
void XlsxRewrite(const std::string& path, const std::string& drop, const std::vector<NewSheet*>& add) {
    const bool existing = IsFile(path);
    std::unique_ptr<OldZip> oz;
    std::vector<Part> parts;
    std::map<std::string, std::string> tmpl;
    // Hides from the code below whether a part comes from the old package or from the template.
    auto read = [&](const std::string& name) -> std::string {
        if (oz) return oz->Read(name);
        return tmpl.at(name);
    };
    auto has = [&](const std::string& name) { return oz ? oz->Has(name) : tmpl.count(name) > 0; };
    if (existing) {
        oz = std::make_unique<OldZip>(path);
        for (auto& n : oz->Names()) parts.push_back({n, true, ""});
    } else {
        tmpl = Template();
        for (auto& [n, d] : tmpl) parts.push_back({n, false, d});
    }
    const std::string wbName = "xl/workbook.xml", relName = "xl/_rels/workbook.xml.rels", ctName = "[Content_Types].xml";
    if (!has(wbName) || !has(relName) || !has(ctName))
        BadBook(path, "it is a zip archive without a workbook part, its relations or its content types");
    std::string wb = read(wbName), rels = read(relName), ct = read(ctName);
    // The nodes hold offsets into wb, rels and ct, so these three strings must stay untouched
    // until Apply runs on them near the end.
    auto wbN = ScanXml(wb, path, wbName);
    auto relN = ScanXml(rels, path, relName);
    auto ctN = ScanXml(ct, path, ctName);
    Edits wbE, relE, ctE;
    std::set<std::string> removed;
    std::vector<Part> added;

    // Relations by id, sheets in order.
    std::map<std::string, std::string> targets;
    std::set<std::string> ids;
    int maxRid = 0;
    for (auto& n : relN)
        if (n.local == "Relationship" && n.Attr("Id")) {
            const std::string& id = *n.Attr("Id");
            ids.insert(id);
            if (n.Attr("Target")) targets[id] = *n.Attr("Target");
            // The highest number used after "rId" is where the ids of new relations continue. Ids
            // of another form are kept in ids as well, so a new one cannot repeat them.
            if (id.rfind("rId", 0) == 0) maxRid = std::max(maxRid, std::atoi(id.c_str() + 3));
        }
    int sheetsNode = -1, sheetIndex = 0, dropIndex = -1;
    bool base1904 = false;
    for (auto& n : wbN)
        if (n.local == "workbookPr" && n.Attr("date1904"))
            base1904 = *n.Attr("date1904") == "1" || *n.Attr("date1904") == "true";
    unsigned maxSheetId = 0;
    std::string dropRid;
    for (size_t i = 0; i < wbN.size(); ++i) {
        const Node& n = wbN[i];
        if (n.local == "sheets") sheetsNode = static_cast<int>(i);
        if (n.local != "sheet") continue;
        // Taken before the drop is looked at, so a new sheet gets a number above that of the
        // dropped one too.
        if (n.Attr("sheetId")) maxSheetId = std::max<unsigned>(maxSheetId, static_cast<unsigned>(std::atol(n.Attr("sheetId")->c_str())));
        // expat has already decoded the attribute, so the name compares directly with plain text,
        // without regard to case.
        if (!drop.empty() && n.Attr("name") && IEquals(*n.Attr("name"), drop)) {
            dropIndex = sheetIndex;
            // The relation id is recognized by its ending, because the prefix is the file's
            // choice; "sheetId" does not match, for lack of the colon.
            for (auto& [k, v] : n.attrs)
                if (k.size() > 3 && k.compare(k.size() - 3, 3, ":id") == 0) dropRid = v;
            wbE.Replace(n.start, n.end - n.start, "");
        }
        // The dropped sheet is counted too: localSheetId, activeTab and firstSheet are zero-based
        // positions in the list as it was before the drop.
        ++sheetIndex;
    }
    if (sheetsNode < 0) BadBook(path, "the part " + wbName + " has no sheet list");
    const int sheetCount = sheetIndex;

    if (dropIndex >= 0) {
        std::string part;
        for (auto& n : relN)
            if (n.local == "Relationship" && n.Attr("Id") && *n.Attr("Id") == dropRid) {
                relE.Replace(n.start, n.end - n.start, "");
                if (n.Attr("Target")) part = PartOf("xl/", *n.Attr("Target"));
            }
        // The calculation chain lists cells of every sheet; Excel makes it anew.
        for (auto& n : relN)
            if (n.local == "Relationship" && n.Attr("Type") && n.Attr("Target")) {
                const std::string& t = *n.Attr("Type");
                if (t.size() >= 10 && t.compare(t.size() - 10, 10, "/calcChain") == 0) {
                    relE.Replace(n.start, n.end - n.start, "");
                    // The part has to go together with its relation, or it would remain in the
                    // package with nothing pointing to it.
                    removed.insert(PartOf("xl/", *n.Attr("Target")));
                }
            }
        if (!part.empty()) {
            removed.insert(part);
            size_t slash = part.find_last_of('/');
            // The sheet's own relations go with it: for "xl/worksheets/sheet2.xml" that is
            // "xl/worksheets/_rels/sheet2.xml.rels". A sheet may have none; a name in removed that
            // matches no part has no effect.
            removed.insert(part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels");
        }
        for (size_t i = 0; i < wbN.size(); ++i) {
            const Node& n = wbN[i];
            if (n.local == "definedName" && n.Attr("localSheetId")) {
                // Names local to the dropped sheet go, and those of later sheets move down by one.
                // After dropping index 1, a localSheetId of 2 becomes 1 and 0 stays.
                int id = std::atoi(n.Attr("localSheetId")->c_str());
                if (id == dropIndex) wbE.Replace(n.start, n.end - n.start, "");
                else if (id > dropIndex) wbE.Replace(n.start, n.startLen, WithAttr(wb, n, "localSheetId", std::to_string(id - 1)));
            } else if (n.local == "workbookView") {
                // Both attributes sit in one tag, so they are changed in a copy that is replaced
                // once; two edits of the same range would spoil each other.
                std::string tag = wb.substr(n.start, n.startLen);
                bool changed = false;
                for (const char* a : {"activeTab", "firstSheet"}) {
                    if (!n.Attr(a)) continue;
                    int v = std::atoi(n.Attr(a)->c_str());
                    // With three sheets and index 1 dropped, 2 becomes 1 and 1 becomes 0. A
                    // position beyond the remaining sheets also falls back to 0.
                    int nv = v > dropIndex ? v - 1 : v == dropIndex ? 0 : v;
                    if (nv >= sheetCount - 1) nv = 0;
                    if (nv != v) tag = SetAttr(tag, a, std::to_string(nv)), changed = true;
                }
                if (changed) wbE.Replace(n.start, n.startLen, tag);
            }
        }
        for (auto& n : ctN)
            if (n.local == "Override" && n.Attr("PartName") && removed.count(n.Attr("PartName")->substr(1)))
                ctE.Replace(n.start, n.end - n.start, "");
    }

    // New sheets.
    std::string relPrefix = PrefixOf(wbN[0], kRelNs);
    // New entries take the prefix of the sheet list, so that in a workbook written with <x:sheets>
    // they become <x:sheet>.
    const std::string elemPrefix = wbN[static_cast<size_t>(sheetsNode)].prefix;
    std::string sheetXml, relXml, ctXml;
    bool dates = false;
    std::vector<std::string> newParts;
    std::set<std::string> taken;
    for (auto& p : parts) taken.insert(p.name);
    int next = 1;
    for (NewSheet* s : add) {
        std::string part;
        // Takes the first free number. The name of a part being removed counts as free, so
        // replacing a sheet can reuse its file name; next only grows, so two new sheets never get
        // the same one.
        do part = "xl/worksheets/sheet" + std::to_string(next++) + ".xml";
        while (taken.count(part) && !removed.count(part));
        taken.insert(part);
        std::string rid;
        do rid = "rId" + std::to_string(++maxRid);
        while (ids.count(rid));
        ids.insert(rid);
        sheetXml += "<" + Q(elemPrefix, "sheet") + " name=\"" + Esc(s->name, true) + "\" sheetId=\"" +
                    std::to_string(++maxSheetId) + "\" " +
                    (relPrefix.empty() ? std::string("xmlns:r=\"") + kRelNs + "\" r:id=\"" : Q(relPrefix, "id") + "=\"") +
                    rid + "\"/>";
        // The target begins with a slash and so names the part from the package's root, a form
        // PartOf understands when the workbook is changed again.
        relXml += "<Relationship Id=\"" + rid + "\" Type=\"" + kSheetType + "\" Target=\"/" + part + "\"/>";
        ctXml += "<Override PartName=\"/" + part + "\" ContentType=\"" + kSheetCt + "\"/>";
        // Kept parallel to add: newParts[i] is the part that add[i] is written to at the end.
        newParts.push_back(part);
        dates = dates || s->anyDates;
    }
    if (!add.empty()) {
        InsertInto(wbE, wb, wbN[static_cast<size_t>(sheetsNode)], sheetXml);
        InsertInto(relE, rels, relN[0], relXml);
    }

    // Number formats and cell styles for dates.
    int dateXf = 0;
    std::string stylesName;
    std::string styles;
    if (dates) {
        for (auto& n : relN)
            if (n.local == "Relationship" && n.Attr("Type") && n.Attr("Target")) {
                const std::string& t = *n.Attr("Type");
                if (t.size() >= 7 && t.compare(t.size() - 7, 7, "/styles") == 0) stylesName = PartOf("xl/", *n.Attr("Target"));
            }
        if (stylesName.empty()) {
            stylesName = "xl/styles.xml";
            std::string rid;
            do rid = "rId" + std::to_string(++maxRid);
            while (ids.count(rid));
            relE.list.clear();
            if (!add.empty()) InsertInto(relE, rels, relN[0], relXml);
            InsertInto(relE, rels, relN[0],
                       "<Relationship Id=\"" + rid +
                           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                           "Target=\"styles.xml\"/>");
            ctXml += "<Override PartName=\"/xl/styles.xml\" "
                     "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
            styles = Template()["xl/styles.xml"];
            if (has(stylesName)) BadBook(path, "its styles part is not related to the workbook");
            // Entered without content; the edited styles are filled in at the end of this block.
            added.push_back({stylesName, false, ""});
        } else {
            styles = read(stylesName);
        }
        auto stN = ScanXml(styles, path, stylesName);
        Edits stE;
        // Numbers below 164 are reserved for built-in formats, so 163 is the floor. A new workbook
        // gets 164 to 166; one whose highest is 170 gets 171 to 173.
        int numFmts = -1, cellXfs = -1, maxFmt = 163;
        for (size_t i = 0; i < stN.size(); ++i) {
            if (stN[i].depth == 1 && stN[i].local == "numFmts") numFmts = static_cast<int>(i);
            if (stN[i].depth == 1 && stN[i].local == "cellXfs") cellXfs = static_cast<int>(i);
            if (stN[i].local == "numFmt" && stN[i].Attr("numFmtId"))
                maxFmt = std::max(maxFmt, std::atoi(stN[i].Attr("numFmtId")->c_str()));
        }
        const std::string sp = stN[0].prefix;
        std::string fmts, xfs;
        for (int k = 0; k < 3; ++k) {
            fmts += "<" + Q(sp, "numFmt") + " numFmtId=\"" + std::to_string(maxFmt + 1 + k) + "\" formatCode=\"" +
                    Esc(kFormats[k], true) + "\"/>";
            xfs += "<" + Q(sp, "xf") + " numFmtId=\"" + std::to_string(maxFmt + 1 + k) +
                   "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
        }
        if (numFmts >= 0) {
            const Node& n = stN[static_cast<size_t>(numFmts)];
            int count = Children(stN, static_cast<size_t>(numFmts), "numFmt") + 3;
            InsertInto(stE, styles, n, fmts);
            // Only when the element has an end tag. For an empty one InsertInto has already
            // replaced this tag, and a second edit of it would collide.
            if (n.close != std::string::npos) stE.Replace(n.start, n.startLen, WithAttr(styles, n, "count", std::to_string(count)));
        } else {
            // The schema wants numFmts as the first child of the style sheet, hence directly
            // behind the root's start tag.
            stE.Insert(stN[0].start + stN[0].startLen, "<" + Q(sp, "numFmts") + " count=\"3\">" + fmts + "</" + Q(sp, "numFmts") + ">");
        }
        if (cellXfs < 0) BadBook(path, "the part " + stylesName + " has no cell formats");
        const Node& n = stN[static_cast<size_t>(cellXfs)];
        // A cell names its style by position in cellXfs, counted from 0, so the number of existing
        // entries is the index of the first new one. With 12 entries the dates use 12, 13 and 14,
        // which is why the new ones must go at the end.
        dateXf = Children(stN, static_cast<size_t>(cellXfs), "xf");
        InsertInto(stE, styles, n, xfs);
        if (n.close != std::string::npos)
            stE.Replace(n.start, n.startLen, WithAttr(styles, n, "count", std::to_string(dateXf + 3)));
        styles = stE.Apply(styles);
        if (!added.empty() && added.back().name == stylesName) added.back().data = styles;
    }
    if (!ctXml.empty()) InsertInto(ctE, ct, ctN[0], ctXml);

    std::map<std::string, std::string> changed;
    changed[wbName] = wbE.Apply(wb);
    changed[relName] = relE.Apply(rels);
    changed[ctName] = ctE.Apply(ct);
    // A styles part added above carries its text in added; an existing one is listed here so that
    // the copy loop writes the new text in place of the old bytes.
    if (dates && (added.empty() || added.back().name != stylesName)) changed[stylesName] = styles;

    // Beside the target, because ReplaceFile needs both files in the same folder.
    std::string tmp = path + ".vtnew";
    zipFile zf = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
    if (!zf) Fail(errDiskIO, "Could not write the workbook " + Quoted(path) + ": " + std::strerror(errno) + ".");
    // Until ReplaceFile runs, the old workbook is only read. When a part fails, for instance on a
    // date too early for the workbook, the half-written file is removed and the error passed on.
    try {
        for (auto& p : parts) {
            // Tested before everything else, so a removed part whose name a new sheet has taken
            // over is not written as well; the package would then hold two entries of one name.
            if (removed.count(p.name)) continue;
            auto it = changed.find(p.name);
            if (it != changed.end()) WriteNew(zf, p.name, it->second, path);
            else if (p.copy) oz->CopyRaw(p.name, zf, path);
            else WriteNew(zf, p.name, p.data, path);
        }
        for (auto& p : added) WriteNew(zf, p.name, p.data, path);
        // Comes last, after the styles were settled, since dateXf and base1904 go into the cells
        // as they are streamed. An index of 0 is unused, as there are then no date markers in the
        // spools.
        for (size_t i = 0; i < add.size(); ++i) WriteSheetPart(zf, newParts[i], *add[i], dateXf, base1904, path);
    } catch (...) {
        zipClose(zf, nullptr);
        std::remove(tmp.c_str());
        throw;
    }
    // Closing writes the zip's directory, without which the archive cannot be read, so a failure
    // here counts like a failed write.
    if (zipClose(zf, nullptr) != ZIP_OK) {
        std::remove(tmp.c_str());
        Fail(errDiskIO, "Could not write the workbook " + Quoted(path) + ".");
    }
    // The old package must stay open through the raw copies but be closed before the replacement,
    // as Windows does not normally let a file that is open be replaced.
    oz.reset();
    ReplaceFile(tmp, path);
}

}  // namespace vt::deskdb::xl
