/*
 * Turns Variants, numbers and OLE dates into text, in a general form or by a pattern.
 * FormatPattern takes the date path when the pattern holds a date token; otherwise it reduces the
 * value to a Decimal, which is scaled, rounded and laid out under the pattern section that fits
 * its sign. Dates are split through SplitOle first, so fields, weekday and day number agree after
 * rounding to the second. The general-form functions append to the caller's string with a locale
 * passed in, while the pattern functions fetch the current locale themselves. Patterns are
 * tokenized anew on every call and nothing is cached here.
 */
#include "common/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/convert.h"
#include "common/errors.h"
#include "common/locale_info.h"

namespace vt {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string Pad(int v, int width) {
    std::string s = std::to_string(v);
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return s;
}

// Appends v in at least width digits (v >= 0), without a temporary.
void AppendPad(std::string& out, int v, int width) {
    // Sixteen characters hold a 32-bit int with its sign, so the conversion cannot run out of
    // room.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = int(r.ptr - buf); n < width; ++n) out += '0';
    out.append(buf, r.ptr);
}

// A decimal number: value = 0.digits x 10^point, digits without leading
// zeros (empty for zero).
struct Decimal {
    // The sign can outlive the digits: rounding -0.001 to two places empties digits but leaves neg
    // set, so code that writes a sign has to test IsZero as well.
    bool neg = false;
    std::string digits;
    // 123.45 is digits 12345 with point 3; 0.005 is digits 5 with point -2; 500 is digits 5 with
    // point 3.
    int point = 0;

    // Holds only after Normalize, since a digit string of plain zeros is not empty.
    bool IsZero() const { return digits.empty(); }

    // Restores the canonical form after digits were set or cut. Dropping leading zeros lowers
    // point by as many places, dropping trailing ones leaves it alone, so the value stays the
    // same: 0500 with point 4 becomes 5 with point 3.
    void Normalize() {
        size_t lead = digits.find_first_not_of('0');
        if (lead == std::string::npos) {
            digits.clear();
            point = 0;
            return;
        }
        digits.erase(0, lead);
        point -= int(lead);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
    }

    // Rounds half away from zero to n digits after the decimal point.
    void RoundTo(int n) {
        // Count of leading digits that survive. For 2.345 (point 1) and n = 2 it is 3, the next
        // digit 5 rounds up, and 234 becomes 235.
        int keep = point + n;
        if (keep >= int(digits.size())) return;
        // The first digit lies at least two places beyond the last kept one, so the value is under
        // half a unit and becomes zero. With keep equal to 0 the first digit still decides: 0.06
        // to one place gives 0.1.
        if (keep < 0) {
            digits.clear();
            point = 0;
            return;
        }
        bool up = digits[size_t(keep)] >= '5';
        digits.resize(size_t(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[size_t(i)] == '9') digits[size_t(i--)] = '0';
            // Every kept digit was a 9, or none was kept. The new leading 1 moves the point: 9.99
            // to one place turns 99 into 100 with point 2, which is 10.
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            } else {
                ++digits[size_t(i)];
            }
        }
        // Removes the zeros a carry leaves and resets point when no digit is left.
        Normalize();
    }

    // Digit at position k after the decimal point (k < 0: before it,
    // -1 being the units).
    char DigitAt(int k) const {
        // Places outside the stored digits read as 0. In 0.05 (digits 5, point -1) k = 0 falls
        // before the digits and k = 1 finds the 5.
        int idx = point + k;
        return idx >= 0 && idx < int(digits.size()) ? digits[size_t(idx)] : '0';
    }

    std::string IntegerDigits() const {
        std::string s;
        // Gives an empty text for values below 1; a leading 0 comes only from the pattern's zero
        // placeholders. Digits that end before the point are filled up, so 5 with point 3 gives
        // 500.
        for (int i = 0; i < point; ++i) s += i < int(digits.size()) ? digits[size_t(i)] : '0';
        return s;
    }
};

// The number with at most sig significant digits (shortest exact when it
// has fewer), locale-independent.
Decimal DecimalOf(double x, int sig, bool isSingle) {
    Decimal d;
    // Zero, NaN and the infinities all return the default Decimal, which reads as zero without a
    // sign.
    if (x == 0.0 || !std::isfinite(x)) return d;
    d.neg = x < 0;
    char buf[64];
    std::to_chars_result r;
    // A single has to be converted as a float: the shortest form of the single 0.1 is one digit,
    // while its double image shows 0.10000000149 and more.
    r = isSingle ? std::to_chars(buf, buf + sizeof buf, float(std::fabs(x)), std::chars_format::scientific)
                 : std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    std::string s(buf, r.ptr);
    auto mantissaDigits = [](const std::string& t) {
        int n = 0;
        for (char c : t) {
            if (c == 'e') break;
            if (IsDigit(c)) ++n;
        }
        return n;
    };
    // The shortest form can have up to 17 digits. 0.1 + 0.2 gives 0.30000000000000004; at 15
    // digits it becomes 3.00000000000000e-01 and Normalize leaves the single digit 3. The
    // precision is sig - 1 because one digit stands before the point.
    if (mantissaDigits(s) > sig) {
        r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, sig - 1);
        s.assign(buf, r.ptr);
    }
    size_t e = s.find('e');
    for (size_t i = 0; i < e; ++i)
        if (IsDigit(s[i])) d.digits += s[i];
    // Scientific form has one digit before the point and Decimal has none, hence the added 1:
    // 1.5e+02 gives digits 15 and point 3.
    d.point = std::atoi(s.c_str() + e + 1) + 1;
    d.Normalize();
    return d;
}

Decimal DecimalOfCurrency(int64_t scaled) {
    Decimal d;
    d.neg = scaled < 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
    // fit the signed type.
    uint64_t u = d.neg ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    d.digits = std::to_string(u);
    // The integer counts ten-thousandths, so the last four digits are the fraction: 12345 is
    // 1.2345 (point 1) and 5 is 0.0005 (point -3).
    d.point = int(d.digits.size()) - 4;
    d.Normalize();
    return d;
}

// ---- general form ----

// The general form of a finite number with at most sig significant digits
// (the digits DecimalOf gives), appended without
// temporaries.
void AppendNumber(std::string& out, double x, int sig, const LocaleInfo& li) {
    if (std::isnan(x)) {
        out += "NaN";
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (x == 0.0) {
        out += '0';
        return;
    }
    // A number beyond a single's range is written from its double.
    const bool isSingle = sig <= 7 && std::fabs(x) <= double(std::numeric_limits<float>::max());
    char buf[64];
    // Casting a double beyond the float range to float is undefined, so isSingle has to be settled
    // before this conversion.
    std::to_chars_result r = isSingle ? std::to_chars(buf, buf + sizeof buf, float(std::fabs(x)), std::chars_format::scientific)
                                      : std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    auto split = [&](char* digits, int* nd, int* exp10) {
        *nd = 0;
        const char* p = buf;
        for (; p < r.ptr && *p != 'e'; ++p)
            if (IsDigit(*p)) digits[(*nd)++] = *p;
        int e = 0;
        // from_chars accepts a minus sign but no plus sign, so the plus of e+05 is stepped over.
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
        *exp10 = e;
    };
    // The shortest form of a double has at most 17 digits, and the second split runs only with a
    // sig below the first count, so the buffer is large enough.
    char digits[40];
    int nd = 0, e = 0;
    split(digits, &nd, &e);
    // Same cut as in DecimalOf: the value is converted again so that the library rounds it, rather
    // than chopping the digits already found.
    if (nd > sig) {
        r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, sig - 1);
        split(digits, &nd, &e);
    }
    int lead = 0;
    while (lead < nd && digits[lead] == '0') ++lead;
    if (lead == nd) {
        out += '0';
        return;
    }
    while (nd > lead && digits[nd - 1] == '0') --nd;
    const char* d = digits + lead;
    nd -= lead;
    // Same meaning as Decimal's point; exp below is the power of ten of the first digit.
    const int point = e + 1 - lead;
    const std::string& ds = li.decimalSep;
    if (x < 0) out += '-';
    const int exp = point - 1;
    // Plain notation covers first-digit powers from -4 up to sig - 1. At 15 digits 0.0001 stays
    // plain and 0.00001 becomes 1E-05; 123456789012345 stays plain and 1000000000000000 becomes
    // 1E+15.
    if (exp >= -4 && exp < sig) {
        if (point <= 0) {
            out += '0';
            out += ds;
            // 0.0001 has the digit 1 and point -3, so three zeros go between separator and digit.
            out.append(size_t(-point), '0');
            out.append(d, size_t(nd));
        } else {
            // Trailing zeros were stripped above, so integer places past the last digit are filled
            // again: 1500 holds only the digits 15 with point 4.
            for (int i = 0; i < point; ++i) out += i < nd ? d[i] : '0';
            if (nd > point) {
                out += ds;
                out.append(d + point, size_t(nd - point));
            }
        }
        return;
    }
    out += d[0];
    if (nd > 1) {
        out += ds;
        out.append(d + 1, size_t(nd - 1));
    }
    out += exp < 0 ? "E-" : "E+";
    // At least two exponent digits, and more where needed: 5 gives 05, 100 stays 100.
    AppendPad(out, std::abs(exp), 2);
}

// Works on the scaled integer throughout, so all four decimals stay exact even for amounts a
// double could not hold. -15000 gives -1.5 with the locale's separator.
void CurrencyText(std::string& out, int64_t scaled, const LocaleInfo& li) {
    if (scaled == 0) {
        out += '0';
        return;
    }
    const bool neg = scaled < 0;
    uint64_t u = neg ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
    if (neg) out += '-';
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, u / 10000);
    out.append(buf, r.ptr);
    int frac = int(u % 10000);
    // Whole amounts end here, before the separator is written.
    if (frac == 0) return;
    // All four places are filled before trailing zeros are dropped, which keeps the inner ones: 50
    // gives 0050 and then 005, so 10050 reads 1.005.
    char f[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10), char('0' + frac % 10)};
    int n = 4;
    while (n > 0 && f[n - 1] == '0') --n;
    out += li.decimalSep;
    out.append(f, size_t(n));
}

// Whole day number (after rounding to the second) and parts.
bool SplitOle(double ole, DateParts* p, double* day) {
    auto parts = PartsFromOleDate(ole);
    // On failure p and day are left as they were; the callers in this code then write the number
    // itself instead of raising an error.
    if (!parts) return false;
    *p = *parts;
    // The day number is rebuilt from the rounded date, not cut from ole, because a time less than
    // half a second before midnight rounds into the next day.
    DateParts dp{parts->year, parts->month, parts->day, 0, 0, 0};
    *day = *OleDateFromParts(dp);
    return true;
}

void ShortDateOf(std::string& out, const DateParts& p, const LocaleInfo& li) {
    // The ISO setting overrides the locale's order, separator and padding.
    if (li.iso) {
        AppendPad(out, p.year, 4);
        out += '-';
        AppendPad(out, p.month, 2);
        out += '-';
        AppendPad(out, p.day, 2);
        return;
    }
    const std::string& s = li.dateSep;
    const int dw = li.dayPadded ? 2 : 1, mw = li.monthPadded ? 2 : 1;
    switch (li.dateOrder) {
    case DateOrder::DMY:
        AppendPad(out, p.day, dw), out += s, AppendPad(out, p.month, mw), out += s, AppendPad(out, p.year, 4);
        break;
    case DateOrder::YMD:
        AppendPad(out, p.year, 4), out += s, AppendPad(out, p.month, mw), out += s, AppendPad(out, p.day, dw);
        break;
    default:
        AppendPad(out, p.month, mw), out += s, AppendPad(out, p.day, dw), out += s, AppendPad(out, p.year, 4);
        break;
    }
}

void TimeOf(std::string& out, const DateParts& p, const LocaleInfo& li) {
    const bool twelve = !li.iso && li.hasAmPm;
    int h = p.hour;
    if (twelve) {
        // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
        h %= 12;
        if (h == 0) h = 12;
    }
    // The hour is padded only on the 24-hour clock: 9:05:00 with a day-half text, 09:05:00
    // without.
    AppendPad(out, h, twelve ? 1 : 2);
    out += ':';
    AppendPad(out, p.minute, 2);
    out += ':';
    AppendPad(out, p.second, 2);
    if (twelve) {
        out += ' ';
        // Tests p.hour because h has already lost the half of the day.
        out += p.hour < 12 ? li.amText : li.pmText;
    }
}

// ole has to be the day number SplitOle gives for p, or weekday and date could disagree.
std::string LongDateOf(const DateParts& p, double ole, const LocaleInfo& li) {
    const std::string& wd = li.dayNames[size_t(WeekdayOf(ole) - 1)];
    const std::string& mn = li.monthNames[size_t(p.month - 1)];
    std::string y = Pad(p.year, 4);
    switch (li.dateOrder) {
    case DateOrder::DMY: return wd + ", " + std::to_string(p.day) + ". " + mn + " " + y;
    case DateOrder::YMD: return y + " " + mn + " " + std::to_string(p.day) + ", " + wd;
    default: return wd + ", " + mn + " " + std::to_string(p.day) + ", " + y;
    }
}

// ---- pattern helpers ----

// Splits a pattern into its ";" sections (outside literals).
std::vector<std::string> Sections(const std::string& pat) {
    // Starts with one section, so even an empty pattern gives sec[0], which FormatNumber reads
    // without a test.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < pat.size(); ++i) {
        char c = pat[i];
        if (c == '"') {
            size_t j = pat.find('"', i + 1);
            // An unclosed quote runs to the end of the pattern, so a semicolon after it does not
            // split.
            if (j == std::string::npos) j = pat.size() - 1;
            // Quotes and backslashes stay in the section, because NumberTokens reads the literals
            // again from it.
            out.back() += pat.substr(i, j - i + 1);
            i = j;
        } else if (c == '\\' && i + 1 < pat.size()) {
            out.back() += pat.substr(i, 2);
            ++i;
        } else if (c == ';') {
            // Empty sections are kept: "0;;" gives three, and the empty ones make FormatNumber
            // fall back to the first.
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Reads a literal at pat[i] ("..." or \x); returns false when there is none.
bool ReadLiteral(const std::string& pat, size_t& i, std::string& lit) {
    // Needs i inside the pattern. On success i is moved past the literal; on false it is
    // unchanged.
    if (pat[i] == '"') {
        size_t j = pat.find('"', i + 1);
        if (j == std::string::npos) j = pat.size();
        lit = pat.substr(i + 1, j - i - 1);
        i = j == pat.size() ? j : j + 1;
        return true;
    }
    if (pat[i] == '\\') {
        lit = i + 1 < pat.size() ? pat.substr(i + 1, 1) : std::string();
        // After a lone backslash at the end i lands one past the size, so callers have to loop on
        // i < size rather than on inequality.
        i += 2;
        return true;
    }
    return false;
}

// ---- date patterns ----

struct DTok {
    enum Kind { Lit, Day, Month, Year, Hour, Minute, Second, Weekday, Week, Quarter, AmPm, TimeForm, General } kind;
    // For AmPm the width is the length of the marker (5, 4 or 3), by which FormatDate tells the
    // three forms apart.
    int width = 1;    // number of letters (d..dddddd, m..mmmm, y/yy/yyyy, h/hh ...)
    std::string text; // literal text, or the AM/PM form
};

bool StartsNoCase(const std::string& s, size_t i, const char* w) {
    for (size_t k = 0; w[k]; ++k)
        if (i + k >= s.size() || AsciiLower(s[i + k]) != AsciiLower(w[k])) return false;
    return true;
}

std::vector<DTok> DateTokens(const std::string& pat) {
    std::vector<DTok> toks;
    // Adjacent literal pieces are joined into one token.
    auto lit = [&](const std::string& t) {
        if (!toks.empty() && toks.back().kind == DTok::Lit) toks.back().text += t;
        else toks.push_back({DTok::Lit, 1, t});
    };
    size_t i = 0;
    while (i < pat.size()) {
        std::string l;
        // Literals are taken first, so quoted or escaped letters are not read as date codes.
        if (ReadLiteral(pat, i, l)) {
            lit(l);
            continue;
        }
        const char c = AsciiLower(pat[i]);
        size_t run = 1;
        while (i + run < pat.size() && AsciiLower(pat[i + run]) == c) ++run;
        // The day-half markers come before the single letters; otherwise the m in them would be
        // taken for a month.
        if (StartsNoCase(pat, i, "am/pm")) {
            toks.push_back({DTok::AmPm, 5, pat.substr(i, 5)});
            i += 5;
        } else if (StartsNoCase(pat, i, "a/p")) {
            toks.push_back({DTok::AmPm, 3, pat.substr(i, 3)});
            i += 3;
        } else if (StartsNoCase(pat, i, "ampm")) {
            toks.push_back({DTok::AmPm, 4, pat.substr(i, 4)});
            i += 4;
        } else if (c == 'd') {
            // A longer run is split: seven d give a dddddd token and then a d.
            size_t w = run > 6 ? 6 : run;
            toks.push_back({DTok::Day, int(w), {}});
            i += w;
        } else if (c == 'm') {
            size_t w = run > 4 ? 4 : run;
            toks.push_back({DTok::Month, int(w), {}});
            i += w;
        } else if (c == 'y') {
            // Three y are read as yy followed by y, the two-digit year and then the day of the
            // year.
            size_t w = run >= 4 ? 4 : run >= 2 ? 2 : 1;
            toks.push_back({DTok::Year, int(w), {}});
            i += w;
        } else if (c == 'h' || c == 'n' || c == 's' || c == 'w') {
            size_t w = run >= 2 ? 2 : 1;
            DTok::Kind k = c == 'h' ? DTok::Hour : c == 'n' ? DTok::Minute : c == 's' ? DTok::Second
                         : (w == 2 ? DTok::Week : DTok::Weekday);
            toks.push_back({k, int(w), {}});
            i += w;
        } else if (c == 'q') {
            toks.push_back({DTok::Quarter, 1, {}});
            i += 1;
        } else if (c == 'c') {
            toks.push_back({DTok::General, 1, {}});
            i += 1;
        } else if (c == 't' && run >= 5) {
            toks.push_back({DTok::TimeForm, 5, {}});
            i += 5;
        } else {
            // Other characters, "/" and ":" among them, are copied as they stand and not replaced
            // by the locale's separators.
            lit(pat.substr(i, 1));
            i += 1;
        }
    }
    // m / mm right after an hour or right before a second is the minute.
    for (size_t k = 0; k < toks.size(); ++k) {
        // Needs the whole token list, since the deciding neighbour may come later; literals
        // between are skipped. In "dd/mm hh:mm" the first mm follows a day and stays the month,
        // the second follows an hour and becomes the minute. Three or four m are month names in
        // any place.
        if (toks[k].kind != DTok::Month || toks[k].width > 2) continue;
        size_t p = k;
        while (p > 0 && toks[p - 1].kind == DTok::Lit) --p;
        bool afterHour = p > 0 && toks[p - 1].kind == DTok::Hour;
        size_t n = k + 1;
        while (n < toks.size() && toks[n].kind == DTok::Lit) ++n;
        bool beforeSecond = n < toks.size() && toks[n].kind == DTok::Second;
        if (afterHour || beforeSecond) toks[k].kind = DTok::Minute;
    }
    return toks;
}

bool IsDatePattern(const std::string& pat) {
    // One unquoted date letter is enough: "0 d" is a date pattern, "0 \d" is not.
    for (const DTok& t : DateTokens(pat))
        if (t.kind != DTok::Lit) return true;
    return false;
}

std::string FormatDate(double ole, const std::string& pat) {
    const LocaleInfo& li = CurrentLocale();
    DateParts p;
    double day = 0;
    if (!SplitOle(ole, &p, &day)) return NumberText(ole);
    std::vector<DTok> toks = DateTokens(pat);
    // Found before anything is written, because the marker usually follows the hour it changes.
    bool twelve = false;
    for (const DTok& t : toks)
        if (t.kind == DTok::AmPm) twelve = true;
    DateParts jan1{p.year, 1, 1, 0, 0, 0};
    double jan1Ole = *OleDateFromParts(jan1);
    // Counted from 1, so 1 February gives 32.
    int dayOfYear = int(day - jan1Ole) + 1;
    std::string out;
    for (const DTok& t : toks) {
        switch (t.kind) {
        case DTok::Lit: out += t.text; break;
        case DTok::Day:
            // The weekday forms use day rather than ole, so they agree with p when rounding moved
            // the time past midnight.
            if (t.width <= 2) out += Pad(p.day, t.width);
            else if (t.width == 3) out += li.dayAbbrevs[size_t(WeekdayOf(day) - 1)];
            else if (t.width == 4) out += li.dayNames[size_t(WeekdayOf(day) - 1)];
            else if (t.width == 5) ShortDateOf(out, p, li);
            else out += LongDateOf(p, day, li);
            break;
        case DTok::Month:
            if (t.width <= 2) out += Pad(p.month, t.width);
            else if (t.width == 3) out += li.monthAbbrevs[size_t(p.month - 1)];
            else out += li.monthNames[size_t(p.month - 1)];
            break;
        case DTok::Year:
            if (t.width == 1) out += std::to_string(dayOfYear);
            else if (t.width == 2) out += Pad(p.year % 100, 2);
            else out += Pad(p.year, 4);
            break;
        case DTok::Hour: {
            int h = p.hour;
            if (twelve) {
                h %= 12;
                if (h == 0) h = 12;
            }
            out += Pad(h, t.width);
            break;
        }
        case DTok::Minute: out += Pad(p.minute, t.width); break;
        case DTok::Second: out += Pad(p.second, t.width); break;
        case DTok::Weekday: out += std::to_string(WeekdayOf(day)); break;
        case DTok::Week: {
            int jan1Weekday = WeekdayOf(jan1Ole);  // 1 = Sunday
            // Weeks begin on Sunday and week 1 holds 1 January. If that is a Saturday (7), 1
            // January gives (0 + 6) / 7 + 1 = 1 and 2 January (1 + 6) / 7 + 1 = 2.
            out += std::to_string((dayOfYear - 1 + jan1Weekday - 1) / 7 + 1);
            break;
        }
        // August gives (8 - 1) / 3 + 1 = 3.
        case DTok::Quarter: out += std::to_string((p.month - 1) / 3 + 1); break;
        case DTok::AmPm: {
            bool am = p.hour < 12;
            const std::string& f = t.text;
            // Only the ampm form uses the locale's texts; the other two copy their letters from
            // the pattern and so keep its case.
            if (t.width == 4) out += am ? li.amText : li.pmText;
            else if (t.width == 3) out += am ? f.substr(0, 1) : f.substr(2, 1);
            else out += am ? f.substr(0, 2) : f.substr(3, 2);
            break;
        }
        case DTok::TimeForm: TimeOf(out, p, li); break;
        case DTok::General: AppendGeneralDate(out, ole, li); break;
        }
    }
    return out;
}

// ---- number patterns ----

struct NTok {
    enum Kind { Lit, Zero, Hash, Point, Comma, Percent, Exp } kind;
    std::string text;      // literal
    bool expPlus = false;  // E+ (sign always) rather than E- (sign when negative)
    char expChar = 'E';
};

std::vector<NTok> NumberTokens(const std::string& pat) {
    std::vector<NTok> toks;
    bool point = false;
    size_t i = 0;
    while (i < pat.size()) {
        std::string l;
        if (ReadLiteral(pat, i, l)) {
            toks.push_back({NTok::Lit, l});
            continue;
        }
        char c = pat[i];
        if (c == '0') toks.push_back({NTok::Zero, {}});
        else if (c == '#') toks.push_back({NTok::Hash, {}});
        else if (c == '.' && !point) toks.push_back({NTok::Point, {}}), point = true;
        else if (c == ',') toks.push_back({NTok::Comma, {}});
        else if (c == '%') toks.push_back({NTok::Percent, "%"});
        else if ((c == 'E' || c == 'e') && i + 1 < pat.size() && (pat[i + 1] == '+' || pat[i + 1] == '-')) {
            // An E counts as an exponent only with a sign right behind it, else it is literal
            // text. The extra step below consumes that sign.
            NTok t{NTok::Exp, {}};
            t.expPlus = pat[i + 1] == '+';
            t.expChar = c;
            toks.push_back(t);
            ++i;
        } else {
            toks.push_back({NTok::Lit, std::string(1, c)});
        }
        ++i;
    }
    return toks;
}

bool IsDigitTok(const NTok& t) { return t.kind == NTok::Zero || t.kind == NTok::Hash; }

// d is passed by value because scaling and rounding change it. withSign is false when the section
// itself has to show the sign.
std::string FormatNumberSection(Decimal d, const std::string& section, bool withSign) {
    const LocaleInfo& li = CurrentLocale();
    std::vector<NTok> toks = NumberTokens(section);

    // The token count stands for "not found" in both positions.
    size_t pointAt = toks.size(), expAt = toks.size();
    for (size_t k = 0; k < toks.size(); ++k) {
        if (toks[k].kind == NTok::Point && pointAt == toks.size()) pointAt = k;
        if (toks[k].kind == NTok::Exp && expAt == toks.size()) expAt = k;
    }
    // With no point, or one behind the exponent, both positions become equal, and pointAt < expAt
    // then means that a decimal point is present.
    if (pointAt > expAt) pointAt = expAt;
    const size_t intEnd = pointAt;                         // integer placeholders: [0, intEnd)
    const size_t fracBegin = pointAt < expAt ? pointAt + 1 : expAt;  // fraction: [fracBegin, expAt)

    // Placeholders, grouping and scaling.
    int nInt = 0, firstZeroInt = -1, nFrac = 0, lastZeroFrac = -1, nExpZeros = 0;
    size_t lastIntDigit = toks.size();
    for (size_t k = 0; k < intEnd; ++k)
        if (IsDigitTok(toks[k])) {
            if (toks[k].kind == NTok::Zero && firstZeroInt < 0) firstZeroInt = nInt;
            ++nInt;
            lastIntDigit = k;
        }
    bool grouping = false;
    int scaleCommas = 0;
    for (size_t k = 0; k < intEnd; ++k) {
        if (toks[k].kind != NTok::Comma) continue;
        bool digitBefore = false, digitAfter = false;
        for (size_t b = 0; b < k; ++b) digitBefore |= IsDigitTok(toks[b]);
        for (size_t a = k + 1; a < intEnd; ++a) digitAfter |= IsDigitTok(toks[a]);
        // A comma between digit placeholders turns on grouping; each one after the last divides by
        // 1000. "#,##0," does both: 1234567 becomes 1234.567 and prints as 1,235 with a comma as
        // thousands separator.
        if (digitBefore && digitAfter) grouping = true;
        else if (digitBefore && k > lastIntDigit) ++scaleCommas;
    }
    for (size_t k = fracBegin; k < expAt; ++k)
        if (IsDigitTok(toks[k])) {
            if (toks[k].kind == NTok::Zero) lastZeroFrac = nFrac;
            ++nFrac;
        }
    for (size_t k = expAt + 1; k < toks.size(); ++k)
        if (IsDigitTok(toks[k])) ++nExpZeros;
    // Moving the point scales exactly: 0.256 with a percent sign becomes 25.6. Zero is left out
    // because its point has to stay 0, or IntegerDigits would write zeros for it.
    if (!d.IsZero()) {
        for (const NTok& t : toks)
            if (t.kind == NTok::Percent) d.point += 2;
        d.point -= 3 * scaleCommas;
    }

    // Scientific notation: the mantissa gets as many integer digits as there
    // are integer placeholders (at least one).
    int exponent = 0;
    const bool sci = expAt < toks.size();
    if (sci && !d.IsZero()) {
        int want = nInt > 0 ? nInt : 1;
        // 1234.5 under "0.00E+00" has point 4 and wants 1, so the exponent is 3 and the mantissa
        // 1.2345 rounds to 1.23.
        exponent = d.point - want;
        d.point = want;
        d.RoundTo(nFrac);
        if (d.point > want) {  // rounding carried into a new digit
            // 9.999 under "0.00E+00" rounds to 10.00, which is written as 1.00 with the exponent
            // one higher.
            d.point = want;
            ++exponent;
        }
    } else {
        // Rounding has to follow the scaling, since percent signs and commas decide which digit is
        // the last one shown.
        d.RoundTo(nFrac);
    }

    // Integer digits, padded to the required ones.
    std::string intDigits = d.IntegerDigits();
    // The first 0 makes every placeholder to its right required as well: "#0##" needs three
    // digits, so 5 prints as 005.
    int required = firstZeroInt < 0 ? 0 : nInt - firstZeroInt;
    while (int(intDigits.size()) < required) intDigits.insert(intDigits.begin(), '0');
    // Fraction digits, trailing zeros dropped down to the required ones.
    std::string fracDigits;
    // 2.5 under "0.0##" collects 500 and keeps only the 5, as the last 0 is in the first place.
    for (int k = 0; k < nFrac; ++k) fracDigits += d.DigitAt(k);
    while (int(fracDigits.size()) > lastZeroFrac + 1 && fracDigits.back() == '0') fracDigits.pop_back();

    auto emitInt = [&](std::string& out, size_t from, size_t to) {
        // from..to are indexes into intDigits, written with grouping.
        for (size_t k = from; k < to; ++k) {
            out += intDigits[k];
            // Counted in the whole digit string, so separators fall right even when the digits are
            // spread over several placeholders. Padding zeros count too: 5 under "0,000" prints as
            // 0,005.
            size_t fromRight = intDigits.size() - 1 - k;
            if (grouping && fromRight > 0 && fromRight % 3 == 0) out += li.thousandsSep;
        }
    };

    std::string out;
    // The zero test comes after rounding, so -0.001 under "0.00" prints without a minus sign.
    if (withSign && d.neg && !d.IsZero()) out += "-";
    // Integer part: placeholders filled from the right; the first one takes
    // every digit that is left over.
    int placeholder = 0;
    const size_t nd = intDigits.size();
    size_t next = 0;  // next digit of intDigits to write
    for (size_t k = 0; k < intEnd; ++k) {
        const NTok& t = toks[k];
        if (IsDigitTok(t)) {
            // Digits this placeholder writes: those whose position from the
            // right matches it; the first placeholder also all the higher ones.
            size_t slotFromRight = size_t(nInt - 1 - placeholder);
            // 12345 under "00-00": the first slot is 3 from the right and takes digits up to 2
            // (12), the next takes 3, and 45 follows the dash, giving 123-45.
            size_t upto = nd > slotFromRight ? nd - slotFromRight : 0;  // write digits [next, upto)
            if (upto > next) emitInt(out, next, upto), next = upto;
            ++placeholder;
        } else if (t.kind == NTok::Lit || t.kind == NTok::Percent) {
            out += t.text;
        }
    }
    // Without integer placeholders the integer digits are still written, so 12.5 under ".00" keeps
    // its 12.
    if (nInt == 0 && next < nd) emitInt(out, next, nd);
    // The separator follows the pattern, not the digits: 5 under "0.##" ends with it.
    if (pointAt < expAt) out += li.decimalSep;
    int fi = 0;
    for (size_t k = fracBegin; k < expAt; ++k) {
        const NTok& t = toks[k];
        if (IsDigitTok(t)) {
            // A placeholder whose zero was dropped writes nothing, but literals around it still
            // appear.
            if (fi < int(fracDigits.size())) out += fracDigits[size_t(fi)];
            ++fi;
        } else if (t.kind == NTok::Lit || t.kind == NTok::Percent) {
            out += t.text;
        }
    }
    if (sci) {
        const NTok& e = toks[expAt];
        out += e.expChar;
        if (exponent < 0) out += '-';
        else if (e.expPlus) out += '+';
        std::string ed = std::to_string(std::abs(exponent));
        while (int(ed.size()) < nExpZeros) ed.insert(ed.begin(), '0');
        bool wroteDigits = false;
        for (size_t k = expAt + 1; k < toks.size(); ++k) {
            const NTok& t = toks[k];
            if (IsDigitTok(t)) {
                // The first placeholder writes the whole exponent, already padded; later ones add
                // nothing.
                if (!wroteDigits) out += ed, wroteDigits = true;
            } else if (t.kind == NTok::Lit || t.kind == NTok::Percent) {
                out += t.text;
            }
        }
        // An exponent mark without placeholders behind it still gets its digits.
        if (!wroteDigits) out += ed;
    }
    return out;
}

std::string FormatNumber(const Decimal& d, const std::string& pat) {
    std::vector<std::string> sec = Sections(pat);
    // The section is chosen before rounding: -0.001 under "0.00;(0.00)" takes the second and
    // prints (0.00). An absent or empty section falls back to the first, where a negative number
    // gets its minus sign.
    if (d.IsZero() && sec.size() >= 3 && !sec[2].empty()) return FormatNumberSection(d, sec[2], false);
    if (d.neg && sec.size() >= 2 && !sec[1].empty()) {
        Decimal a = d;
        a.neg = false;
        return FormatNumberSection(a, sec[1], false);
    }
    return FormatNumberSection(d, sec[0], true);
}

}  // namespace

// ---- public ----

std::string NumberText(double x, int maxDigits) {
    std::string out;
    AppendNumber(out, x, maxDigits, CurrentLocale());
    return out;
}

std::string ShortDateText(double ole) {
    DateParts p;
    double day;
    if (!SplitOle(ole, &p, &day)) return NumberText(ole);
    std::string out;
    ShortDateOf(out, p, CurrentLocale());
    return out;
}

std::string TimeText(double ole) {
    DateParts p;
    double day;
    if (!SplitOle(ole, &p, &day)) return NumberText(ole);
    std::string out;
    TimeOf(out, p, CurrentLocale());
    return out;
}

void AppendGeneralDate(std::string& out, double ole, const LocaleInfo& li) {
    DateParts p;
    double day;
    if (!SplitOle(ole, &p, &day)) {
        AppendNumber(out, ole, 15, li);
        return;
    }
    bool hasTime = p.hour != 0 || p.minute != 0 || p.second != 0;
    // Day 0 stands for a time without a date, so 0 itself prints as midnight and 30 December 1899
    // is not written as a date.
    if (day == 0) {
        TimeOf(out, p, li);
        return;
    }
    ShortDateOf(out, p, li);
    if (!hasTime) return;
    out += ' ';
    TimeOf(out, p, li);
}

std::string GeneralDateText(double ole) {
    std::string out;
    AppendGeneralDate(out, ole, CurrentLocale());
    return out;
}

void AppendGeneralText(std::string& out, const Variant& v, const LocaleInfo& li) {
    if (v.IsArray()) throw ProgramError(ErrTypeMismatch);
    switch (v.VarType()) {
    // Empty and Null add nothing and raise no error, so a caller that must refuse Null has to test
    // for it beforehand.
    case vEmpty: case vNull: return;
    case vInteger: case vLong: case vByte: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v.IntValue());
        out.append(buf, r.ptr);
        return;
    }
    case vBoolean: out += v.BoolValue() ? "True" : "False"; return;
    // The digit count also selects the conversion: 7 makes AppendNumber work from the float.
    case vSingle: AppendNumber(out, v.DoubleValue(), 7, li); return;
    case vDouble: AppendNumber(out, v.DoubleValue(), 15, li); return;
    case vCurrency: CurrencyText(out, v.IntValue(), li); return;
    case vDate: AppendGeneralDate(out, v.DateValue(), li); return;
    case vString: out += v.Text(); return;
    case vError: out += "Error "; out += std::to_string(v.ErrorCode()); return;
    default: throw ProgramError(ErrTypeMismatch);
    }
}

std::string GeneralText(const Variant& v, const LocaleInfo& li) {
    if (v.VarType() == vString) return v.Text();
    std::string out;
    AppendGeneralText(out, v, li);
    return out;
}

std::string GeneralText(const Variant& v) {
    // Text returns before the locale is fetched, as it does not depend on it.
    if (v.VarType() == vString) return v.Text();
    return GeneralText(v, CurrentLocale());
}

std::string FormatPattern(const Variant& v, const std::string& pattern) {
    if (v.IsArray() || v.IsObject()) throw ProgramError(ErrTypeMismatch);
    const int kind = v.VarType();
    // Null and error values ignore the pattern and give an empty text or "Error" with the code.
    if (kind == vError || kind == vNull) return GeneralText(v);
    if (IsDatePattern(pattern)) {
        double ole = 0;
        if (kind == vString) {
            // The date test goes first, then the number test: "36526" is no date but counts as day
            // 36526, 1 January 2000. Text that passes neither comes back unchanged.
            if (auto dt = ParseDate(v.Text())) ole = *dt;
            else if (auto n = ParseNumber(v.Text())) ole = *n;
            else return v.Text();
        } else if (kind == vDate) {
            ole = v.DateValue();
        } else if (kind == vBoolean) {
            ole = v.BoolValue() ? -1.0 : 0.0;
        } else {
            ole = v.DoubleValue();  // Empty gives 0
        }
        // Written as a negated range test so that NaN, which fails both comparisons, also takes
        // the general form.
        if (!(ole >= MinOleDate && ole <= MaxOleDate)) return GeneralText(v);
        return FormatDate(ole, pattern);
    }
    Decimal d;
    switch (kind) {
    case vString: {
        auto n = ParseNumber(v.Text());
        if (!n) return v.Text();
        d = DecimalOf(*n, 15, false);
        break;
    }
    // Goes from the scaled integer straight to digits, so large amounts are not cut to 15 digits
    // as a double would be.
    case vCurrency: d = DecimalOfCurrency(v.IntValue()); break;
    case vSingle: d = DecimalOf(v.DoubleValue(), 7, true); break;
    case vBoolean: d = DecimalOf(v.BoolValue() ? -1.0 : 0.0, 15, false); break;
    default: d = DecimalOf(v.DoubleValue(), 15, false); break;  // Empty gives 0
    }
    return FormatNumber(d, pattern);
}

Variant FormatOrEmpty(const Variant& v, const std::optional<std::string>& pattern) {
    if (v.IsNull()) return Variant(std::string());
    // Returned unchanged before FormatPattern is reached, which would raise a type mismatch for
    // them.
    if (v.IsArray() || v.IsObject()) return v;
    if (!pattern || pattern->empty()) return Variant(GeneralText(v));
    return Variant(FormatPattern(v, *pattern));
}

}  // namespace vt
