// The settings of section Startup: their keys and defaults, how the stored
// texts convert, and the load at login into the program-wide variables. The
// store itself belongs to the windows (it is the platform's settings store).
#pragma once

#include <cstdint>
#include <string>

namespace vt {

// A per-user store of texts under keys (one section).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The stored text, or def when the key is absent.
    virtual std::string GetSetting(const std::string& key, const std::string& def) = 0;
    virtual void SaveSetting(const std::string& key, const std::string& value) = 0;
};

// Keys of section Startup.
namespace keys {
inline constexpr const char* AS400Default = "AS400Default";
inline constexpr const char* AS400DefaultU = "AS400DefaultU";
inline constexpr const char* JOBNOPROC = "JOBNOPROC";
inline constexpr const char* JOBNOLIB = "JOBNOLIB";
inline constexpr const char* DatabaseDirectory = "DatabaseDirectory";
inline constexpr const char* ExtFetch = "ExtFetch";
inline constexpr const char* ExtFetch_NR = "ExtFetch_NR";
inline constexpr const char* DataWindowRows = "DataWindowRows";
inline constexpr const char* SpeedTestRows = "SpeedTestRows";
inline constexpr const char* VarcharReturnChars = "VarcharReturnChars";
inline constexpr const char* AutoCommitState = "AutoCommitState";
inline constexpr const char* IsolationLevel = "IsolationLevel";
}  // namespace keys

// Stored Booleans are "True" and "False".
std::string BoolSettingText(bool v);

// A stored text as a Boolean: "True" / "False" (any case) or a number (0 is
// False). A text that is neither gives def.
bool SettingToBool(const std::string& text, bool def);
// A stored text as an integer of the given range, rounded half to even; a
// text that fails the numeric test or does not fit gives def.
int32_t SettingToLong(const std::string& text, int32_t def);
int16_t SettingToInt(const std::string& text, int16_t def);

// Reads every setting but the data source and user id into the program-wide
// variables, in the order the login dialog reads them. programDir is the
// program's directory (the database directory's default, with a "/" added).
// An IsolationLevel outside 0 to 4 gives the default 2.
void LoadStartupSettings(SettingsStore& store, const std::string& programDir);

}  // namespace vt
