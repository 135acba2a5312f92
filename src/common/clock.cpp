#include "common/clock.h"

#include <ctime>

namespace vt {

float Timer() {
    std::timespec ts{};
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
    return static_cast<float>(secs);
}

}  // namespace vt
