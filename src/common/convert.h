// Conversions of texts and Variants by the process locale, OLE dates, and
// the small text helpers (trim, upper case) the program shares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/variant.h"

namespace vt {

// ---- numbers -----------------------------------------------------------

// The numeric test: blanks around, an optional sign, digits with the locale's
// thousands separators between them, at most one locale decimal separator,
// an optional exponent (E or e, optional sign, digits). The value must fit a
// double.
bool IsNumericText(const std::string& s);

// The number a text passing the numeric test stands for; nullopt otherwise.
std::optional<double> ParseNumber(const std::string& s);

// The leading numeric part of a text, as the classic Val reads it: blanks
// (spaces, tabs, line feeds) are skipped wherever they are, then an optional
// sign, digits, "." as the decimal point whatever the locale, and an
// exponent. "12abc" gives 12, "abc" 0. Raises ProgramError(6) when the
// number does not fit a double.
double Val(const std::string& s);

// Rounds half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfEven(double x);

// ---- dates -------------------------------------------------------------

// An OLE date counts days from 30 December 1899; its fraction is the time of
// day. Before that day the integer part is the day and the fraction, taken as
// an absolute value, the time (-1.25 is 29 December 1899 06:00).
struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

constexpr double MinOleDate = -657434.0;            // 1 January 100
constexpr double MaxOleDate = 2958465.99999999;     // 31 December 9999, 23:59:59

// The OLE date of a calendar date and time (plus a fraction of a second);
// nullopt when a field is out of its range or the date does not exist.
std::optional<double> OleDateFromParts(const DateParts& p, double secondFraction = 0.0);

// The calendar date and time of an OLE date, rounded to the second; nullopt
// outside the years 100 to 9999.
std::optional<DateParts> PartsFromOleDate(double ole);

// Day of the week of an OLE date: 1 = Sunday ... 7 = Saturday.
int WeekdayOf(double ole);

// The date test. Accepted: ISO dates (yyyy-mm-dd, optionally followed by a
// blank or "T" and a time), the locale's numeric date order with "/", "-" or
// "." (a first field of four digits is always the year: yyyy/mm/dd), two
// numbers as a day and month of the current year (or a month and a
// four-digit year), English and locale month names and their abbreviations
// ("Dec 31, 2000", "31 December 2000", "31-Dec-2000"), English weekday names
// (ignored), and times h:mm, h:mm:ss or h:mm:ss.fff with or without AM/PM
// (also "6 PM"), alone or before or after the date. Two-digit years 00-29
// are 2000-2029, 30-99 are 1930-1999. Dates and times that do not exist
// (02/30/2001, 25:00) fail. A plain number is not a date.
bool IsDateText(const std::string& s);

// The OLE date of a text passing the date test; nullopt otherwise. A time
// alone gives a time of day on day 0; a date alone, midnight.
std::optional<double> ParseDate(const std::string& s);

// ---- Variant conversions -------------------------------------------------
// Empty converts to 0 (False, ""); Null raises ProgramError(94); a value that
// does not convert raises ProgramError(13) and one out of range
// ProgramError(6). Integers are rounded half to even; text goes through the
// numeric test (CDate: the date test). True is -1.

int16_t CInt(const Variant& v);
int32_t CLng(const Variant& v);
float CSng(const Variant& v);
double CDbl(const Variant& v);
double CDate(const Variant& v);   // the OLE date
std::string CStr(const Variant& v);  // the general text form (GeneralText)
// CStr, with Null and Empty as "" (settings copies, values shown in boxes).
std::string TextOrEmpty(const Variant& v);
bool CBool(const Variant& v);

// The trapping conversions of the shared routines: an error value comes back
// unchanged; a failed conversion gives the error value 1.
// ToDate of Null gives Null (the classic CVDate rule); the callers that need
// a date test the kind of the result, so Null is refused there as well.
Variant ToDate(const Variant& v);
Variant ToDouble(const Variant& v);   // Null gives the error value 1
Variant ToLong(const Variant& v);     // Null gives the error value 1

// ---- text helpers --------------------------------------------------------

// Removes leading and/or trailing blanks (code 32 only).
std::string Trim(const std::string& s);
std::string LTrim(const std::string& s);
std::string RTrim(const std::string& s);

// Upper / lower case by the locale's character classes (multibyte aware);
// bytes that are no valid character are kept as they are.
std::string UCase(const std::string& s);
std::string LCase(const std::string& s);

}  // namespace vt
