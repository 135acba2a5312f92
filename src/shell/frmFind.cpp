/*
 * Searches the text of the window in Caller, which the opener has to set first. Each press of Find
 * starts from the caller's current selection and moves it to the match, so repeated presses step
 * through the text. The search text is kept in a program-wide variable that outlives the dialog.
 */
#include "shell/frmFind.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/host.h"
#include "ui/editors.h"
#include "session/globals.h"
#include "ui/load_on_show.h"
#include "ui/qt_host.h"

namespace vt {

frmFind::frmFind(QWidget* parent) : OnceDialog(parent) {
    setWindowTitle(QStringLiteral("Dialog Caption"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    Label1 = new QLabel(QStringLiteral("String to Find"), this);
    txtFindString = new QLineEdit(this);
    txtFindString->setObjectName(QStringLiteral("txtFindString"));
    txtFindString->setMinimumWidth(280);
    Label1->setBuddy(txtFindString);
    OKButton = new QPushButton(QStringLiteral("&Find"), this);
    CancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton->setAutoDefault(false);
    connect(OKButton, &QPushButton::clicked, this, &frmFind::OKButton_Click);
    connect(CancelButton, &QPushButton::clicked, this, &frmFind::CancelButton_Click);

    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(txtFindString);
    auto* h = new QHBoxLayout;
    h->addWidget(OKButton);
    h->addWidget(CancelButton);
    v->addLayout(h);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui::OnFirstShow(this, [this] { Form_Load(); });
}

void frmFind::Form_Load() {
    // Before the first search the variable may hold no text. The selection lets typing replace the
    // old text.
    txtFindString->setText(gLastFind.IsText() ? ui::Q(gLastFind.Text()) : QString());
    txtFindString->selectAll();
}

void frmFind::OKButton_Click() {
    QString what = txtFindString->text();
    gLastFind = Variant(ui::S(what));
    // Caller turns null when its window is destroyed, and the cast also gives null for a widget
    // that cannot be searched.
    auto* ed = dynamic_cast<ui::FindTarget*>(Caller.data());
    if (!ed) return;

    QString text = ed->FindText();
    int s = ed->FindSelStart();
    // With a selection at 4, start is 6, which is index 5 below, so the match at 4 is not found
    // again.
    int start = (s == 0 || s == 1) ? 1 : s + 2;  // 1-based
    // As InStr: a start beyond the text finds nothing.
    qsizetype p = -1;
    if (start <= text.size() + 1) p = text.indexOf(what, start - 1, Qt::CaseInsensitive);
    // An empty search text matches at any index; at the end of the text that counts as not found.
    if (p < 0 || (what.isEmpty() && start > text.size())) {
        vt::MsgBox("Not Found!", vbOKOnly, vt::AppTitle());
        return;
    }
    ed->FindSelect(static_cast<int>(p), static_cast<int>(what.size()));
}

void frmFind::CancelButton_Click() { close(); }

}  // namespace vt
