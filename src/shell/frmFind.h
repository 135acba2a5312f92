// The find dialog of the editor windows: searches the caller's text without
// regard to case from just after the start of its selection, and selects
// the match. The text last searched for is offered again next time.
#pragma once

#include <QPointer>

#include "ui/once_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

class frmFind : public ui::OnceDialog<frmFind> {
    Q_OBJECT
public:
    explicit frmFind(QWidget* parent = nullptr);

    // The window searched: a widget that is a ui::FindTarget.
    QPointer<QWidget> Caller;

    QLabel* Label1;
    QLineEdit* txtFindString;
    QPushButton* OKButton;
    QPushButton* CancelButton;

public slots:
    void OKButton_Click();
    void CancelButton_Click();

private:
    void Form_Load();
};

}  // namespace vt
