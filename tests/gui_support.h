// What the window tests share: the recording host running the Qt event
// loop, the settings file of the run, and closing every window afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "editor/form1.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "session/globals.h"
#include "shell/MainMdi.h"
#include "shell/frmFind.h"
#include "shell/frmLogin.h"
#include "support/recording_host.h"
#include "ui/help_viewer.h"
#include "ui/mdi.h"

namespace guitest {

// Runs posted events and deferred deletes.
inline void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The INI file the settings store writes during the run.
inline QString SettingsFile() {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    return s.fileName();
}

inline void ClearSettings() {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    s.clear();
    s.sync();
}

inline void PutSetting(const QString& key, const QString& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
    s.setValue(QStringLiteral("Startup/") + key, value);
    s.sync();
}

inline QByteArray SettingsBytes() {
    QFile f(SettingsFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The editor windows of the frame, in creation order.
inline QList<vt::form1*> Editors() {
    QList<vt::form1*> out;
    if (auto* area = vt::ui::FrameArea())
        for (auto* sub : area->subWindowList(QMdiArea::CreationOrder))
            if (auto* f = qobject_cast<vt::form1*>(sub->widget())) out << f;
    return out;
}

inline QByteArray FileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every test starts with an empty store and no windows, and closes what it
// opened: the frame (which disconnects and frees the environment), the
// login dialog and the find dialog.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        host = std::make_unique<testsupport::RecordingHost>();
        host->pump = [] { QCoreApplication::processEvents(); };
        vt::MainMdi::SetArguments({});
        vt::gLastFind = vt::Variant();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override {
        if (auto* f = vt::frmFind::IfOpen()) f->close();
        if (auto* m = vt::MainMdi::IfOpen()) m->close();
        if (auto* l = vt::frmLogin::IfOpen()) l->close();
        Settle();
        vt::gCon()->Disconnect();
        vt::FreeEnv();
        host.reset();
    }

    QString Path(const QString& name) const { return QDir(dir.path()).filePath(name); }

    // An open frame without a login (documents and windows need no connection).
    vt::MainMdi* OpenFrame() {
        auto* m = vt::MainMdi::Instance();
        m->show();
        Settle();
        return m;
    }

    std::unique_ptr<testsupport::RecordingHost> host;
    QTemporaryDir dir;
};

}  // namespace guitest
