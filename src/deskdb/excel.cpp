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
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "deskdb/backend.h"
#include "deskdb/util.h"

namespace vt::deskdb {

namespace {

constexpr uint32_t kMaxColumns = 16384;
constexpr uint32_t kMaxRows = 1048576;

struct XCell {
    enum Kind { None, Num, Date, Bool, Text } kind = None;
    double num = 0;
    std::string text;
};

// Rows of one sheet, in order; rows without any value are not given.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    virtual void Restart() = 0;
    virtual bool NextRow(std::vector<XCell>& cells) = 0;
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

// A SAX pass over an XML part with element and text handlers.
class XmlPass {
public:
    virtual ~XmlPass() = default;
    virtual void Start(const char* name, const char** attrs) = 0;
    virtual void End(const char* name) = 0;
    virtual void Chars(const char* s, int len) {}

    static const char* Local(const char* name) {
        const char* c = std::strrchr(name, ':');
        return c ? c + 1 : name;
    }
    static const char* Attr(const char** attrs, const char* want) {
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(Local(attrs[i]), want) == 0 && (std::strchr(attrs[i], ':') == nullptr || std::strcmp(want, "id") == 0))
                return attrs[i + 1];
        return nullptr;
    }

    void Begin() {
        if (p_) XML_ParserFree(p_);
        p_ = XML_ParserCreate("UTF-8");
        XML_SetUserData(p_, this);
        XML_SetElementHandler(
            p_, [](void* u, const char* n, const char** a) { static_cast<XmlPass*>(u)->Start(n, a); },
            [](void* u, const char* n) { static_cast<XmlPass*>(u)->End(n); });
        XML_SetCharacterDataHandler(p_, [](void* u, const char* s, int len) { static_cast<XmlPass*>(u)->Chars(s, len); });
    }
    void Feed(const char* buf, size_t n, bool last, const std::string& path, const std::string& part) {
        if (XML_Parse(p_, buf, static_cast<int>(n), last) == XML_STATUS_ERROR)
            BadBook(path, "the part " + part + " is not well-formed XML (" + XML_ErrorString(XML_GetErrorCode(p_)) +
                              " at line " + std::to_string(XML_GetCurrentLineNumber(p_)) + ")");
    }
    void Run(Zip& z, const std::string& part) {
        Begin();
        z.OpenEntry(part);
        char buf[65536];
        for (;;) {
            size_t n = z.Read(buf, sizeof buf);
            Feed(buf, n, n == 0, z.path(), part);
            if (n == 0) break;
        }
    }
    ~XmlPass_() {}

protected:
    XML_Parser p_ = nullptr;

public:
    void Free() {
        if (p_) XML_ParserFree(p_);
        p_ = nullptr;
    }
};

}  // namespace
}  // namespace vt::deskdb
