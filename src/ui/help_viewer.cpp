#include "ui/help_viewer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <algorithm>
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

// The whole window, its frame included, on the screen of the program's
// active window: smaller where the screen is, moved up and left where its
// edge would stand beyond the screen's.
void KeepOnScreen(QWidget* w) {
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow(); active && active != w) screen = active->screen();
    if (!screen) screen = w->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    // Before the window system has framed the window, allow for a title bar.
    const int frameW = std::max(frame.width() - w->width(), 0);
    const int frameH = std::max(frame.height() - w->height(), 32);
    const QSize inner(std::min(w->width(), avail.width() - frameW), std::min(w->height(), avail.height() - frameH));
    if (inner != w->size()) w->resize(inner);
    frame = QRect(w->frameGeometry().topLeft(), QSize(inner.width() + frameW, inner.height() + frameH));
    QPoint to = frame.topLeft();
    if (frame.right() > avail.right()) to.setX(avail.right() - frame.width() + 1);
    if (frame.bottom() > avail.bottom()) to.setY(avail.bottom() - frame.height() + 1);
    to.setX(std::max(to.x(), avail.left()));
    to.setY(std::max(to.y(), avail.top()));
    if (to != w->frameGeometry().topLeft()) w->move(to);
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
    KeepOnScreen(v);
    v->raise();
    v->activateWindow();
}

void ShowHelpContents() { ShowHelpContext(0); }

void CloseHelp() {
    if (Viewer()) Viewer()->close();
}

QWidget* HelpWindow() { return Viewer().data(); }

QString HelpShownUrl() { return Viewer() ? Viewer()->source().toString() : QString(); }

}  // namespace vt::ui
