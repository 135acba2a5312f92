// What the Excel backend's two workbook formats share: cells as read, the
// readers of a workbook and its sheets, and a sheet being written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "deskdb/backend.h"

namespace vt::deskdb::xl {

constexpr uint32_t kXlsxColumns = 16384, kXlsxRows = 1048576;
constexpr uint32_t kXlsColumns = 256, kXlsRows = 65536;

struct XCell {
    enum Kind { None, Num, Date, Bool, Text } kind = None;
    double num = 0;  // a number, a Boolean (0 or 1), an OLE date
    std::string text;
};

// Rows of one sheet, in order, with their 0-based row numbers: the rows that
// hold a value and those the file lists without one; others are not given.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    virtual void Restart() = 0;
    virtual bool NextRow(int64_t& index, std::vector<XCell>& cells) = 0;
};

class WorkbookReader {
public:
    virtual ~WorkbookReader() = default;
    virtual const std::vector<std::string>& Sheets() const = 0;
    virtual std::unique_ptr<SheetReader> Sheet(size_t index) = 0;
};

[[noreturn]] void BadBook(const std::string& path, const std::string& what);

// Whether number format id (with its format code, when the file gives one)
// shows a date or a time.
bool IsDateFormat(int id, const std::string* code);
// Whether a format code shows a number as a Boolean (words only).
bool IsBoolFormat(const std::string* code);
// An Excel day number of the workbook's calendar as an OLE date. The 1900
// calendar counts a 29 February 1900 that never was: its days before 60
// are one day off, and day 60 itself reads as 28 February (where programs
// that count from 30 December 1899 put that day).
double SerialToDate(double serial, bool base1904);
// The other way: false when the calendar cannot hold the date (before 1900,
// or before 1904 in the 1904 calendar); a time of day alone stays a fraction.
bool DateToSerial(double ole, bool base1904, double& serial);
[[noreturn]] void DateTooEarly(double ole, const std::string& sheet, const std::string& path, bool base1904);

// Which sheet names a workbook can hold: 1 to 31 characters, none of
// []:*?/\ and not starting or ending with an apostrophe. Raises
// errInvalidName naming the sheet and the file.
void CheckSheetName(const std::string& name, const std::string& path);

// A sheet being added: its columns, and its rows spooled to a temporary
// file in the form of the workbook's kind.
struct NewSheet {
    std::string name;
    std::vector<ColumnDef> cols;
    std::FILE* spool = nullptr;  // rows as written by the kind's writer
    uint32_t rows = 0;           // rows spooled, the header included
    bool xls = false;            // spooled as .xls records, else as .xlsx XML
    bool anyDates = false;
    // xls: the sheet's own texts, numbered in order of first use.
    std::vector<std::string> strings;
    std::string line;          // the row being put together (kept for its capacity)
    std::vector<XCell> cells;  // the row's cells, likewise
    NewSheet() = default;
    NewSheet(const NewSheet&) = delete;
    NewSheet& operator=(const NewSheet&) = delete;
    ~NewSheet() {
        if (spool) std::fclose(spool);
    }
};

// --- .xls (BIFF8 in a compound document), biff.cpp
std::unique_ptr<WorkbookReader> OpenXls(const std::string& path);
// Appends one row of the new sheet to its spool (row 0 is the header).
void XlsAppendRow(NewSheet& s, const std::vector<XCell>& cells, const std::string& path);
// Writes path anew (or changes the workbook there): the sheet named drop
// taken out (none when empty), the new sheets added after the others.
// Every other sheet's records are copied unchanged. A workbook whose records
// cannot be kept so is refused before anything is written.
// With write false only the checks run.
void XlsRewrite(const std::string& path, const std::string& drop, const std::vector<NewSheet*>& add, bool write);

// --- .xlsx (an Open XML package), xlsx_package.cpp
void XlsxAppendRow(NewSheet& s, const std::vector<XCell>& cells, const std::string& path);
void XlsxRewrite(const std::string& path, const std::string& drop, const std::vector<NewSheet*>& add);

}  // namespace vt::deskdb::xl
