/*
 * Gathers the helpers the database code shares: paths and files, UTF-8 repair, conversion between
 * text and dates, numbers or currency, and a cursor over rows held in memory. Failures that must
 * stop an operation leave through Fail as a ProgramError, while the parsers return false and let
 * their caller decide. Coerce and TextToType both build typed values on these parsers, but Coerce
 * raises an error for a value that does not fit and TextToType yields Null. TypeGuess first has to
 * see a column's texts through Add; its Type can then be passed to TextToType, which applies the
 * same parsers. Apart from TypeGuess and the cursor, nothing here keeps state between calls.
 */
#include "deskdb/util.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "deskdb/codepage.h"

namespace vt::deskdb {

namespace fs = std::filesystem;

// Callers rely on this not returning: FolderFor, for one, has no return statement after its call.
void Fail(int32_t number, const std::string& description) { throw ProgramError(number, description); }

// The size test comes first to spare two lower-cased copies, and it makes texts of different byte
// length unequal whatever LCase does.
bool IEquals(const std::string& a, const std::string& b) { return a.size() == b.size() && LCase(a) == LCase(b); }

// Strips only space, tab, CR and LF. The second loop stops at b, so a text made up of nothing but
// blanks gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// ---------------------------------------------------------------- files

bool IsDir(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a folder counts as a folder. Any stat failure, a
    // missing permission included, reads as "not a folder".
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    // Without this case an empty folder would turn "a.csv" into "/a.csv", a file in the root.
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// "data/a.csv" gives "data", a bare "a.csv" gives "." and "/a.csv" gives "/", so the result is
// never empty and can be handed to IsDir as it is.
std::string DirName(const std::string& path) {
    size_t p = path.find_last_of('/');
    if (p == std::string::npos) return ".";
    if (p == 0) return "/";
    return path.substr(0, p);
}

std::string BaseName(const std::string& path) {
    size_t p = path.find_last_of('/');
    // A path that ends in '/' has an empty base name.
    return p == std::string::npos ? path : path.substr(p + 1);
}

// The result includes the dot and is lower-cased: "x/Data.CSV" gives ".csv". Lists of extensions
// compared with it must therefore be written in lower case.
std::string Extension(const std::string& name) {
    std::string b = BaseName(name);
    size_t p = b.find_last_of('.');
    // A dot in first place marks a hidden file, not an extension, so ".data" has none. StemName
    // uses the same test and returns such a name whole.
    if (p == std::string::npos || p == 0) return "";
    return LCase(b.substr(p));
}

std::string StemName(const std::string& name) {
    std::string b = BaseName(name);
    size_t p = b.find_last_of('.');
    if (p == std::string::npos || p == 0) return b;
    // Only the last extension goes and the case is kept: "Data.old.csv" gives "Data.old".
    return b.substr(0, p);
}

std::string FolderFor(const std::string& name, const std::string& kind) {
    if (IsDir(name)) return name;
    // A file that does not exist yet is accepted if its name has an extension and its folder
    // exists: "data/new.csv" gives "data", whereas a missing "data/new" is refused as a probable
    // folder name.
    if (IsFile(name) || (!Extension(name).empty() && IsDir(DirName(name)))) return DirName(name);
    Fail(errInvalidPath, Quoted(name) + " is not a valid path for a " + kind +
                             " database: it must be an existing folder or a file in one.");
}

// Returning normally does not mean the file exists: when readOnly is false, a missing file passes
// as long as its folder is there, so that it can be created.
void CheckDatabaseFile(const std::string& path, bool readOnly, const std::string& what) {
    if (IsDir(path)) Fail(errInvalidPath, Quoted(path) + " is a folder; the database must be a " + what + ".");
    if (IsFile(path)) return;
    if (readOnly) Fail(errFileNotFound, "Could not find the " + what + " " + Quoted(path) + ".");
    if (!IsDir(DirName(path))) Fail(errInvalidPath, Quoted(path) + " is not a valid path: its folder does not exist.");
}

void CheckTableName(const std::string& name, const std::string& kind) {
    // Refusing '/' and the two dot names keeps the path that TableFile builds inside the database
    // folder. The length is counted in bytes, not characters.
    bool bad = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
               name.find('\0') != std::string::npos || name.size() > 255;
    // The loop variable is unsigned so that the bytes of non-ASCII UTF-8 characters, 0x80 and up,
    // do not turn negative and count as control characters.
    for (unsigned char c : name)
        if (c < 32) bad = true;
    if (bad)
        Fail(errInvalidName, Quoted(name) + " is not a valid " + kind +
                                 " table name: it must be a plain file name without '/' or control characters.");
}

// Maps a table name to its path. The name "Orders" with extensions {".csv"} looks for "Orders.csv"
// first, then for an entry that differs only in case, such as "orders.CSV". If neither exists the
// first path is still returned, so the caller has to check for existence. The list must not be
// empty, because its first entry is the default.
std::string TableFile(const std::string& dir, const std::string& name, const std::vector<std::string>& exts) {
    std::string file = name;
    std::string ext = Extension(name);
    // An extension that is not in the list is taken as part of the name: "sales.2020" becomes
    // "sales.2020.csv".
    if (std::find(exts.begin(), exts.end(), ext) == exts.end()) file += exts.front();
    std::string path = JoinPath(dir, file);
    if (IsFile(path)) return path;
    std::error_code ec;
    // The error_code forms make an unreadable or missing folder end the scan quietly instead of
    // throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string f = it->path().filename().string();
        // Returns the name as spelled on disk, which a case-sensitive file system needs to open
        // the file.
        if (IEquals(f, file) && it->is_regular_file(ec)) return JoinPath(dir, f);
    }
    return path;
}

std::vector<std::string> FilesWith(const std::string& dir, const std::vector<std::string>& exts) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string f = it->path().filename().string();
        std::error_code ec2;
        if (std::find(exts.begin(), exts.end(), Extension(f)) != exts.end() && it->is_regular_file(ec2))
            out.push_back(f);
    }
    // Directory iteration has no defined order; sorting by bytes makes the list the same on every
    // call for the same files.
    std::sort(out.begin(), out.end());
    return out;
}

// Puts a finished temporary file in the place of the target. On POSIX systems rename swaps it in
// as one step, so a reader sees the old or the new file, but both paths must lie on the same file
// system.
void ReplaceFile(const std::string& tmp, const std::string& target) {
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        // The message is taken before the cleanup, since std::remove may overwrite errno.
        std::string why = std::strerror(errno);
        std::remove(tmp.c_str());
        Fail(errDiskIO, "Could not write " + Quoted(target) + ": " + why + ".");
    }
}

// Gives different spellings of one path the same key by resolving links and ".." parts. The weak
// form also works when the last parts do not exist yet. On error the path itself serves as the
// key.
std::string FileKey(const std::string& path) {
    std::error_code ec;
    std::string key = fs::weakly_canonical(path, ec).string();
    return ec ? path : key;
}

// The target keeps its old content until all the bytes are written and the temporary file is
// closed. Each failure after the open also removes the temporary file.
void WriteReplacing(const std::string& target, const std::string& tmp, const std::string& bytes, const std::string& what) {
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) Fail(errDiskIO, "Could not write " + what + ": " + std::strerror(errno) + ".");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts too. It stands left
    // of && so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(tmp.c_str());
        Fail(errDiskIO, "Could not write " + what + ".");
    }
    ReplaceFile(tmp, target);
}

void RemoveFile(const std::string& path) {
    // A file that is already gone counts as deleted.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT)
        Fail(errDiskIO, "Could not delete " + Quoted(path) + ": " + std::strerror(errno) + ".");
}

std::string ReadFileHead(const std::string& path, size_t max) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail(errFileNotFound, "Could not open " + Quoted(path) + ": " + std::strerror(errno) + ".");
    long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::rewind(f);
    // Limits the buffer to the file's size, so a large max costs nothing on a small file. If the
    // size cannot be found, max bytes are tried.
    size_t want = size >= 0 ? std::min(max, static_cast<size_t>(size)) : max;
    std::string out(want, '\0');
    size_t n = std::fread(out.data(), 1, want, f);
    std::fclose(f);
    // A read that came up short leaves a shorter string, not trailing zero bytes.
    out.resize(n);
    return out;
}

// ---------------------------------------------------------------- text

static size_t Utf8Seq(const unsigned char* p, size_t n) {
    unsigned char c = p[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) return 1;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 would pass
    // U+10FFFF, so neither is a lead byte.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects what the lead byte alone lets through: overlong forms such as E0 80 80, surrogates
    // such as ED A0 80 (U+D800), and code points beyond U+10FFFF. Two-byte forms need no test, as
    // a lead of 0xC2 already gives at least 0x80.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return len;
}

bool IsValidUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        size_t l = Utf8Seq(p + i, n - i);
        if (!l) return false;
        i += l;
    }
    return true;
}

// Counts code points by skipping continuation bytes: the two bytes C3 A9 count as one. The text is
// not validated.
int64_t Utf8Length(const std::string& s) {
    int64_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string Latin1ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 byte values equal their code points, so two bytes always suffice: E9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decides for the text as a whole: one invalid byte makes all of it read as CP1252, valid
// sequences included. Utf8WithCp1252Bytes converts only the invalid bytes.
std::string AsUtf8(const std::string& s) { return IsValidUtf8(s) ? s : DecodeCodePage(s, "CP1252"); }

// A result of 0 means either that i is past the end or that no valid sequence starts there.
size_t Utf8CharBytes(const std::string& s, size_t i) {
    if (i >= s.size()) return 0;
    return Utf8Seq(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
}

// Keeps valid sequences and decodes each remaining byte as CP1252, so C3 A9 E9 becomes "éé". The
// first loop only looks for the first bad byte, and a text without one is returned unchanged.
std::string Utf8WithCp1252Bytes(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t l = Utf8Seq(p + i, n - i);
        if (l == 0) break;
        i += l;
    }
    if (i == n) return s;
    std::string out(s, 0, i);
    while (i < n) {
        size_t l = Utf8Seq(p + i, n - i);
        if (l > 0) {
            out.append(s, i, l);
            i += l;
        } else {
            out += DecodeCodePage(std::string(1, s[i]), "CP1252");
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------- dates

bool HasTimePart(double v) {
    // A time of day of at least a millisecond, however near midnight.
    return std::isfinite(v) && std::llround(std::fabs(v - std::trunc(v)) * 86400000.0) > 0;
}

// Reads exactly n ASCII digits, with no sign or blank allowed. The value of out is meaningful only
// when the result is true.
static bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Accepts hh:mm, hh:mm:ss and hh:mm:ss.fff with one or more decimals, and the time must run to the
// end of the text. Hour 24 and second 60 are refused.
static bool ParseTime(const std::string& s, size_t pos, int& hh, int& mi, double& ss) {
    int sec = 0;
    if (!Digits(s, pos, 2, hh) || pos + 2 >= s.size() || s[pos + 2] != ':' || !Digits(s, pos + 3, 2, mi)) return false;
    size_t end = pos + 5;
    double frac = 0;
    if (end < s.size()) {
        if (s[end] != ':' || !Digits(s, end + 1, 2, sec)) return false;
        end += 3;
        if (end < s.size() && s[end] == '.') {
            size_t b = end;
            ++end;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
            // A point with no digit after it, as in "12:00:05.", is refused.
            if (end == b + 1) return false;
            frac = std::strtod(s.substr(b, end - b).c_str(), nullptr);
        }
        if (end != s.size()) return false;
    }
    if (hh > 23 || mi > 59 || sec > 59) return false;
    ss = sec + frac;
    return true;
}

bool ParseIsoDate(const std::string& text, double& out) {
    std::string s = Trim(text);
    int y, m, d, hh = 0, mi = 0;
    double ss = 0;
    // A colon in third place marks a time without a date, stored as a fraction of a day: "06:00"
    // gives 0.25. The output is written only on success.
    if (s.size() >= 5 && s[2] == ':') {
        if (!ParseTime(s, 0, hh, mi, ss)) return false;
        out = (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
        return true;
    }
    // The date's parts are separated by "-" or, as many programs write them, by "/".
    if (s.size() < 10 || !Digits(s, 0, 4, y) || (s[4] != '-' && s[4] != '/') || !Digits(s, 5, 2, m) || s[7] != s[4] ||
        !Digits(s, 8, 2, d))
        return false;
    if (s.size() > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || !ParseTime(s, 11, hh, mi, ss)) return false;
    }
    DateParts p;
    p.year = y, p.month = m, p.day = d, p.hour = hh, p.minute = mi, p.second = static_cast<int>(ss);
    // The fraction of a second travels separately because the parts hold whole seconds. An empty
    // result is reported as an unreadable date.
    auto v = OleDateFromParts(p, ss - p.second);
    if (!v) return false;
    out = *v;
    return true;
}

std::string FormatIsoDate(double v) {
    // The time of day to the millisecond, kept on its own day: a time just
    // before midnight does not round up into the next day.
    double day = std::trunc(v);
    auto p = PartsFromOleDate(day);
    if (!p || !std::isfinite(v)) return FormatDouble(v);  // outside the years 100 to 9999: no calendar form
    // In OLE dates the time of day counts forward even when the day number is negative: -1.25 is
    // 06:00 on day -1. Hence the absolute value of the fraction.
    int64_t ms = std::llround(std::fabs(v - day) * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    int hh = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60), ss = static_cast<int>(ms / 1000 % 60);
    int frac = static_cast<int>(ms % 1000);
    // Written digit by digit: an export writes one for every date it holds.
    char buf[32];
    size_t n = 0;
    auto digits = [&](int x, int width) {
        for (int i = width - 1; i >= 0; --i, x /= 10) buf[n + static_cast<size_t>(i)] = static_cast<char>('0' + x % 10);
        n += static_cast<size_t>(width);
    };
    // Day 0 with a time is written as the time alone, the form ParseIsoDate reads back to the same
    // day. Day 0 without a time still gets its date, or the text would be empty.
    if (day != 0 || !ms) {
        digits(p->year, 4);
        buf[n++] = '-';
        digits(p->month, 2);
        buf[n++] = '-';
        digits(p->day, 2);
        if (ms) buf[n++] = ' ';
    }
    if (ms) {
        digits(hh, 2);
        buf[n++] = ':';
        digits(mi, 2);
        buf[n++] = ':';
        digits(ss, 2);
        // Since frac is not zero here, dropping the trailing zeros stops at a digit before it
        // reaches the point: 250 ms is written as ".25".
        if (frac) {
            buf[n++] = '.';
            digits(frac, 3);
            while (buf[n - 1] == '0') --n;
        }
    }
    return std::string(buf, n);
}

// ---------------------------------------------------------------- numbers

bool ParseNumber(const std::string& text, double& out) {
    std::string s = Trim(text);
    // from_chars does not accept a leading plus, so one is removed; the next test then refuses a
    // second one.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty() || s[0] == '+') return false;
    const char* b = s.data();
    const char* e = b + s.size();
    auto r = std::from_chars(b, e, out, std::chars_format::general);
    // The text must be used up to its end, so "12abc" fails. from_chars also reads "inf" and
    // "nan", which the last test refuses; out may have been written even when the result is false.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

bool ParseInteger(const std::string& text, int64_t& out) {
    std::string s = Trim(text);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty() || s[0] == '+') return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // "1.0" and "1e3" are not integers here because characters remain unread, and a value beyond
    // int64 fails through r.ec.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string FormatDouble(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // with '.' in any locale.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatSingle(float v) {
    char buf[64];
    // The float overload matters: the single nearest to 0.1 prints as "0.1", whereas widened to
    // double it would print as "0.10000000149011612".
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The argument counts ten-thousandths: -12500 gives "-1.25" and 30000 gives "3".
std::string FormatCurrency(int64_t scaled) {
    bool neg = scaled < 0;
    // Negating in unsigned arithmetic also works for the smallest int64, whose positive
    // counterpart does not fit in an int64.
    uint64_t a = neg ? uint64_t(0) - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::string s = std::to_string(a / 10000);
    uint64_t f = a % 10000;
    if (f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%04u", static_cast<unsigned>(f));
        std::string fr = buf;
        while (fr.back() == '0') fr.pop_back();
        s += fr;
    }
    return neg ? "-" + s : s;
}

// ---------------------------------------------------------------- values

std::string ValueText(const Variant& v) {
    switch (v.VarType()) {
    // Null and Empty look the same as an empty string in the result; a caller that must tell them
    // apart has to check the variant first.
    case vEmpty: case vNull: return "";
    case vString: return v.Text();
    case vBoolean: return v.BoolValue() ? "True" : "False";
    case vInteger: case vLong: case vByte: return std::to_string(v.IntValue());
    case vCurrency: return FormatCurrency(v.IntValue());
    case vSingle: return FormatSingle(static_cast<float>(v.DoubleValue()));
    case vDouble: return FormatDouble(v.DoubleValue());
    case vDate: return FormatIsoDate(v.DateValue());
    case vError: return "Error " + std::to_string(v.ErrorCode());
    default: return "";
    }
}

const char* TypeName(int type) {
    switch (type) {
    case dbBoolean: return "Boolean";
    case dbByte: return "Byte";
    case dbInteger: return "Integer";
    case dbLong: return "Long";
    case dbCurrency: return "Currency";
    case dbSingle: return "Single";
    case dbDouble: return "Double";
    case dbDate: return "Date";
    case dbBinary: return "Binary";
    case dbText: return "Text";
    case dbLongBinary: return "Long Binary";
    case dbMemo: return "Memo";
    case dbChar: return "Char";
    case dbDecimal: return "Decimal";
    case dbFloat: return "Float";
    case dbTime: return "Time";
    case dbTimeStamp: return "TimeStamp";
    default: return "unknown";
    }
}

[[noreturn]] static void Mismatch(const Variant& v, int type, const std::string& field, const std::string& table) {
    std::string shown = ValueText(v);
    // Keeps a long text from flooding the message.
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    Fail(errConversion, "Data type conversion error: the value " + Quoted(shown) + " cannot be stored in the " +
                            TypeName(type) + " field " + Quoted(field) + " of table " + Quoted(table) + ".");
}

[[noreturn]] static void OutOfRange(const Variant& v, int type, const std::string& field, const std::string& table) {
    Fail(errFieldTooSmall, "The value " + Quoted(ValueText(v)) + " is out of the range of the " + TypeName(type) +
                               " field " + Quoted(field) + " of table " + Quoted(table) + ".");
}

// A value as a number: numbers, booleans (-1 / 0), dates, numeric texts.
static bool AsNumber(const Variant& v, double& d) {
    // A date takes part as its OLE day number.
    if (v.IsNumeric() || v.VarType() == vDate) {
        d = v.DoubleValue();
        return true;
    }
    if (v.VarType() == vBoolean) {
        d = v.BoolValue() ? -1 : 0;
        return true;
    }
    if (v.IsText()) return ParseNumber(v.Text(), d);
    return false;
}

// Rounds half to even, as whole-number conversions do.
static double RoundEven(double d) { return std::nearbyint(d); }

// The largest magnitude that still rounds to a finite single: half an ulp
// above FLT_MAX. The shortest text of FLT_MAX ("3.4028235e+38") reads back as
// a double slightly above FLT_MAX, and must come back as FLT_MAX.
static bool FitsSingle(double d) { return std::fabs(d) < 3.4028235677973366e+38; }

// A plain decimal text ("-123.4567", more decimals rounded half to even) as
// ten-thousandths, exactly: a double has too few digits for the whole
// currency range. False when the text has another form or is out of range.
static bool ParseCurrencyText(const std::string& text, int64_t& out) {
    std::string s = Trim(text);
    size_t i = 0;
    bool neg = false;
    // The sign is consumed here and applied only at the end, so rounding works on the magnitude.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    std::string digits;  // integer digits followed by exactly four decimals
    size_t intDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') digits += s[i++], ++intDigits;
    std::string rest;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') rest += s[i++];
    }
    if (i != s.size() || (intDigits == 0 && rest.empty())) return false;
    std::string frac = rest.substr(0, std::min<size_t>(rest.size(), 4));
    frac.resize(4, '0');
    digits += frac;
    // Half to even on the dropped decimals.
    int roundUp = 0;
    // "1.23455" keeps 12345 and drops exactly one half; the last kept digit is odd, so it rounds
    // up to 12346. "1.23445" stays at 12344 because its last kept digit is even.
    if (rest.size() > 4) {
        char first = rest[4];
        bool beyond = rest.find_first_not_of('0', 5) != std::string::npos;
        if (first > '5' || (first == '5' && beyond)) roundUp = 1;
        else if (first == '5' && ((digits.back() - '0') & 1)) roundUp = 1;
    }
    size_t lead = digits.find_first_not_of('0');
    // Leading zeros go first so that the length test counts only significant digits; the int64
    // limit has 19 of them.
    digits = lead == std::string::npos ? "0" : digits.substr(lead);
    if (digits.size() > 19) return false;
    unsigned long long mag = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag);
    if (r.ec != std::errc()) return false;
    if (roundUp) {
        if (mag == ~0ULL) return false;
        ++mag;
    }
    // The negative side reaches one further than the positive. The unsigned subtraction below maps
    // 2^63 to the smallest int64 without signed overflow.
    const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
    if (mag > limit) return false;
    out = neg ? static_cast<int64_t>(0ULL - mag) : static_cast<int64_t>(mag);
    return true;
}

// Converts a value for storage in a column of the given type. Null and Empty become Null for any
// type. A value of the wrong kind ends in Mismatch, a number too large for the column in
// OutOfRange; field and table serve only their messages.
Variant Coerce(const Variant& v, int type, const std::string& field, const std::string& table) {
    if (v.IsNull() || v.IsEmpty()) return Variant::Null();
    if (v.IsArray() || v.IsObject() || v.IsError()) Mismatch(v, type, field, table);
    double d = 0;
    switch (type) {
    case dbBoolean:
        if (v.VarType() == vBoolean) return v;
        // Texts other than these words go on to the numeric test, so "0" gives False and "-1"
        // gives True.
        if (v.IsText()) {
            std::string t = LCase(Trim(v.Text()));
            if (t == "true" || t == "yes" || t == "on") return Variant(true);
            if (t == "false" || t == "no" || t == "off") return Variant(false);
        }
        if (!AsNumber(v, d)) Mismatch(v, type, field, table);
        return Variant(d != 0);
    case dbByte: case dbInteger: case dbLong: {
        if (!AsNumber(v, d)) Mismatch(v, type, field, table);
        // Rounding comes before the range test: for a Byte, 255.4 is stored as 255 but 255.5
        // rounds to 256 and is refused. Halves go to the even neighbour, so 2.5 becomes 2.
        d = RoundEven(d);
        double lo = type == dbByte ? 0 : type == dbInteger ? -32768.0 : -2147483648.0;
        double hi = type == dbByte ? 255 : type == dbInteger ? 32767.0 : 2147483647.0;
        // Written as a negated "inside" test so that NaN, for which each comparison is false, is
        // refused before the integer cast.
        if (!(d >= lo && d <= hi)) OutOfRange(v, type, field, table);
        if (type == dbByte) return Variant(static_cast<uint8_t>(d));
        if (type == dbInteger) return Variant(static_cast<int16_t>(d));
        return Variant(static_cast<int32_t>(d));
    }
    case dbCurrency: {
        if (v.VarType() == vCurrency) return v;
        int64_t exact = 0;
        // Plain decimal text takes the exact path. Other forms such as "1e3", and plain text that
        // is too large, continue through double and the range test.
        if (v.IsText() && ParseCurrencyText(v.Text(), exact)) return Variant::Currency(exact);
        if (!AsNumber(v, d)) Mismatch(v, type, field, table);
        double scaled = RoundEven(d * 10000.0);
        // The int64 range, whose upper end 2^63 itself is outside.
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) OutOfRange(v, type, field, table);
        return Variant::Currency(static_cast<int64_t>(scaled));
    }
    case dbSingle:
        if (!AsNumber(v, d)) Mismatch(v, type, field, table);
        if (!FitsSingle(d)) OutOfRange(v, type, field, table);
        // Values just above the largest float that FitsSingle lets through are pinned to it,
        // keeping their sign.
        if (std::fabs(d) > std::numeric_limits<float>::max())
            return Variant(d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max());
        return Variant(static_cast<float>(d));
    case dbDouble: case dbDecimal: case dbFloat:
        if (!AsNumber(v, d)) Mismatch(v, type, field, table);
        return Variant(d);
    case dbDate: case dbTime: case dbTimeStamp:
        if (v.VarType() == vDate) return v;
        if (v.IsText()) {
            // Text has to be in date form; a day number written as text, such as "45000", is a
            // mismatch, while the same value as a number is accepted below.
            if (!ParseIsoDate(v.Text(), d)) Mismatch(v, type, field, table);
            return Variant::Date(d);
        }
        if (!v.IsNumeric()) Mismatch(v, type, field, table);
        d = v.DoubleValue();
        if (!(d >= MinOleDate && d <= MaxOleDate)) OutOfRange(v, type, field, table);
        return Variant::Date(d);
    case dbText: case dbMemo: case dbChar:
        // No length limit is applied here, so a text longer than the column's size passes through.
        return Variant(AsUtf8(ValueText(v)));
    case dbBinary: case dbLongBinary:
        // Binary columns take their bytes from a text variant, unchanged and without the UTF-8
        // repair above.
        if (v.IsText()) return v;
        Mismatch(v, type, field, table);
    default:
        Mismatch(v, type, field, table);
    }
}

// ---------------------------------------------------------------- type guess

void TypeGuess::Add(const std::string& text) {
    // An empty text says nothing about the type, and TextToType later turns it into Null.
    if (text.empty()) return;
    any = true;
    maxLen = std::max<int64_t>(maxLen, Utf8Length(text));
    // Only what is still possible is tested: a column stops being Boolean
    // at its first other value, and most columns are none.
    if (isBool) {
        std::string l = LCase(Trim(text));
        if (l != "true" && l != "false") isBool = false;
    }
    int64_t i;
    double d;
    // The flags only ever go from true to false, so the order in which texts are added does not
    // matter. An integer beyond 32 bits ends Long but leaves Double possible.
    if (isLong && !(ParseInteger(text, i) && i >= INT32_MIN && i <= INT32_MAX)) isLong = false;
    if (isNumber && !ParseNumber(text, d)) isNumber = false;
    if (isDate && !ParseIsoDate(text, d)) isDate = false;
}

// Tests the narrowest type first: a column of integers also passes as numbers and would otherwise
// come out as Double. "1" and "2.5" together give Double; adding "abc" leaves Text, or Memo if a
// text exceeds 255 characters. A column with no filled value is Text.
int16_t TypeGuess::Type() const {
    if (!any) return dbText;
    if (isBool) return dbBoolean;
    if (isLong) return dbLong;
    if (isNumber) return dbDouble;
    if (isDate) return dbDate;
    return maxLen > 255 ? dbMemo : dbText;
}

// Bytes for the fixed-size types, 255 for Text, and 0 for Memo.
int32_t TypeGuess::Size() const {
    switch (Type()) {
    case dbBoolean: return 1;
    case dbLong: return 4;
    case dbDouble: case dbDate: return 8;
    case dbMemo: return 0;
    default: return 255;
    }
}

// Raises no error: a text that does not fit the type becomes Null. Under Boolean, whatever is not
// "true" becomes False, which suits columns where TypeGuess found only the two words.
Variant TextToType(const std::string& text, int16_t t) {
    if (text.empty()) return Variant::Null();
    double d;
    int64_t i;
    switch (t) {
    case dbBoolean: return Variant(LCase(Trim(text)) == "true");
    case dbLong:
        if (ParseInteger(text, i) && i >= INT32_MIN && i <= INT32_MAX) return Variant(static_cast<int32_t>(i));
        break;
    case dbDouble:
        if (ParseNumber(text, d)) return Variant(d);
        break;
    case dbDate:
        if (ParseIsoDate(text, d)) return Variant::Date(d);
        break;
    default: return Variant(AsUtf8(text));
    }
    return Variant::Null();
}

// ---------------------------------------------------------------- memory cursor

namespace {
// Owns its columns and rows, so it does not depend on the caller's data. pos_ is the index of the
// row that Next hands out next.
class MemoryCursor : public TableCursor {
public:
    MemoryCursor(std::vector<ColumnDef> c, std::vector<std::vector<Variant>> r) : cols_(std::move(c)), rows_(std::move(r)) {}
    const std::vector<ColumnDef>& Columns() const override { return cols_; }
    void Rewind() override { pos_ = 0; }
    bool Next(std::vector<Variant>& row) override {
        if (pos_ >= rows_.size()) return false;
        // The row is copied, not moved, so that it is still there after Rewind.
        row = rows_[pos_++];
        // Evens out ragged rows: a short one is filled with Null, a long one is cut to the number
        // of columns.
        row.resize(cols_.size(), Variant::Null());
        return true;
    }

private:
    std::vector<ColumnDef> cols_;
    std::vector<std::vector<Variant>> rows_;
    size_t pos_ = 0;
};
}  // namespace

// Both arguments are taken by value and moved on, so a caller that passes temporaries or moved
// vectors copies no rows.
std::unique_ptr<TableCursor> MakeMemoryCursor(std::vector<ColumnDef> cols, std::vector<std::vector<Variant>> rows) {
    return std::make_unique<MemoryCursor>(std::move(cols), std::move(rows));
}

}  // namespace vt::deskdb
