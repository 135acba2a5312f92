// Legacy .xls workbooks: BIFF records in a compound document. Reading takes
// Excel 5.0/95 (BIFF5) and 97-2003 (BIFF8) workbooks: numbers, texts, dates
// by their cells' number formats, Booleans, and the results formulas were
// last calculated to. Writing makes BIFF8: a new workbook, or an existing
// one with a sheet added or dropped, every other sheet's records copied as
// they stand (the string table extended, the sheet offsets fixed).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "deskdb/codepage.h"
#include "deskdb/excel_book.h"
#include "deskdb/ole2.h"
#include "deskdb/util.h"

namespace vt::deskdb::xl {

namespace {

// BIFF record types. The readers below pass over a type they have no case for, and XlsRewrite
// copies such a record through byte for byte, so a type needs an entry here only when some code
// acts on it.
enum : uint16_t {
    rFORMULA = 0x0006, rEOF = 0x000A, rDATEMODE = 0x0022, rFILEPASS = 0x002F, rCONTINUE = 0x003C,
    rWINDOW1 = 0x003D, rCODEPAGE = 0x0042, rBOUNDSHEET = 0x0085, rMULRK = 0x00BD, rXF = 0x00E0,
    rRSTRING = 0x00D6, rSST = 0x00FC, rLABELSST = 0x00FD, rEXTSST = 0x00FF, rTABID = 0x013D,
    rSUPBOOK = 0x01AE, rEXTERNSHEET = 0x0017, rNAME = 0x0018, rDIMENSIONS = 0x0200, rNUMBER = 0x0203,
    rLABEL = 0x0204, rBOOLERR = 0x0205, rSTRING = 0x0207, rROW = 0x0208, rINDEX = 0x020B,
    rWINDOW2 = 0x023E, rRK = 0x027E, rSTYLE = 0x0293, rFONT = 0x0031, rFORMAT = 0x041E, rBOF = 0x0809,
    rSHRFMLA = 0x04BC, rARRAY = 0x0221, rTABLE = 0x0236,
};

// Most data bytes, the 4-byte header not counted, that AppendSstStrings puts into one record
// before it goes on in a CONTINUE.
constexpr size_t kMaxRecord = 8224;

// Joins eight little-endian bytes into an integer and copies its bits into a double, so p needs no
// alignment. The sheet reader calls Cur::Need before it, because the range is not checked here.
double GetDouble(const std::string& b, size_t p) {
    uint64_t bits = Le32(b, p) | static_cast<uint64_t>(Le32(b, p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
// The mask keeps the low byte, so the wider writers can pass a whole value on. Add16 of 0x1234
// appends 34 12, low byte first.
void Add8(std::string& b, uint32_t v) { b.push_back(static_cast<char>(v & 0xFF)); }
void Add16(std::string& b, uint32_t v) {
    Add8(b, v);
    Add8(b, v >> 8);
}
void Add32(std::string& b, uint32_t v) {
    Add16(b, v & 0xFFFF);
    Add16(b, v >> 16);
}
void AddDouble(std::string& b, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    Add32(b, static_cast<uint32_t>(bits));
    Add32(b, static_cast<uint32_t>(bits >> 32));
}
// The length field has 16 bits and nothing is split here. Data that may outgrow a record has to be
// divided by the caller, as AppendSstStrings does for the string table.
std::string Record(uint16_t type, const std::string& data) {
    std::string r;
    Add16(r, type);
    Add16(r, static_cast<uint32_t>(data.size()));
    return r + data;
}

// Expects a whole code point, with surrogate pairs already combined. For example 0xE9 takes the
// two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Combines surrogate pairs into one code point. A surrogate without its partner becomes U+FFFD, so
// the result never holds an encoded surrogate.
std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

// The way back from Utf16ToUtf8, used for sheet names, formats and cell texts being written. A
// byte that cannot start a character, or a sequence cut off by the end of the text, gives one
// U+FFFD instead of an error.
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 14, so three bytes. A
        // byte that fits no pattern counts as length 1, which makes sure the loop moves on.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (n == 1 && c < 0x80) cp = c;
        else if (n > 1 && i + n <= s.size()) {
            // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for
            // lengths 2, 3 and 4. E2 82 AC thus gives 2, then 0x82, then 0x20AC.
            cp = c & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        i += n;
        if (cp >= 0x10000) {
            // Beyond 16 bits a character takes two units of ten bits each. 0x1F600 less 0x10000 is
            // 0xF600, which gives D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// One record with the CONTINUE records after it joined; bounds are where
// each CONTINUE's data starts within data.
struct Rec {
    uint16_t type = 0;
    size_t pos = 0, end = 0;  // stream offsets: the header, after the last CONTINUE
    std::string data;
    // Ascending offsets into data. A record of 8224 bytes followed by a CONTINUE of 100 has 8324
    // bytes of data and the one bound 8224. Text reading needs them, because a text cut there
    // resumes with an extra flags byte that is not part of its characters.
    std::vector<size_t> bounds;
};

// Walks the records of a workbook stream. It keeps no position of its own; the caller's pos is
// moved past each record read. Only references are held, so the stream string and the path must
// outlive the object.
class Stream {
public:
    Stream(const std::string& s, const std::string& path) : s_(s), path_(path) {}
    // The record at pos (false at the end of the stream).
    bool Read(size_t& pos, Rec& r) const {
        // Fewer than four bytes cannot hold a header and count as the end of the stream. A header
        // whose data would run past the end is an error instead.
        if (pos + 4 > s_.size()) return false;
        r.type = Le16(s_, pos);
        size_t len = Le16(s_, pos + 2);
        if (pos + 4 + len > s_.size()) BadBook(path_, "a record of its workbook stream is cut short");
        r.pos = pos;
        r.data.assign(s_, pos + 4, len);
        r.bounds.clear();
        pos += 4 + len;
        // CONTINUE records are taken in here whatever the type before them, so callers do not meet
        // one directly after another record. The offset is noted before the append, while data
        // still ends where the new part will start.
        while (pos + 4 <= s_.size() && Le16(s_, pos) == rCONTINUE) {
            size_t n = Le16(s_, pos + 2);
            if (pos + 4 + n > s_.size()) BadBook(path_, "a record of its workbook stream is cut short");
            r.bounds.push_back(r.data.size());
            r.data.append(s_, pos + 4, n);
            pos += 4 + n;
        }
        r.end = pos;
        return true;
    }
    const std::string& bytes() const { return s_; }

private:
    const std::string& s_;
    const std::string& path_;
};

// Reads within one joined record, checking every read against its end.
class Cur {
public:
    // Starts reading at data offset p. The record is held by reference, so reading the next record
    // into the same Rec ends the use of this cursor; the loops below make a new one per record.
    Cur(const Rec& r, size_t p, const std::string& path) : r_(r), p_(p), path_(path) {}
    // Checks without moving. Callers that take bytes straight from the record's data call this
    // first, since only the cursor's own reads are checked.
    void Need(size_t n) const {
        if (p_ + n > r_.data.size()) BadBook(path_, "a record of its workbook is shorter than its contents");
    }
    uint8_t U8() {
        Need(1);
        return static_cast<uint8_t>(r_.data[p_++]);
    }
    uint16_t U16() {
        Need(2);
        p_ += 2;
        return Le16(r_.data, p_ - 2);
    }
    uint32_t U32() {
        Need(4);
        p_ += 4;
        return Le32(r_.data, p_ - 4);
    }
    // The count is capped at one more than the data size before the check. A huge 64-bit count
    // therefore still fails in Need, and cannot wrap to a small size_t and pass.
    void Skip(uint64_t n) {
        Need(static_cast<size_t>(std::min<uint64_t>(n, r_.data.size() + 1)));
        p_ += static_cast<size_t>(n);
    }
    size_t pos() const { return p_; }
    // A BIFF8 string of cch characters; flags as read. Characters cut by a
    // CONTINUE go on after a new flags byte there.
    std::string Chars8(uint32_t cch, uint8_t flags) {
        // The units are gathered from all parts before conversion, so a surrogate pair divided
        // between two records is still joined into one character.
        std::u16string u;
        u.reserve(cch);
        bool wide = flags & 1;
        while (u.size() < cch) {
            // Finds the first CONTINUE start after the current position, or the end of the data.
            // Characters are taken up to there and no further, as the byte at the bound is a flags
            // byte.
            size_t bound = r_.data.size();
            for (size_t b : r_.bounds)
                if (b > p_) {
                    bound = b;
                    break;
                }
            if (p_ == bound) BadBook(path_, "a text of its workbook is cut short");
            // Counts whole characters only. With wide characters and a single byte left this is 0,
            // which the check below reports rather than looping without progress.
            size_t avail = (bound - p_) / (wide ? 2 : 1);
            size_t take = std::min<size_t>(avail, cch - u.size());
            if (take == 0) BadBook(path_, "a text of its workbook is split inside a character");
            for (size_t k = 0; k < take; ++k) {
                u.push_back(wide ? static_cast<char16_t>(Le16(r_.data, p_)) : static_cast<char16_t>(static_cast<uint8_t>(r_.data[p_])));
                p_ += wide ? 2 : 1;
            }
            if (u.size() < cch) {
                if (p_ != bound) BadBook(path_, "a text of its workbook is cut short");
                // The new flags byte sets the width for the rest of the text, so one text can
                // begin with one byte per character and go on with two.
                wide = U8() & 1;
            }
        }
        return Utf16ToUtf8(u);
    }
    // XLUnicodeRichExtendedString (the string table's form, also LABEL's and
    // STRING's without runs).
    std::string Unicode(bool longCount) {
        // Both optional counts stand before the characters, while the data they describe stands
        // after them. Two formatting runs and 10 extension bytes, for instance, mean skipping 2 *
        // 4 + 10 = 18 bytes after the text, which puts the cursor on the next string.
        uint32_t cch = longCount ? U16() : U8();
        uint8_t flags = U8();
        uint32_t runs = flags & 8 ? U16() : 0;
        uint32_t ext = flags & 4 ? U32() : 0;
        std::string s = Chars8(cch, flags);
        Skip(static_cast<uint64_t>(runs) * 4 + ext);
        return s;
    }

private:
    const Rec& r_;
    size_t p_;
    const std::string& path_;
};

// An RK packs a number into 32 bits: bit 1 marks an integer in the upper 30 bits, bit 0 a value to
// be divided by 100. For example 0x134B has both set; 0x134B >> 2 is 1234, so the result is 12.34.
double RkValue(uint32_t rk) {
    double v;
    if (rk & 2) {
        // The cast to signed comes before the shift so that negative integers keep their sign.
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        // Without bit 1 the upper 30 bits are the top of a double whose remaining bits are zero.
        // 0x3FF00000 gives 1.0.
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return rk & 1 ? v / 100 : v;
}

struct BoundSheet {
    std::string name;
    // Position of the sheet's BOF record, counted from the start of the workbook stream.
    uint32_t offset = 0;
    uint8_t kind = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
    size_t recPos = 0;  // of its BOUNDSHEET record
};

// The globals of a workbook stream.
struct Globals {
    bool biff8 = true, base1904 = false;
    // Stays at this default when the workbook has no CODEPAGE record.
    uint16_t codepage = 1252;
    std::string charset = "CP1252";  // iconv name of codepage, for the byte texts of Excel 5.0/95
    // In table order, since LABELSST cells refer to a text by its index. Stays empty for BIFF5,
    // where cells carry their own texts.
    std::vector<std::string> sst;
    // One flag per XF record, in file order, so a cell's XF index looks its kind up directly.
    std::vector<bool> dateXf, boolXf;
    std::vector<BoundSheet> sheets;
    size_t end = 0;  // after the globals' EOF
};

// Decodes a byte text of a BIFF5 workbook. Code pages 1200 and 65001 are the Unicode ones, UTF-16
// and UTF-8, and go through AsUtf8 instead of a code page table.
std::string ByteText(const Globals& g, const std::string& raw) {
    if (g.codepage == 1200 || g.codepage == 65001) return AsUtf8(raw);
    return DecodeCodePage(raw, g.charset);
}

// The iconv name of a CODEPAGE record's value: 32768 is Mac Roman, 32769
// Windows-1252; an unknown one is taken as Windows-1252.
std::string CharsetOf(uint16_t codepage) {
    std::string cs = codepage == 32768 ? CodePageName("MACINTOSH") : CodePageName(std::to_string(codepage));
    return cs.empty() ? "CP1252" : cs;
}

// Reads from the BOF to the EOF of the globals and fills g. BadBook reports a workbook that is too
// old, protected by a password or damaged. Both OpenXls and XlsRewrite start with it, so the
// checks made here, such as those on the string table, hold for the code that runs later.
void ReadGlobals(const std::string& s, const std::string& path, Globals& g) {
    Stream st(s, path);
    size_t pos = 0;
    Rec r;
    if (!st.Read(pos, r) || r.type != rBOF || r.data.size() < 4)
        BadBook(path, "its workbook stream does not start with a BOF record");
    uint16_t vers = Le16(r.data, 0), dt = Le16(r.data, 2);
    if (dt != 0x0005) BadBook(path, "its workbook stream does not start with the workbook globals");
    if (vers == 0x0600) g.biff8 = true;
    else if (vers == 0x0500) g.biff8 = false;
    else BadBook(path, "it is of an Excel version older than 5.0, which is not read");
    std::map<int, std::string> formats;
    std::vector<int> xfFormats;
    for (;;) {
        if (!st.Read(pos, r)) BadBook(path, "its workbook globals have no end (EOF record)");
        Cur c(r, 0, path);
        switch (r.type) {
        case rEOF: goto done;
        case rFILEPASS: BadBook(path, "it is protected by a password, which is not read");
        case rDATEMODE: g.base1904 = c.U16() == 1; break;
        case rCODEPAGE:
            // Affects the byte texts that follow it, because format codes and sheet names of BIFF5
            // are decoded as they are met.
            g.codepage = c.U16();
            g.charset = CharsetOf(g.codepage);
            break;
        case rFORMAT: {
            int id = c.U16();
            if (g.biff8) {
                formats[id] = c.Unicode(true);
            } else {
                uint8_t n = c.U8();
                c.Need(n);
                formats[id] = ByteText(g, r.data.substr(c.pos(), n));
            }
            break;
        }
        // The skipped two bytes are the font index; the next two are the number format id. The ids
        // are only collected here and matched with their FORMAT records after the loop, so the
        // order of the two record types does not matter.
        case rXF:
            c.Skip(2);
            xfFormats.push_back(c.U16());
            break;
        case rBOUNDSHEET: {
            BoundSheet b;
            b.recPos = r.pos;
            b.offset = c.U32();
            // The byte between the offset and the kind is the sheet's visibility. It is not kept,
            // so hidden worksheets are listed like the others.
            c.U8();
            b.kind = c.U8();
            if (g.biff8) {
                b.name = c.Unicode(false);
            } else {
                uint8_t n = c.U8();
                c.Need(n);
                b.name = ByteText(g, r.data.substr(c.pos(), n));
            }
            g.sheets.push_back(std::move(b));
            break;
        }
        case rSST: {
            if (!g.biff8) break;
            // The first count is the number of uses in cells and is not needed. The second is the
            // number of strings stored.
            c.U32();
            uint32_t unique = c.U32();
            // A stored string takes at least three bytes, so a count above the byte count must be
            // false. The test comes before reserve so that a damaged count cannot ask for a huge
            // amount of memory.
            if (unique > r.data.size()) BadBook(path, "its string table counts more texts than it holds");
            g.sst.reserve(unique);
            for (uint32_t i = 0; i < unique; ++i) g.sst.push_back(c.Unicode(true));
            break;
        }
        default: break;
        }
    }
done:
    // The goto above leaves the switch and the loop at once, with pos just after the EOF record.
    g.end = pos;
    g.dateXf.reserve(xfFormats.size());
    for (int id : xfFormats) {
        auto it = formats.find(id);
        // A format id without a FORMAT record is a built-in one. IsDateFormat then gets a null
        // code and has the id alone to go by.
        const std::string* code = it == formats.end() ? nullptr : &it->second;
        g.dateXf.push_back(IsDateFormat(id, code));
        g.boolXf.push_back(IsBoolFormat(code));
    }
}

// What the book and its sheet readers share. The readers hold it by shared_ptr, so they stay
// usable after the book itself is gone.
struct WorkbookData {
    std::string path;
    std::string stream;
    Globals g;
};

// The cells of one sheet, read whole, given row by row.
class XlsSheet : public SheetReader {
public:
    // Loads the whole sheet at once, so a damaged sheet fails when it is opened and not halfway
    // through its rows.
    XlsSheet(std::shared_ptr<const WorkbookData> wb, size_t sheet) : wb_(std::move(wb)) { Load(sheet); }
    void Restart() override { at_ = 0, rowAt_ = 0; }
    bool NextRow(int64_t& index, std::vector<XCell>& cells) override {
        // Merges two sorted lists: rows that have cells and rows that have just a ROW record. The
        // smaller number comes next, so a row without values is still given, with no cells.
        // UINT32_MAX stands for a finished list and is above any 16-bit row number.
        uint32_t nextCell = at_ < cells_.size() ? cells_[at_].row : UINT32_MAX;
        uint32_t nextRow = rowAt_ < rows_.size() ? rows_[rowAt_] : UINT32_MAX;
        uint32_t row = std::min(nextCell, nextRow);
        if (row == UINT32_MAX) return false;
        while (rowAt_ < rows_.size() && rows_[rowAt_] <= row) ++rowAt_;
        cells.clear();
        index = row;
        for (; at_ < cells_.size() && cells_[at_].row == row; ++at_) {
            const C& c = cells_[at_];
            // Columns left out between cells keep a default XCell. The vector ends at the row's
            // last cell, so rows can differ in length.
            if (cells.size() <= c.col) cells.resize(c.col + 1u);
            XCell& x = cells[c.col];
            x.kind = static_cast<XCell::Kind>(c.kind);
            x.num = c.num;
            x.text.clear();
            // Texts are fetched only now, from the shared table or the sheet's own list. Load has
            // already checked the shared index.
            if (c.kind == XCell::Text) x.text = c.sst ? wb_->g.sst[c.str] : own_[c.str];
        }
        return true;
    }

private:
    // A cell in compact form. str is an index, into the workbook's string table when sst is set
    // and into own_ otherwise, and counts only for text cells.
    struct C {
        uint32_t row;
        uint16_t col;
        uint8_t kind;
        bool sst;
        uint32_t str;
        double num;
    };

    // Takes a numeric or Boolean cell and decides its final kind from the cell's format. A number
    // under a date format becomes a date, and one under a Boolean format becomes true or false.
    void Add(uint32_t row, uint32_t col, uint16_t xf, XCell::Kind kind, double num) {
        const std::string& path = wb_->path;
        // BIFF sheets have columns 0 to 255. The limit also keeps the resize in NextRow small.
        if (col >= 256) BadBook(path, "a sheet has a cell beyond column 256");
        C c{row, static_cast<uint16_t>(col), static_cast<uint8_t>(kind), false, 0, num};
        if (kind == XCell::Num && xf < wb_->g.dateXf.size() && wb_->g.dateXf[xf]) {
            c.kind = XCell::Date;
            c.num = SerialToDate(num, wb_->g.base1904);
            // A serial that gives no usable date goes back to being a plain number, so the value
            // is kept instead of lost.
            if (!std::isfinite(c.num) || c.num < -657434 || c.num > 2958466) c.kind = XCell::Num, c.num = num;
        }
        // Tests the parameters, not c, so NaN and infinities are dropped under a date format too.
        // The cell then reads as having no value.
        if (kind == XCell::Num && !std::isfinite(num)) return;
        if (kind == XCell::Num && xf < wb_->g.boolXf.size() && wb_->g.boolXf[xf]) c.kind = XCell::Bool, c.num = num != 0;
        cells_.push_back(c);
    }
    void AddText(uint32_t row, uint32_t col, std::string text) {
        if (col >= 256) BadBook(wb_->path, "a sheet has a cell beyond column 256");
        // The index is the size of own_ before the text is added, so this line has to stay ahead
        // of the push_back.
        cells_.push_back(C{row, static_cast<uint16_t>(col), XCell::Text, false, static_cast<uint32_t>(own_.size()), 0});
        own_.push_back(std::move(text));
    }

    // Goes once through the sheet's records, gathers cells and row numbers, then sorts both lists,
    // which NextRow relies on.
    void Load(size_t sheet) {
        const std::string& path = wb_->path;
        const Globals& g = wb_->g;
        Stream st(wb_->stream, path);
        size_t pos = g.sheets[sheet].offset;
        Rec r;
        if (!st.Read(pos, r) || r.type != rBOF || r.data.size() < 4)
            BadBook(path, "the sheet " + Quoted(g.sheets[sheet].name) + " does not start with a BOF record");
        // Counts substreams nested in the sheet, such as embedded charts. The sheet's own BOF was
        // read above and is not counted, so an EOF at depth 0 is the sheet's end, and records at a
        // greater depth are passed over.
        int depth = 0;
        // Set when a formula's result is a text, which follows in a STRING record; pr and pc keep
        // the cell it belongs to.
        bool pendingString = false;
        uint32_t pr = 0, pc = 0;
        // A text with a 16-bit count in either format. It uses r directly, so the cursor passed in
        // must be one over r.
        auto text8 = [&](Cur& c) {
            if (g.biff8) return c.Unicode(true);
            uint16_t n = c.U16();
            c.Need(n);
            return ByteText(g, r.data.substr(c.pos(), n));
        };
        for (;;) {
            if (!st.Read(pos, r)) BadBook(path, "the sheet " + Quoted(g.sheets[sheet].name) + " has no end (EOF record)");
            if (r.type == rBOF) {
                ++depth;
                continue;
            }
            if (r.type == rEOF) {
                if (depth-- == 0) break;
                continue;
            }
            if (depth > 0) continue;
            Cur c(r, 0, path);
            // The records of a shared formula, array or data table may stand between a formula and
            // its STRING. Anything else means that the text is not coming, so a later STRING is
            // not put in the wrong cell.
            if (pendingString && r.type != rSTRING && r.type != rSHRFMLA && r.type != rARRAY && r.type != rTABLE)
                pendingString = false;
            switch (r.type) {
            case rROW: rows_.push_back(c.U16()); break;
            case rNUMBER: {
                uint32_t row = c.U16(), col = c.U16();
                uint16_t xf = c.U16();
                c.Need(8);
                Add(row, col, xf, XCell::Num, GetDouble(r.data, 6));
                break;
            }
            case rRK: {
                uint32_t row = c.U16(), col = c.U16();
                uint16_t xf = c.U16();
                Add(row, col, xf, XCell::Num, RkValue(c.U32()));
                break;
            }
            case rMULRK: {
                // The data is row and first column (4 bytes), then 6 bytes per cell, then the last
                // column (2 bytes). A size of 24 means (24 - 6) / 6 = 3 cells; a remainder means
                // damage.
                if (r.data.size() < 6 || (r.data.size() - 6) % 6 != 0) BadBook(path, "a sheet has a damaged MULRK record");
                uint32_t row = c.U16(), col = c.U16();
                size_t n = (r.data.size() - 6) / 6;
                for (size_t k = 0; k < n; ++k) {
                    uint16_t xf = c.U16();
                    Add(row, col + static_cast<uint32_t>(k), xf, XCell::Num, RkValue(c.U32()));
                }
                break;
            }
            case rLABELSST: {
                if (!g.biff8) break;
                uint32_t row = c.U16(), col = c.U16();
                c.U16();
                uint32_t i = c.U32();
                // Checked here once, because NextRow indexes the table without a test.
                if (i >= g.sst.size()) BadBook(path, "a sheet refers to a text the string table does not hold");
                if (col >= 256) BadBook(path, "a sheet has a cell beyond column 256");
                cells_.push_back(C{row, static_cast<uint16_t>(col), XCell::Text, true, i, 0});
                break;
            }
            case rLABEL: case rRSTRING: {
                uint32_t row = c.U16(), col = c.U16();
                c.U16();
                AddText(row, col, text8(c));
                break;
            }
            case rBOOLERR: {
                uint32_t row = c.U16(), col = c.U16();
                uint16_t xf = c.U16();
                uint8_t v = c.U8(), err = c.U8();
                // With err set, v is an error code and not a Boolean. Such a cell is left out and
                // reads as no value.
                if (!err) Add(row, col, xf, XCell::Bool, v ? 1 : 0);
                break;
            }
            case rFORMULA: {
                uint32_t row = c.U16(), col = c.U16();
                uint16_t xf = c.U16();
                // Six bytes are read already, so this makes sure of 14 and covers every direct
                // access to d below.
                c.Need(8);
                const std::string& d = r.data;
                // The result fills bytes 6 to 13. When the last two are FFFF it is not a number:
                // byte 6 tells the kind and byte 8 holds the value of a Boolean. Those bits would
                // form a NaN as a double, so no ordinary number is mistaken for this.
                if (Le16(d, 12) != 0xFFFF) {
                    Add(row, col, xf, XCell::Num, GetDouble(d, 6));
                } else {
                    switch (static_cast<uint8_t>(d[6])) {
                    case 0: pendingString = true, pr = row, pc = col; break;
                    case 1: Add(row, col, xf, XCell::Bool, d[8] ? 1 : 0); break;
                    // Kind 3 is an empty text, for which no STRING record is awaited.
                    case 3: AddText(row, col, ""); break;
                    default: break;  // an error value reads as no value
                    }
                }
                break;
            }
            case rSTRING:
                if (pendingString) AddText(pr, pc, text8(c));
                pendingString = false;
                break;
            default: break;
            }
        }
        // Later records of a cell replace earlier ones.
        std::stable_sort(cells_.begin(), cells_.end(),
                         [](const C& a, const C& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        // The sort had to be stable: records of one cell stay in file order, and the last of them
        // overwrites the others here.
        std::vector<C> unique;
        unique.reserve(cells_.size());
        for (const C& c : cells_) {
            if (!unique.empty() && unique.back().row == c.row && unique.back().col == c.col) unique.back() = c;
            else unique.push_back(c);
        }
        cells_.swap(unique);
        // ROW records may be repeated or out of order, while NextRow needs rising row numbers
        // without duplicates.
        std::sort(rows_.begin(), rows_.end());
        rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
    }

    std::shared_ptr<const WorkbookData> wb_;
    std::vector<C> cells_;
    std::vector<std::string> own_;
    std::vector<uint32_t> rows_;
    size_t at_ = 0, rowAt_ = 0;
};

// Lists the worksheets of a loaded workbook and makes a reader for each on request. Sheets() and
// Sheet() count worksheets only, and index_ leads from that position to the one in
// Globals::sheets.
class XlsBook : public WorkbookReader {
public:
    explicit XlsBook(std::shared_ptr<WorkbookData> wb) : wb_(std::move(wb)) {
        for (size_t i = 0; i < wb_->g.sheets.size(); ++i) {
            const BoundSheet& b = wb_->g.sheets[i];
            if (b.kind != 0) continue;  // charts, macro sheets and modules hold no table
            // An offset beyond the stream is refused for the whole workbook on opening, before any
            // sheet is read.
            if (b.offset >= wb_->stream.size())
                BadBook(wb_->path, "the sheet " + Quoted(b.name) + " lies outside the workbook stream");
            names_.push_back(b.name);
            index_.push_back(i);
        }
    }
    const std::vector<std::string>& Sheets() const override { return names_; }
    // A position out of range throws std::out_of_range from at(). Every call reads the sheet's
    // records anew.
    std::unique_ptr<SheetReader> Sheet(size_t i) override { return std::make_unique<XlsSheet>(wb_, index_.at(i)); }

private:
    std::shared_ptr<WorkbookData> wb_;
    std::vector<std::string> names_;
    std::vector<size_t> index_;
};

// The container and its workbook stream.
struct Container {
    std::vector<ole2::Entry> entries;
    int workbook = -1;
};

// Splits the compound document into its entries and finds the workbook among them. All entries are
// kept, because XlsRewrite writes the others back along with the new workbook stream.
Container ReadContainer(const std::string& path, std::string bytes) {
    ole2::Reader r(std::move(bytes), path);
    Container c;
    c.workbook = r.Find(ole2::U16("Workbook"));
    // Excel 5.0/95 calls the stream Book and later versions Workbook. The later name is tried
    // first, so a file holding both is read as BIFF8.
    if (c.workbook < 0) c.workbook = r.Find(ole2::U16("Book"));
    if (c.workbook < 0) BadBook(path, "its compound document holds no workbook stream");
    c.entries = r.TakeEntries();
    return c;
}

// The cast comes before the shift because 1 << 31 does not fit a 32-bit signed int.
std::string ReadAllBytes(const std::string& path) { return ReadFileHead(path, static_cast<size_t>(1) << 31); }

// ------------------------------------------------------------ writing

// The XFs added for written cells: general, date, date and time, time.
// Booleans get a format that shows them as words in programs that read
// BOOLERR cells as numbers.
enum XfCode : uint16_t { xfGeneral = 0, xfDate = 1, xfStamp = 2, xfTime = 3, xfBool = 4 };
constexpr int kOurFormats = 4;
// Number format codes in the order of XfCode from xfDate on, so format k belongs to XF code k + 1.
// The three parts of the last one apply to positive, negative and zero values, hence TRUE, TRUE
// and FALSE.
const char* const kFormats[kOurFormats] = {"yyyy\\-mm\\-dd", "yyyy\\-mm\\-dd\\ hh:mm:ss", "hh:mm:ss",
                                           "\"TRUE\";\"TRUE\";\"FALSE\""};

// dt tells what the substream is: 0x0005 for the globals, which ReadGlobals insists on, and 0x0010
// for a worksheet. The first field marks the stream as BIFF8.
std::string Bof(uint16_t dt) {
    std::string d;
    Add16(d, 0x0600);
    Add16(d, dt);
    Add16(d, 0x0DBB);
    Add16(d, 0x07CC);
    Add32(d, 0);
    Add32(d, 0x06);
    return Record(rBOF, d);
}

// Builds the 20 data bytes of a BIFF8 cell format. Its index is not stored in it but follows from
// its place among the XF records, so the order of writing matters.
std::string XfRecord(uint16_t font, uint16_t fmt, bool style, uint8_t used) {
    std::string d;
    Add16(d, font);
    Add16(d, fmt);
    Add16(d, style ? 0xFFF5 : 0x0001);  // locked; a style XF has no parent
    Add8(d, 0x20);                      // bottom aligned
    Add8(d, 0);
    Add8(d, 0);
    Add8(d, used);
    Add32(d, 0);
    Add32(d, 0);
    Add16(d, 0x20C0);
    return Record(rXF, d);
}

// A short (sheet name) or long (format, text) BIFF8 string: one byte per
// character when every character fits, else UTF-16.
std::string Biff8String(const std::u16string& u, bool longCount) {
    std::string d;
    // One character above 0xFF makes the whole string wide. "Arial" with a short count takes 1 + 1
    // + 5 = 7 bytes.
    bool wide = std::any_of(u.begin(), u.end(), [](char16_t c) { return c > 0xFF; });
    if (longCount) Add16(d, static_cast<uint32_t>(u.size()));
    else Add8(d, static_cast<uint32_t>(u.size()));
    Add8(d, wide ? 1 : 0);
    for (char16_t c : u) wide ? Add16(d, c) : Add8(d, c);
    return d;
}

// The globals of a new workbook, without sheets.
std::string NewGlobals() {
    // The result goes through the same rewriting as an existing file's globals, so XlsRewrite
    // needs no second path for a new workbook. It has no BOUNDSHEET, FORMAT or SST record;
    // XlsRewrite adds those it needs.
    std::string g = Bof(0x0005);
    std::string d;
    Add16(d, 1200);
    g += Record(rCODEPAGE, d);
    d.clear();
    for (uint32_t v : {0x0000u, 0x0000u, 0x4000u, 0x2000u, 0x0038u, 0u, 0u, 1u, 0x0258u}) Add16(d, v);
    g += Record(rWINDOW1, d);
    d.clear();
    Add16(d, 0);
    g += Record(rDATEMODE, d);
    for (int i = 0; i < 5; ++i) {  // the font list skips index 4: five records give 0 to 5
        d.clear();
        Add16(d, 200);
        Add16(d, 0);
        Add16(d, 0x7FFF);
        Add16(d, 400);
        Add16(d, 0);
        Add8(d, 0);
        Add8(d, 0);
        Add8(d, 0);
        Add8(d, 0);
        d += Biff8String(u"Arial", false);
        g += Record(rFONT, d);
    }
    g += XfRecord(0, 0, true, 0x00);
    // Together with the XF before the loop these are 15 style formats, index 0 to 14. The next one
    // is the default cell format at index 15, so formats added for new sheets start at 16.
    for (int i = 1; i < 15; ++i) g += XfRecord(i < 3 ? 1 : i < 5 ? 2 : 0, 0, true, 0xF4);
    g += XfRecord(0, 0, false, 0x00);
    d.clear();
    Add16(d, 0x8000);
    Add8(d, 0);
    Add8(d, 0xFF);
    g += Record(rSTYLE, d);
    g += Record(rEOF, "");
    return g;
}

// Index of the stream's record lists: each record of the globals as a byte
// range, CONTINUEs with their record.
struct RawRec {
    uint16_t type;
    size_t pos, end;
};

// Lists the globals from BOF to EOF without taking their contents apart. after receives the offset
// behind the EOF, below which no sheet may start.
std::vector<RawRec> GlobalRecords(const std::string& s, const std::string& path, size_t& after) {
    Stream st(s, path);
    std::vector<RawRec> out;
    size_t pos = 0;
    Rec r;
    while (st.Read(pos, r)) {
        out.push_back({r.type, r.pos, r.end});
        if (r.type == rEOF) {
            after = pos;
            return out;
        }
    }
    BadBook(path, "its workbook globals have no end (EOF record)");
}

// The byte range of a sheet's substream, nested substreams (charts) included.
size_t SubstreamEnd(const std::string& s, size_t start, const std::string& path, const std::string& name) {
    // The sheet's own BOF raises the depth to 1, so the EOF that brings it back to 0 is the
    // sheet's, and EOFs of nested charts are passed by.
    Stream st(s, path);
    size_t pos = start;
    Rec r;
    int depth = 0;
    while (st.Read(pos, r)) {
        if (r.type == rBOF) ++depth;
        else if (r.type == rEOF && --depth == 0) return pos;
    }
    BadBook(path, "the sheet " + Quoted(name) + " has no end (EOF record)");
}

[[noreturn]] void CannotKeep(const std::string& path, const std::string& why) {
    Fail(errNotSupported, "The workbook " + Quoted(path) + " was left unchanged: " + why + ".");
}

// A sheet's substream copied to a new offset; INDEX records hold stream
// offsets and move with it.
std::string MoveSheet(const std::string& s, size_t begin, size_t end, int64_t delta, const std::string& path) {
    // Works on a copy, while the records are read from the untouched original. Lengths do not
    // change, so a position in one maps to the other by subtracting begin.
    std::string out = s.substr(begin, end - begin);
    Stream st(s, path);
    size_t pos = begin;
    Rec r;
    int depth = 0;
    while (pos < end && st.Read(pos, r)) {
        if (r.type == rBOF) ++depth;
        if (r.type == rEOF) --depth;
        // Takes the sheet's own INDEX only, not one in a nested substream. With CONTINUEs joined,
        // data offsets would no longer match offsets in the copy, hence the test on bounds.
        if (r.type == rINDEX && depth == 1 && r.bounds.empty() && r.data.size() >= 16) {
            size_t at = r.pos - begin + 4;
            auto fix = [&](size_t off) {
                int64_t v = static_cast<int64_t>(Le32(out, at + off));
                // Zero means that there is no such record and must stay zero. Otherwise the offset
                // moves with the sheet: with delta 300, 6000 becomes 6300. delta is negative when
                // the sheet moves towards the start.
                if (v != 0) PutLe32(out, at + off, static_cast<uint32_t>(v + delta));
            };
            fix(12);
            for (size_t off = 16; off + 4 <= r.data.size(); off += 4) fix(off);
        }
    }
    return out;
}

// Strings of the string table laid out in records: where each string
// starts (stream offset and offset in its record) for the EXTSST index.
struct SstLayout {
    std::string bytes;
    std::vector<std::pair<uint32_t, uint16_t>> starts;
};

// Appends strings to a string table whose records so far are in out, the
// last record's data being open (recStart: offset of its header in out).
void AppendSstStrings(std::string& out, size_t& recStart, const std::vector<std::string>& strings, size_t base,
                      std::vector<std::pair<uint32_t, uint16_t>>& starts) {
    // Data length of the open record so far. The header is written first with a provisional
    // length, and close puts in the true one when the record is complete.
    auto recLen = [&] { return out.size() - recStart - 4; };
    auto close = [&] { PutLe16(out, recStart + 2, static_cast<uint32_t>(recLen())); };
    auto open = [&] {
        close();
        recStart = out.size();
        Add16(out, rCONTINUE);
        Add16(out, 0);
    };
    for (const std::string& s : strings) {
        std::u16string u = Utf8ToUtf16(s);
        bool wide = std::any_of(u.begin(), u.end(), [](char16_t c) { return c > 0xFF; });
        // The bytes of the character at k: a surrogate pair (a character
        // outside the Basic Multilingual Plane) is one character, which a
        // record never ends inside of.
        auto charBytes = [&](size_t k) -> size_t {
            if (!wide) return 1;
            return k + 1 < u.size() && (u[k] & 0xFC00) == 0xD800 && (u[k + 1] & 0xFC00) == 0xDC00 ? 4 : 2;
        };
        // A string's 3-byte header and its first character must stay in one record. At a length of
        // 8220 a narrow string still fits (8220 + 3 + 1 = 8224), while a wide one starts a new
        // CONTINUE. No flags byte is added here, as the string has not begun yet.
        if (recLen() + 3 + charBytes(0) > kMaxRecord) open();
        // Noted after a possible new record and before the string's first byte. The second number
        // counts from the record's header, which is how OldSstStarts counts too.
        starts.emplace_back(static_cast<uint32_t>(base + out.size()), static_cast<uint16_t>(out.size() - recStart));
        Add16(out, static_cast<uint32_t>(u.size()));
        Add8(out, wide ? 1 : 0);
        for (size_t k = 0; k < u.size();) {
            const size_t n = charBytes(k);
            if (recLen() + n > kMaxRecord) {
                // Inside a string the new record must begin with the flags byte again, which
                // Chars8 reads at the bound.
                open();
                Add8(out, wide ? 1 : 0);
            }
            // Writes both halves of a pair in one go, so no new record can come between them.
            for (size_t end = k + (n == 4 ? 2 : 1); k < end; ++k) wide ? Add16(out, u[k]) : Add8(out, u[k]);
        }
    }
    close();
}

// Indexes every per-th string by its place in the stream. It can be built only when the table is
// laid out, since it holds final offsets.
std::string ExtSst(const std::vector<std::pair<uint32_t, uint16_t>>& starts) {
    size_t n = starts.size();
    // At least 8 strings per entry, and more for large tables so that the record stays small: 100
    // strings give 13 entries of 8, and 2000 give 2000 / 128 + 1 = 16 per entry and 125 entries.
    uint32_t per = std::max<uint32_t>(8, static_cast<uint32_t>(n / 128 + 1));
    std::string d;
    Add16(d, per);
    for (size_t i = 0; i < n; i += per) {
        Add32(d, starts[i].first);
        Add16(d, starts[i].second);
        Add16(d, 0);
    }
    return Record(rEXTSST, d);
}

// Where each string of an existing string table starts, relative to the
// SST record's header.
std::vector<std::pair<uint32_t, uint16_t>> OldSstStarts(const Rec& r, const std::string& path) {
    std::vector<std::pair<uint32_t, uint16_t>> out;
    // Starts behind the two 32-bit counts. ReadGlobals has read this same table before, so the
    // count and the strings are known to fit the record.
    Cur c(r, 8, path);
    uint32_t unique = Le32(r.data, 4);
    for (uint32_t i = 0; i < unique; ++i) {
        size_t p = c.pos();
        // Data offset p lies in segment k: header bytes before it are 4 per record.
        size_t seg = 0, segStart = 0;
        for (size_t k = 0; k < r.bounds.size(); ++k)
            if (r.bounds[k] <= p) seg = k + 1, segStart = r.bounds[k];
        // Turns a data offset into one that counts the headers too. In the first record p = 100
        // becomes 104; after one CONTINUE each later offset is 8 higher than p.
        size_t inStream = p + 4 * (seg + 1);
        out.emplace_back(static_cast<uint32_t>(inStream), static_cast<uint16_t>(p - segStart + 4));
        // Read for its effect on the cursor alone, which moves to the next string.
        c.Unicode(true);
    }
    return out;
}

}  // namespace

std::unique_ptr<WorkbookReader> OpenXls(const std::string& path) {
    Container c = ReadContainer(path, ReadAllBytes(path));
    auto wb = std::make_shared<WorkbookData>();
    wb->path = path;
    // Moves the stream out of its entry; the rest of the container is not needed for reading.
    wb->stream = std::move(c.entries[static_cast<size_t>(c.workbook)].data);
    ReadGlobals(wb->stream, path, wb->g);
    return std::make_unique<XlsBook>(std::move(wb));
}

// Turns one row into BIFF records and appends them to the sheet's spool file. Format and string
// numbers in them count from 0 within this sheet; XlsRewrite replaces them once the workbook's own
// numbers are known.
void XlsAppendRow(NewSheet& s, const std::vector<XCell>& cells, const std::string& path) {
    if (s.rows >= kXlsRows)
        Fail(errFieldTooSmall, "The sheet " + Quoted(s.name) + " of " + Quoted(path) +
                                   " is full: an Excel 97-2003 sheet holds 65536 rows.");
    const uint32_t row = s.rows;
    std::string out;
    // The range of used columns, last being one past the end. Cells None, Num, None, Text give
    // first 1 and last 4; a row without values gives 0 and 0.
    uint32_t first = 0, last = 0;
    bool any = false;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].kind != XCell::None) {
            if (!any) first = static_cast<uint32_t>(i);
            last = static_cast<uint32_t>(i) + 1;
            any = true;
        }
    std::string d;
    Add16(d, row);
    Add16(d, first);
    Add16(d, last);
    Add16(d, 0x00FF);
    Add16(d, 0);
    Add16(d, 0);
    Add16(d, 0x0100);
    Add16(d, 0x000F);
    out += Record(rROW, d);
    for (size_t i = 0; i < cells.size(); ++i) {
        const XCell& c = cells[i];
        d.clear();
        Add16(d, row);
        Add16(d, static_cast<uint32_t>(i));
        switch (c.kind) {
        // Nothing is written for a missing value, so it takes no room and reads back as no value.
        // The continue goes on with the next column.
        case XCell::None: continue;
        case XCell::Num:
            Add16(d, xfGeneral);
            AddDouble(d, c.num);
            out += Record(rNUMBER, d);
            break;
        case XCell::Date: {
            // Kept as an OLE date until the workbook's calendar is known.
            Add16(d, c.num >= 0 && c.num < 1 ? xfTime : HasTimePart(c.num) ? xfStamp : xfDate);
            AddDouble(d, c.num);
            out += Record(rNUMBER, d);
            // Tells users of the sheet that its numbers include dates, for which the workbook's
            // calendar matters.
            s.anyDates = true;
            break;
        }
        case XCell::Bool:
            Add16(d, xfBool);
            Add8(d, c.num != 0 ? 1 : 0);
            Add8(d, 0);
            out += Record(rBOOLERR, d);
            break;
        case XCell::Text:
            Add16(d, xfGeneral);
            // The index is the list's size before the text is added. Equal texts are not merged,
            // so each text cell has an entry of its own.
            Add32(d, static_cast<uint32_t>(s.strings.size()));
            s.strings.push_back(c.text);
            out += Record(rLABELSST, d);
            break;
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), s.spool) != out.size())
        Fail(errDiskIO, "Could not write the rows of sheet " + Quoted(s.name) + " to a temporary file.");
    // Counted only after the write succeeded. The count is also the zero-based number of the next
    // row.
    ++s.rows;
}

// Builds the workbook without the sheet named drop (empty: none) and with the sheets in add. It
// checks what cannot be kept, writes the globals anew, appends the sheets while filling in their
// offsets, and last replaces the file. With write false the whole stream is still built in memory,
// so those problems are raised while the workbook file stays untouched.
void XlsRewrite(const std::string& path, const std::string& drop, const std::vector<NewSheet*>& add, bool write) {
    Container cont;
    std::string s;
    bool existing = IsFile(path);
    if (existing) {
        cont = ReadContainer(path, ReadAllBytes(path));
        s = std::move(cont.entries[static_cast<size_t>(cont.workbook)].data);
    } else {
        s = NewGlobals();
    }
    Globals g;
    ReadGlobals(s, path, g);
    if (!g.biff8) CannotKeep(path, "it is an Excel 5.0/95 workbook; sheets are added to and dropped from Excel 97-2003 workbooks only");
    size_t globalsEnd = 0;
    std::vector<RawRec> recs = GlobalRecords(s, path, globalsEnd);

    // The sheets kept, with their substreams.
    int dropped = -1;
    // Only a worksheet can be dropped, not a chart or macro sheet of that name. When no name
    // matches, dropped stays -1 and no sheet is removed.
    for (size_t i = 0; i < g.sheets.size(); ++i)
        if (!drop.empty() && g.sheets[i].kind == 0 && IEquals(g.sheets[i].name, drop)) dropped = static_cast<int>(i);
    struct Old {
        size_t begin, end;
    };
    std::vector<Old> old;
    for (size_t i = 0; i < g.sheets.size(); ++i) {
        const BoundSheet& b = g.sheets[i];
        // The globals are written anew as one block in front of the sheets, which works only if
        // each sheet lies behind them.
        if (b.offset < globalsEnd || b.offset >= s.size())
            CannotKeep(path, "the sheet " + Quoted(b.name) + " does not lie after the workbook globals");
        old.push_back({b.offset, SubstreamEnd(s, b.offset, path, b.name)});
    }

    Stream st(s, path);
    // Names of the dropped sheet (print ranges, Gnumeric's sheet titles) go
    // with it. Formulas refer to names by their position in the list, so a
    // formula naming one at or after the first removed is not kept so.
    if (dropped >= 0) {
        // Names are numbered from 1 in the order of their records, so 0 can stand for no name
        // removed. The sheet number in a NAME record also counts from 1, hence dropped + 1 in the
        // test.
        uint32_t index = 0, firstRemoved = 0;
        for (auto& rr : recs)
            if (rr.type == rNAME) {
                ++index;
                if (rr.end - rr.pos >= 14 && Le16(s, rr.pos + 4 + 8) == dropped + 1 && !firstRemoved) firstRemoved = index;
            }
        if (firstRemoved) {
            // Looks at every position for a byte of one of the three name tokens followed by a
            // number from firstRemoved on. It does not parse the formula, so other bytes that look
            // the same count as well; the outcome is then a refusal, not a changed formula.
            auto namesOne = [&](const std::string& d, size_t from, size_t to) {
                for (size_t p = from; p + 3 <= to && p + 3 <= d.size(); ++p) {
                    uint8_t t = static_cast<uint8_t>(d[p]);
                    if ((t == 0x23 || t == 0x43 || t == 0x63) && Le16(d, p + 1) >= firstRemoved) return true;
                }
                return false;
            };
            auto refuse = [&] {
                CannotKeep(path, "formulas there refer to names that follow the names of the sheet " + Quoted(drop));
            };
            for (auto& rr : recs)
                if (rr.type == rNAME && rr.end - rr.pos >= 18) {
                    std::string d = s.substr(rr.pos + 4, rr.end - rr.pos - 4);
                    size_t cch = static_cast<uint8_t>(d[3]), cce = Le16(d, 4);
                    // The formula follows the name's flags byte and characters. A narrow name of 5
                    // characters puts it at 14 + 1 + 5 = 20.
                    size_t start = 14 + 1 + cch * (d.size() > 14 && (d[14] & 1) ? 2 : 1);
                    if (namesOne(d, start, start + cce)) refuse();
                }
            for (size_t i = 0; i < g.sheets.size(); ++i) {
                if (static_cast<int>(i) == dropped) continue;
                size_t pos = old[i].begin;
                Rec r;
                while (pos < old[i].end && st.Read(pos, r)) {
                    const std::string& d = r.data;
                    // The formula's length and start differ by record type: length at 20 and
                    // tokens from 22 for a cell, 8 and 10 for a shared formula, 12 and 14 for an
                    // array.
                    if (r.type == rFORMULA && d.size() >= 22 && namesOne(d, 22, 22 + Le16(d, 20))) refuse();
                    if (r.type == rSHRFMLA && d.size() >= 10 && namesOne(d, 10, 10 + Le16(d, 8))) refuse();
                    if (r.type == rARRAY && d.size() >= 14 && namesOne(d, 14, 14 + Le16(d, 12))) refuse();
                    // In these types no formula position is worked out, so the whole data is
                    // searched.
                    if ((r.type == 0x01B1 || r.type == 0x01BE || r.type == 0x01B0) && namesOne(d, 0, d.size())) refuse();
                }
            }
        }
    }

    // The globals anew.
    std::string out;
    std::vector<size_t> boundAt;  // offsets of the BOUNDSHEET records written, to fix
    // SIZE_MAX means that the globals have no record of that type. The new records go right after
    // the last of their type, and these positions decide where.
    size_t lastBound = SIZE_MAX, lastXf = SIZE_MAX, lastFormat = SIZE_MAX, firstXf = SIZE_MAX;
    uint16_t xfCount = 0;
    // New format ids start one above the highest in use, and at 164 at the lowest.
    int maxFormat = 163;
    for (size_t i = 0; i < recs.size(); ++i) {
        if (recs[i].type == rBOUNDSHEET) lastBound = i;
        if (recs[i].type == rXF) lastXf = i, ++xfCount, firstXf = std::min(firstXf, i);
        if (recs[i].type == rFORMAT) {
            lastFormat = i;
            maxFormat = std::max<int>(maxFormat, Le16(s, recs[i].pos + 4));
        }
    }
    // The new sheets need five more XFs, one general and one for each entry of kFormats. The test
    // runs before anything is built.
    if (xfCount + 1 + kOurFormats > 4050) CannotKeep(path, "it has as many cell formats as a workbook can hold");
    const bool adding = !add.empty();
    // Existing XFs keep their indexes because the new ones go behind them. An XfCode in the
    // spooled rows becomes final by adding this base; in a new workbook xfBool is 16 + 4 = 20.
    const uint16_t xfBase = xfCount;
    const int fmtBase = maxFormat + 1;
    size_t totalNewStrings = 0;
    for (NewSheet* ns : add) totalNewStrings += ns->strings.size();
    bool sstWritten = false;
    std::vector<std::pair<uint32_t, uint16_t>> sstStarts;
    const size_t newSheetCount = g.sheets.size() - (dropped >= 0 ? 1 : 0) + add.size();
    // Position, among the SUPBOOK records, of the one that stands for this workbook itself. Sheet
    // references name their book by that position; 0xFFFF means that there is none.
    uint16_t internalBook = 0xFFFF;
    {
        uint16_t k = 0;
        for (auto& rr : recs)
            if (rr.type == rSUPBOOK) {
                if (rr.end - rr.pos >= 8 && Le16(s, rr.pos + 6) == 0x0401) internalBook = k;
                ++k;
            }
    }
    auto writeNewBounds = [&] {
        for (NewSheet* ns : add) {
            std::string d;
            // The sheet's offset is not known yet. The zero is replaced when the sheet itself is
            // appended, with boundAt telling where.
            Add32(d, 0);
            Add8(d, 0);
            Add8(d, 0);
            d += Biff8String(Utf8ToUtf16(ns->name), false);
            boundAt.push_back(out.size());
            out += Record(rBOUNDSHEET, d);
        }
    };
    // For workbooks that have no string table. Both counts are the same because each new text is
    // used by exactly one cell.
    auto writeSst = [&] {
        size_t recStart = out.size();
        std::string d;
        Add32(d, static_cast<uint32_t>(totalNewStrings));
        Add32(d, static_cast<uint32_t>(totalNewStrings));
        out += Record(rSST, d);
        std::vector<std::string> all;
        // Joins the texts sheet by sheet in the order of add. The numbering of the spooled text
        // cells further down depends on that same order.
        for (NewSheet* ns : add) all.insert(all.end(), ns->strings.begin(), ns->strings.end());
        AppendSstStrings(out, recStart, all, 0, sstStarts);
        out += ExtSst(sstStarts);
        sstWritten = true;
    };
    for (size_t i = 0; i < recs.size(); ++i) {
        const RawRec& rr = recs[i];
        std::string raw = s.substr(rr.pos, rr.end - rr.pos);
        switch (rr.type) {
        case rBOUNDSHEET: {
            // Counting the earlier BOUNDSHEET records gives this sheet's index in g.sheets.
            size_t idx = static_cast<size_t>(std::count_if(recs.begin(), recs.begin() + static_cast<long>(i),
                                                           [](const RawRec& x) { return x.type == rBOUNDSHEET; }));
            if (static_cast<int>(idx) != dropped) {
                boundAt.push_back(out.size());
                out += raw;
            }
            // Runs even when the last sheet is the dropped one, so the new sheets still follow the
            // kept ones.
            if (i == lastBound && adding) writeNewBounds();
            continue;
        }
        case rFORMAT:
            out += raw;
            if (i == lastFormat && adding)
                for (int k = 0; k < kOurFormats; ++k) {
                    std::string d;
                    Add16(d, static_cast<uint32_t>(fmtBase + k));
                    d += Biff8String(Utf8ToUtf16(kFormats[k]), true);
                    out += Record(rFORMAT, d);
                }
            continue;
        case rXF:
            // Without any FORMAT record the new ones go just ahead of the first XF, as in a
            // workbook made by NewGlobals.
            if (i == firstXf && lastFormat == SIZE_MAX && adding)
                for (int k = 0; k < kOurFormats; ++k) {
                    std::string d;
                    Add16(d, static_cast<uint32_t>(fmtBase + k));
                    d += Biff8String(Utf8ToUtf16(kFormats[k]), true);
                    out += Record(rFORMAT, d);
                }
            out += raw;
            if (i == lastXf && adding) {
                out += XfRecord(0, 0, false, 0x00);
                for (int k = 0; k < kOurFormats; ++k) out += XfRecord(0, static_cast<uint16_t>(fmtBase + k), false, 0x04);
            }
            continue;
        case rSST: {
            Rec r;
            size_t p = rr.pos;
            st.Read(p, r);
            size_t recStart = out.size();
            // The old table stays as it is; the new texts follow in records of their own.
            std::vector<std::pair<uint32_t, uint16_t>> olds = OldSstStarts(r, path);
            // The offsets are relative to the record's header, so the current size of out must be
            // added before raw is appended.
            for (auto& [at, inRec] : olds) sstStarts.emplace_back(static_cast<uint32_t>(out.size() + at), inRec);
            out += raw;
            // Texts used only by a dropped sheet stay in the table. Taking them out would shift
            // the indexes that the kept sheets' cells hold.
            PutLe32(out, recStart + 4, Le32(out, recStart + 4) + static_cast<uint32_t>(totalNewStrings));
            PutLe32(out, recStart + 8, static_cast<uint32_t>(g.sst.size() + totalNewStrings));
            std::vector<std::string> all;
            for (NewSheet* ns : add) all.insert(all.end(), ns->strings.begin(), ns->strings.end());
            if (!all.empty()) {
                // Starts a CONTINUE with a provisional length, which AppendSstStrings takes as its
                // open record. The last record of the old table thus needs no change.
                size_t last = out.size();
                Add16(out, rCONTINUE);
                Add16(out, 0);
                AppendSstStrings(out, last, all, 0, sstStarts);
            }
            out += ExtSst(sstStarts);
            sstWritten = true;
            continue;
        }
        case rEXTSST: continue;  // written anew after the string table
        case rSUPBOOK:
            if (rr.end - rr.pos >= 8 && Le16(s, rr.pos + 6) == 0x0401)
                PutLe16(raw, 4, static_cast<uint32_t>(newSheetCount));
            break;
        case rEXTERNSHEET:
            if (dropped >= 0) {
                Rec r;
                size_t p = rr.pos;
                st.Read(p, r);
                if (!r.bounds.empty()) CannotKeep(path, "its list of sheet references spans several records");
                uint16_t n = r.data.size() >= 2 ? Le16(r.data, 0) : 0;
                if (r.data.size() < 2 + 6u * n) BadBook(path, "its list of sheet references is cut short");
                // Each entry has six bytes: the book, the first sheet and the last sheet. Entries
                // of other workbooks are left alone, since their sheet numbers do not change.
                for (uint16_t k = 0; k < n; ++k) {
                    size_t at = 4 + 2 + 6u * k;
                    if (Le16(raw, at) != internalBook) continue;
                    for (size_t f : {at + 2, at + 4}) {
                        uint16_t t = Le16(raw, f);
                        // 0xFFFE and 0xFFFF are not sheet numbers but special marks, and stay.
                        // With sheet 1 dropped, a reference to 0 stays, 1 becomes 0xFFFE and 2
                        // becomes 1.
                        if (t >= 0xFFFE) continue;
                        if (t == dropped) PutLe16(raw, f, 0xFFFE);  // a reference to the dropped sheet: #REF!
                        else if (t > dropped) PutLe16(raw, f, t - 1u);
                    }
                }
            }
            break;
        case rNAME:
            if (dropped >= 0 && rr.end - rr.pos >= 14) {
                uint16_t itab = Le16(raw, 4 + 8);
                if (itab == dropped + 1) continue;  // the dropped sheet's own names go with it
                // Sheet number 0 means a name of the whole workbook and is not touched by either
                // test.
                if (itab > dropped + 1) PutLe16(raw, 4 + 8, itab - 1u);
            }
            break;
        case rWINDOW1:
            if (rr.end - rr.pos >= 4 + 18)
                for (size_t f : {4 + 10u, 4 + 12u}) {
                    int t = Le16(raw, f);
                    if (dropped >= 0 && t > dropped) --t;
                    else if (t == dropped) t = 0;
                    PutLe16(raw, f, t >= 0 && static_cast<size_t>(t) < newSheetCount ? static_cast<uint32_t>(t) : 0u);
                }
            break;
        case rTABID: {
            std::string d;
            uint32_t maxId = 0;
            for (size_t p = rr.pos + 4; p + 2 <= rr.end && d.size() / 2 < g.sheets.size(); p += 2) {
                uint16_t id = Le16(s, p);
                // Takes in the dropped sheet's id as well, so a new sheet does not get that number
                // again. Ids 1, 2, 3 with the second sheet dropped and one added become 1, 3, 4.
                maxId = std::max<uint32_t>(maxId, id);
                if (static_cast<int>((p - rr.pos - 4) / 2) != dropped) Add16(d, id);
            }
            for (size_t k = 0; k < add.size(); ++k) Add16(d, ++maxId);
            out += Record(rTABID, d);
            continue;
        }
        case rEOF:
            // Last chance for what found no place earlier: the sheet list of a new workbook, and
            // the string table of one that had none. Both must stand before the EOF.
            if (lastBound == SIZE_MAX && adding) writeNewBounds();
            if (!sstWritten && totalNewStrings > 0) writeSst();
            out += raw;
            continue;
        default: break;
        }
        out += raw;
    }

    // The sheets: the kept ones as they were, then the new ones.
    size_t b = 0;
    for (size_t i = 0; i < g.sheets.size(); ++i) {
        if (static_cast<int>(i) == dropped) continue;
        int64_t delta = static_cast<int64_t>(out.size()) - static_cast<int64_t>(old[i].begin);
        PutLe32(out, boundAt[b++] + 4, static_cast<uint32_t>(out.size()));
        out += MoveSheet(s, old[i].begin, old[i].end, delta, path);
    }
    // Index of the current sheet's first text. With 10 old texts and a first new sheet of 3, that
    // sheet uses 10 to 12 and the next one starts at 13.
    uint32_t stringBase = static_cast<uint32_t>(g.sst.size());
    bool firstSheet = !existing;
    for (NewSheet* ns : add) {
        PutLe32(out, boundAt[b++] + 4, static_cast<uint32_t>(out.size()));
        out += Bof(0x0010);
        std::string d;
        for (size_t c = 0; c < ns->cols.size(); ++c)
            if (ns->cols[c].type == dbDate) {  // wide enough for a date and time
                d.clear();
                // Column widths count in 1/256 of a character, so 20 * 256 makes the column 20
                // characters wide.
                for (uint32_t v : {static_cast<uint32_t>(c), static_cast<uint32_t>(c), 20u * 256u, 15u, 0u, 0u}) Add16(d, v);
                out += Record(0x007D, d);
            }
        d.clear();
        Add32(d, 0);
        // The row and column limits in DIMENSIONS are one past the last, so the counts can be
        // written as they are.
        Add32(d, ns->rows);
        Add16(d, 0);
        Add16(d, static_cast<uint32_t>(ns->cols.size()));
        Add16(d, 0);
        out += Record(rDIMENSIONS, d);
        // The spooled rows, their formats and texts numbered for this workbook.
        std::fflush(ns->spool);
        // The spool has been written up to now. Flushing and going back to the start are needed
        // before the same stdio stream may be read.
        std::rewind(ns->spool);
        std::string buf(1 << 16, '\0');
        std::string pending;
        for (;;) {
            size_t n = std::fread(buf.data(), 1, buf.size(), ns->spool);
            pending.append(buf, 0, n);
            size_t p = 0;
            // Handles complete records only. One cut by the end of the buffer stays in pending
            // until the next read brings the rest.
            while (p + 4 <= pending.size() && p + 4 + Le16(pending, p + 2) <= pending.size()) {
                uint16_t type = Le16(pending, p), len = Le16(pending, p + 2);
                size_t at = out.size();
                out.append(pending, p, 4 + len);
                // Of the spooled numbers, those with a date, stamp or time code hold an OLE date.
                // Their code must be tested before the base is added to it below.
                if (type == rNUMBER && Le16(out, at + 8) != xfGeneral && Le16(out, at + 8) != xfBool) {
                    double ole = GetDouble(out, at + 10), serial = 0;
                    // The serial depends on whether the workbook counts from 1900 or 1904, which
                    // is why the conversion waits until here. A date the calendar cannot express
                    // goes to DateTooEarly.
                    if (!DateToSerial(ole, g.base1904, serial)) DateTooEarly(ole, ns->name, path, g.base1904);
                    std::string v;
                    AddDouble(v, serial);
                    out.replace(at + 10, 8, v);
                }
                // These types share a layout with the XF at offset 8 of the record, header
                // included. ROW records are copied as they are.
                if (type == rNUMBER || type == rBOOLERR || type == rLABELSST)
                    PutLe16(out, at + 8, xfBase + Le16(out, at + 8));
                if (type == rLABELSST) PutLe32(out, at + 10, stringBase + Le32(out, at + 10));
                p += 4 + len;
            }
            pending.erase(0, p);
            if (n == 0) break;
        }
        // Bytes left over after the end of the file are part of a record, so the spool was not
        // read back whole.
        if (!pending.empty()) Fail(errDiskIO, "The rows of sheet " + Quoted(ns->name) + " could not be read back.");
        stringBase += static_cast<uint32_t>(ns->strings.size());
        d.clear();
        // The first sheet of a new workbook gets two more option bits than the others (0x06B6
        // against 0x00B6), in line with WINDOW1, which points to tab 0. A workbook that already
        // has sheets keeps its own choice of selected sheet.
        for (uint32_t v : {firstSheet ? 0x06B6u : 0x00B6u, 0u, 0u}) Add16(d, v);
        Add32(d, 0x40);
        for (uint32_t v : {0u, 0u}) Add16(d, v);
        Add32(d, 0);
        out += Record(rWINDOW2, d);
        out += Record(rEOF, "");
        firstSheet = false;
    }
    // All checks but the size limit below have run by now.
    if (!write) return;
    if (out.size() < 4096) out.resize(4096, '\0');  // kept out of the mini stream
    if (out.size() > 0xFFFFFFF0u) Fail(errFieldTooSmall, "The workbook " + Quoted(path) + " would grow beyond 4 GB.");

    std::string file;
    if (existing) {
        // Only the workbook stream is exchanged; the document's other entries go back as they were
        // read.
        cont.entries[static_cast<size_t>(cont.workbook)].data = std::move(out);
        file = ole2::Write(cont.entries);
    } else {
        file = ole2::WriteSingle(ole2::U16("Workbook"), std::move(out));
    }
    WriteReplacing(path, path + ".vtnew", file, "the workbook " + Quoted(path));
}

}  // namespace vt::deskdb::xl
