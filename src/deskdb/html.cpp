// HTML export: one file with one <table> per exported table, values escaped.
// Every table this writes keeps its name, field types and sizes in data-
// attributes, one table row per line, so that the tables of such a file
// can be listed, opened and dropped again. Tables of other HTML files are
// not read. A table is written to a file of its own beside the HTML file
// and added to it when complete, so that two databases writing one file
// (or one database writing after another) keep both tables.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "deskdb/backend.h"
#include "deskdb/record_file.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

// Both sides of the format depend on this text: CreateTable begins a table's line with it, and
// TableLine accepts a line only when it starts with exactly these bytes. Changing it would make
// the tables in existing files invisible to listing, opening and dropping.
const char* kTableMark = "<table border=\"1\" data-vt-table=\"";

// A line feed in a value becomes a break tag, so a name or cell never spans two lines, which the
// line-by-line readers below rely on. Quotes are escaped too, because the same text also stands
// inside a quoted attribute. Each input character is looked at once, so an ampersand written here
// is not escaped again.
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += "<br>"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// The inverse of Escape; false on an entity or tag it does not write.
bool Unescape(const std::string& s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        // Escape turns a less-than sign of the data into an entity, so a bare one can only begin a
        // break tag.
        if (s[i] == '<') {
            if (s.compare(i, 4, "<br>") != 0) return false;
            out += '\n';
            i += 4;
        } else if (s[i] == '&') {
            size_t e = s.find(';', i);
            // The longest entity known here is the one for the double quote, whose semicolon
            // stands 5 characters after the ampersand. A semicolon more than 6 away cannot end
            // one.
            if (e == std::string::npos || e - i > 6) return false;
            std::string ent = s.substr(i, e - i + 1);
            if (ent == "&amp;") out += '&';
            else if (ent == "&lt;") out += '<';
            else if (ent == "&gt;") out += '>';
            else if (ent == "&quot;") out += '"';
            else if (ent == "&#39;") out += '\'';
            else if (ent == "&#13;") out += '\r';
            else return false;
            i = e + 1;
        } else {
            out += s[i++];
        }
    }
    return true;
}

// The table name of a line that starts one of our tables; false otherwise.
bool TableLine(const std::string& line, std::string& name) {
    if (line.rfind(kTableMark, 0) != 0) return false;
    size_t b = std::strlen(kTableMark);
    // A quote inside the name is stored as an entity, so the first bare quote after the mark ends
    // the name.
    size_t e = line.find('"', b);
    return e != std::string::npos && Unescape(line.substr(b, e - b), name);
}

// Reads a file line by line without the line ends, dropping a carriage return before the line
// feed, so that whole-line comparisons also work on files with CRLF ends. No() is the 1-based
// number of the line last returned, and 0 before the first.
class LineFile {
public:
    explicit LineFile(const std::string& path) : in_(path, std::ios::binary) {}
    bool Next(std::string& line) {
        if (!std::getline(in_, line)) return false;
        ++no_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    int64_t No() const { return no_; }

private:
    std::ifstream in_;
    int64_t no_ = 0;
};

// The cells of a row line: <tr><td>..</td>...</tr> or with <th ...>.
bool Cells(const std::string& line, const char* tag, std::vector<std::string>& attrs, std::vector<std::string>& texts) {
    attrs.clear();
    texts.clear();
    // An empty row is exactly 9 characters long; the length test keeps its opening and closing
    // tags from overlapping in a shorter line.
    if (line.rfind("<tr>", 0) != 0 || line.size() < 9 || line.compare(line.size() - 5, 5, "</tr>") != 0) return false;
    std::string open = std::string("<") + tag, close = std::string("</") + tag + ">";
    // With one td cell holding the letter a, the line is 19 characters long and end is 14. The
    // cell starts at 4, its opening tag ends at 7, its closing tag starts at 9, and p moves to 14,
    // which equals end, so the row is accepted.
    size_t p = 4, end = line.size() - 5;
    while (p < end) {
        if (line.compare(p, open.size(), open) != 0) return false;
        size_t gt = line.find('>', p);
        size_t c = line.find(close, p);
        if (gt == std::string::npos || c == std::string::npos || c < gt) return false;
        // The attribute text keeps its leading space. AttrValue's key and ReadTable's test for a
        // null cell both count on it.
        attrs.push_back(line.substr(p + open.size(), gt - p - open.size()));
        texts.push_back(line.substr(gt + 1, c - gt - 1));
        p = c + close.size();
    }
    return p == end;
}

// The space put before the name keeps it from matching the tail of a longer attribute name. A
// missing or unclosed attribute gives an empty string.
std::string AttrValue(const std::string& attrs, const std::string& name) {
    std::string key = " " + name + "=\"";
    size_t b = attrs.find(key);
    if (b == std::string::npos) return "";
    b += key.size();
    size_t e = attrs.find('"', b);
    return e == std::string::npos ? "" : attrs.substr(b, e - b);
}

// The tables being written in this process, per HTML file: names that
// another database may not take, and the lock under which a completed
// table is added to the file.
std::mutex& FileLock() {
    // The mutex is not recursive and Close takes it itself, so CreateTable and DropTable must call
    // Close before they lock.
    static std::mutex m;
    return m;
}

// Keyed by FileKey of the path, with table names in lower case. CreateTable adds a name and Close
// takes it out, both while holding FileLock.
std::map<std::string, std::set<std::string>>& Pending() {
    static std::map<std::string, std::set<std::string>> p;
    return p;
}

class HtmlBackend;

// Passes rows on to its backend, which holds all the state of the table being written. It keeps
// only a reference, so the backend must outlive it.
class HtmlSink : public TableSink {
public:
    HtmlSink(HtmlBackend& be, std::string name) : be_(be), name_(std::move(name)) {}
    void Append(const std::vector<Variant>& row) override;
    void Finish() override;

private:
    HtmlBackend& be_;
    std::string name_;
};

// At most one table is pending per backend. CreateTable starts it in tmp_, AppendRow adds rows,
// and Close puts it into the HTML file. Creating or dropping another table closes the pending one
// first.
class HtmlBackend : public Backend {
public:
    HtmlBackend(std::string file, bool readOnly) : path_(std::move(file)), readOnly_(readOnly) {
        CheckDatabaseFile(path_, readOnly_, "HTML file");
    }
    ~HtmlBackend() override {
        // Close can raise an error, and one leaving a destructor would end the program. A caller
        // who needs to know of a failure must call Close or the sink's Finish first.
        try {
            Close();
        } catch (...) {
        }
    }
    std::string Kind() const override { return "HTML"; }

    std::vector<std::string> TableNames() override {
        std::vector<std::string> out;
        if (!IsFile(path_)) return out;
        LineFile in(path_);
        std::string line, name;
        while (in.Next(line))
            if (TableLine(line, name)) out.push_back(name);
        // The pending table's rows and head are still in tmp_, so the scan of path_ cannot have
        // met it.
        if (pending_) out.push_back(pendingName_);
        return out;
    }

    std::unique_ptr<TableCursor> OpenTable(const std::string& name) override {
        // The rows of a table still being written cannot be read back: it opens with its columns
        // and no rows until Close has run.
        if (pending_ && IEquals(name, pendingName_)) return MakeMemoryCursor(pendingCols_, {});
        if (IsFile(path_)) {
            // ReadTable carries on with this same reader just after the table's first line, so the
            // line numbers in its errors count from the top of the file.
            LineFile in(path_);
            std::string line, n;
            while (in.Next(line))
                if (TableLine(line, n) && IEquals(n, name)) return ReadTable(in, n);
        }
        Fail(errObjectNotFound, "The table " + Quoted(name) + " was not found in the HTML file " + Quoted(path_) + ".");
    }

    void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) override {
        // Completes an earlier pending table, so that the name check below sees it in the file.
        Close();
        for (auto& c : cols)
            if (c.type == dbBinary || c.type == dbLongBinary)
                Fail(errFieldType, "The field " + Quoted(c.name) + " of table " + Quoted(name) +
                                       ": an HTML table cannot hold binary data.");
        std::lock_guard<std::mutex> lock(FileLock());
        for (auto& n : TableNames())
            if (IEquals(n, name)) Fail(errTableExists, "The table " + Quoted(name) + " already exists in " + Quoted(path_) + ".");
        // A table another backend is still writing is in that backend's own temporary file, so the
        // scan above misses it and only this map shows that the name is taken.
        std::string key = FileKey(path_);
        if (Pending()[key].count(LCase(name)))
            Fail(errTableExists, "The table " + Quoted(name) + " is being written to " + Quoted(path_) + " by another database.");
        // The table is written into a new file that starts as the HTML
        // file does (or with the head of a new one) and takes its place
        // when complete: a full disk leaves it closed after its last whole
        // row, with no second copy to make.
        tmp_ = path_ + ".vtXXXXXX";
        // mkstemp writes the name it chose over the six X characters, so tmp_ holds the real path
        // afterwards.
        int fd = mkstemp(tmp_.data());
        if (fd < 0) Fail(errDiskIO, "Could not write beside " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        struct stat st {};
        // Taken before the file is copied, so that a change made to it during or after the copy
        // shows as a difference in Close.
        existed_ = ::stat(path_.c_str(), &st) == 0;
        before_ = st;
        // The umask can be read only by setting it, so it is put back at once. mkstemp makes a
        // file only its owner can use, so the mode is set here: that of the existing file, or the
        // usual one for a new file, which is 0644 under a umask of 022.
        mode_t mask = ::umask(0);
        ::umask(mask);
        (void)!::fchmod(fd, existed_ ? (st.st_mode & 07777) : (0666 & ~mask));
        std::FILE* out = fdopen(fd, "wb");
        // fdopen takes over the descriptor only when it succeeds; here it must still be closed by
        // hand.
        if (!out) {
            ::close(fd);
            std::remove(tmp_.c_str());
            Fail(errDiskIO, "Could not write beside " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        }
        bool ok = true;
        int64_t written = 0;
        // After the first failed write nothing more is written, though written goes on counting.
        // The count is therefore used only when ok is still true.
        auto put = [&](const std::string& t) {
            ok = ok && std::fwrite(t.data(), 1, t.size(), out) == t.size();
            written += static_cast<int64_t>(t.size());
        };
        PutFileStart(existed_, put);
        // Close skips this many bytes when it has to move the table alone into a file that has
        // changed.
        prefixLen_ = written;
        // The line breaks are part of the format: ReadTable expects the caption, the section tags
        // and the header row each on a line of its own.
        std::string text = kTableMark + Escape(name) + "\">\n<caption>" + Escape(name) + "</caption>\n<thead>\n<tr>";
        for (auto& c : cols)
            text += "<th data-vt-type=\"" + std::to_string(c.type) + "\" data-vt-size=\"" + std::to_string(c.size) +
                    "\">" + Escape(c.name) + "</th>";
        text += "</tr>\n</thead>\n<tbody>\n";
        put(text);
        // fclose comes first in the expression so that it runs even after a failed write. Buffered
        // bytes may reach the disk only here, so its result counts as well.
        ok = std::fclose(out) == 0 && ok;
        if (!ok) {
            std::remove(tmp_.c_str());
            Fail(errDiskIO, "Could not write beside " + Quoted(path_) + ".");
        }
        try {
            file_ = std::make_unique<RecordFile>(tmp_, written, "the HTML file " + Quoted(path_));
        } catch (...) {
            // pending_ is not yet set, so Close would not remove the temporary file later.
            std::remove(tmp_.c_str());
            throw;
        }
        // Set only once the file is ready, so a failure above leaves no pending table and no
        // reserved name behind.
        pending_ = true;
        pendingName_ = name;
        pendingCols_ = cols;
        Pending()[key].insert(LCase(name));
    }

    std::unique_ptr<TableSink> OpenSink(const std::string& name) override {
        if (!pending_ || !IEquals(name, pendingName_))
            Fail(errNotSupported, "Records can be added only to the HTML table created last through this database; " +
                                      Quoted(name) + " is not.");
        return std::make_unique<HtmlSink>(*this, name);
    }

    // The row needs one value per column, in column order, because ReadTable refuses a line with
    // another number of cells.
    void AppendRow(const std::vector<Variant>& row) {
        if (!pending_) Fail(errClosed, "The HTML file " + Quoted(path_) + " has been completed and closed.");
        std::string& line = file_->Pending();
        // Remembers where this row starts in the shared buffer. If a value cannot be turned into
        // text, the half-built row is cut off and the rows before it stay.
        const size_t mark = line.size();
        try {
            line += "<tr>";
            for (auto& v : row) {
                if (v.IsNull()) {
                    // The class tells Null from an empty text, which is written as a cell without
                    // it.
                    line += "<td class=\"null\"></td>";
                    continue;
                }
                line += "<td>";
                line += Escape(ValueText(v));
                line += "</td>";
            }
            line += "</tr>\n";
        } catch (...) {
            line.resize(mark);
            throw;
        }
        // Marks the end of a whole row, the unit that DropLastRecord gives up in Close when the
        // disk is full.
        file_->EndRecord();
    }

    void DropTable(const std::string& name) override {
        // A pending table has to be in the HTML file before it can be found and dropped there.
        Close();
        std::lock_guard<std::mutex> lock(FileLock());
        if (!IsFile(path_)) Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": there is no file " + Quoted(path_) + ".");
        std::string tmp = path_ + ".vtnew";
        std::FILE* out = std::fopen(tmp.c_str(), "wb");
        if (!out) Fail(errDiskIO, "Could not write " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        bool found = false, skipping = false, ok = true;
        {
            LineFile in(path_);
            std::string line, n;
            while (in.Next(line)) {
                if (!skipping && TableLine(line, n) && IEquals(n, name)) found = skipping = true;
                if (!skipping) {
                    line += "\n";
                    ok = ok && std::fwrite(line.data(), 1, line.size(), out) == line.size();
                } else if (line == "</table>") {
                    skipping = false;
                }
            }
        }
        ok = std::fclose(out) == 0 && ok;
        // Until ReplaceFile runs, the HTML file has only been read, so on either failure removing
        // the copy is enough.
        if (!found || !ok) {
            std::remove(tmp.c_str());
            if (!found)
                Fail(errObjectNotFound, "Cannot drop the table " + Quoted(name) + ": the HTML file " + Quoted(path_) +
                                            " holds no table of that name.");
            Fail(errDiskIO, "Could not write " + Quoted(path_) + ".");
        }
        ReplaceFile(tmp, path_);
    }

    // Completes the pending table after its last whole row and puts it in
    // place of the HTML file; when another database has added a table to
    // the file meanwhile, the table is added to the file as it is now.
    void Close() override {
        if (!pending_) return;
        // Cleared before anything can fail, so a Close that raises is not tried again by the
        // destructor or the next CreateTable.
        pending_ = false;
        std::lock_guard<std::mutex> lock(FileLock());
        std::string key = FileKey(path_);
        // The name is given up before the table is in the file, but the lock is held to the end of
        // Close, so no other backend can take it in between.
        Pending()[key].erase(LCase(pendingName_));
        if (Pending()[key].empty()) Pending().erase(key);
        std::unique_ptr<RecordFile> file = std::move(file_);
        try {
            file->Write();
        } catch (const ProgramError&) {
            // The rows before the failed block stay; the table is closed after them.
        }
        struct stat now {};
        const bool exists = ::stat(path_.c_str(), &now) == 0;
        // The file counts as unchanged when it is still absent, or still present with the same
        // inode, device, size and modification time. before_ is compared only when the file
        // existed at both moments.
        const bool same = exists == existed_ &&
                          (!exists || (now.st_ino == before_.st_ino && now.st_dev == before_.st_dev &&
                                       now.st_size == before_.st_size && now.st_mtim.tv_sec == before_.st_mtim.tv_sec &&
                                       now.st_mtim.tv_nsec == before_.st_mtim.tv_nsec));
        // An unchanged file means tmp_ already holds the whole document and needs its closing body
        // lines. Otherwise only the table part of tmp_ is used, and those lines are written after
        // it has been copied.
        const std::string tail = same ? "</tbody>\n</table>\n</body>\n</html>\n" : "</tbody>\n</table>\n";
        // Rows give way where the disk has no room for the table's end.
        bool closed = file->WriteTail(tail);
        while (!closed && file->DropLastRecord()) closed = file->WriteTail(tail);
        try {
            file->Close();
        } catch (const ProgramError&) {
            closed = false;
        }
        // Reached when the end did not fit even with no row left to give up, or when closing the
        // file failed. The HTML file itself has not been touched.
        if (!closed) {
            std::remove(tmp_.c_str());
            Fail(errDiskIO, "Could not write " + Quoted(path_) + ": the disk has no room for the table.");
        }
        if (same) {
            ReplaceFile(tmp_, path_);
            return;
        }
        // Builds the document again from three parts: the HTML file as it is now, the table's
        // bytes from tmp_, and the closing lines.
        std::string whole = path_ + ".vtnew";
        std::FILE* out = std::fopen(whole.c_str(), "wb");
        if (!out) {
            std::remove(tmp_.c_str());
            Fail(errDiskIO, "Could not write " + Quoted(path_) + ": " + std::strerror(errno) + ".");
        }
        bool ok = true;
        auto put = [&](const std::string& t) { ok = ok && std::fwrite(t.data(), 1, t.size(), out) == t.size(); };
        PutFileStart(exists, put);
        {
            std::ifstream table(tmp_, std::ios::binary);
            // If prefixLen_ is 300 and tmp_ has 900 bytes, bytes 300 to 899 are copied: the table
            // with its own closing tags, without the old copy of the file before it.
            table.seekg(static_cast<std::streamoff>(prefixLen_));
            std::vector<char> buf(1 << 16);
            while (ok && table) {
                table.read(buf.data(), static_cast<std::streamsize>(buf.size()));
                // The last read is usually short and ends the loop, so gcount, not the buffer
                // size, says how much to write.
                put(std::string(buf.data(), static_cast<size_t>(table.gcount())));
            }
        }
        put("</body>\n</html>\n");
        ok = std::fclose(out) == 0 && ok;
        std::remove(tmp_.c_str());
        if (!ok) {
            std::remove(whole.c_str());
            Fail(errDiskIO, "Could not write " + Quoted(path_) + ".");
        }
        ReplaceFile(whole, path_);
    }

private:
    std::string Head() const {
        // Body and html stay open here; Close writes their closing lines after the table.
        return "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"><title>" + Escape(StemName(path_)) +
               "</title></head>\n<body>\n";
    }

    // Everything of the HTML file before its closing body lines stays; a
    // new file gets its head.
    template <class Put>
    void PutFileStart(bool exists, Put&& put) const {
        if (!exists) {
            put(Head());
            return;
        }
        // The closing lines are left out so that the new table comes before them. Every line
        // copied gets a line feed, even a last one that had none, so the table's mark starts on a
        // new line.
        LineFile in(path_);
        std::string line;
        while (in.Next(line))
            if (line != "</body>" && line != "</html>") put(line + "\n");
    }

private:
    // Expects the reader just after the table's first line and loads all rows into memory, so the
    // cursor returned no longer needs the file.
    std::unique_ptr<TableCursor> ReadTable(LineFile& in, const std::string& name) {
        auto bad = [&](const std::string& what) {
            Fail(errBadFormat, "The HTML file " + Quoted(path_) + " is not valid at line " + std::to_string(in.No()) +
                                   " (table " + Quoted(name) + "): " + what + ".");
        };
        std::string line;
        std::vector<std::string> attrs, texts;
        std::vector<ColumnDef> cols;
        std::vector<std::vector<Variant>> rows;
        enum { Head, Body } part = Head;
        while (in.Next(line)) {
            if (line == "</table>") return MakeMemoryCursor(cols, std::move(rows));
            if (line.rfind("<caption>", 0) == 0 || line == "<thead>" || line == "</thead>" || line == "</tbody>") continue;
            if (line == "<tbody>") {
                part = Body;
                continue;
            }
            // Until the tbody line, any line not skipped above must be a header row.
            if (part == Head) {
                if (!Cells(line, "th", attrs, texts)) bad("the header row is damaged");
                for (size_t i = 0; i < texts.size(); ++i) {
                    ColumnDef c;
                    int64_t t, s;
                    // The ranges are tested only after both numbers have been parsed, and they
                    // keep the casts below from losing anything: the type is 1 to 23 and the size
                    // at most 1073741824.
                    if (!Unescape(texts[i], c.name) || !ParseInteger(AttrValue(attrs[i], "data-vt-type"), t) ||
                        !ParseInteger(AttrValue(attrs[i], "data-vt-size"), s) || t < 1 || t > 23 || s < 0 || s > (1 << 30))
                        bad("the header cell " + std::to_string(i + 1) + " is damaged");
                    c.type = static_cast<int16_t>(t);
                    c.size = static_cast<int32_t>(s);
                    cols.push_back(c);
                }
                continue;
            }
            // Equal counts also make it valid to index cols by cell number below.
            if (!Cells(line, "td", attrs, texts) || texts.size() != cols.size()) bad("a table row is damaged");
            std::vector<Variant> row;
            for (size_t i = 0; i < texts.size(); ++i) {
                std::string v;
                if (attrs[i] == " class=\"null\"") {
                    row.push_back(Variant::Null());
                    continue;
                }
                if (!Unescape(texts[i], v)) bad("a cell of column " + std::to_string(i + 1) + " is damaged");
                try {
                    // Cells are stored as text and turned back into the column's type here. A
                    // conversion error is raised again with the file and line added.
                    row.push_back(Coerce(Variant(v), cols[i].type, cols[i].name, name));
                } catch (const ProgramError& e) {
                    bad(e.description());
                }
            }
            rows.push_back(std::move(row));
        }
        bad("the table is not closed");
        // Not reached, since bad raises; the compiler needs a return because the lambda's own type
        // is void.
        return nullptr;
    }

    std::string path_;
    bool readOnly_;
    std::string tmp_;
    // Set while a table is pending; Close moves it out.
    std::unique_ptr<RecordFile> file_;
    int64_t prefixLen_ = 0;  // bytes of tmp_ before the table
    bool existed_ = false;    // the HTML file, when the table was created
    struct stat before_ {};
    bool pending_ = false;
    // Spelled as the caller gave it, while the shared map holds it in lower case.
    std::string pendingName_;
    std::vector<ColumnDef> pendingCols_;
};

// Defined down here because the calls need HtmlBackend to be complete.
void HtmlSink::Append(const std::vector<Variant>& row) { be_.AppendRow(row); }
void HtmlSink::Finish() { be_.Close(); }

}  // namespace

// The one function here that other source files can link to; the classes are in the unnamed
// namespace.
std::unique_ptr<Backend> MakeHtmlBackend(const std::string& file, bool readOnly) {
    return std::make_unique<HtmlBackend>(file, readOnly);
}

}  // namespace vt::deskdb
