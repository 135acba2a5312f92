// Windows that exist once in the program: reached through Instance(), which
// creates the window on first use. The window deletes itself when it closes
// (WA_DeleteOnClose), so the next use loads it afresh.
#pragma once

#include <QPointer>
#include <QWidget>

namespace vt::ui {

template <class T>
class SingleInstance {
public:
    // The open window, created when there is none.
    static T* Instance() {
        auto& p = Slot();
        if (!p) {
            p = new T();
            p->setAttribute(Qt::WA_DeleteOnClose, true);
        }
        return p;
    }
    // The open window, or nullptr.
    static T* IfOpen() { return Slot().data(); }

private:
    static QPointer<T>& Slot() {
        static QPointer<T> p;
        return p;
    }
};

}  // namespace vt::ui
