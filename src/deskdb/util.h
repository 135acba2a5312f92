// Helpers the backends share: names, paths, UTF-8, dates, numbers, values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/variant.h"
#include "deskdb/backend.h"

namespace vt::deskdb {

// Case is folded with the common LCase.
bool IEquals(const std::string& a, const std::string& b);
// Blanks around a text of a file: spaces, tabs, CR and LF. The common Trim
// takes spaces only, which leaves the tabs and line ends of a file's fields.
std::string Trim(const std::string& s);
std::string Quoted(const std::string& s);  // 'text' for messages

// --- files and folders
bool IsDir(const std::string& path);
bool IsFile(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
// The extension with its dot, lower case ("" when none).
std::string Extension(const std::string& name);
std::string StemName(const std::string& name);  // file name without extension
// The folder a folder-kind database works in: Name itself when it is a
// folder, the folder of Name when Name is a file in one; else errInvalidPath.
std::string FolderFor(const std::string& name, const std::string& kind);
// Checks the file a file-kind database (workbook, worksheet, HTML file) works
// on: not a folder; an existing file when read-only, else at least its folder.
// what names the kind of file in the messages ("worksheet").
void CheckDatabaseFile(const std::string& path, bool readOnly, const std::string& what);
// Refuses table names that would leave the folder or that no file can have.
void CheckTableName(const std::string& name, const std::string& kind);
// The file of table name in dir: the name as it stands when it has one of
// exts, else the name with exts[0] added. Case of an existing file is matched
// without regard to case.
std::string TableFile(const std::string& dir, const std::string& name, const std::vector<std::string>& exts);
// The files of dir with one of exts, sorted by name.
std::vector<std::string> FilesWith(const std::string& dir, const std::vector<std::string>& exts);
// Replaces target by tmp (same folder); errDiskIO on failure.
void ReplaceFile(const std::string& tmp, const std::string& target);
// One name for a file however a path spells it (its canonical path, the
// path itself when there is none): the key of what is shared per file.
std::string FileKey(const std::string& path);
// Writes bytes to tmp (same folder) and replaces target by it; errDiskIO
// "Could not write <what>" on failure, what naming target in the message.
void WriteReplacing(const std::string& target, const std::string& tmp, const std::string& bytes, const std::string& what);
void RemoveFile(const std::string& path);
// A file's bytes from offset (at most max bytes); errDiskIO when it cannot be read.
std::string ReadFileHead(const std::string& path, size_t max);

// --- little-endian numbers inside a file's bytes (p + 2 or p + 4 within b)
inline uint16_t Le16(const std::string& b, size_t p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) | static_cast<uint8_t>(b[p + 1]) << 8);
}
inline uint32_t Le32(const std::string& b, size_t p) { return Le16(b, p) | static_cast<uint32_t>(Le16(b, p + 2)) << 16; }
inline void PutLe16(std::string& b, size_t p, uint32_t v) {
    b[p] = static_cast<char>(v & 0xFF);
    b[p + 1] = static_cast<char>(v >> 8 & 0xFF);
}
inline void PutLe32(std::string& b, size_t p, uint32_t v) {
    PutLe16(b, p, v & 0xFFFF);
    PutLe16(b, p + 2, v >> 16);
}

// --- text
int64_t Utf8Length(const std::string& s);
bool IsValidUtf8(const std::string& s);
// s when it is valid UTF-8, else s read as Windows-1252 (its undefined
// bytes as Latin-1).
std::string AsUtf8(const std::string& s);
// The bytes of the UTF-8 character that starts at s[i]; 0 when none does
// (a byte that is no lead byte, a sequence cut short or overlong).
size_t Utf8CharBytes(const std::string& s, size_t i);
// s with its UTF-8 characters as they are and each byte that forms none
// read as its Windows-1252 character (its undefined bytes as Latin-1).
std::string Utf8WithCp1252Bytes(const std::string& s);
std::string Latin1ToUtf8(const std::string& s);

// --- dates: the common OLE dates (OleDateFromParts, PartsFromOleDate). Files
// hold them in ISO form whatever the locale, so the common locale-bound
// ParseDate and GeneralText are not used for them.
// "YYYY-MM-DD" (or YYYY/MM/DD), "YYYY-MM-DD HH:MM:SS" (also with T), "HH:MM:SS",
// seconds with a fraction; FormatIsoDate writes the fraction to the millisecond.
bool ParseIsoDate(const std::string& s, double& out);
std::string FormatIsoDate(double v);
bool HasTimePart(double v);

// --- numbers in the C locale ("." decimal sign, no thousands separators):
// the forms files hold. The common ParseNumber and NumberText follow the
// process locale, which would misread "1.5" under a German locale.
bool ParseNumber(const std::string& s, double& out);
bool ParseInteger(const std::string& s, int64_t& out);
std::string FormatDouble(double v);
std::string FormatSingle(float v);
std::string FormatCurrency(int64_t scaled);

// --- values
// The text of a value as a text file writes it (Null gives "").
std::string ValueText(const Variant& v);
const char* TypeName(int type);
// v converted for a column of type; Null stays Null. Raises errConversion
// (or errFieldTooSmall for out of range numbers) naming field and table.
Variant Coerce(const Variant& v, int type, const std::string& field, const std::string& table);
// Infers the narrowest type of a column from its texts (see TypeGuess).
struct TypeGuess {
    bool any = false;
    bool isBool = true, isLong = true, isNumber = true, isDate = true;
    int64_t maxLen = 0;
    void Add(const std::string& text);
    int16_t Type() const;  // dbText when nothing was seen
    int32_t Size() const;
};
// Converts a text to type t the way TypeGuess accepted it (Null for "").
Variant TextToType(const std::string& text, int16_t t);

}  // namespace vt::deskdb
