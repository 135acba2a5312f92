/*
 * Writes waiting records in blocks and keeps the file offsets in step with what the disk really
 * took. Records gather in buf_ with their ends in ends_; Write turns those buffer offsets into
 * file offsets in diskEnds_, which DropLastRecord walks back. After a failed write, failed_ stays
 * set and Write only raises. WriteTail and DropLastRecord both work from end_, but of the two only
 * DropLastRecord moves it.
 */
#include "deskdb/record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "deskdb/util.h"

namespace vt::deskdb {

RecordFile::RecordFile(const std::string& path, int64_t at, std::string what) : what_(std::move(what)) {
    append_ = at < 0;
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (append_ ? O_APPEND : 0));
    if (fd_ < 0) Fail(errDiskIO, "Could not open " + what_ + ": " + std::strerror(errno) + ".");
    cut_ = append_;
    if (append_) at = ::lseek(fd_, 0, SEEK_END);
    // Only a failed seek leaves the offset negative here. errno is saved first because close may
    // change it.
    if (at < 0) {
        int err = errno;
        ::close(fd_);
        Fail(errDiskIO, "Could not open " + what_ + ": " + std::strerror(err) + ".");
    }
    start_ = end_ = at;
    // A record can be dropped only while an earlier offset remains to cut back to; the start fills
    // that place for the first record.
    diskEnds_.push_back(at);
}

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

void RecordFile::Write() {
    if (failed_)
        Fail(errDiskIO, "Could not write " + what_ + ": an earlier write failed; it holds the " +
                            std::to_string(written_) + " whole records written before.");
    // Bytes after the last record's end belong to a record never ended.
    buf_.resize(ends_.empty() ? 0 : ends_.back());
    int err = 0;
    if (!cut_) {
        if (::ftruncate(fd_, start_) != 0) err = errno;
        cut_ = err == 0;
    }
    size_t done = 0;
    while (err == 0 && done < buf_.size()) {
        ssize_t n = append_ ? ::write(fd_, buf_.data() + done, buf_.size() - done)
                            : ::pwrite(fd_, buf_.data() + done, buf_.size() - done,
                                       static_cast<off_t>(end_) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (append_) {
        // Where this block went: before the end of the file as it is now.
        off_t now = ::lseek(fd_, 0, SEEK_END);
        if (now >= 0) end_ = static_cast<int64_t>(now) - static_cast<int64_t>(done);
    }
    // With ends 40, 90 and 130 and 100 bytes written, two records count, whole is 90 and the last
    // 10 bytes are cut off below.
    size_t whole = 0;
    for (size_t e : ends_) {
        if (e > done) break;
        whole = e;
        ++written_;
        diskEnds_.push_back(end_ + static_cast<int64_t>(e));
        if (diskEnds_.size() > kKeptEnds) diskEnds_.pop_front();
    }
    end_ += static_cast<int64_t>(whole);
    // Cleared after a failure too: records that did not reach the disk are dropped, not kept for
    // another try.
    buf_.clear();
    ends_.clear();
    if (err == 0) return;
    // The part of a record that reached the disk goes again.
    failed_ = true;
    if (done > whole) (void)!::ftruncate(fd_, static_cast<off_t>(end_));
    Fail(errDiskIO, "Could not write " + what_ + ": " + std::strerror(err) + ". It holds the " +
                        std::to_string(written_) + " whole records written before.");
}

bool RecordFile::DropLastRecord() {
    if (diskEnds_.size() < 2 || written_ == 0) return false;
    diskEnds_.pop_back();
    if (::ftruncate(fd_, static_cast<off_t>(diskEnds_.back())) != 0) return false;
    end_ = diskEnds_.back();
    --written_;
    return true;
}

bool RecordFile::WriteTail(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done,
                             static_cast<off_t>(end_) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            (void)!::ftruncate(fd_, static_cast<off_t>(end_));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void RecordFile::Close() {
    if (fd_ < 0) return;
    if (!failed_ && !ends_.empty()) Write();
    int fd = fd_;
    // Reset before close, so that the destructor does not close the descriptor again when Fail
    // raises.
    fd_ = -1;
    if (::close(fd) != 0 && !failed_) Fail(errDiskIO, "Could not write " + what_ + ": " + std::strerror(errno) + ".");
}

}  // namespace vt::deskdb
