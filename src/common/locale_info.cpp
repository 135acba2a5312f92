/*
 * Turns the C library's current locale into a LocaleInfo held in one static object. CurrentLocale
 * compares the cached name with the present one and runs Read only when they differ or nothing was
 * read yet; RefreshLocale runs it regardless. Read resets the object, then fills it from
 * localeconv and nl_langinfo, working out date order, padding and clock type from the strftime
 * formats. Both entry points return the same object, so a new read changes what earlier references
 * show.
 */
#include "common/locale_info.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace vt {

namespace {

LocaleInfo& Cache() {
    static LocaleInfo info;
    return info;
}

bool gRead = false;

std::string LocaleName() {
    const char* n = std::setlocale(LC_ALL, nullptr);
    return n ? n : "C";
}

bool IsCLocaleName(const char* n) {
    if (!n) return true;
    // The "C." prefix takes in names with a character set, such as C.UTF-8.
    return std::strcmp(n, "C") == 0 || std::strcmp(n, "POSIX") == 0 || std::strncmp(n, "C.", 2) == 0;
}

// Day, month and year order, separator and padding from a strftime date format.
void ReadDateFormat(const char* fmt, LocaleInfo& li) {
    std::string f = fmt ? fmt : "";
    // Expand the composite conversions that stand for a whole date.
    for (;;) {
        size_t p = f.find("%D");
        if (p == std::string::npos) break;
        f.replace(p, 2, "%m/%d/%y");
    }
    for (;;) {
        size_t p = f.find("%F");
        if (p == std::string::npos) break;
        f.replace(p, 2, "%Y-%m-%d");
    }
    char order[3];
    int n = 0;
    std::string sep;
    bool afterField = false;
    for (size_t i = 0; i < f.size() && n < 3; ++i) {
        if (f[i] != '%') {
            // The first character after a field that is not a space becomes the separator and
            // later ones are ignored: "%d.%m.%Y" gives order D, M, Y and ".".
            if (afterField && n < 3 && sep.empty() && f[i] != ' ') sep = f[i];
            continue;
        }
        ++i;
        bool unpadded = false;
        while (i < f.size() && (f[i] == '-' || f[i] == '_' || f[i] == '0' || f[i] == '^' || f[i] == '#' ||
                                f[i] == 'E' || f[i] == 'O')) {
            // "%-d" and "%_d" write 5 rather than 05, so these flags clear the padding; the other
            // flags and the E and O modifiers are only skipped to reach the conversion letter.
            if (f[i] == '-' || f[i] == '_') unpadded = true;
            ++i;
        }
        if (i >= f.size()) break;
        switch (f[i]) {
        case 'd': order[n++] = 'D'; li.dayPadded = !unpadded; afterField = true; break;
        case 'e': order[n++] = 'D'; li.dayPadded = false; afterField = true; break;
        case 'm': order[n++] = 'M'; li.monthPadded = !unpadded; afterField = true; break;
        case 'y': case 'Y': case 'C': case 'G': order[n++] = 'Y'; afterField = true; break;
        default: break;
        }
    }
    // With fewer than three fields the default order from LocaleInfo stays. The first field alone
    // decides between the three orders.
    if (n == 3) {
        if (order[0] == 'D') li.dateOrder = DateOrder::DMY;
        else if (order[0] == 'Y') li.dateOrder = DateOrder::YMD;
        else li.dateOrder = DateOrder::MDY;
    }
    if (!sep.empty()) li.dateSep = sep;
}

bool TimeFormatIsTwelveHour(const char* fmt) {
    if (!fmt) return false;
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%' || !p[1]) continue;
        // Stepping onto the conversion letter consumes "%%" as a pair, so the p in "%%p" is not
        // mistaken for an AM/PM marker.
        ++p;
        if (*p == 'r' || *p == 'p' || *p == 'P' || *p == 'I' || *p == 'l') return true;
    }
    return false;
}

void Read(LocaleInfo& li) {
    // Starts from the defaults, because the steps below leave some members alone when the locale
    // gives nothing usable, and values of the former locale would otherwise survive.
    li = LocaleInfo{};
    li.name = LocaleName();
    const std::lconv* lc = std::localeconv();
    li.decimalSep = lc && lc->decimal_point && *lc->decimal_point ? lc->decimal_point : ".";
    li.thousandsSep = lc && lc->thousands_sep ? lc->thousands_sep : "";
    // Grouping is dropped when both separators are the same, since a number written with them
    // could not be read unambiguously.
    if (li.thousandsSep == li.decimalSep) li.thousandsSep.clear();

    // Only the LC_TIME category counts here, so a process with a C time locale but another numeric
    // one still gets ISO dates.
    li.iso = IsCLocaleName(std::setlocale(LC_TIME, nullptr));
    ReadDateFormat(nl_langinfo(D_FMT), li);
    li.hasAmPm = TimeFormatIsTwelveHour(nl_langinfo(T_FMT));
    const char* am = nl_langinfo(AM_STR);
    const char* pm = nl_langinfo(PM_STR);
    // Both texts must be present, otherwise the pair stays at AM and PM.
    if (am && *am && pm && *pm) {
        li.amText = am;
        li.pmText = pm;
    }
    static const nl_item mon[12] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6,
                                    MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    static const nl_item abmon[12] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5, ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
    static const nl_item day[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
    static const nl_item abday[7] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
    for (int i = 0; i < 12; ++i) {
        li.monthNames[i] = nl_langinfo(mon[i]);
        li.monthAbbrevs[i] = nl_langinfo(abmon[i]);
    }
    for (int i = 0; i < 7; ++i) {
        li.dayNames[i] = nl_langinfo(day[i]);
        li.dayAbbrevs[i] = nl_langinfo(abday[i]);
    }
}

}  // namespace

const LocaleInfo& CurrentLocale() {
    LocaleInfo& li = Cache();
    // Compared in place: asking costs no string of its own.
    const char* now = std::setlocale(LC_ALL, nullptr);
    // A null name is compared as "C", the same fallback LocaleName stores, so it does not force a
    // read on every call.
    if (!gRead || li.name != (now ? now : "C")) {
        Read(li);
        gRead = true;
    }
    return li;
}

const LocaleInfo& RefreshLocale() {
    Read(Cache());
    gRead = true;
    return Cache();
}

}  // namespace vt
