// Compound documents (the OLE2 container of .xls workbooks): reading the
// streams of one and writing one. The reader checks every sector number,
// chain and size against the file before it uses them, so a damaged or
// crafted file is refused with the file named, never read outside itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt::deskdb::ole2 {

// One directory entry. The tree links (left, right, child) are indices into
// the entry list, or kNoEntry.
struct Entry {
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    std::u16string name;
    uint8_t type = 0;   // 1 storage, 2 stream, 5 root
    uint8_t color = 1;  // 0 red, 1 black
    uint32_t left = kNoEntry, right = kNoEntry, child = kNoEntry;
    std::string clsid = std::string(16, '\0');
    uint32_t state = 0;
    std::string times = std::string(16, '\0');  // creation and modification
    std::string data;                           // a stream's bytes
};

class Reader {
public:
    // Reads the container held in bytes; path is for messages. Raises
    // errBadFormat naming the file when the container is not sound.
    Reader(std::string bytes, std::string path);
    const std::vector<Entry>& Entries() const { return entries_; }
    // The index of the stream of that name directly under the root (case
    // folded), or -1.
    int Find(const std::u16string& name) const;
    // A stream's bytes.
    const std::string& Stream(int index) const { return entries_.at(static_cast<size_t>(index)).data; }
    // Every entry with the streams' data: what Write takes back.
    std::vector<Entry> TakeEntries() { return std::move(entries_); }

private:
    [[noreturn]] void Bad(const std::string& what) const;
    std::string Chain(uint32_t start, uint64_t size, bool mini) const;

    std::string bytes_, path_;
    uint32_t sectorSize_ = 512;
    uint64_t sectors_ = 0;
    std::vector<uint32_t> fat_, miniFat_;
    std::string miniStream_;
    std::vector<Entry> entries_;
};

// Writes a container (version 3, 512-byte sectors) with these entries;
// entry 0 is the root. Streams smaller than 4096 bytes go to the mini stream.
std::string Write(const std::vector<Entry>& entries);

// A container holding one stream under the root (a new workbook).
std::string WriteSingle(const std::u16string& name, std::string data);

std::u16string U16(const char* ascii);

}  // namespace vt::deskdb::ole2
