// The frame's and the editor's menu items that open a modal dialog which
// exists once: each item opens the dialog, look() sees it while it is up,
// and its Cancel (Command2) closes it again.
#pragma once

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <functional>
#include <vector>

#include "gui_support.h"

namespace guitest {

template <class Dialog>
void ExpectItemsOpenModal(const std::vector<QAction*>& items, const std::function<void(Dialog*)>& look = {}) {
    for (QAction* item : items) {
        SCOPED_TRACE(item->objectName().toStdString());
        ASSERT_TRUE(item->isEnabled());
        bool seen = false;
        QTimer::singleShot(0, [&] {
            Dialog* d = Dialog::IfOpen();
            if (!d) return;
            seen = d->isVisible() && d->isModal();
            if (seen && look) look(d);
            d->Command2->click();
        });
        item->trigger();
        Settle();
        EXPECT_TRUE(seen);
        EXPECT_EQ(Dialog::IfOpen(), nullptr);
    }
}

// Activates the dialog, puts the focus on the control named `first`, then on
// `enter` (a control of the dialog), and presses Enter there.
inline void EnterAfterFocusing(QWidget* dialog, const char* first, const char* enter) {
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    for (const char* name : {first, enter}) {
        auto* b = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        b->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(b->hasFocus()) << name;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
}

}  // namespace guitest
