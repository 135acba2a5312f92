// Lotus 1-2-3 worksheets. No Debian library writes them, so the WK1 record
// format is written here: BOF, RANGE, NAME, cell records, EOF. Both "Lotus
// WK1;" and "Lotus WK3;" write WK1 files. A worksheet file holds one table:
// its first row the field names, its name kept as a named range (at most
// 15 characters). Labels are in code page 850 (LMBCS group 1, which
// Gnumeric reads them in; LibreOffice takes code page 437, which has the
// same bytes for the common letters) of at most 239 characters; Booleans
// become the numbers 1 and 0, as in 1-2-3 itself; dates are date-formatted
// day numbers, times of day time-formatted fractions of a day. Reading takes
// WKS and WK1 files.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "deskdb/backend.h"
#include "deskdb/codepage.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

// A file is a chain of records: a 16-bit type, a 16-bit length, then that many bytes. ReadSheet
// steps over the types it has no use for, so only BOF, NAME, EOF and the cell records shape what
// it returns.
enum : uint16_t { recBof = 0x00, recEof = 0x01, recRange = 0x06, recBlank = 0x0C, recInteger = 0x0D,
                  recNumber = 0x0E, recLabel = 0x0F, recFormula = 0x10, recName = 0x0B };
// The format byte is what separates a date from a plain number, as both are stored as the same
// double. ReadSheet tests the 0x70 bits and then the low four: 0x72 gives 2 and 0x77 gives 7, both
// dates, while 0x71 gives 1, a number.
constexpr uint8_t kGeneral = 0x71, kDate = 0x72, kTime = 0x77;  // D1 (DD-MMM-YY), D6 (HH:MM:SS AM/PM)
const char* const kLabelCodePage = "CP850";
// Indexes count from 0, so the last cell is column 255, row 8191. The header takes one of the
// rows, which leaves 8191 for records.
constexpr int kMaxCols = 256, kMaxRows = 8192, kMaxLabel = 239;
constexpr size_t kMaxFile = 64u << 20;

// Low byte first, whatever the host's byte order: 0x0406 becomes the bytes 06 04.
void Put16(std::string& b, uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}

// The length field has 16 bits, so data must stay below 65536 bytes. The longest record built here
// is a label: 5 bytes of cell prefix, the quote, 239 characters and the closing zero, 246 in all.
std::string Record(uint16_t type, const std::string& data) {
    std::string r;
    Put16(r, type);
    Put16(r, static_cast<uint16_t>(data.size()));
    return r + data;
}

// These 5 bytes open each cell record, so the value starts at offset 5, where ReadSheet looks for
// it.
std::string Cell(uint8_t fmt, int col, int row) {
    std::string d(1, static_cast<char>(fmt));
    Put16(d, static_cast<uint16_t>(col));
    Put16(d, static_cast<uint16_t>(row));
    return d;
}

// Column comes before row in both corners, and the second corner is inclusive: a single cell at
// the origin is 0, 0, 0, 0.
std::string RangeData(int c0, int r0, int c1, int r1) {
    std::string d;
    Put16(d, static_cast<uint16_t>(c0));
    Put16(d, static_cast<uint16_t>(r0));
    Put16(d, static_cast<uint16_t>(c1));
    Put16(d, static_cast<uint16_t>(r1));
    return d;
}

// The name field is fixed at 16 bytes, padded with zeros, so a name of 15 characters still ends in
// one. With the 8 bytes of the range that makes 24, the least length ReadSheet accepts for a NAME
// record.
std::string NameData(const std::string& name, int c1, int r1) {
    std::string d = name;
    d.resize(16, '\0');
    return d + RangeData(0, 0, c1, r1);
}

// Each row has exactly as many values as there are columns, with Null where the sheet has no cell.
// An empty rangeName means the sheet named no range.
struct Sheet {
    std::string rangeName;
    std::vector<ColumnDef> cols;
    std::vector<std::vector<Variant>> rows;
};

[[noreturn]] void BadSheet(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The worksheet " + Quoted(path) + " is not valid: " + what + ".");
}

// Reads a whole worksheet (the format is small: 8192 rows at most).
Sheet ReadSheet(const std::string& path) {
    // One byte more than the limit is asked for, so that a file over the limit can be told from
    // one that just reaches it.
    std::string f = ReadFileHead(path, kMaxFile + 1);
    if (f.size() > kMaxFile) BadSheet(path, "it is larger than a Lotus worksheet can be");
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the high
    // half. Nothing is checked here: the caller must know that p + 1 lies within the file.
    auto u16 = [&](size_t p) { return static_cast<uint16_t>(static_cast<unsigned char>(f[p]) | (static_cast<unsigned char>(f[p + 1]) << 8)); };
    if (f.size() < 6 || u16(0) != recBof || u16(2) != 2) BadSheet(path, "it does not start with a Lotus BOF record");
    uint16_t ver = u16(4);
    if (ver < 0x0404 || ver > 0x0406) BadSheet(path, "its version " + std::to_string(ver) + " is not WKS or WK1");
    Sheet s;
    struct XC {
        bool date = false, text = false;
        double num = 0;
        std::string label;
    };
    // Ordered maps, because the first key serves as the header row, the last as the end of the
    // table, and the last column key of each row gives the width. A second record for the same
    // cell replaces the first.
    std::map<int, std::map<int, XC>> cells;
    size_t p = 0;
    bool eof = false;
    while (p + 4 <= f.size()) {
        uint16_t type = u16(p), len = u16(p + 2);
        size_t d = p + 4;
        // This check must come before any look at the data, as the reads below rely on the whole
        // record being present. Moving p on right after it lets every later "continue" go to the
        // next record.
        if (d + len > f.size()) BadSheet(path, "the record at byte " + std::to_string(p) + " runs past the end of the file");
        p = d + len;
        if (type == recEof) {
            eof = true;
            break;
        }
        // The first NAME record with a non-empty name wins. Its range is not used: the table is
        // made of all cells in the sheet, wherever the range points.
        if (type == recName && len >= 24 && s.rangeName.empty()) {
            s.rangeName = DecodeCodePage(std::string(f.data() + d, strnlen(f.data() + d, 16)), kLabelCodePage);
            continue;
        }
        if (type != recInteger && type != recNumber && type != recLabel && type != recFormula) continue;
        if (len < 5) BadSheet(path, "a cell record at byte " + std::to_string(d - 4) + " is too short");
        uint8_t fmt = static_cast<uint8_t>(f[d]);
        int col = u16(d + 1), row = u16(d + 3);
        if (col >= kMaxCols || row >= kMaxRows) BadSheet(path, "a cell lies outside the worksheet");
        XC c;
        // The top bit of the format byte is masked out, so 0xF2 counts as a date just as 0x72
        // does. The low values that count are 2 to 4 and 7 to 12.
        bool isDate = (fmt & 0x70) == 0x70 && (((fmt & 0x0F) >= 2 && (fmt & 0x0F) <= 4) || (fmt & 0x0F) == 9 ||
                                               (fmt & 0x0F) == 10 || ((fmt & 0x0F) >= 7 && (fmt & 0x0F) <= 8) ||
                                               (fmt & 0x0F) == 11 || (fmt & 0x0F) == 12);  // D1-D9
        if (type == recInteger) {
            if (len < 7) BadSheet(path, "an integer cell is too short");
            // The stored integer is signed: 0xFFFF must become -1, not 65535.
            c.num = static_cast<int16_t>(u16(d + 5));
        } else if (type == recNumber || type == recFormula) {
            if (len < 13) BadSheet(path, "a number cell is too short");
            // For a formula these 8 bytes are its stored result; the formula itself is ignored.
            // The copy takes the bytes in host order, so it needs a little-endian host, as
            // WriteRow does.
            std::memcpy(&c.num, f.data() + d + 5, 8);
            // An infinity or NaN is treated as if the record were absent, so the field normally
            // becomes Null.
            if (!std::isfinite(c.num)) continue;
        } else {
            std::string t(f.data() + d + 5, strnlen(f.data() + d + 5, len - 5));
            // Just one alignment prefix is removed. WriteRow puts one in front of each label, so a
            // text that itself begins with a quote comes back whole.
            if (!t.empty() && std::strchr("'\"^\\|", t[0])) t.erase(0, 1);
            c.text = true;
            c.label = DecodeCodePage(t, kLabelCodePage);
        }
        c.date = isDate && !c.text;
        cells[row][col] = c;
    }
    if (!eof) BadSheet(path, "it ends without an EOF record (truncated)");
    if (cells.empty()) return s;
    // The header is the first row that has a cell, which need not be row 0.
    auto it = cells.begin();
    int width = 0;
    for (auto& [r, cs] : cells) width = std::max(width, cs.rbegin()->first + 1);
    // A set of bits per column, header excluded: 1 for text, 2 for dates, 4 for numbers. Only a
    // pure column keeps its type: dates mixed with numbers give 6 and become text, as does a
    // column without values (0).
    std::vector<int> kinds(static_cast<size_t>(width), 0);
    std::vector<int64_t> lens(static_cast<size_t>(width), 0);
    for (auto r = std::next(it); r != cells.end(); ++r)
        for (auto& [c, x] : r->second) {
            kinds[static_cast<size_t>(c)] |= x.text ? 1 : x.date ? 2 : 4;
            lens[static_cast<size_t>(c)] = std::max<int64_t>(lens[static_cast<size_t>(c)], Utf8Length(x.label));
        }
    for (int c = 0; c < width; ++c) {
        ColumnDef cd;
        auto h = it->second.find(c);
        if (h != it->second.end()) cd.name = h->second.text ? Trim(h->second.label) : FormatDouble(h->second.num);
        // A column with no header cell, or a blank one, is named by its position: the third
        // becomes F3. This also covers columns that only lower rows reach.
        if (cd.name.empty()) cd.name = "F" + std::to_string(c + 1);
        int k = kinds[static_cast<size_t>(c)];
        if (k == 4) cd.type = dbDouble, cd.size = 8;
        else if (k == 2) cd.type = dbDate, cd.size = 8;
        else cd.type = dbText, cd.size = 255;
        s.cols.push_back(cd);
    }
    // Rows between the header and the last row with values are all part of
    // the table, also those without any cell.
    int last = cells.rbegin()->first;
    for (int rn = it->first + 1; rn <= last; ++rn) {
        std::vector<Variant> row(static_cast<size_t>(width), Variant::Null());
        auto r = cells.find(rn);
        if (r == cells.end()) {
            s.rows.push_back(std::move(row));
            continue;
        }
        for (auto& [c, x] : r->second) {
            const ColumnDef& cd = s.cols[static_cast<size_t>(c)];
            // Worksheets count a 29 February 1900 that never was, so their day numbers before
            // March 1900 are one lower than the engine's: 1 is 1 January 1900 here and 2 there.
            // From 61 on both agree. Values below 1 are times of day and stay as they are.
            // WriteRow does the reverse.
            if (cd.type == dbDouble) row[static_cast<size_t>(c)] = Variant(x.num);
            else if (cd.type == dbDate) row[static_cast<size_t>(c)] = Variant::Date(x.num >= 1 && x.num < 61 ? x.num + 1 : x.num);
            else row[static_cast<size_t>(c)] = Variant(x.text ? x.label : x.date ? FormatIsoDate(x.num) : FormatDouble(x.num));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

class LotusBackend;

// Finish closes the backend's file, after which a further Append fails with errClosed. The sink
// holds only a reference, so the backend must outlive it.
class LotusSink : public TableSink {
public:
    explicit LotusSink(LotusBackend& be) : be_(be) {}
    void Append(const std::vector<Variant>& row) override;
    void Finish() override;

private:
    LotusBackend& be_;
};

// Writing runs in one order: CreateTable opens the file, OpenSink and AppendRow fill it, Close
// completes it. out_ is non-null only during that time and tells the methods which state they are
// in. Otherwise the file on disk is the only source, parsed anew by each call that needs it.
class LotusBackend : public Backend {
public:
    LotusBackend(std::string file, bool readOnly) : path_(std::move(file)), readOnly_(readOnly) {
        CheckDatabaseFile(path_, readOnly_, "worksheet file");
    }
    ~LotusBackend() override {
        // An exception leaving a destructor would end the program, so a failed write goes
        // unreported here. Callers who need to know must call Close or Finish first.
        try {
            Close();
        } catch (...) {
        }
    }
    std::string Kind() const override { return "Lotus"; }

    std::string TableOf(const Sheet& s) const { return s.rangeName.empty() ? StemName(path_) : s.rangeName; }

    std::vector<std::string> TableNames() override {
        // While the table is being written the file has no EOF record yet and ReadSheet would
        // reject it, so the answer comes from memory.
        if (out_) return {name_};
        if (!IsFile(path_)) return {};
        return {TableOf(ReadSheet(path_))};
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        // For the same reason a table still being written gives its fields but no rows.
        if (out_ && IEquals(name, name_)) return MakeMemoryCursor(cols_, {});
        if (IsFile(path_)) {
            Sheet s = ReadSheet(path_);
            if (IEquals(TableOf(s), name)) return MakeMemoryCursor(std::move(s.cols), std::move(s.rows));
        }
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: the worksheet " + Quoted(path_) +
                                    " does not hold it.");
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        if (out_ || IsFile(path_))
            Fail(errTableExists, "The worksheet " + Quoted(path_) + " already holds the table " +
                                     Quoted(TableNames().front()) + "; a WK1 file holds one table.");
        std::string l1;
        // Code page 850 has one byte per character, so the byte count is the character count.
        if (!EncodeCodePage(name, kLabelCodePage, l1) || l1.size() > 15)
            Fail(errInvalidName, Quoted(name) + " cannot name a Lotus table: range names have at most 15 characters of code page 850.");
        if (cols.size() > kMaxCols) Fail(errFieldType, "The table " + Quoted(name) + " has more fields than the 256 columns of a worksheet.");
        for (auto& c : cols)
            if (c.type == dbBinary || c.type == dbLongBinary)
                Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(name) +
                                       ": a Lotus worksheet cannot hold binary data.");
        // The "x" makes fopen fail if the file has appeared since the check above, instead of
        // emptying it.
        out_ = std::fopen(path_.c_str(), "wbx");
        if (!out_) Fail(errDiskIO, "Could not create the worksheet " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        name_ = name;
        nameLatin1_ = l1;
        cols_ = cols;
        // The header counts as a row, so the first record goes to row 1.
        rows_ = 1;
        std::string head;
        Put16(head, 0x0406);
        // RANGE and NAME are written with a one-cell range to hold their place. They must stay
        // directly behind BOF and keep their length, because Close overwrites them there.
        std::string b = Record(recBof, head) + Record(recRange, RangeData(0, 0, 0, 0)) +
                        Record(recName, NameData(nameLatin1_, 0, 0));
        // A field name that cannot be stored is found only in WriteRow, when the file already
        // exists. Removing it and clearing out_ lets CreateTable be tried again.
        try {
            Write(b);
            std::vector<Variant> names;
            for (auto& c : cols) names.emplace_back(c.name);
            WriteRow(0, names, true);
        } catch (...) {
            std::fclose(out_);
            out_ = nullptr;
            std::remove(path_.c_str());
            throw;
        }
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override {
        if (!out_ || !IEquals(name, name_))
            Fail(errNotSupported, "Records can be added only to a worksheet created through this database; " + Quoted(name) + " was not.");
        return std::make_unique<LotusSink>(*this);
    }

    void AppendRow(const std::vector<Variant>& row) {
        if (!out_) Fail(errClosed, "The worksheet " + Quoted(path_) + " has been completed and closed.");
        if (rows_ >= kMaxRows) Fail(errFieldTooSmall, "The table " + Quoted(name_) + " is full: a WK1 worksheet holds 8192 rows.");
        WriteRow(rows_, row, false);
        // Counted only after success. WriteRow builds the row in memory first, so a value it
        // refuses leaves nothing in the file and the next record takes the same row number.
        ++rows_;
    }

    void DropTable(const std::string& name) override {
        // A table still being written must be completed first, or TableNames would answer from
        // memory and the file would be removed while open.
        Close();
        auto names = TableNames();
        if (names.empty() || !IEquals(names.front(), name))
            Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": the worksheet " + Quoted(path_) + " does not hold it.");
        RemoveFile(path_);
    }

    void Close() override {
        if (!out_) return;
        std::FILE* f = out_;
        // Cleared before anything can fail, so a second Close, such as the destructor's, does
        // nothing and never closes the file twice.
        out_ = nullptr;
        int c1 = static_cast<int>(cols_.size()) - 1, r1 = rows_ - 1;
        std::string eof = Record(recEof, "");
        bool ok = std::fwrite(eof.data(), 1, eof.size(), f) == eof.size();
        // The range and the named range cover the table now that its size is known.
        std::string fix = Record(recRange, RangeData(0, 0, c1, r1)) + Record(recName, NameData(nameLatin1_, c1, r1));
        // Offset 6 is the end of BOF: 4 bytes of type and length plus 2 of version. EOF had to be
        // written before this, while the position was still at the end.
        ok = ok && std::fseek(f, 6, SEEK_SET) == 0 && std::fwrite(fix.data(), 1, fix.size(), f) == fix.size();
        // fclose stands on the left so that it runs even after an earlier error. It can itself
        // fail, as it flushes what is still buffered.
        ok = std::fclose(f) == 0 && ok;
        if (!ok) Fail(errDiskIO, "Could not write the worksheet " + Quoted(path_) + ".");
    }

private:
    void Write(const std::string& b) {
        if (std::fwrite(b.data(), 1, b.size(), out_) != b.size())
            Fail(errDiskIO, "Could not write the worksheet " + Quoted(path_) + ": " + std::strerror(errno) + ".");
    }

    // Values beyond the last field are ignored, and a Null or missing value writes no cell, which
    // reads back as Null.
    void WriteRow(int row, const std::vector<Variant>& values, bool header) {
        std::string b;
        for (size_t c = 0; c < values.size() && c < cols_.size(); ++c) {
            const Variant& v = values[c];
            int col = static_cast<int>(c);
            const std::string& field = cols_[c].name;
            switch (v.VarType()) {
            case vNull: case vEmpty: break;
            case vString: {
                std::string l1, bad;
                if (!EncodeCodePage(v.Text(), kLabelCodePage, l1, &bad))
                    Fail(errConversion, "The " + std::string(header ? "name" : "value") + " of field " + Quoted(field) +
                                            " of table " + Quoted(name_) + " holds the character " + Quoted(bad) +
                                            ", which a WK1 label (code page 850) cannot hold.");
                if (l1.size() > kMaxLabel)
                    Fail(errFieldTooSmall, "The value of field " + Quoted(field) + " of table " + Quoted(name_) +
                                               " is longer than the 239 characters of a WK1 label.");
                b += Record(recLabel, Cell(kGeneral, col, row) + "'" + l1 + std::string(1, '\0'));
                break;
            }
            // All of these fit a signed 16-bit integer. The type is not kept: ReadSheet makes a
            // column of numbers dbDouble, so True comes back as 1.
            case vBoolean: case vByte: case vInteger: {
                std::string d = Cell(kGeneral, col, row);
                Put16(d, static_cast<uint16_t>(static_cast<int16_t>(v.VarType() == vBoolean ? (v.BoolValue() ? 1 : 0) : v.IntValue())));
                b += Record(recInteger, d);
                break;
            }
            default: {
                double num = v.DoubleValue();
                uint8_t fmt = kGeneral;
                // Any value strictly between -1 and 1 counts as a time, so -0.5 is written as 0.5,
                // noon.
                if (v.VarType() == vDate && std::trunc(num) == 0) {
                    // A time of day alone: the fraction of a day.
                    num = std::fabs(num);
                    fmt = kTime;
                } else if (v.VarType() == vDate) {
                    // Day 2 is written as 1 and day 60 as 59, while 61 and later stay unchanged.
                    if (num < 61 && num >= 2) num -= 1;
                    else if (num < 2)
                        Fail(errConversion, "The date " + Quoted(ValueText(v)) + " of field " + Quoted(field) + " of table " +
                                                Quoted(name_) + " lies before 1900, which a worksheet cannot hold.");
                    fmt = kDate;
                }
                std::string d = Cell(fmt, col, row);
                char raw[8];
                std::memcpy(raw, &num, 8);
                d.append(raw, 8);
                b += Record(recNumber, d);
            }
            }
        }
        Write(b);
    }

    std::string path_;
    bool readOnly_;
    std::FILE* out_ = nullptr;
    // nameLatin1_ holds the name in code page 850, kept because Close writes the NAME record a
    // second time.
    std::string name_, nameLatin1_;
    std::vector<ColumnDef> cols_;
    // Rows written so far, header included, which is also the index of the next row.
    int rows_ = 0;
};

void LotusSink::Append(const std::vector<Variant>& row) { be_.AppendRow(row); }
void LotusSink::Finish() { be_.Close(); }

}  // namespace

std::unique_ptr<Backend> MakeLotusBackend(const std::string& file, bool readOnly) {
    return std::make_unique<LotusBackend>(file, readOnly);
}

}  // namespace vt::deskdb
