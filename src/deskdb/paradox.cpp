// Paradox tables (.db) in a folder, through pxlib. Texts are stored in code
// page 1252 (pxlib recodes them to UTF-8 when reading; written texts are
// converted here). "Paradox 5.x;" writes through pxlib, in its 7.x format,
// with dates as timestamps so that a time of day is kept; "Paradox 3.x;"
// and "4.x;" tables are written here in their own versions (OldPxWriter).
// Memo and binary fields need a separate blob file, which is neither
// written nor read here: memo fields are written as alpha fields of 255
// characters, a longer value is refused.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "deskdb/backend.h"
#include "deskdb/codepage.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

// DropTable cuts three characters off a path to get the stem beside which the index and blob files
// lie, so an extension of another length added here would break that cut.
const std::vector<std::string> kDbExts = {".db"};
// The code page tables are written in (and marked with in the header).
const char* const kCodePage = "CP1252";

// Pairs pxlib's global start and shutdown, so that the lifetime of one object covers each document
// made through Boot.
struct PxLib {
    PxLib() { PX_boot(); }
    ~PxLib() { PX_shutdown(); }
};

// The function-local static is built on the first call and not again, also when several threads
// arrive together, and PX_shutdown runs at program exit. PxDoc calls this before it asks pxlib for
// a document.
void Boot() { static PxLib lib; }

// Where OnPxError leaves its text until TakeError fetches it. The address of this object is handed
// to pxlib, so it has to stay in place as long as the document lives.
struct ErrorSink {
    std::string last;
};

// Keeps the first message of a failing call, which is nearest to the cause; later ones are dropped
// until TakeError has cleared the text. A null message or null sink is ignored.
void OnPxError(pxdoc_t*, int, const char* msg, void* data) {
    auto* e = static_cast<ErrorSink*>(data);
    if (e && msg && e->last.empty()) e->last = msg;
}

// One pxlib document with its error text.
class PxDoc {
public:
    // The address of err_ goes to pxlib as the user data of OnPxError. A PxDoc that changes hands
    // is therefore held by unique_ptr: the pointer moves and the object stays where pxlib knows
    // it.
    PxDoc() {
        Boot();
        doc_ = PX_new3(OnPxError, nullptr, nullptr, nullptr, &err_);
        if (!doc_) Fail(errDiskIO, "Out of memory for a Paradox table.");
    }
    // PX_close is tied to open_, which the callers set after a successful open or create. The
    // document is closed before it is deleted, and err_ still exists during both calls, so
    // messages raised while closing have somewhere to go.
    ~PxDoc() {
        if (open_) PX_close(doc_);
        PX_delete(doc_);
    }
    pxdoc_t* get() { return doc_; }
    // Hands out the message and clears it, so that the next failure can record its own. The
    // fallback text covers a call that failed without a message.
    std::string TakeError() {
        std::string e = err_.last.empty() ? "pxlib reported an error" : err_.last;
        err_.last.clear();
        return e;
    }
    // Set by whoever opens or creates the file through get(). If it were left false after a
    // successful open, the destructor would skip PX_close.
    bool open_ = false;

private:
    ErrorSink err_;
    pxdoc_t* doc_ = nullptr;
};

// Days between 1 January of the year 1 (Paradox's day 1) and 30 December 1899.
long OleOffset() {
    // The serial day number of 30 December 1899 is 2415019, less 1721425 gives 693594. Paradox day
    // 693595 thus becomes the Date value 1, which is 31 December 1899. Reading subtracts this
    // offset and both writers add it.
    static const long off = PX_GregorianToSdn(1899, 12, 30) - 1721425;
    return off;
}

// The text in what is the middle of a sentence: it starts in lower case and carries no full stop,
// as both are supplied here. Marked noreturn, so callers need no return after it.
[[noreturn]] void BadTable(const std::string& path, const std::string& what) {
    Fail(errBadFormat, "The Paradox table " + Quoted(path) + " is not valid: " + what + ".");
}

// A Paradox currency (a double of whole units) in ten-thousandths: the
// whole units and the fraction scaled apart, as the product of the whole
// number overflows a double's exact range near the ends of the currency
// range. The double nearest to either end is that end; an amount beyond
// the range is given as a Double rather than wrapped around.
Variant CurrencyOf(double v) {
    // Doubles of this size lie 0.125 apart, so the candidates around .5807 are .5 and .625, and
    // .625 is the nearer one.
    constexpr double kEnd = 922337203685477.625;  // the double nearest to 922337203685477.5807
    if (v >= kEnd) return v == kEnd ? Variant::Currency(INT64_MAX) : Variant(v);
    if (v <= -kEnd) return v == -kEnd ? Variant::Currency(INT64_MIN) : Variant(v);
    // Truncation gives the fraction the sign of the whole part, so the two add up correctly on
    // either side of zero: -1.25 splits into -1 and -0.25, scaled to -10000 and -2500, together
    // -12500. The caller has already turned infinities and NaN into Null.
    double whole = std::trunc(v);
    int64_t scaled = static_cast<int64_t>(whole) * 10000;
    int64_t frac = std::llround((v - whole) * 10000.0);
    if ((frac > 0 && scaled > INT64_MAX - frac) || (frac < 0 && scaled < INT64_MIN - frac))
        return Variant::Currency(frac > 0 ? INT64_MAX : INT64_MIN);
    return Variant::Currency(scaled + frac);
}

// Reads a table record by record. The constructor first checks the raw header, then opens the file
// through pxlib and lays out the columns; Next loads a record into buf_ and Value decodes its
// fields from there. When a check raises in the constructor, the member doc_ is still destroyed
// and closes what was opened.
class PxCursor : public TableCursor {
public:
    explicit PxCursor(std::string path) : path_(std::move(path)) {
        // Has to come before PX_open_file, which works from the header fields that are checked
        // here.
        CheckHeader();
        PX_set_targetencoding(doc_.get(), "UTF-8");
        if (PX_open_file(doc_.get(), path_.c_str()) < 0) BadTable(path_, doc_.TakeError());
        // Set at once after the open, because the checks below can raise and the destructor then
        // has to close the file.
        doc_.open_ = true;
        // pxlib reads the blocks the header announces; a shorter file has lost records.
        pxhead_t* h = doc_.get()->px_head;
        if (!h || h->px_headersize <= 0 || h->px_maxtablesize <= 0 || h->px_numrecords < 0) BadTable(path_, "its header is damaged");
        // Header plus blocks, counted with the values pxlib itself took from the file: a header of
        // 2048 bytes and 3 blocks of 2 KB need 2048 + 3 * 2 * 1024 = 8192 bytes. The 64-bit casts
        // keep the product from overflowing an int.
        uint64_t need = static_cast<uint64_t>(h->px_headersize) +
                        static_cast<uint64_t>(h->px_fileblocks) * static_cast<uint64_t>(h->px_maxtablesize) * 0x400u;
        std::FILE* fp = std::fopen(path_.c_str(), "rb");
        long size = -1;
        if (fp) {
            std::fseek(fp, 0, SEEK_END);
            size = std::ftell(fp);
            std::fclose(fp);
        }
        // A size of -1 means the file could not be opened or measured, and it is treated like a
        // file that is too short.
        if (size < 0 || static_cast<uint64_t>(size) < need)
            BadTable(path_, "it is truncated: the header announces " + std::to_string(h->px_fileblocks) + " blocks of " +
                                std::to_string(h->px_maxtablesize) + " KB");
        int n = PX_get_num_fields(doc_.get());
        pxfield_t* f = PX_get_fields(doc_.get());
        int recSize = PX_get_recordsize(doc_.get());
        if (n <= 0 || !f || recSize <= 0) BadTable(path_, "it has no fields");
        // Running position of the field in the record: lengths of 4, 10 and 8 give the offsets 0,
        // 4 and 14. Value uses these offsets without a further check.
        int off = 0;
        for (int i = 0; i < n; ++i) {
            ColumnDef c;
            c.name = AsUtf8(f[i].px_fname ? f[i].px_fname : "");
            c.size = f[i].px_flen;
            // The size is set to that of the value handed out, which can differ from the stored
            // length: a Paradox date takes 4 bytes in the record and is given as an 8-byte dbDate.
            // Alpha fields keep the stored length.
            switch (f[i].px_ftype) {
            case pxfAlpha: c.type = dbText; break;
            case pxfDate: case pxfTime: case pxfTimestamp: c.type = dbDate, c.size = 8; break;
            case pxfShort: c.type = dbInteger, c.size = 2; break;
            case pxfLong: case pxfAutoInc: c.type = dbLong, c.size = 4; break;
            case pxfCurrency: c.type = dbCurrency, c.size = 8; break;
            case pxfNumber: case pxfBCD: c.type = dbDouble, c.size = 8; break;
            case pxfLogical: c.type = dbBoolean, c.size = 1; break;
            default:
                Fail(errNotSupported, "The field " + Quoted(c.name) + " of " + Quoted(path_) + " is of Paradox type " +
                                          std::to_string(f[i].px_ftype) +
                                          " (memo, binary, graphic or OLE), which this driver cannot read.");
            }
            // Keeps every field inside buf_, which is exactly one record long. The test comes
            // before the field is added to the lists, so offsets_, types_, lens_ and cols_ stay in
            // step.
            if (f[i].px_flen <= 0 || off + f[i].px_flen > recSize) BadTable(path_, "the field " + Quoted(c.name) + " lies outside the record");
            offsets_.push_back(off);
            types_.push_back(f[i].px_ftype);
            lens_.push_back(f[i].px_flen);
            off += f[i].px_flen;
            cols_.push_back(c);
        }
        buf_.assign(static_cast<size_t>(recSize), '\0');
        records_ = PX_get_num_records(doc_.get());
    }
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    // Moving the counter back is enough, since Next asks pxlib for a record by its number and
    // keeps no other position.
    void Rewind() override { next_ = 0; }
    bool Next(std::vector<Variant>& row) override {
        if (next_ >= records_) return false;
        // Records are numbered from 0 for pxlib and from 1 in messages. The counter advances
        // before the read, so a call after a failed one goes on with the following record.
        int rec = next_++;
        if (!PX_get_record(doc_.get(), rec, buf_.data()))
            BadTable(path_, "record " + std::to_string(rec + 1) + " cannot be read: " + doc_.TakeError());
        // Each call overwrites buf_, so the row has to receive finished values and no pointers
        // into the buffer.
        row.assign(cols_.size(), Variant::Null());
        for (size_t i = 0; i < cols_.size(); ++i) row[i] = Value(i, rec);
        return true;
    }

private:
    // pxlib trusts the header: its sizes, its field definitions and its name
    // area are checked against the file first (a field count or a name that
    // runs past the end of the file makes pxlib read on for ever).
    void CheckHeader() {
        // Reading 64 KB covers the largest header a 16-bit size can state. The lambdas below index
        // h without a bounds check, so each group of reads relies on a size test made before it;
        // the first one, 0x58 bytes, covers the fixed fields up to 0x39.
        std::string h = ReadFileHead(path_, 0x10000);  // the header size is 16-bit
        if (h.size() < 0x58) BadTable(path_, "it is shorter than a Paradox header");
        auto u8 = [&](size_t p) { return static_cast<unsigned>(static_cast<unsigned char>(h[p])); };
        auto u16 = [&](size_t p) { return u8(p) | (u8(p + 1) << 8); };
        unsigned recSize = u16(0), headSize = u16(2), type = u8(4), blockKb = u8(5), blocks = u16(0x0C);
        unsigned numFields = u16(0x21), version = u8(0x39);
        // The record count is a 32-bit little-endian number at offset 6, put together from two
        // halves.
        uint64_t records = u16(6) | (static_cast<uint64_t>(u16(8)) << 16);
        // Stays 0 if the file cannot be opened, and the truncation check below then refuses it, as
        // headSize is at least 0x58 by then.
        uint64_t size = 0;
        std::FILE* fp = std::fopen(path_.c_str(), "rb");
        if (fp) {
            std::fseek(fp, 0, SEEK_END);
            size = static_cast<uint64_t>(std::max(0L, std::ftell(fp)));
            std::fclose(fp);
        }
        if (type != pxfFileTypIndexDB && type != pxfFileTypNonIndexDB) BadTable(path_, "it is not a Paradox data table");
        if (recSize < 1 || headSize < 0x58 || blockKb < 1 || blockKb > 32)
            BadTable(path_, "its header gives impossible sizes");
        if (numFields < 1 || numFields > 255)
            BadTable(path_, "its header announces " + std::to_string(numFields) + " fields (a table has 1 to 255)");
        // Passing this also means that the file holds the whole header, so h contains at least
        // headSize bytes and the later reads below headSize are in range.
        if (headSize + static_cast<uint64_t>(blocks) * blockKb * 1024u > size)
            BadTable(path_, "it is truncated: the header announces " + std::to_string(headSize) + " bytes of header and " +
                                std::to_string(blocks) + " blocks of " + std::to_string(blockKb) + " KB");
        // A coarse upper bound that does not take off the 6-byte block header and allows one
        // record extra: blocks of 2 KB with records of 100 bytes count as 2048 / 100 + 1 = 21
        // each, where 20 fit. A table without blocks must announce 0 records.
        if (records > static_cast<uint64_t>(blocks) * (blockKb * 1024u / recSize + 1))
            BadTable(path_, "its header announces more records than its blocks hold");
        // Field types and lengths from 4.0 on follow the data header's extension;
        // then the pointers to the names, the table name (longer from 7.0 on)
        // and one zero-terminated name per field.
        size_t info = version >= 5 ? 0x78 : 0x58;
        // With version 9 and 2 fields the names start at 120 + 4 + 4 + 8 + 79 = 215. The test
        // against headSize must come before the loop below, as it is what puts the type and length
        // pairs inside h.
        size_t names = info + 2 * numFields + 4 + 4 * numFields + (version >= 12 ? 261 : 79);
        if (names >= headSize) BadTable(path_, "its field definitions do not fit its header of " + std::to_string(headSize) + " bytes");
        unsigned sum = 0;
        for (unsigned i = 0; i < numFields; ++i) {
            unsigned ft = u8(info + 2 * i), len = u8(info + 2 * i + 1);
            // Stays 0 for the types whose length the table may choose; these need only be longer
            // than 0.
            unsigned fixed = 0;
            switch (ft) {
            case pxfAlpha: case pxfBytes: case pxfMemoBLOb: case pxfBLOb: case pxfFmtMemoBLOb: case pxfOLE: case pxfGraphic: break;
            case pxfLogical: fixed = 1; break;
            case pxfShort: fixed = 2; break;
            case pxfDate: case pxfLong: case pxfTime: case pxfAutoInc: fixed = 4; break;
            case pxfCurrency: case pxfNumber: case pxfTimestamp: fixed = 8; break;
            case pxfBCD: fixed = 17; break;
            default: BadTable(path_, "field " + std::to_string(i + 1) + " has the unknown type " + std::to_string(ft));
            }
            if (len == 0 || (fixed && len != fixed))
                BadTable(path_, "field " + std::to_string(i + 1) + " has the impossible length " + std::to_string(len));
            sum += len;
        }
        // The fields lie in the record without gaps, so the sum has to match exactly. With that,
        // the offsets the constructor adds up end at the end of the record.
        if (sum != recSize)
            BadTable(path_, "its record size of " + std::to_string(recSize) + " bytes is not the sum of its field sizes (" +
                                std::to_string(sum) + ")");
        for (unsigned i = 0; i < numFields; ++i) {
            // Searches from the end of the previous name. The zero must lie before headSize and
            // not merely somewhere in h, which can already hold bytes of the first data block.
            size_t end = h.find('\0', names);
            if (end == std::string::npos || end >= headSize)
                BadTable(path_, "the name of field " + std::to_string(i + 1) + " runs past the end of its header");
            names = end + 1;
        }
        // pxlib decrypts every block of an encrypted table (and spins on a
        // forged key), so such a table is refused before it is opened. The
        // first key reads FF00FF00 (or 0) in a plain table; before 4.0 pxlib
        // takes any first key but 0 for a real one.
        auto u32 = [&](size_t p) { return u16(p) | (static_cast<uint64_t>(u16(p + 2)) << 16); };
        uint64_t key1 = u32(0x25);
        if ((key1 != 0 && (key1 != 0xFF00FF00u || version < 5)) || (version >= 5 && u32(0x5C) != 0))
            Fail(errNotSupported, "The Paradox table " + Quoted(path_) + " is encrypted, which this driver cannot read.");
        // pxlib follows the chain of data blocks without end when it loops.
        fp = std::fopen(path_.c_str(), "rb");
        if (!fp) Fail(errFileNotFound, "Could not open " + Quoted(path_) + ".");
        // Block numbers start at 1 and 0 ends the chain. An empty table starts with 0 and skips
        // the loop.
        unsigned block = u16(0x0E), seen = 0;
        while (block != 0) {
            unsigned char bh[2];
            // A chain without a loop visits at most blocks blocks, so one step more proves a loop.
            // The number is checked before the seek. The largest offset possible, 65535 + 65534 *
            // 32768, is 2147483647, so the cast fits even a 32-bit long.
            if (block > blocks || ++seen > blocks ||
                std::fseek(fp, static_cast<long>(headSize + (static_cast<uint64_t>(block) - 1) * blockKb * 1024u), SEEK_SET) != 0 ||
                std::fread(bh, 1, 2, fp) != 2) {
                std::fclose(fp);
                BadTable(path_, "its chain of data blocks is broken");
            }
            // The first two bytes of a block hold the number of the next one, low byte first;
            // FlushBlock writes them the same way.
            block = bh[0] | (bh[1] << 8);
        }
        std::fclose(fp);
    }

    // Decodes field i from buf_, so Next must have loaded the record; rec serves the message only.
    // The pxlib getters return a negative number on failure, 0 for a blank and a positive number
    // when the value was set, which is why v is not read before both other cases are dealt with.
    Variant Value(size_t i, int rec) {
        char* d = buf_.data() + offsets_[i];
        int len = lens_[i];
        pxdoc_t* p = doc_.get();
        // A field of zero bytes is blank in every Paradox type.
        if (types_[i] != pxfAlpha && std::all_of(d, d + len, [](char c) { return c == 0; })) return Variant::Null();
        auto bad = [&] {
            BadTable(path_, "record " + std::to_string(rec + 1) + ", field " + Quoted(cols_[i].name) + ": " + doc_.TakeError());
        };
        switch (types_[i]) {
        case pxfAlpha: {
            char* s = nullptr;
            int r = PX_get_data_alpha(p, d, len, &s);
            if (r < 0) bad();
            if (r == 0 || !s) return Variant::Null();
            std::string v = AsUtf8(s);
            // The text belongs to the document's allocator, so it is given back through p->free
            // once it has been copied into v.
            p->free(p, s);
            return Variant(v);
        }
        case pxfShort: {
            short v;
            int r = PX_get_data_short(p, d, len, &v);
            if (r < 0) bad();
            return r == 0 ? Variant::Null() : Variant(static_cast<int16_t>(v));
        }
        case pxfLong: case pxfAutoInc: case pxfDate: case pxfTime: {
            long v;
            int r = PX_get_data_long(p, d, len, &v);
            if (r < 0) bad();
            if (r == 0) return Variant::Null();
            // Both become a Date value: day 693596 less 693594 is 2, 1 January 1900, while a time
            // counts milliseconds since midnight, so 43200000 becomes 0.5, which is noon.
            if (types_[i] == pxfDate) return Variant::Date(static_cast<double>(v - OleOffset()));
            if (types_[i] == pxfTime) return Variant::Date(static_cast<double>(v) / 86400000.0);
            return Variant(static_cast<int32_t>(v));
        }
        case pxfCurrency: case pxfNumber: case pxfTimestamp: {
            double v;
            int r = PX_get_data_double(p, d, len, &v);
            if (r < 0) bad();
            // Infinities and NaN are given as Null. CurrencyOf and the timestamp arithmetic below
            // rely on a finite number.
            if (r == 0 || !std::isfinite(v)) return Variant::Null();
            if (types_[i] == pxfCurrency) return CurrencyOf(v);
            if (types_[i] == pxfTimestamp) {
                // A timestamp counts milliseconds on the Paradox day scale. Dates before 30
                // December 1899 have a negative day, but their time still counts away from zero:
                // 06:00 on 29 December 1899 is day 693593 with 21600000 ms, so ole is -1 and the
                // result is -1.25, not -0.75.
                double days = std::floor(v / 86400000.0);
                double ms = v - days * 86400000.0;
                double ole = days - OleOffset();
                return Variant::Date(ole >= 0 ? ole + ms / 86400000.0 : ole - ms / 86400000.0);
            }
            return Variant(v);
        }
        case pxfLogical: {
            char v;
            int r = PX_get_data_byte(p, d, len, &v);
            if (r < 0) bad();
            return r == 0 ? Variant::Null() : Variant(v != 0);
        }
        case pxfBCD: {
            // The number arrives as text that must be freed whether or not it parses, hence the
            // detour through ok. A text that ParseNumber rejects is given as Null.
            char* s = nullptr;
            int r = PX_get_data_bcd(p, reinterpret_cast<unsigned char*>(d), len, &s);
            if (r < 0) bad();
            if (r == 0 || !s) return Variant::Null();
            double v;
            bool ok = ParseNumber(s, v);
            p->free(p, s);
            return ok ? Variant(v) : Variant::Null();
        }
        default: return Variant::Null();
        }
    }

    std::string path_;
    PxDoc doc_;
    std::vector<ColumnDef> cols_;
    // offsets_, lens_, types_ and cols_ run in parallel, with one element per field in the order
    // of the record.
    std::vector<int> offsets_, lens_;
    std::vector<char> types_;
    std::vector<char> buf_;
    int records_ = 0, next_ = 0;
};

// A column as asked for, with the Paradox type code and the length in bytes chosen for it by
// ColumnFor.
struct PxColumn {
    ColumnDef def;
    char type;
    int len;
};

// Maps a column to a Paradox field or raises, naming field and table. CreateTable runs it over all
// columns before it creates the file, so a refused column leaves nothing on disk.
PxColumn ColumnFor(const ColumnDef& c, const std::string& table) {
    auto refuse = [&](const std::string& why) {
        Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(table) + " cannot be made in a Paradox table: " + why + ".");
    };
    std::string l1;
    // The limit is tested on the encoded name, which has one byte per character; in UTF-8 a name
    // with accents would count too long.
    if (!EncodeCodePage(c.name, kCodePage, l1) || l1.size() > 25)
        refuse("Paradox field names have at most 25 characters of code page 1252");
    switch (c.type) {
    case dbBoolean: return {c, pxfLogical, 1};
    case dbByte: case dbInteger: return {c, pxfShort, 2};
    case dbLong: return {c, pxfLong, 4};
    case dbCurrency: return {c, pxfCurrency, 8};
    case dbSingle: case dbDouble: case dbDecimal: case dbFloat: return {c, pxfNumber, 8};
    case dbDate: return {c, pxfTimestamp, 8};
    // A size from 1 to 254 is kept; 0 and anything larger become 255. A text column of size 400 is
    // therefore accepted, and Append refuses the values that turn out longer than 255.
    case dbText: case dbChar: return {c, pxfAlpha, c.size > 0 && c.size < 255 ? c.size : 255};
    case dbMemo: return {c, pxfAlpha, 255};
    default: refuse(std::string("this driver makes no ") + TypeName(c.type) + " fields");
    }
    return {c, pxfAlpha, 0};  // not reached: refuse raises
}

// Adds records to a table made by ParadoxBackend::CreateTable. It owns the document, so the file
// stays open until Finish or the destruction of the sink.
class PxSink : public TableSink {
public:
    PxSink(std::unique_ptr<PxDoc> doc, std::string path, std::string table, std::vector<PxColumn> cols)
        : doc_(std::move(doc)), path_(std::move(path)), table_(std::move(table)), cols_(std::move(cols)) {}
    void Append(const std::vector<Variant>& row) override {
        pxdoc_t* p = doc_->get();
        // The three vectors get their full size before the loop and do not grow, since ptrs points
        // into vals and the alpha values point into texts. Both must stay in place until
        // PX_insert_record has returned.
        std::vector<pxval_t> vals(cols_.size());
        std::vector<pxval_t*> ptrs(cols_.size());
        std::vector<std::string> texts(cols_.size());
        for (size_t i = 0; i < cols_.size(); ++i) {
            pxval_t& v = vals[i];
            std::memset(&v, 0, sizeof v);
            ptrs[i] = &v;
            v.type = cols_[i].type;
            // A row shorter than the table leaves its remaining fields Null.
            const Variant& x = i < row.size() ? row[i] : Variant::Null();
            if (x.IsNull()) {
                v.isnull = 1;
                continue;
            }
            const std::string& field = cols_[i].def.name;
            switch (cols_[i].type) {
            case pxfAlpha: {
                std::string l1, bad;
                if (!EncodeCodePage(x.Text(), kCodePage, l1, &bad))
                    Fail(errConversion, "The value of field " + Quoted(field) + " of table " + Quoted(table_) + " holds the character " +
                                            Quoted(bad) + ", which code page 1252 of this Paradox table does not have.");
                // Code page 1252 has one byte per character, so the byte length compares directly
                // with the field size.
                if (static_cast<int>(l1.size()) > cols_[i].len)
                    Fail(errFieldTooSmall, "The value of field " + Quoted(field) + " of table " + Quoted(table_) + " is longer than the " +
                                               std::to_string(cols_[i].len) + " characters of its Paradox field.");
                // Handed over already in the table's code page: pxlib's own
                // recoding cuts its input at the field's size in bytes, and a
                // UTF-8 text longer than that made it write from a null
                // pointer.
                texts[i] = l1;
                v.value.str.val = texts[i].data();
                v.value.str.len = static_cast<int>(texts[i].size());
                break;
            }
            case pxfLogical: v.value.lval = x.BoolValue() ? 1 : 0; break;
            case pxfShort: case pxfLong:
                // The lowest number of each width is how Paradox stores a blank.
                if ((cols_[i].type == pxfShort && x.IntValue() == -32768) ||
                    (cols_[i].type == pxfLong && x.IntValue() == INT32_MIN))
                    Fail(errFieldTooSmall, "The value " + std::to_string(x.IntValue()) + " of field " + Quoted(field) +
                                               " of table " + Quoted(table_) +
                                               " cannot be stored in Paradox: it is the code of an empty field.");
                v.value.lval = static_cast<long>(x.IntValue());
                break;
            // Negative zero compares equal to 0 and is replaced by plain 0.0.
            case pxfCurrency: case pxfNumber: v.value.dval = x.DoubleValue() == 0 ? 0.0 : x.DoubleValue(); break;
            case pxfTimestamp: {
                double ole = x.DateValue();
                // The inverse of the timestamp case in PxCursor::Value: -1.25 gives day -1 and a
                // fraction of 0.25, hence Paradox day 693593 plus 21600000 ms. The fraction is
                // made positive because it is a time of day also before 1900.
                double days = std::trunc(ole);
                double frac = std::fabs(ole - days);
                double pd = days + OleOffset();
                if (pd < 1) Fail(errConversion, "The date of field " + Quoted(field) + " of table " + Quoted(table_) + " lies before the year 1.");
                // The time is rounded to whole milliseconds. If it rounds up to 86400000, the sum
                // is midnight of the next day, with no separate carry needed.
                v.value.dval = pd * 86400000.0 + std::round(frac * 86400000.0);
                break;
            }
            }
        }
        if (PX_insert_record(p, ptrs.data()) < 0)
            Fail(errDiskIO, "Could not add a record to " + Quoted(path_) + ": " + doc_->TakeError() + ".");
    }
    // Releasing the document closes the file. Append must not follow, because it uses doc_ without
    // a test.
    void Finish() override { doc_.reset(); }

private:
    std::unique_ptr<PxDoc> doc_;
    std::string path_, table_;
    std::vector<PxColumn> cols_;
};

// ------------------------------------------------------------ Paradox 3.x and 4.x

// Tables of the DOS versions are written here (pxlib writes the 7.x format
// only): the header with the field definitions and names, then data blocks
// of records chained in order. These versions have alpha, date, short,
// number and currency fields: Booleans become shorts (1 and 0), longs and
// floating-point numbers numbers, and a date keeps no time of day. Texts
// are in code page 1252; the 4.x header says so.
struct OldField {
    ColumnDef def;
    char type;  // pxfAlpha, pxfDate, pxfShort, pxfNumber, pxfCurrency
    int len;
};

// The counterpart of ColumnFor for the DOS versions, with fewer types to choose from: a dbLong
// goes into an 8-byte number, which holds every 32-bit integer exactly, and reads back as
// dbDouble.
OldField OldColumnFor(const ColumnDef& c, const std::string& table, int level) {
    auto refuse = [&](const std::string& why) {
        Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(table) + " cannot be made in a Paradox " +
                               std::to_string(level) + ".x table: " + why + ".");
    };
    std::string name;
    if (!EncodeCodePage(c.name, kCodePage, name) || name.size() > 25)
        refuse("Paradox field names have at most 25 characters of code page 1252");
    switch (c.type) {
    case dbBoolean: case dbByte: case dbInteger: return {c, pxfShort, 2};
    case dbLong: case dbSingle: case dbDouble: case dbDecimal: case dbFloat: return {c, pxfNumber, 8};
    case dbCurrency: return {c, pxfCurrency, 8};
    case dbDate: return {c, pxfDate, 4};
    case dbText: case dbChar: return {c, pxfAlpha, c.size > 0 && c.size < 255 ? c.size : 255};
    case dbMemo: return {c, pxfAlpha, 255};
    default: refuse(std::string("this driver makes no ") + TypeName(c.type) + " fields");
    }
    return {c, pxfAlpha, 0};  // not reached: refuse raises
}

// Writes a table front to back: a provisional header, data blocks as they fill, and in Finish the
// final header over the first one. Append collects records in block_, and FlushBlock puts them
// into the file. Of a file in progress, neither the counts in its header nor the last link of its
// chain are valid before Finish.
class OldPxWriter {
public:
    OldPxWriter(std::string path, std::string table, std::vector<OldField> fields, int level)
        : path_(std::move(path)), table_(std::move(table)), fields_(std::move(fields)), level_(level) {
        // The record size must be known before the block size, and both before Header, which
        // stores them.
        for (auto& f : fields_) recSize_ += f.len;
        // The smallest block that holds a record: 1 to 4 KB in 3.x, 2 to 32 KB in 4.x.
        blockKb_ = level_ >= 4 ? 2 : 1;
        while (6 + recSize_ > blockKb_ * 1024) blockKb_ = level_ >= 4 ? blockKb_ * 2 : blockKb_ + 1;
        if (blockKb_ > (level_ >= 4 ? 32 : 4))
            Fail(errFieldType, "The records of table " + Quoted(table_) + " are too long for a Paradox " +
                                   std::to_string(level_) + ".x table.");
        // Records are not split over blocks: with 100 bytes each, a 2 KB block takes (2048 - 6) /
        // 100 = 20, and the remaining 42 bytes are padding.
        perBlock_ = (blockKb_ * 1024 - 6) / recSize_;
        // Built before the file is created, so that a failure here leaves no file behind.
        std::string head = Header();
        // The x makes fopen fail if the file exists, so a table that appeared after the check in
        // CreateTable is not overwritten.
        f_ = std::fopen(path_.c_str(), "wbx");
        if (!f_) Fail(errDiskIO, "Could not create the Paradox table " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        // This header still counts 0 records and blocks. It reserves the space, so that the first
        // block lands right behind it.
        Write(head);
    }
    // Completes a table nobody finished. Errors are swallowed, as a destructor must not throw; a
    // caller who wants to hear of them calls Finish.
    ~OldPxWriter() {
        try {
            Finish();
        } catch (...) {
        }
    }
    const std::vector<OldField>& Fields() const { return fields_; }

    void Append(const std::vector<Variant>& row) {
        if (!f_) Fail(errClosed, "The Paradox table " + Quoted(table_) + " has been closed.");
        // Starts as zeros, which is the stored form of a blank in every field type, so a Null
        // needs no writing and a short text is already padded.
        std::string rec(static_cast<size_t>(recSize_), '\0');
        size_t at = 0;
        for (size_t i = 0; i < fields_.size(); ++i) {
            const OldField& f = fields_[i];
            const Variant& x = i < row.size() ? row[i] : Variant::Null();
            if (!x.IsNull()) Encode(f, x, rec, at);
            at += static_cast<size_t>(f.len);
        }
        // Reached only when every field has been encoded. A value refused by Encode therefore
        // leaves the block and the record count as they were.
        block_ += rec;
        ++records_;
        // The block goes out as soon as it is full, before it is known whether more records
        // follow. It is written with a link to a next block, which LinkLast takes back if none
        // comes.
        if (static_cast<int>(block_.size()) / recSize_ == perBlock_) FlushBlock(false);
    }

    // Can be called more than once: f_ is null after the first call. It stays set during the work,
    // since FlushBlock and LinkLast write through it.
    void Finish() {
        if (!f_) return;
        std::FILE* f = f_;
        bool ok = true;
        try {
            // An empty table has no data block.
            if (!block_.empty()) FlushBlock(true);
            else if (blocks_ > 0) LinkLast();
            // Built again now that records_ and blocks_ are final. Its length depends on the
            // fields and the level alone, so it covers the provisional header exactly.
            std::string head = Header();
            ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(head.data(), 1, head.size(), f) == head.size();
        } catch (...) {
            ok = false;
        }
        // Cleared before fclose and before the error is raised, so the destructor does not close
        // the file a second time. The result of fclose counts too, because buffered data may fail
        // to reach the disk only then.
        f_ = nullptr;
        ok = std::fclose(f) == 0 && ok;
        if (!ok) Fail(errDiskIO, "Could not write the Paradox table " + Quoted(path_) + ".");
    }

private:
    // Adds up the parts in the order Header lays them out, so a change in one needs the same
    // change in the other. For 4.x with the fields Id and Name this is 120 + 4 + 4 + 8 + 79 + 8 +
    // 4 + 6 = 233, rounded up to 2048.
    int HeaderSize() const {
        size_t names = 0;
        for (auto& f : fields_) {
            std::string n;
            EncodeCodePage(f.def.name, kCodePage, n);
            names += n.size() + 1;
        }
        size_t need = (level_ >= 4 ? 0x78 : 0x58) + 2 * fields_.size() + 4 + 4 * fields_.size() + 79 + names +
                      2 * fields_.size() + 6;
        return static_cast<int>((need + 0x7FF) / 0x800 * 0x800);
    }

    std::string Header() const {
        int hs = HeaderSize();
        // The zero fill is part of the format: it ends the table name and each field name, and
        // stands for the offsets not set below.
        std::string h(static_cast<size_t>(hs), '\0');
        int used = blocks_;
        PutLe16(h, 0x00, static_cast<uint32_t>(recSize_));
        PutLe16(h, 0x02, static_cast<uint32_t>(hs));
        h[0x04] = static_cast<char>(pxfFileTypNonIndexDB);
        h[0x05] = static_cast<char>(blockKb_);
        PutLe32(h, 0x06, static_cast<uint32_t>(records_));
        PutLe16(h, 0x0A, static_cast<uint32_t>(used));  // blocks in use
        PutLe16(h, 0x0C, static_cast<uint32_t>(used));  // blocks in the file
        PutLe16(h, 0x0E, used ? 1u : 0u);                // first and last data block
        PutLe16(h, 0x10, static_cast<uint32_t>(used));
        PutLe16(h, 0x21, static_cast<uint32_t>(fields_.size()));
        // Not encrypted: 3.x keeps the key here, where pxlib takes anything
        // but 0 for one; 4.x keeps it in the extension (0x5C, left 0).
        PutLe32(h, 0x25, level_ >= 4 ? 0xFF00FF00u : 0u);
        h[0x29] = static_cast<char>(0x4A);  // sort order: ASCII
        h[0x39] = static_cast<char>(level_ >= 4 ? 9 : 3);
        PutLe16(h, 0x3A, static_cast<uint32_t>(used));
        // The field definitions start where CheckHeader looks for them: version 3 has them at
        // 0x58, version 9 at 0x78 behind the extension.
        size_t info = 0x58;
        if (level_ >= 4) {
            PutLe16(h, 0x58, 0x0109);
            PutLe16(h, 0x5A, 0x0109);
            PutLe16(h, 0x64, static_cast<uint32_t>(fields_.size() + 1));
            PutLe16(h, 0x68, static_cast<uint32_t>(fields_.size()));
            PutLe16(h, 0x6A, 1252);  // the code page of the texts
            info = 0x78;
        }
        for (size_t i = 0; i < fields_.size(); ++i) {
            h[info + 2 * i] = fields_[i].type;
            h[info + 2 * i + 1] = static_cast<char>(fields_[i].len);
        }
        size_t p = info + 2 * fields_.size() + 4 + 4 * fields_.size();  // the pointers stay 0
        std::string tn;
        EncodeCodePage(StemName(path_), kCodePage, tn);
        // The name has 79 bytes of room; cutting at 78 leaves its closing zero.
        tn = tn.substr(0, 78);
        h.replace(p, tn.size(), tn);
        p += 79;
        for (auto& f : fields_) {
            std::string n;
            EncodeCodePage(f.def.name, kCodePage, n);
            h.replace(p, n.size(), n);
            // Steps over the name and the zero already there. h.replace swaps equal lengths, so
            // nothing behind it moves.
            p += n.size() + 1;
        }
        for (size_t i = 0; i < fields_.size(); ++i) PutLe16(h, p + 2 * i, static_cast<uint32_t>(i + 1));  // field numbers
        p += 2 * fields_.size();
        h.replace(p, 5, "ascii");
        return h;
    }

    // Big-endian with the sign bit turned, so that the bytes sort as the values.
    void Encode(const OldField& f, const Variant& x, std::string& rec, size_t at) {
        const std::string& field = f.def.name;
        // Writes the low n bytes of v, the most significant first: 0x8001 with n = 2 becomes 80
        // 01.
        auto be = [&](uint64_t v, int n) {
            for (int i = 0; i < n; ++i) rec[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * (n - 1 - i))) & 0xFF);
        };
        switch (f.type) {
        case pxfAlpha: {
            std::string out, bad;
            if (!EncodeCodePage(x.Text(), kCodePage, out, &bad))
                Fail(errConversion, "The value of field " + Quoted(field) + " of table " + Quoted(table_) + " holds the character " +
                                        Quoted(bad) + ", which code page 1252 of this Paradox table does not have.");
            if (static_cast<int>(out.size()) > f.len)
                Fail(errFieldTooSmall, "The value of field " + Quoted(field) + " of table " + Quoted(table_) + " is longer than the " +
                                           std::to_string(f.len) + " characters of its Paradox field.");
            // Replaces as many bytes as it inserts, so the record keeps its length and the rest of
            // the field stays zero.
            rec.replace(at, out.size(), out);
            break;
        }
        case pxfShort: {
            // Booleans are told apart first, so that True is stored as 1.
            int64_t v = x.VarType() == vBoolean ? (x.BoolValue() ? 1 : 0) : x.IntValue();
            if (v == -32768)
                Fail(errFieldTooSmall, "The value -32768 of field " + Quoted(field) + " of table " + Quoted(table_) +
                                           " cannot be stored in Paradox: it is the code of an empty field.");
            // 1 becomes 80 01 and -1 becomes 7F FF, which sort in the right order as plain bytes.
            // -32768 would become 00 00, the blank, and is therefore refused above.
            be(static_cast<uint16_t>(static_cast<int16_t>(v)) ^ 0x8000u, 2);
            break;
        }
        case pxfDate: {
            double d = x.DateValue();
            double day = std::trunc(d);
            if (HasTimePart(d))
                Fail(errConversion, "The value " + Quoted(ValueText(x)) + " cannot be stored in the date field " + Quoted(field) +
                                        " of table " + Quoted(table_) + ": Paradox " + std::to_string(level_) +
                                        ".x dates hold no time of day.");
            double pd = day + static_cast<double>(OleOffset());
            if (pd < 1) Fail(errConversion, "The date of field " + Quoted(field) + " of table " + Quoted(table_) + " lies before the year 1.");
            // For 1 January 1900 the Date value 2 gives day 693596, or 0x000A955C, stored as 80 0A
            // 95 5C.
            be(static_cast<uint32_t>(static_cast<int32_t>(pd)) ^ 0x80000000u, 4);
            break;
        }
        default: {  // number and currency: a double
            double d = x.DoubleValue();
            // Without this, negative zero would be stored as 7F followed by seven FF and zero as
            // 80 followed by seven 00, two codes for equal values.
            if (d == 0) d = 0.0;  // no negative zero
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            // Negative numbers have all bits turned, as their magnitude must sort in reverse: 1.0
            // goes from 3FF0... to BFF0..., and -1.0 from BFF0... to 400FFFFFFFFFFFFF. All zeros
            // could come only from a NaN, so no ordinary number reads as a blank.
            bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
            be(bits, 8);
        }
        }
    }

    // Writes block_ behind the 6 bytes that link it: next block, previous block and the offset of
    // the last record, 1900 for 20 records of 100 bytes. Callers make sure that block_ is not
    // empty, or the last offset would be negative.
    void FlushBlock(bool last) {
        int n = static_cast<int>(block_.size()) / recSize_;
        // Counted up first, so blocks_ is the number of this block. The first one gets 0 as its
        // previous block, which means none.
        ++blocks_;
        std::string b(6, '\0');
        PutLe16(b, 0, last ? 0u : static_cast<uint32_t>(blocks_ + 1));
        PutLe16(b, 2, static_cast<uint32_t>(blocks_ - 1));
        PutLe16(b, 4, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>((n - 1) * recSize_))));
        b += block_;
        // Padded to the full size, because readers find a block by multiplying its number with the
        // block size.
        b.resize(static_cast<size_t>(blockKb_) * 1024, '\0');
        Write(b);
        block_.clear();
    }

    // The table ended on a full block, written pointing at a next one.
    void LinkLast() {
        // The start of the last block: with a 2048-byte header and 3 blocks of 2 KB it is 2048 + 2
        // * 2048 = 6144. The next link is the first thing there, so two zero bytes end the chain.
        long at = static_cast<long>(HeaderSize()) + static_cast<long>(blocks_ - 1) * blockKb_ * 1024;
        char zero[2] = {0, 0};
        if (std::fseek(f_, at, SEEK_SET) != 0 || std::fwrite(zero, 1, 2, f_) != 2)
            Fail(errDiskIO, "Could not write the Paradox table " + Quoted(path_) + ".");
        std::fseek(f_, 0, SEEK_END);
    }

    void Write(const std::string& b) {
        if (std::fwrite(b.data(), 1, b.size(), f_) != b.size())
            Fail(errDiskIO, "Could not write the Paradox table " + Quoted(path_) + ": " + std::strerror(errno) + ".");
    }

    std::string path_, table_;
    std::vector<OldField> fields_;
    int level_;
    // perBlock_ is the number of records in a full block; blocks_ counts the blocks written so
    // far, not the one being filled.
    int recSize_ = 0, blockKb_ = 1, perBlock_ = 1, blocks_ = 0;
    int64_t records_ = 0;
    // The records of the block being filled, without its 6-byte header, so its length is a
    // multiple of recSize_.
    std::string block_;
    // Null once the table is finished; Append and Finish go by that.
    std::FILE* f_ = nullptr;
};

// Passes records on to the writer it owns. A sink dropped without Finish still completes the file
// through the writer's destructor, but errors are then lost.
class OldPxSink : public TableSink {
public:
    explicit OldPxSink(std::unique_ptr<OldPxWriter> w) : w_(std::move(w)) {}
    void Append(const std::vector<Variant>& row) override { w_->Append(row); }
    void Finish() override { w_->Finish(); }

private:
    std::unique_ptr<OldPxWriter> w_;
};

// A folder as a database, one table per .db file. CreateTable leaves the new file open in
// created_, OpenSink hands that open file to a sink once, and from then on OpenTable reads the
// table from disk. Levels below 5 go through OldPxWriter, the others through pxlib, while all
// reading of files is done by PxCursor.
class ParadoxBackend : public Backend {
public:
    ParadoxBackend(const std::string& dir, bool readOnly, int level)
        : dir_(FolderFor(dir, "Paradox")), readOnly_(readOnly), level_(level) {}
    std::string Kind() const override { return "Paradox"; }
    std::vector<std::string> TableNames() override { return FilesWith(dir_, kDbExts); }

    // The name is checked before it becomes part of a path. The methods taking a table name come
    // through here, so equal names give paths that compare equal to those in created_.
    std::string PathOf(const std::string& name) {
        CheckTableName(name, "Paradox");
        return TableFile(dir_, name, kDbExts);
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        std::string path = PathOf(name);
        for (auto& c : created_)
            if (c.path == path && (c.doc || c.old)) {
                std::vector<ColumnDef> cols;
                // Only one of the two loops adds columns, since cols stays empty for a 3.x or 4.x
                // table and old is null for the others.
                for (auto& pc : c.cols) cols.push_back(pc.def);
                if (c.old)
                    for (auto& f : c.old->Fields()) cols.push_back(f.def);
                return MakeMemoryCursor(cols, {});
            }
        if (!IsFile(path))
            Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found: there is no file " + Quoted(BaseName(path)) +
                                        " in " + Quoted(dir_) + ".");
        return std::make_unique<PxCursor>(path);
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        std::string path = PathOf(name);
        if (IsFile(path)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(dir_) + ".");
        if (level_ < 5) {
            std::vector<OldField> of;
            // All columns are checked before the writer is made, as its constructor already
            // creates the file.
            for (auto& c : cols) of.push_back(OldColumnFor(c, name, level_));
            created_.push_back({path, name, {}, nullptr, std::make_unique<OldPxWriter>(path, name, of, level_)});
            return;
        }
        std::vector<PxColumn> pc;
        for (auto& c : cols) pc.push_back(ColumnFor(c, name));
        auto doc = std::make_unique<PxDoc>();
        pxdoc_t* p = doc->get();
        // The array and the names are allocated through the document and handed over to it;
        // nothing here frees them.
        auto* f = static_cast<pxfield_t*>(p->malloc(p, sizeof(pxfield_t) * pc.size(), "field definitions"));
        if (!f) Fail(errDiskIO, "Out of memory for the fields of " + Quoted(path) + ".");
        for (size_t i = 0; i < pc.size(); ++i) {
            std::string l1;
            // The result needs no test, because ColumnFor has refused names that cannot be
            // encoded.
            EncodeCodePage(pc[i].def.name, kCodePage, l1);
            f[i].px_fname = PX_strdup(p, l1.c_str());
            f[i].px_ftype = pc[i].type;
            f[i].px_flen = pc[i].len;
            f[i].px_fdc = 0;
        }
        if (PX_create_file(p, f, static_cast<int>(pc.size()), path.c_str(), pxfFileTypNonIndexDB) < 0) {
            // The order matters: the message is read while the document exists, then the document
            // is released, and after that the partial file is removed.
            std::string why = doc->TakeError();
            doc.reset();
            std::remove(path.c_str());
            Fail(errDiskIO, "Could not create the Paradox table " + Quoted(path) + ": " + why + ".");
        }
        doc->open_ = true;
        PX_set_parameter(p, "tablename", StemName(path).c_str());
        created_.push_back({path, name, pc, std::move(doc), nullptr});
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override {
        std::string path = PathOf(name);
        // Moving the pointer out leaves it null in created_, so a second call for the same table
        // finds neither and ends in the error below. The entry itself stays, and OpenTable then
        // passes it by and opens the file.
        for (auto& c : created_)
            if (c.path == path && c.doc) return std::make_unique<PxSink>(std::move(c.doc), path, name, c.cols);
            else if (c.path == path && c.old) return std::make_unique<OldPxSink>(std::move(c.old));
        Fail(errNotSupported, "Records can be added only once to a Paradox table created through this database; " + Quoted(name) +
                                  " is not such a table.");
    }

    void DropTable(const std::string& name) override {
        std::string path = PathOf(name);
        // Erasing the entry closes a file still held here, and for the DOS versions also writes
        // its final header, before the file is removed. A file already handed to a sink is not
        // closed by this.
        std::erase_if(created_, [&](const Created& c) { return c.path == path; });
        if (!IsFile(path))
            Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": there is no file " + Quoted(BaseName(path)) +
                                        " in " + Quoted(dir_) + ".");
        RemoveFile(path);
        std::string stem = path.substr(0, path.size() - 3);
        for (const char* ext : {".px", ".PX", ".mb", ".MB"}) RemoveFile(stem + ext);
    }

    void Close() override {
        // Taken into a local list first, so created_ is empty even if a Finish raises; the
        // remaining tables are then completed by their destructors.
        auto created = std::move(created_);
        created_.clear();
        for (auto& c : created)
            if (c.old) c.old->Finish();
    }

private:
    // A new entry has exactly one of doc and old set. After OpenSink both are null, which marks a
    // table that can no longer take records.
    struct Created {
        std::string path, name;
        std::vector<PxColumn> cols;
        std::unique_ptr<PxDoc> doc;  // open until a sink takes it
        std::unique_ptr<OldPxWriter> old;  // the same for a 3.x or 4.x table
    };
    std::string dir_;
    bool readOnly_;
    int level_;
    std::vector<Created> created_;
};

}  // namespace

// The level decides how tables are created: below 5 by OldPxWriter, from 5 on by pxlib. Reading
// does not depend on it, as PxCursor goes by the version in each file's header.
std::unique_ptr<Backend> MakeParadoxBackend(const std::string& dir, bool readOnly, int level) {
    return std::make_unique<ParadoxBackend>(dir, readOnly, level);
}

}  // namespace vt::deskdb
