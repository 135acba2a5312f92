// The main of the window tests: a QApplication on the offscreen platform,
// the user's settings in a folder of the run's own, then the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>

#include "editor/editor_windows.h"
#include "ui/application.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vt::ui::Application app(argc, argv);
    std::setlocale(LC_ALL, "");
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    qputenv("VANTOREL_TEST_SETTINGS_DIR", settingsDir.path().toUtf8());
    vt::RegisterEditorWindows();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
