/*
 * Both functions break the system time down into local calendar fields; Timer adds these up to
 * seconds, while Now hands them to OleDateFromParts.
 */
#include "common/clock.h"

#include <ctime>

#include "common/convert.h"

namespace vt {

float Timer() {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
    // From 65536 seconds (18:12:16) on, a single steps by 1/128 second.
    return static_cast<float>(secs);
}

double Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    DateParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    p.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as the last one
    return OleDateFromParts(p).value_or(0.0);
}

}  // namespace vt
