// The per-user settings store: an INI file of the user (organisation and
// application Vantorel), section Startup. Every value is a text.
#pragma once

#include "session/settings.h"

namespace vt {

class QtSettingsStore : public SettingsStore {
public:
    std::string GetSetting(const std::string& key, const std::string& def) override;
    void SaveSetting(const std::string& key, const std::string& value) override;
};

// The program's store.
SettingsStore& Settings();

}  // namespace vt
