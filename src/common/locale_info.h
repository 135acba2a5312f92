// What the conversions and formats need from the process locale (the C library's).
#pragma once

#include <array>
#include <string>

namespace vt {

// Order of day, month and year in the locale's numeric short date.
enum class DateOrder { MDY, DMY, YMD };

struct LocaleInfo {
    std::string name;            // setlocale(LC_ALL, nullptr) when it was read
    std::string decimalSep;      // never empty ("." when the locale gives none)
    std::string thousandsSep;    // may be empty (C locale)
    DateOrder dateOrder = DateOrder::MDY;
    std::string dateSep = "/";   // separator of the numeric short date
    bool dayPadded = true;       // short date writes the day with two digits
    bool monthPadded = true;     // ... and the month
    bool hasAmPm = false;        // the locale's time form is the 12-hour clock with AM/PM
    std::string amText = "AM";   // never empty
    std::string pmText = "PM";
    bool iso = false;            // C / POSIX: dates and times are written in ISO 8601
    std::array<std::string, 12> monthNames, monthAbbrevs;  // the locale's (LC_TIME)
    std::array<std::string, 7> dayNames, dayAbbrevs;       // index 0 = Sunday
};

// The locale as the C library currently has it. The result is cached and
// read again whenever setlocale has changed the process locale since, so a
// reference stays valid until the locale changes.
const LocaleInfo& CurrentLocale();

// Reads the locale again, whether or not it changed.
const LocaleInfo& RefreshLocale();

}  // namespace vt
