#include "common/convert.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <vector>

#include "common/errors.h"
#include "common/format.h"
#include "common/locale_info.h"

namespace vt {

namespace {

// Plain comparisons do not depend on the locale, and they accept the negative values that bytes
// from 0x80 up have where char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Folds ASCII letters only and compares other bytes exactly, which is enough for fixed words such
// as "true" or "am".
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Reads "C"-style number text ("." as the decimal point) whatever the locale.
double StrtodC(const std::string& s, bool* overflow) {
    // Made on the first call and kept for the rest of the process, so later calls only pay for the
    // conversion.
    static locale_t cloc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l sets errno on a range error but does not clear it otherwise, so an old value must
    // go first. Underflow can give ERANGE too; the test for infinity keeps it from counting as
    // overflow.
    errno = 0;
    double v = strtod_l(s.c_str(), nullptr, cloc);
    *overflow = errno == ERANGE && std::isinf(v);
    return v;
}

// Overflow is kept apart from Invalid so that NumberOf can raise the matching error; IsNumericText
// and ParseNumber treat both as "no number".
enum class NumScan { Ok, Invalid, Overflow };

// The numeric test and its value.
NumScan ScanLocaleNumber(const std::string& s, double* out) {
    // One pass over the text: outer blanks, sign, integer digits, fraction, exponent. norm
    // collects the same number in "C" form. With "," for thousands and "." for decimals, "
    // -1,234.5e2 " becomes "-1234.5e2", which is -123450.
    const LocaleInfo& li = CurrentLocale();
    const std::string& ds = li.decimalSep;
    const std::string& ts = li.thousandsSep;
    size_t i = 0, e = s.size();
    while (i < e && s[i] == ' ') ++i;
    while (e > i && s[e - 1] == ' ') --e;
    std::string norm;
    // Blanks may follow the sign, so "- 5" reads as -5. A plus sign is dropped from norm.
    if (i < e && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') norm += '-';
        ++i;
        while (i < e && s[i] == ' ') ++i;
    }
    int digits = 0;
    bool lastDigit = false;
    while (i < e) {
        if (IsDigit(s[i])) {
            norm += s[i++];
            ++digits;
            lastDigit = true;
            continue;
        }
        // A thousands separator counts only between two digits, and the size of the groups is not
        // checked: with ",", "1,2,3" reads as 123, while "1,,2" and "1," stop here and end up
        // invalid.
        if (!ts.empty() && lastDigit && s.compare(i, ts.size(), ts) == 0 && i + ts.size() < e &&
            IsDigit(s[i + ts.size()])) {
            i += ts.size();
            lastDigit = false;
            continue;
        }
        break;
    }
    if (i < e && s.compare(i, ds.size(), ds) == 0) {
        norm += '.';
        i += ds.size();
        while (i < e && IsDigit(s[i])) {
            norm += s[i++];
            ++digits;
        }
    }
    // Digits on both sides of the decimal separator are counted together, so a number may lack
    // either side, but a lone sign or separator is refused.
    if (digits == 0) return NumScan::Invalid;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-')) norm += s[i++];
        int expDigits = 0;
        while (i < e && IsDigit(s[i])) {
            norm += s[i++];
            ++expDigits;
        }
        // An exponent letter needs at least one digit after it: "1e" is invalid here, whereas Val
        // reads it as 1.
        if (expDigits == 0) return NumScan::Invalid;
    }
    // The whole text must be used up; "12abc" is no number.
    if (i != e) return NumScan::Invalid;
    bool overflow = false;
    double v = StrtodC(norm, &overflow);
    if (overflow) return NumScan::Overflow;
    if (out) *out = v;
    return NumScan::Ok;
}

// ---- calendar ----

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts days from 1 January 1970. The year is taken to start in March, so that the leap day
    // is its last day; January and February therefore belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years as well, which keeps yoe in 0..399. Each era of 400 years has
    // the same 146097 days.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // With March as month 0, this gives the days before the month: 0 for March, 306 for January.
    // The -3 wraps in unsigned arithmetic and comes out right because m is above 2 there.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970 the shifted year is 1969: era 4, yoe 369, doy 306, doe 135080. 4 * 146097
    // + 135080 is 719468, so the result is 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, by the same March-based years and 400-year eras. It checks no
// range; PartsFromOleDate limits the day before the call and tests the year after it.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days gathered so far before dividing by 365, so that the last day of a
    // leap year does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp runs from 0 for March to 11 for February; 10 and 11 are January and February, which get
    // back the year taken off by the shift.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kUnixToOle = 25569;  // days from 30 Dec 1899 to 1 Jan 1970

// m must be 1..12, since it indexes the table; OleDateFromParts tests the month before it calls.
int DaysInMonth(int y, int m) {
    static const int dim[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return dim[m - 1];
}

// Fills in the year for dates written without one, so the same text gives another date next year.
int CurrentYear() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

// ---- date text ----

struct Tok {
    enum Kind { Num, Word, Sep } kind;
    std::string text;
    int value = 0;   // Num
    // The length as written, leading zeros included: WindowYear and ParseDatePart choose by it, so
    // "0005" is not taken for the two-digit year 5.
    int digits = 0;  // Num
    char sep = 0;    // Sep
};

// Blanks and tabs separate tokens and leave none behind. Any character outside the known classes
// makes the whole text no date. An empty text succeeds with no tokens, which ParseDate tests for.
bool Tokenize(const std::string& s, std::vector<Tok>& toks) {
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            ++i;
        } else if (IsDigit(c)) {
            Tok t{Tok::Num, {}};
            while (i < s.size() && IsDigit(s[i])) t.text += s[i++];
            t.digits = int(t.text.size());
            // Only the first nine digits matter for a value check; a longer
            // field is never a valid date field except a fraction of a second.
            t.value = std::atoi(t.text.substr(0, 9).c_str());
            toks.push_back(std::move(t));
        } else if (IsAsciiAlpha(c) || static_cast<unsigned char>(c) >= 0x80) {
            // Bytes from 0x80 up count as letters, so that names with accented or non-Latin
            // letters stay one word. A digit ends a word, and a letter ends a number: "3PM" gives
            // two tokens.
            Tok t{Tok::Word, {}};
            while (i < s.size() && (IsAsciiAlpha(s[i]) || static_cast<unsigned char>(s[i]) >= 0x80)) t.text += s[i++];
            toks.push_back(std::move(t));
        } else if (c == '/' || c == '-' || c == '.' || c == ',' || c == ':') {
            Tok t{Tok::Sep, std::string(1, c)};
            t.sep = c;
            toks.push_back(std::move(t));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Kept in lower case because they are compared with the result of LCase; their first three letters
// serve as the abbreviations.
const char* const kEnglishMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
const char* const kEnglishDays[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// 1..12 when the word names a month, else 0.
int MonthOfWord(const std::string& w, const LocaleInfo& li) {
    // English names are tried first under every locale, then the locale's own. Trailing dots are
    // cut from the locale's abbreviations because Tokenize makes a dot a separator, so no word
    // ever holds one.
    std::string lw = LCase(w);
    for (int i = 0; i < 12; ++i) {
        std::string full = kEnglishMonths[i];
        if (lw == full || lw == full.substr(0, 3)) return i + 1;
    }
    if (lw == "sept") return 9;
    for (int i = 0; i < 12; ++i) {
        std::string full = LCase(li.monthNames[i]);
        std::string ab = LCase(li.monthAbbrevs[i]);
        while (!ab.empty() && ab.back() == '.') ab.pop_back();
        if ((!full.empty() && lw == full) || (!ab.empty() && lw == ab)) return i + 1;
    }
    return 0;
}

bool IsWeekdayWord(const std::string& w, const LocaleInfo& li) {
    // Only tells that the word may be skipped. Nobody compares the weekday with the date, so a
    // wrong weekday does not make a date invalid.
    std::string lw = LCase(w);
    for (int i = 0; i < 7; ++i) {
        std::string full = kEnglishDays[i];
        if (lw == full || lw == full.substr(0, 3)) return true;
        std::string lf = LCase(li.dayNames[i]);
        std::string la = LCase(li.dayAbbrevs[i]);
        while (!la.empty() && la.back() == '.') la.pop_back();
        if ((!lf.empty() && lw == lf) || (!la.empty() && lw == la)) return true;
    }
    return false;
}

// 1 = AM, 2 = PM, 0 = neither.
int AmPmOfWord(const std::string& w, const LocaleInfo& li) {
    // The English forms count under every locale. The locale's own texts are compared through
    // UCase, as they may hold letters that EqualsNoCase does not fold.
    if (EqualsNoCase(w, "am") || EqualsNoCase(w, "a")) return 1;
    if (EqualsNoCase(w, "pm") || EqualsNoCase(w, "p")) return 2;
    if (UCase(w) == UCase(li.amText)) return 1;
    if (UCase(w) == UCase(li.pmText)) return 2;
    return 0;
}

int WindowYear(const Tok& t) {
    // Two digits fall in 1930..2029: 29 is 2029 and 30 is 1930. More than four digits give -1,
    // which OleDateFromParts later refuses.
    if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
    return t.digits > 4 ? -1 : t.value;
}

struct TimeOfDay {
    int h = 0, m = 0, s = 0;
    double frac = 0.0;
};

// Finds and removes the one time group of the tokens. Returns false on a
// malformed or impossible time; *found tells whether there was one.
bool ExtractTime(std::vector<Tok>& toks, const LocaleInfo& li, bool* found, TimeOfDay* tod) {
    *found = false;
    // A time group starts at a number followed by a colon and a number, or by an AM/PM word. In "5
    // Jan 2001 3:07 pm" only the 3 qualifies; the group becomes 15:07, and 5, Jan and 2001 stay
    // for the date.
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind != Tok::Num) continue;
        size_t j = i + 1;
        bool colon = j + 1 < toks.size() && toks[j].kind == Tok::Sep && toks[j].sep == ':' &&
                     toks[j + 1].kind == Tok::Num;
        bool bareHour = j < toks.size() && toks[j].kind == Tok::Word && AmPmOfWord(toks[j].text, li) != 0;
        if (!colon && !bareHour) continue;
        if (*found) return false;  // two times
        *found = true;
        TimeOfDay t;
        if (toks[i].digits > 2) return false;
        t.h = toks[i].value;
        if (colon) {
            if (toks[j + 1].digits > 2) return false;
            t.m = toks[j + 1].value;
            j += 2;
            if (j + 1 < toks.size() && toks[j].kind == Tok::Sep && toks[j].sep == ':' && toks[j + 1].kind == Tok::Num) {
                if (toks[j + 1].digits > 2) return false;
                t.s = toks[j + 1].value;
                j += 2;
                if (j + 1 < toks.size() && toks[j].kind == Tok::Sep && toks[j].sep == '.' &&
                    toks[j + 1].kind == Tok::Num) {
                    t.frac = std::strtod(("0." + toks[j + 1].text).c_str(), nullptr);
                    j += 2;
                }
            }
        }
        if (j < toks.size() && toks[j].kind == Tok::Word) {
            int ap = AmPmOfWord(toks[j].text, li);
            if (ap != 0) {
                // With AM or PM the hour may not pass 12. 12 AM becomes 0, 12 PM stays 12, and 1
                // PM becomes 13.
                if (t.h > 12) return false;
                if (ap == 1 && t.h == 12) t.h = 0;
                if (ap == 2 && t.h < 12) t.h += 12;
                ++j;
            }
        }
        if (t.h > 23 || t.m > 59 || t.s > 59) return false;
        // Another colon right after the group ("1:2:3:4") is no time.
        if (j < toks.size() && toks[j].kind == Tok::Sep && toks[j].sep == ':') return false;
        // Takes the group out, AM/PM word included, since ParseDatePart refuses colons and words
        // that name no month.
        toks.erase(toks.begin() + long(i), toks.begin() + long(j));
        *tod = t;
        // At i = 0 this wraps to the largest size_t, and the loop's increment brings it back to 0,
        // as unsigned arithmetic allows.
        --i;  // continue after the removed group to detect a second one
    }
    return true;
}

// The date part (tokens without the time group); false when it is no date.
bool ParseDatePart(std::vector<Tok> toks, const LocaleInfo& li, bool hadTime, int* y, int* m, int* d) {
    // Weekday names are ignored, and an ISO "T" before the time.
    std::vector<Tok> t;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == Tok::Word && IsWeekdayWord(toks[i].text, li)) {
            // The comma goes with the weekday; left behind in "Mon, 5 Jan 2001", it would be a
            // leading separator and spoil the date.
            if (i + 1 < toks.size() && toks[i + 1].kind == Tok::Sep && toks[i + 1].sep == ',') ++i;
            continue;
        }
        // Only skipped when a time was found, as in "2001-02-03T04:05"; otherwise the T is an
        // unknown word and the text is refused.
        if (hadTime && toks[i].kind == Tok::Word && (toks[i].text == "T" || toks[i].text == "t")) continue;
        t.push_back(toks[i]);
    }
    // A weekday alone, with or without a time, is no date.
    if (t.empty()) return false;

    int monthWord = 0;
    for (const Tok& k : t)
        if (k.kind == Tok::Word) {
            int mw = MonthOfWord(k.text, li);
            // Each word left must name a month, and there may be only one.
            if (mw == 0 || monthWord != 0) return false;
            monthWord = mw;
        }

    std::vector<Tok> nums;
    for (const Tok& k : t)
        if (k.kind == Tok::Num) nums.push_back(k);

    if (monthWord) {
        // Any of the separators may stand between the parts ("Dec. 31, 2000",
        // "31-Dec-2000"), but not two in a row.
        bool lastSep = true;
        // lastSep starts as true, so a leading separator is refused like a doubled one.
        for (const Tok& k : t) {
            bool isSep = k.kind == Tok::Sep;
            if (isSep && (k.sep == ':' || lastSep)) return false;
            lastSep = isSep;
        }
        if (t.back().kind == Tok::Sep) return false;
        *m = monthWord;
        // The place of the month word does not matter, only the order of the two numbers. The
        // first is the year if it has over two digits or is above 31, as in "2000 Dec 31";
        // otherwise it is the day, as in "31 Dec 99" or "Dec 31 99".
        if (nums.size() == 2) {
            if (nums[0].digits > 2 || nums[0].value > 31) {
                *y = WindowYear(nums[0]);
                *d = nums[1].digits <= 2 ? nums[1].value : -1;
            } else {
                *d = nums[0].value;
                *y = WindowYear(nums[1]);
            }
        } else if (nums.size() == 1) {
            // "5 May" is a day in the current year, while "May 1999" and "May 45" mean the first
            // of that month, in 1999 and 1945.
            if (nums[0].digits <= 2 && nums[0].value <= 31) {
                *d = nums[0].value;
                *y = CurrentYear();
            } else {
                *y = WindowYear(nums[0]);
                *d = 1;
            }
        } else {
            return false;
        }
        return true;
    }

    // Numeric date: numbers with one and the same separator between them.
    if (t.size() != 3 && t.size() != 5) return false;
    // Stays 0 until the first separator is seen; each later one must equal it, so "1/2-2001" is
    // refused.
    char sep = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i % 2 == 0) {
            if (t[i].kind != Tok::Num) return false;
        } else {
            if (t[i].kind != Tok::Sep || t[i].sep == ':' || t[i].sep == ',') return false;
            if (sep && t[i].sep != sep) return false;
            sep = t[i].sep;
        }
    }
    const Tok& a = t[0];
    const Tok& b = t[2];
    if (t.size() == 5) {
        const Tok& c = t[4];
        // A first number of three or more digits is the year whatever the locale's order, so
        // "2001-02-03" reads the same everywhere.
        if (a.digits >= 3) {
            *y = WindowYear(a), *m = b.value, *d = c.value;
            return b.digits <= 2 && c.digits <= 2;
        }
        if (a.digits > 2 || b.digits > 2) return false;
        // "03/04/05" is 4 March 2005 under MDY, 3 April 2005 under DMY and 5 April 2003 under YMD.
        // No other order is tried when the result is impossible: "13/01/2001" under MDY gets month
        // 13 and fails in OleDateFromParts.
        switch (li.dateOrder) {
        case DateOrder::MDY: *m = a.value, *d = b.value, *y = WindowYear(c); break;
        case DateOrder::DMY: *d = a.value, *m = b.value, *y = WindowYear(c); break;
        case DateOrder::YMD:
            if (c.digits > 2) return false;
            *y = WindowYear(a), *m = b.value, *d = c.value;
            break;
        }
        return true;
    }
    // Two numbers: only with "/", "-" or the locale's own date separator, so
    // that a decimal number such as 1.5 is not taken for a date.
    if (!(sep == '/' || sep == '-' || std::string(1, sep) == li.dateSep)) return false;
    // Year and month, with the first day filled in: "2001/5" is 1 May 2001.
    if (a.digits >= 3) {
        *y = WindowYear(a), *m = b.value, *d = 1;
        return b.digits <= 2;
    }
    // A second number that cannot be a day is taken as the year: "5/2001" and "5/45" are 1 May
    // 2001 and 1 May 1945.
    if (b.digits >= 3 || b.value > 31) {
        *m = a.value, *y = WindowYear(b), *d = 1;
        return true;
    }
    *y = CurrentYear();
    // Day and month of the current year; YMD reads the month first, as MDY does.
    if (li.dateOrder == DateOrder::DMY) *d = a.value, *m = b.value;
    else *m = a.value, *d = b.value;
    return true;
}

}  // namespace

// ---- numbers -----------------------------------------------------------

bool IsNumericText(const std::string& s) { return ScanLocaleNumber(s, nullptr) == NumScan::Ok; }

// Text too large for a double gives no value either, so callers cannot tell it from text that is
// no number.
std::optional<double> ParseNumber(const std::string& s) {
    double v = 0;
    if (ScanLocaleNumber(s, &v) != NumScan::Ok) return std::nullopt;
    return v;
}

// Reads the longest number at the start of the text and ignores the rest, with "." as the decimal
// point under every locale. Blanks, tabs and line feeds are dropped first, even inside the number:
// " 12 34abc" gives 1234. Text without a leading number gives 0.
double Val(const std::string& s) {
    std::string t;
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n') t += c;
    std::string norm;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') norm += '-';
        ++i;
    }
    int digits = 0;
    while (i < t.size() && IsDigit(t[i])) norm += t[i++], ++digits;
    if (i < t.size() && t[i] == '.') {
        norm += t[i++];
        while (i < t.size() && IsDigit(t[i])) norm += t[i++], ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ex += t[j++];
        size_t k = j;
        while (j < t.size() && IsDigit(t[j])) ex += t[j++];
        // The exponent is taken only when digits follow it, so "5e" is 5. A "d" is written as "e"
        // for strtod: "1d3" is 1000.
        if (j > k) norm += ex;
    }
    bool overflow = false;
    double v = StrtodC(norm, &overflow);
    if (overflow) throw ProgramError(ErrOverflow);
    return v;
}

// Sends ties to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2 (floor -3 is odd,
// so one is added). Infinities and NaN come back unchanged for the caller to refuse.
double RoundHalfEven(double x) {
    if (!std::isfinite(x)) return x;
    double f = std::floor(x);
    double diff = x - f;
    if (diff > 0.5) return f + 1.0;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// ---- dates -------------------------------------------------------------

std::optional<double> OleDateFromParts(const DateParts& p, double secondFraction) {
    // The month must be tested before DaysInMonth uses it as an index. This is also where the -1
    // that ParseDatePart leaves for an unusable year or day is caught.
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12) return std::nullopt;
    if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return std::nullopt;
    if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59)
        return std::nullopt;
    // Written as a negated range so that NaN fails too.
    if (!(secondFraction >= 0.0 && secondFraction < 1.0)) return std::nullopt;
    double serial = double(DaysFromCivil(p.year, unsigned(p.month), unsigned(p.day)) + kUnixToOle);
    // A date without a time of day (every DATE value a fetch reads).
    if (p.hour == 0 && p.minute == 0 && p.second == 0 && secondFraction == 0.0) return serial;
    double t = (p.hour * 3600.0 + p.minute * 60.0 + p.second + secondFraction) / 86400.0;
    // In an OLE date the time of day counts away from zero, so it is subtracted from negative
    // days: 29 December 1899, 6:00, is day -1 and becomes -1.25.
    return serial >= 0 ? serial + t : serial - t;
}

std::optional<DateParts> PartsFromOleDate(double ole) {
    // Must come before the cast to int64_t, which is undefined for NaN and for values out of its
    // range.
    if (!std::isfinite(ole) || ole < MinOleDate - 1.0 || ole > MaxOleDate + 1.0) return std::nullopt;
    double dayPart = std::trunc(ole);
    // Undoes the signed time of OleDateFromParts: -1.25 splits into day -1 and 0.25, again 6:00.
    double frac = std::fabs(ole - dayPart);
    int64_t day = int64_t(dayPart);
    // Rounds to whole seconds, so a time within half a second of midnight can give 86400, a full
    // day; that is carried into the next day below.
    int64_t secs = std::llround(frac * 86400.0);
    if (secs >= 86400) {
        // Rounding up past 31 December 9999 23:59:59 would leave the range of
        // dates; the last second of the range stays.
        if (day >= int64_t(MaxOleDate)) {
            secs = 86399;
        } else {
            secs -= 86400;
            day += 1;
        }
    }
    DateParts p;
    CivilFromDays(day - kUnixToOle, p.year, p.month, p.day);
    // The first test leaves a day of margin on both sides, so a year outside 100..9999 can still
    // get here.
    if (p.year < 100 || p.year > 9999) return std::nullopt;
    p.hour = int(secs / 3600);
    p.minute = int(secs / 60 % 60);
    p.second = int(secs % 60);
    return p;
}

// Returns 1 for Sunday to 7 for Saturday.
int WeekdayOf(double ole) {
    auto p = PartsFromOleDate(ole);
    // Going through the parts moves a time that rounds up to midnight to the next day's weekday.
    // Without parts the whole day number is used. The double remainder below keeps negative days
    // in range: day -8 gives -2, then 5, so 6, a Friday.
    int64_t serial = p ? DaysFromCivil(p->year, unsigned(p->month), unsigned(p->day)) + kUnixToOle
                       : int64_t(std::trunc(ole));
    // Day 0 (30 December 1899) was a Saturday.
    return int(((serial + 6) % 7 + 7) % 7) + 1;
}

std::optional<double> ParseDate(const std::string& s) {
    const LocaleInfo& li = CurrentLocale();
    std::vector<Tok> toks;
    if (!Tokenize(s, toks) || toks.empty()) return std::nullopt;
    bool hasTime = false;
    TimeOfDay tod;
    // The time must go first: ParseDatePart gets only what is left, and refuses colons.
    if (!ExtractTime(toks, li, &hasTime, &tod)) return std::nullopt;
    DateParts p;
    if (!toks.empty()) {
        int y = 0, m = 0, d = 0;
        if (!ParseDatePart(toks, li, hasTime, &y, &m, &d)) return std::nullopt;
        // Skipped for a text with only a time, which then keeps the date that DateParts starts
        // with.
        p.year = y, p.month = m, p.day = d;
    } else if (!hasTime) {
        return std::nullopt;
    }
    p.hour = tod.h, p.minute = tod.m, p.second = tod.s;
    return OleDateFromParts(p, tod.frac);
}

bool IsDateText(const std::string& s) { return ParseDate(s).has_value(); }

// ---- Variant conversions -------------------------------------------------

namespace {

// The number a Variant stands for (text by the numeric test).
double NumberOf(const Variant& v) {
    // Raises for arrays, Null and types not listed below; Empty counts as 0 and a date as its
    // serial number.
    if (v.IsArray()) throw ProgramError(ErrTypeMismatch);
    switch (v.VarType()) {
    case vEmpty: return 0.0;
    case vNull: throw ProgramError(ErrInvalidNull);
    // True is -1, so CInt and CLng of it give -1.
    case vBoolean: return v.BoolValue() ? -1.0 : 0.0;
    case vString: {
        double d = 0;
        switch (ScanLocaleNumber(v.Text(), &d)) {
        case NumScan::Ok: return d;
        case NumScan::Overflow: throw ProgramError(ErrOverflow);
        default: throw ProgramError(ErrTypeMismatch);
        }
    }
    case vInteger: case vLong: case vSingle: case vDouble: case vCurrency: case vDate: case vByte:
        return v.DoubleValue();
    default:
        throw ProgramError(ErrTypeMismatch);
    }
}

int64_t RoundedInteger(const Variant& v, int64_t lo, int64_t hi) {
    if (v.VarType() == vCurrency) {
        // Exact: the value is a count of ten-thousandths.
        int64_t c = v.IntValue();
        // Quotient and remainder take the sign of c, hence the two mirrored tests; a tie moves
        // only an odd q. 2.5 is 25000, q 2, and stays 2; -3.5 is -35000, q -3, and becomes -4.
        int64_t q = c / 10000, r = c % 10000;
        if (r > 5000 || (r == 5000 && (q & 1))) ++q;
        else if (r < -5000 || (r == -5000 && (q & 1))) --q;
        if (q < lo || q > hi) throw ProgramError(ErrOverflow);
        return q;
    }
    // Rounding comes before the range test: for CInt 32767.4 fits as 32767, while 32767.5 rounds
    // to 32768 and overflows.
    double r = RoundHalfEven(NumberOf(v));
    if (!std::isfinite(r) || r < double(lo) || r > double(hi)) throw ProgramError(ErrOverflow);
    return int64_t(r);
}

}  // namespace

int16_t CInt(const Variant& v) { return int16_t(RoundedInteger(v, INT16_MIN, INT16_MAX)); }

int32_t CLng(const Variant& v) { return int32_t(RoundedInteger(v, INT32_MIN, INT32_MAX)); }

float CSng(const Variant& v) {
    double d = NumberOf(v);
    // Up to half a unit beyond FLT_MAX rounds to FLT_MAX: the shortest text
    // of FLT_MAX, 3.4028235E+38, reads as a double slightly above it.
    if (!std::isfinite(d) || std::fabs(d) >= 3.4028235677973366e+38) throw ProgramError(ErrOverflow);
    if (std::fabs(d) > double(FLT_MAX)) return d < 0 ? -FLT_MAX : FLT_MAX;
    return float(d);
}

double CDbl(const Variant& v) {
    double d = NumberOf(v);
    if (!std::isfinite(d)) throw ProgramError(ErrOverflow);
    return d;
}

double CDate(const Variant& v) {
    double d;
    // Text must read as a date; digits alone are refused, so the text "36526" is a type mismatch
    // although the number 36526 converts. No range test follows because OleDateFromParts has
    // already limited the year.
    if (v.IsText()) {
        auto p = ParseDate(v.Text());
        if (!p) throw ProgramError(ErrTypeMismatch);
        return *p;
    }
    if (v.VarType() == vDate) d = v.DateValue();
    else d = NumberOf(v);
    if (!std::isfinite(d) || d < MinOleDate || d > MaxOleDate) throw ProgramError(ErrOverflow);
    return d;
}

std::string CStr(const Variant& v) {
    // Null, arrays and objects have no text here; the rest goes to GeneralText.
    if (v.IsNull()) throw ProgramError(ErrInvalidNull);
    if (v.IsArray() || v.IsObject()) throw ProgramError(ErrTypeMismatch);
    return GeneralText(v);
}

// Null and Empty give an empty text; arrays and objects still raise, through CStr.
std::string TextOrEmpty(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : CStr(v); }

// Text may be "true" or "false" in any case, or a number in the locale's form, where any value but
// 0 is true. Other text, the empty one included, is a type mismatch.
bool CBool(const Variant& v) {
    if (v.IsText()) {
        std::string t = Trim(v.Text());
        if (EqualsNoCase(t, "true")) return true;
        if (EqualsNoCase(t, "false")) return false;
        auto d = ParseNumber(t);
        if (!d) throw ProgramError(ErrTypeMismatch);
        return *d != 0.0;
    }
    // Tests the count of ten-thousandths itself, so 0.0001 is true without passing through a
    // double.
    if (v.VarType() == vCurrency) return v.IntValue() != 0;
    return NumberOf(v) != 0.0;
}

// Does not raise ProgramError: an error Variant passes through unchanged, Null stays Null, and a
// value that is no date becomes an error Variant.
Variant ToDate(const Variant& v) {
    if (v.IsError()) return v;
    if (v.IsNull()) return Variant::Null();
    try {
        return Variant::Date(CDate(v));
    } catch (const ProgramError&) {
        return Variant::Error(1);
    }
}

Variant ToDouble(const Variant& v) {
    if (v.IsError()) return v;
    // There is no separate test for Null as in ToDate: CDbl raises for it, so it becomes an error
    // Variant. ToLong does the same through CLng.
    try {
        return Variant(CDbl(v));
    } catch (const ProgramError&) {
        return Variant::Error(1);
    }
}

Variant ToLong(const Variant& v) {
    if (v.IsError()) return v;
    try {
        return Variant(CLng(v));
    } catch (const ProgramError&) {
        return Variant::Error(1);
    }
}

// ---- text helpers --------------------------------------------------------

std::string LTrim(const std::string& s) {
    // Only blanks are trimmed, not tabs or line ends. Text of blanks alone gives npos and must
    // become empty, since substr would throw on it.
    size_t i = s.find_first_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string RTrim(const std::string& s) {
    size_t i = s.find_last_not_of(' ');
    return i == std::string::npos ? std::string() : s.substr(0, i + 1);
}

std::string Trim(const std::string& s) { return LTrim(RTrim(s)); }

namespace {

// Maps one character at a time in the encoding of the C locale; the result may differ in length,
// as a mapped letter can take more or fewer bytes.
std::string MapCase(const std::string& s, bool upper) {
    std::string out;
    out.reserve(s.size());
    std::mbstate_t st{};
    size_t i = 0;
    while (i < s.size()) {
        wchar_t wc = 0;
        size_t r = std::mbrtowc(&wc, s.data() + i, s.size() - i, &st);
        // A byte sequence that is invalid or cut off is copied one byte at a time, and the state
        // is reset because it is unspecified after an error.
        if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
            out += s[i++];
            st = std::mbstate_t{};
            continue;
        }
        // mbrtowc returns 0 for a zero byte, so without this step i would not advance and the loop
        // would not end.
        if (r == 0) {  // an embedded zero byte
            out += '\0';
            ++i;
            continue;
        }
        wchar_t mapped = static_cast<wchar_t>(upper ? std::towupper(static_cast<wint_t>(wc))
                                                    : std::towlower(static_cast<wint_t>(wc)));
        char buf[MB_LEN_MAX];
        std::mbstate_t ws{};
        size_t k = std::wcrtomb(buf, mapped, &ws);
        // If the mapped letter cannot be written in the locale's encoding, the original bytes are
        // kept.
        if (k == static_cast<size_t>(-1)) out.append(s, i, r);
        else out.append(buf, k);
        i += r;
    }
    return out;
}

}  // namespace

std::string UCase(const std::string& s) { return MapCase(s, true); }
std::string LCase(const std::string& s) { return MapCase(s, false); }

}  // namespace vt
