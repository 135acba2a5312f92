// Menus of the frame and the child windows, built from a caption and an
// object name each (the name is how tests and the accessibility tree find
// an item). An item without a handler is shown disabled.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QString>

namespace vt::ui {

inline QMenu* AddMenu(QMenuBar* bar, const char* caption, const char* name) {
    QMenu* m = bar->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

inline QMenu* AddSubMenu(QMenu* parent, const char* caption, const char* name) {
    QMenu* m = parent->addMenu(QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

inline void AddSeparator(QMenu* m, const char* name) {
    m->addSeparator()->setObjectName(QString::fromLatin1(name));
}

// An item calling receiver->*slot when chosen; disabled without a slot.
template <class W>
QAction* AddItem(QMenu* m, const char* caption, const char* name, W* receiver, void (W::*slot)() = nullptr) {
    QAction* a = m->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (slot)
        QObject::connect(a, &QAction::triggered, receiver, slot);
    else
        a->setEnabled(false);
    return a;
}

}  // namespace vt::ui
