// Text forms of Variants: the general form and format patterns.
#pragma once

#include <optional>
#include <string>

#include "common/variant.h"

namespace vt {

// The general text form of a value, by the process locale:
// - integers as their digits; a single with at most 7 and a double with at
//   most 15 significant digits, the shortest that gives the value back, in
//   plain notation when the exponent is from -4 to 6 (single) or 14
//   (double), else as 1.5E+20 / 1E-05; the locale's decimal separator;
// - currency with up to four decimals; True / False;
// - a date as the locale's numeric short date with a four-digit year and,
//   when it has a time of day, the locale's time (h:mm:ss AM/PM where the
//   locale uses the 12-hour clock, else hh:mm:ss); a time on day 0 alone.
//   In the C and POSIX locales ISO 8601: 2000-12-31 18:00:00;
// - Empty and Null as "", an error value as "Error N".
// Raises ProgramError(13) for objects and arrays.
std::string GeneralText(const Variant& v);

struct LocaleInfo;
// The same in a locale read beforehand (CurrentLocale), so that a caller
// converting many values reads the locale once; the second form appends to
// out without building temporaries.
std::string GeneralText(const Variant& v, const LocaleInfo& li);
void AppendGeneralText(std::string& out, const Variant& v, const LocaleInfo& li);
// The general form of an OLE date (GeneralDateText) in a given locale.
void AppendGeneralDate(std::string& out, double ole, const LocaleInfo& li);

// The general text of a number as a double (maxDigits 15) or single (7).
std::string NumberText(double x, int maxDigits = 15);

// The locale's short date, time, and the two together, of an OLE date.
std::string ShortDateText(double ole);
std::string TimeText(double ole);
std::string GeneralDateText(double ole);

// A value formatted with a pattern.
//
// Date patterns (any of d dd ddd dddd ddddd dddddd, w ww, m mm mmm mmmm,
// q, y yy yyyy, h hh, n nn, s ss, AM/PM am/pm A/P a/p AMPM, ttttt, c):
// m and mm stand for the minute right after h/hh or before s/ss; weeks
// start on Sunday and week 1 holds 1 January. "/" and ":" are written as
// they are (not replaced by the locale's separators), so "mm/dd/yyyy" gives
// 12/31/2000 in every locale.
//
// Number patterns: "0" a required digit, "#" an optional one, "." the
// locale's decimal separator (always written), "," between digit
// placeholders the locale's thousands grouping (right before the decimal
// point: the value divided by 1000), "%" the value times 100, E+00 / E-00
// scientific notation; up to three sections "positive;negative;zero".
// Values are rounded half away from zero at the last decimal shown (from
// the value's 15 significant digits, 7 for a single); a negative value gets
// a leading "-".
//
// Both kinds take literals in double quotes or after a backslash; other
// characters are written as they are. A text is formatted as the number or
// the date it converts to (a date pattern tries the date test first) and
// returned unchanged when it converts to neither. An error value gives its
// general text.
std::string FormatPattern(const Variant& v, const std::string& pattern);

// The shared routine: "" for Null; otherwise the general form (no pattern or
// an empty one) or the pattern's. Objects and arrays come back unchanged, so
// a caller that needs text sees that it got none.
Variant FormatOrEmpty(const Variant& v, const std::optional<std::string>& pattern = std::nullopt);

}  // namespace vt
