#include "ui/help_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include "common/host.h"
#include "ui/qt_host.h"

namespace vt::ui {

namespace {

QPointer<QTextBrowser>& Viewer() {
    static QPointer<QTextBrowser> v;
    return v;
}

}  // namespace

QString HelpFilePath() {
    QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.html"));
    if (QFileInfo::exists(beside)) return beside;
#ifdef VANTOREL_SOURCE_HELP
    // A program run from a build folder without the copy (the tests).
    QString src = QDir(QStringLiteral(VANTOREL_SOURCE_HELP)).filePath(QStringLiteral("index.html"));
    if (QFileInfo::exists(src)) return src;
#endif
    return beside;
}

void ShowHelpContext(int context) {
    QString path = HelpFilePath();
    if (!QFileInfo::exists(path)) {
        vt::MsgBox("The help file " + S(path) + " cannot be found.", vbOKOnly | vbExclamation, vt::AppTitle());
        return;
    }
    auto& v = Viewer();
    if (!v) {
        v = new QTextBrowser();
        v->setAttribute(Qt::WA_DeleteOnClose, true);
        v->setOpenExternalLinks(true);
        v->setWindowTitle(QStringLiteral("Vantorel Help"));
        v->resize(640, 560);
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (context > 0) url.setFragment(QString::number(context));
    v->setSource(url);
    if (context > 0) v->scrollToAnchor(QString::number(context));
    v->show();
    v->raise();
    v->activateWindow();
}

void ShowHelpContents() { ShowHelpContext(0); }

void CloseHelp() {
    if (Viewer()) Viewer()->close();
}

QString HelpShownUrl() { return Viewer() ? Viewer()->source().toString() : QString(); }

}  // namespace vt::ui
