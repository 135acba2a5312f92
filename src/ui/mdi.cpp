/*
 * Keeps one global pointer to the frame's area and wraps each child widget in a sub-window of it.
 * The other helpers start from the child widget, find its wrapper through its parent, and act on
 * the widget itself when it has none. A child's menu bar travels as a property of the child, so
 * reading it back needs no knowledge of the child's class.
 */
#include "ui/mdi.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace vt::ui {

namespace {
QPointer<QMdiArea>& Area() {
    // The guarded pointer turns null by itself when the area is destroyed, so FrameArea never
    // returns a dangling one.
    static QPointer<QMdiArea> a;
    return a;
}
const char* const kChildMenus = "vtChildMenus";
}  // namespace

void SetFrameArea(QMdiArea* area) { Area() = area; }
QMdiArea* FrameArea() { return Area().data(); }

QMdiSubWindow* AddChild(QWidget* w) {
    w->setAttribute(Qt::WA_DeleteOnClose, true);
    QMdiArea* area = FrameArea();
    if (!area) {
        w->show();
        return nullptr;
    }
    auto* sub = area->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose, true);
    sub->show();
    area->setActiveSubWindow(sub);
    return sub;
}

QMdiSubWindow* SubWindowOf(QWidget* w) {
    if (!w) return nullptr;
    return qobject_cast<QMdiSubWindow*>(w->parentWidget());
}

void NoMaximizeFrame(QMdiSubWindow* sub) {
    sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        Qt::WindowCloseButtonHint);
}

void BringToFront(QWidget* w) {
    if (auto* sub = SubWindowOf(w)) {
        sub->show();
        sub->raise();
        if (auto* area = sub->mdiArea()) area->setActiveSubWindow(sub);
    } else if (w) {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

void CloseChild(QWidget* w) {
    if (auto* sub = SubWindowOf(w))
        sub->close();
    else if (w)
        w->close();
}

void SetChildMenus(QWidget* child, QMenuBar* bar) {
    bar->setObjectName(QString::fromLatin1(kChildMenus));
    bar->setNativeMenuBar(false);
    bar->hide();
    // Stored as a QObject pointer because ChildMenus reads the property back as that very type
    // before casting it down.
    child->setProperty(kChildMenus, QVariant::fromValue(static_cast<QObject*>(bar)));
}

QMenuBar* ChildMenus(QWidget* child) {
    if (!child) return nullptr;
    return qobject_cast<QMenuBar*>(child->property(kChildMenus).value<QObject*>());
}

void MakeWindowsMenu(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        menu->clear();
        QMdiArea* area = FrameArea();
        if (!area) return;
        int n = 0;
        for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::CreationOrder)) {
            ++n;
            QString caption = sub->windowTitle();
            // A single ampersand would mark a shortcut key: "R&D" must become "R&&D" to show as
            // written.
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // Only items 1 to 9 get their digit as shortcut; from 10 on the number is plain text.
            QAction* a = menu->addAction((n < 10 ? QStringLiteral("&%1 ").arg(n) : QStringLiteral("%1 ").arg(n)) + caption);
            a->setCheckable(true);
            a->setChecked(sub == area->activeSubWindow());
            QPointer<QMdiSubWindow> target(sub);
            QObject::connect(a, &QAction::triggered, menu, [target] {
                if (target && target->mdiArea()) target->mdiArea()->setActiveSubWindow(target);
            });
        }
    });
}

void CenterOnScreen(QWidget* w) {
    w->adjustSize();
    QScreen* sc = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!sc) return;
    const QRect avail = sc->availableGeometry();
    QRect r = w->frameGeometry();
    r.moveCenter(avail.center());
    // Clamped after centring, so a window larger than the screen keeps its title bar and left edge
    // in view.
    r.moveTop(std::max(r.top(), avail.top()));
    r.moveLeft(std::max(r.left(), avail.left()));
    w->move(r.topLeft());
}

}  // namespace vt::ui
