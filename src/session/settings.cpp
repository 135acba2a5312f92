/*
 * Turns stored setting texts into the typed session globals. LoadStartupSettings gives each key a
 * fallback text for a missing entry, and the converters take a second default for text that does
 * not parse, so a malformed number or flag does not stop the start. The two row and character
 * limits held as Variants keep their text unconverted.
 */
#include "session/settings.h"

#include <cmath>
#include <limits>

#include "common/convert.h"
#include "session/globals.h"

namespace vt {

std::string BoolSettingText(bool v) { return v ? "True" : "False"; }

// The words are tried first, in any case, then numbers: "-1" is true, "0" is false, and "maybe"
// gives def.
bool SettingToBool(const std::string& text, bool def) {
    std::string t = UCase(Trim(text));
    if (t == "TRUE") return true;
    if (t == "FALSE") return false;
    if (auto n = ParseNumber(text)) return *n != 0.0;
    return def;
}

namespace {
template <class T>
T ToInteger(const std::string& text, T def) {
    auto n = ParseNumber(text);
    if (!n || !std::isfinite(*n)) return def;
    // Rounds before the range test: for 16 bits "2.5" gives 2, "32767.4" gives 32767 and "40000"
    // gives def. Casting an out-of-range double would be undefined.
    double r = RoundHalfEven(*n);
    if (r < static_cast<double>(std::numeric_limits<T>::min()) || r > static_cast<double>(std::numeric_limits<T>::max()))
        return def;
    return static_cast<T>(r);
}
}  // namespace

int32_t SettingToLong(const std::string& text, int32_t def) { return ToInteger<int32_t>(text, def); }
int16_t SettingToInt(const std::string& text, int16_t def) { return ToInteger<int16_t>(text, def); }

void LoadStartupSettings(SettingsStore& store, const std::string& programDir) {
    std::string dir = programDir;
    if (dir.empty() || dir.back() != '/') dir += '/';
    gJobProc = Variant(store.GetSetting(keys::JOBNOPROC, "RETJOBINFO"));
    gJobLib = Variant(store.GetSetting(keys::JOBNOLIB, "ZEMLIBR"));
    gDatabaseDir = Variant(store.GetSetting(keys::DatabaseDirectory, dir));
    gExtFetch = SettingToBool(store.GetSetting(keys::ExtFetch, "True"), true);
    gExtFetchRows = Variant(store.GetSetting(keys::ExtFetch_NR, "500"));
    gDataWindowRows = SettingToLong(store.GetSetting(keys::DataWindowRows, "500"), 500);
    gSpeedTestRows = SettingToLong(store.GetSetting(keys::SpeedTestRows, "10000"), 10000);
    gLongVarChars = Variant(store.GetSetting(keys::VarcharReturnChars, "500"));
    gAutoCommit = SettingToBool(store.GetSetting(keys::AutoCommitState, "False"), false);
    int16_t iso = SettingToInt(store.GetSetting(keys::IsolationLevel, "2"), 2);
    // A number outside 0 to 4, such as 7, falls back to 2.
    gIsolation = (iso >= 0 && iso <= 4) ? iso : 2;
}

}  // namespace vt
