// A modal dialog that exists once in the program (ui::SingleInstance): it is
// deleted when it closes, so that every opening loads it afresh, and Escape
// closes it as its Cancel button does.
#pragma once

#include <QDialog>

#include "ui/single_instance.h"

namespace vt::ui {

template <class T>
class OnceDialog : public QDialog {
public:
    using QDialog::QDialog;

    static T* Instance() { return SingleInstance<T>::Instance(); }
    static T* IfOpen() { return SingleInstance<T>::IfOpen(); }
    // Opens the one dialog, modal, and returns when it has closed.
    static void ShowModal() { Instance()->exec(); }

    void reject() override {
        // Hidden first, so that the close goes through (and deletes the
        // dialog) whether Escape or a caller's close came first.
        QDialog::reject();
        close();
    }
};

}  // namespace vt::ui
