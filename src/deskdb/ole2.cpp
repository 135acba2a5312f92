/*
 * Reads and writes compound documents, the container that holds named streams in a small file
 * system of sectors. The Reader constructor checks the header, rebuilds the allocation table from
 * it, reads the directory through that table and copies each stream's bytes into its entry, so
 * Find needs only the entries. Each step depends on the one before, and damaged input ends in Bad.
 * Write goes the other way: it places streams, directory and tables in sectors while noting their
 * numbers, and builds the header from those numbers at the end. WriteSingle wraps Write for a
 * document with one stream.
 */
#include "deskdb/ole2.h"

#include <algorithm>
#include <cstring>

#include "deskdb/util.h"

namespace vt::deskdb::ole2 {

namespace {

// Markers that stand where a sector number would. Chain recognises only kEnd; the others are too
// large to be sector numbers and fail its range test.
constexpr uint32_t kFree = 0xFFFFFFFFu, kEnd = 0xFFFFFFFEu, kFatSect = 0xFFFFFFFDu, kDifSect = 0xFFFFFFFCu;
const char kMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Folds a to z only; accented and other letters must match exactly.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

std::u16string U16(const char* ascii) {
    std::u16string s;
    for (; *ascii; ++ascii) s.push_back(static_cast<char16_t>(*ascii));
    return s;
}

// Does not return, because Fail does not. The callers index right after their checks and rely on
// that.
void Reader::Bad(const std::string& what) const {
    Fail(errBadFormat, "The workbook " + Quoted(path_) + " is not valid: " + what + ".");
}

// The bytes of a chain of sectors (of the mini stream when mini); size
// kNoSize follows the chain to its end.
constexpr uint64_t kNoSize = ~uint64_t{0};

// With a size, stops once that many bytes are gathered and ignores what the table says after the
// last sector used; 100 bytes of mini stream take 64 and then 36. With size 0 the start is not
// looked at. With kNoSize the result is whole sectors.
std::string Reader::Chain(uint32_t start, uint64_t size, bool mini) const {
    const std::vector<uint32_t>& fat = mini ? miniFat_ : fat_;
    const uint32_t unit = mini ? 64 : sectorSize_;
    const uint64_t count = mini ? miniStream_.size() / 64 : sectors_;
    std::string out;
    if (size != kNoSize) out.reserve(static_cast<size_t>(size));
    uint32_t s = start;
    uint64_t steps = 0;
    while (size == kNoSize || out.size() < size) {
        if (s == kEnd) {
            if (size == kNoSize) break;
            Bad("a stream of its compound document ends before its size");
        }
        // Both limits matter: the table is filled in whole sectors, so it can describe more
        // sectors than exist, and a damaged one can describe fewer.
        if (s >= count || s >= fat.size()) Bad("its compound document names a sector outside the file");
        // A chain without repeats cannot visit more sectors than there are, so one step beyond
        // that proves a loop.
        if (++steps > count) Bad("its compound document has a sector chain that loops");
        const std::string& src = mini ? miniStream_ : bytes_;
        // The header takes up the first sector's worth of the file, so sector 0 starts at
        // sectorSize_. The mini stream has no header.
        size_t off = mini ? static_cast<size_t>(s) * 64 : static_cast<size_t>(s + 1) * sectorSize_;
        size_t take = unit;
        if (size != kNoSize) take = static_cast<size_t>(std::min<uint64_t>(unit, size - out.size()));
        out.append(src, off, take);
        s = fat[s];
    }
    return out;
}

Reader::Reader(std::string bytes, std::string path) : bytes_(std::move(bytes)), path_(std::move(path)) {
    // The 512-byte minimum also keeps the fixed header reads below in range, the last of which
    // ends at 0x4C + 4 * 109 = 512.
    if (bytes_.size() < 512 || bytes_.compare(0, 8, kMagic, 8) != 0) Bad("it is not a compound document");
    if (Le16(bytes_, 0x1C) != 0xFFFE) Bad("its compound document header has a wrong byte order mark");
    uint16_t shift = Le16(bytes_, 0x1E);
    if (shift != 9 && shift != 12) Bad("its compound document has sectors of an unknown size");
    if (Le16(bytes_, 0x20) != 6) Bad("its compound document has mini sectors of an unknown size");
    sectorSize_ = 1u << shift;
    // A last sector cut short reads as zeros past the end of the file.
    size_t whole = (bytes_.size() + sectorSize_ - 1) / sectorSize_ * sectorSize_;
    bytes_.resize(std::max<size_t>(whole, sectorSize_), '\0');
    // The header is not counted: 1700 bytes with 512-byte sectors are padded to 2048, which gives
    // 3 sectors.
    sectors_ = bytes_.size() / sectorSize_ - 1;
    const uint32_t perSector = sectorSize_ / 4;

    uint32_t nFat = Le32(bytes_, 0x2C);
    if (nFat == 0 || nFat > sectors_) Bad("its compound document has an impossible number of allocation sectors");
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < 109 && fatSectors.size() < nFat; ++i) fatSectors.push_back(Le32(bytes_, 0x4C + 4 * i));
    uint32_t dif = Le32(bytes_, 0x44);
    uint64_t difSteps = 0;
    // The header has room for 109 table sector numbers. Further ones sit in linked sectors whose
    // last slot names the next, so a 512-byte sector holds 127. A list that ends too early fails
    // the range test, and a looping one the step count.
    while (fatSectors.size() < nFat) {
        if (dif >= sectors_ || ++difSteps > sectors_) Bad("its compound document has a damaged allocation list");
        size_t off = static_cast<size_t>(dif + 1) * sectorSize_;
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < nFat; ++i)
            fatSectors.push_back(Le32(bytes_, off + 4 * i));
        dif = Le32(bytes_, off + 4 * (perSector - 1));
    }
    fat_.reserve(static_cast<size_t>(nFat) * perSector);
    for (uint32_t fs : fatSectors) {
        if (fs >= sectors_) Bad("its compound document names an allocation sector outside the file");
        size_t off = static_cast<size_t>(fs + 1) * sectorSize_;
        for (uint32_t i = 0; i < perSector; ++i) fat_.push_back(Le32(bytes_, off + 4 * i));
    }

    // The directory is read without a known size, to the end of its chain, which needs fat_
    // complete.
    std::string dir = Chain(Le32(bytes_, 0x30), kNoSize, false);
    if (dir.size() < 128) Bad("its compound document has no directory");
    for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
        Entry e;
        uint16_t nameLen = Le16(dir, off + 64);
        e.type = static_cast<uint8_t>(dir[off + 66]);
        if (e.type != 0 && (nameLen > 64 || nameLen % 2 != 0))
            Bad("its compound document has a directory entry with a damaged name");
        // The stored length is in bytes and counts the closing zero: a 10-character name has
        // length 22, and the loop stops after offset 18.
        for (size_t i = 0; e.type != 0 && i + 2 < nameLen + 0u; i += 2) e.name.push_back(Le16(dir, off + i));
        e.color = static_cast<uint8_t>(dir[off + 67]);
        e.left = Le32(dir, off + 68);
        e.right = Le32(dir, off + 72);
        e.child = Le32(dir, off + 76);
        e.clsid = dir.substr(off + 80, 16);
        e.state = Le32(dir, off + 96);
        e.times = dir.substr(off + 100, 16);
        // Unused slots are kept too, because links are positions in the directory and would
        // otherwise point at the wrong entry.
        entries_.push_back(std::move(e));
    }
    if (entries_[0].type != 5) Bad("its compound document has no root entry");
    const size_t n = entries_.size();
    auto checkLink = [&](uint32_t l) {
        if (l != Entry::kNoEntry && l >= n) Bad("its compound document has a directory link outside the directory");
    };
    for (auto& e : entries_) {
        checkLink(e.left);
        checkLink(e.right);
        checkLink(e.child);
    }

    uint32_t cutoff = Le32(bytes_, 0x38);
    if (cutoff != 4096) Bad("its compound document has an unknown mini stream limit");
    const uint64_t fileSize = bytes_.size();
    // Takes the offset of an entry in the directory. The upper half of the size counts only with
    // 4096-byte sectors. The limit by file size also bounds what Chain reserves.
    auto sizeOf = [&](size_t off) {
        uint64_t s = Le32(dir, off + 120);
        if (sectorSize_ == 4096) s |= static_cast<uint64_t>(Le32(dir, off + 124)) << 32;
        if (s > fileSize) Bad("its compound document has a stream larger than the file");
        return s;
    };
    uint64_t rootSize = sizeOf(120 - 120);
    bool anyMini = false;
    for (size_t i = 1; i < n; ++i)
        if (entries_[i].type == 2 && sizeOf(i * 128) > 0 && sizeOf(i * 128) < cutoff) anyMini = true;
    // The mini tables are read only if some stream needs them, so damage in unused ones does not
    // stop the file from opening.
    if (anyMini) {
        uint32_t nMini = Le32(bytes_, 0x40);
        if (nMini > sectors_) Bad("its compound document has an impossible mini allocation size");
        std::string mf = Chain(Le32(bytes_, 0x3C), static_cast<uint64_t>(nMini) * sectorSize_, false);
        for (size_t i = 0; i + 4 <= mf.size(); i += 4) miniFat_.push_back(Le32(mf, i));
        miniStream_ = Chain(Le32(dir, 116), rootSize, false);
        // Chain counts whole mini sectors only: a mini stream of 100 bytes must grow to 128, or
        // its second sector would be out of range.
        miniStream_.resize((miniStream_.size() + 63) / 64 * 64, '\0');
    }
    for (size_t i = 1; i < n; ++i) {
        Entry& e = entries_[i];
        if (e.type != 2) continue;
        uint64_t size = sizeOf(i * 128);
        uint32_t start = Le32(dir, i * 128 + 116);
        // A stream of 4095 bytes lives in the mini stream, one of 4096 in ordinary sectors.
        if (size > 0) e.data = Chain(start, size, size < cutoff);
    }
    // Chain cannot be used from here on; the entries own their data.
    bytes_.clear();
    bytes_.shrink_to_fit();
    miniStream_.clear();
}

// Looks only at the root's direct children, since e.child is never followed. It visits siblings in
// both directions instead of trusting their sort order, and seen stops links that form a circle.
// Returns the entry's index, or -1.
int Reader::Find(const std::u16string& name) const {
    std::vector<bool> seen(entries_.size(), false);
    std::vector<uint32_t> todo{entries_[0].child};
    while (!todo.empty()) {
        uint32_t i = todo.back();
        todo.pop_back();
        if (i == Entry::kNoEntry || i >= entries_.size() || seen[i]) continue;
        seen[i] = true;
        const Entry& e = entries_[i];
        if (e.type == 2 && SameName(e.name, name)) return static_cast<int>(i);
        todo.push_back(e.left);
        todo.push_back(e.right);
    }
    return -1;
}

// Entry 0 must be the root. Links, colours and types are written as the caller set them, without a
// check.
std::string Write(const std::vector<Entry>& entries) {
    const uint32_t S = 512;
    // Small streams into the mini stream, 64-byte mini sectors.
    std::string mini;
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> start(entries.size(), kEnd);
    for (size_t i = 1; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.type != 2 || e.data.empty() || e.data.size() >= 4096) continue;
        uint32_t first = static_cast<uint32_t>(mini.size() / 64);
        uint32_t count = static_cast<uint32_t>((e.data.size() + 63) / 64);
        // A 150-byte stream starting at mini sector 2 takes three, with table values 3, 4 and
        // kEnd.
        for (uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
        mini += e.data;
        mini.resize((mini.size() + 63) / 64 * 64, '\0');
        start[i] = first;
    }
    // Sectors: big streams, the mini stream, the mini allocation table, the
    // directory, then the allocation table and its extension.
    std::vector<uint32_t> fat;
    std::string body;
    // Table and body grow together, so fat.size() is the number of the next sector and the order
    // of calls is the order in the file.
    auto place = [&](const std::string& data) -> uint32_t {
        if (data.empty()) return kEnd;
        uint32_t first = static_cast<uint32_t>(fat.size());
        uint32_t count = static_cast<uint32_t>((data.size() + S - 1) / S);
        for (uint32_t k = 0; k < count; ++k) fat.push_back(k + 1 < count ? first + k + 1 : kEnd);
        body += data;
        body.resize(fat.size() * S, '\0');
        return first;
    };
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i].type == 2 && entries[i].data.size() >= 4096) start[i] = place(entries[i].data);
    uint32_t miniStart = place(mini);
    std::string mf;
    for (uint32_t v : miniFat) {
        mf.append(4, '\0');
        PutLe32(mf, mf.size() - 4, v);
    }
    // Filling with 0xFF turns the unused slots into kFree.
    if (!mf.empty()) mf.resize((mf.size() + S - 1) / S * S, static_cast<char>(0xFF));
    uint32_t miniFatStart = place(mf);
    std::string dir;
    // Four 128-byte entries fill a sector; the spare ones keep type 0 and no links.
    size_t nDir = (entries.size() + 3) / 4 * 4;
    for (size_t i = 0; i < nDir; ++i) {
        std::string d(128, '\0');
        PutLe32(d, 68, kFree);
        PutLe32(d, 72, kFree);
        PutLe32(d, 76, kFree);
        if (i < entries.size()) {
            const Entry& e = entries[i];
            // The 64-byte name field must also hold the closing zero, so names are cut at 31
            // characters.
            size_t len = std::min<size_t>(e.name.size(), 31);
            for (size_t k = 0; k < len; ++k) PutLe16(d, 2 * k, e.name[k]);
            PutLe16(d, 64, static_cast<uint32_t>(e.type == 0 ? 0 : 2 * (len + 1)));
            d[66] = static_cast<char>(e.type);
            d[67] = static_cast<char>(e.color);
            PutLe32(d, 68, e.left);
            PutLe32(d, 72, e.right);
            PutLe32(d, 76, e.child);
            // clsid and times must hold 16 bytes each; a shorter one would shrink the record and
            // shift what follows.
            d.replace(80, 16, e.clsid.substr(0, 16));
            PutLe32(d, 96, e.state);
            d.replace(100, 16, e.times.substr(0, 16));
            uint32_t st = 0, size = 0;
            // The root entry's start and size describe the mini stream.
            if (i == 0) st = miniStart, size = static_cast<uint32_t>(mini.size());
            else if (e.type == 2) st = start[i], size = static_cast<uint32_t>(e.data.size());
            PutLe32(d, 116, st);
            PutLe32(d, 120, size);
        }
        dir += d;
    }
    uint32_t dirStart = place(dir);
    // Allocation sectors: enough to describe every sector, themselves included.
    uint32_t data = static_cast<uint32_t>(fat.size());
    uint32_t nFat = 1, nDif = 0;
    // The table must cover its own sectors, so its size is searched for: 127 data sectors fit with
    // one table sector (128 slots), 128 need two. The 110th table sector brings the first
    // extension sector.
    for (;;) {
        nDif = nFat > 109 ? (nFat - 109 + 126) / 127 : 0;
        if (static_cast<uint64_t>(nFat) * 128 >= data + nFat + nDif) break;
        ++nFat;
    }
    for (uint32_t k = 0; k < nFat; ++k) fat.push_back(kFatSect);
    for (uint32_t k = 0; k < nDif; ++k) fat.push_back(kDifSect);
    fat.resize(static_cast<size_t>(nFat) * 128, kFree);
    std::string fatBytes(static_cast<size_t>(nFat) * S, '\0');
    for (size_t k = 0; k < fat.size(); ++k) PutLe32(fatBytes, 4 * k, fat[k]);
    std::string difBytes(static_cast<size_t>(nDif) * S, '\0');
    for (uint32_t k = 0; k < nDif; ++k) {
        for (uint32_t j = 0; j < 127; ++j) {
            uint32_t idx = 109 + k * 127 + j;
            PutLe32(difBytes, k * S + 4 * j, idx < nFat ? data + idx : kFree);
        }
        // The last slot links to the next extension sector, which follow the table sectors
        // directly.
        PutLe32(difBytes, k * S + 508, k + 1 < nDif ? data + nFat + k + 1 : kEnd);
    }

    std::string h(512, '\0');
    h.replace(0, 8, kMagic, 8);
    PutLe16(h, 0x18, 0x3E);
    PutLe16(h, 0x1A, 3);
    PutLe16(h, 0x1C, 0xFFFE);
    PutLe16(h, 0x1E, 9);
    PutLe16(h, 0x20, 6);
    PutLe32(h, 0x2C, nFat);
    PutLe32(h, 0x30, dirStart);
    PutLe32(h, 0x38, 4096);
    PutLe32(h, 0x3C, miniFatStart);
    PutLe32(h, 0x40, static_cast<uint32_t>(mf.size() / S));
    PutLe32(h, 0x44, nDif ? data + nFat : kEnd);
    PutLe32(h, 0x48, nDif);
    for (uint32_t k = 0; k < 109; ++k) PutLe32(h, 0x4C + 4 * k, k < nFat ? data + k : kFree);
    // This order must match the numbers handed out above: data sectors, then table, then
    // extension.
    return h + body + fatBytes + difBytes;
}

// The root's child link of 1 makes the stream its only child, where Find looks for it.
std::string WriteSingle(const std::u16string& name, std::string data) {
    std::vector<Entry> es(2);
    es[0].name = U16("Root Entry");
    es[0].type = 5;
    es[0].child = 1;
    es[1].name = name;
    es[1].type = 2;
    es[1].data = std::move(data);
    return Write(es);
}

}  // namespace vt::deskdb::ole2
