// Records appended to the end of a file in large blocks. A block that the
// disk does not take whole (the disk full, the file-size limit reached) is
// cut back to its last whole record, so that the file never ends inside a
// record and every record before stays readable.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace vt::deskdb {

class RecordFile {
public:
    // Opens path for reading and writing; records go from byte `at` on
    // (what lies beyond it is cut off at the first write), or with `at` of
    // -1 to the file's end as it is at each write, so that two writers of
    // one file take turns. `what` names the file in messages ("the text
    // file 'a.csv'").
    RecordFile(const std::string& path, int64_t at, std::string what);
    // Closes the file; records still waiting are not written (Close writes them).
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // The bytes of the record being made: append to it, then EndRecord.
    std::string& Pending() { return buf_; }
    // Ends the record appended to Pending; writes the block when it is
    // large. A failed write raises errDiskIO, naming how many records the
    // file then holds; every later write raises too.
    void EndRecord() {
        ends_.push_back(buf_.size());
        ++made_;
        if (buf_.size() >= kBlock) Write();
    }
    // Writes every waiting record (raises as EndRecord does).
    void Write();
    // Takes the last whole record written off the end of the file; false
    // when there is none left of those this object wrote.
    bool DropLastRecord();
    // Writes text after the last whole record, whatever failed before (the
    // text is no record: End stays); false, the file as it was, when the
    // disk does not take it whole.
    bool WriteTail(const std::string& text);
    // Writes what waits and closes the file (raises as EndRecord does, or
    // when the close fails).
    void Close();

    int Fd() const { return fd_; }
    // The end of the last whole record on disk, and the records there.
    int64_t End() const { return end_; }
    int64_t Records() const { return written_; }
    // Records made so far, written or waiting.
    int64_t Made() const { return made_; }
    bool Failed() const { return failed_; }

private:
    static constexpr size_t kBlock = 1 << 16;
    // The ends of the last records on disk, enough to make room for a
    // closing text by dropping records.
    static constexpr size_t kKeptEnds = 256;

    std::string what_;
    int fd_ = -1;
    int64_t end_ = 0;
    int64_t start_ = 0;  // where this object's first record went
    int64_t written_ = 0, made_ = 0;
    bool append_ = false;
    bool cut_ = false;  // what lay beyond the start is cut off
    bool failed_ = false;
    std::string buf_;
    std::deque<size_t> ends_;       // ends of the waiting records within buf_
    std::deque<int64_t> diskEnds_;  // file offsets of the last records' ends
};

}  // namespace vt::deskdb
