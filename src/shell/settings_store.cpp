/*
 * Reads and writes the texts of one INI section through a QSettings object made for each call,
 * while Settings() hands out the one shared store.
 */
#include "shell/settings_store.h"

#include <QSettings>

#include "ui/qt_host.h"

namespace vt {


std::string QtSettingsStore::GetSetting(const std::string& key, const std::string& def) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    s.beginGroup(QStringLiteral("Startup"));
    QVariant v = s.value(ui::Q(key));
    // Only an absent key gives def; a key stored with an empty text returns that empty text.
    if (!v.isValid()) return def;
    return ui::S(v.toString());
}

void QtSettingsStore::SaveSetting(const std::string& key, const std::string& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    s.beginGroup(QStringLiteral("Startup"));
    s.setValue(ui::Q(key), ui::Q(value));
    s.endGroup();
    // Writes the value to the file before returning.
    s.sync();
}

SettingsStore& Settings() {
    // Built at the first call and kept until the program ends, so the reference stays valid.
    static QtSettingsStore store;
    return store;
}

}  // namespace vt
