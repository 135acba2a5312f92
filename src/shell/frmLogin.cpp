/*
 * Takes the user from the stored settings to an open connection. The first show loads the
 * settings, allocates the ODBC environment and lists the data sources. A successful login then
 * applies the commit mode and isolation level, readies the shared statement, saves the names and
 * shows the main frame. Leaving in another way frees the environment and ends the program;
 * loggedIn_ tells the two endings apart when the dialog closes.
 */
#include "shell/frmLogin.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/convert.h"
#include "common/host.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "session/settings.h"
#include "shell/MainMdi.h"
#include "shell/settings_store.h"
#include "ui/help_viewer.h"
#include "ui/load_on_show.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"

namespace vt {

frmLogin* frmLogin::Instance() { return ui::SingleInstance<frmLogin>::Instance(); }
frmLogin* frmLogin::IfOpen() { return ui::SingleInstance<frmLogin>::IfOpen(); }

frmLogin::frmLogin(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login to DB2"));
    setObjectName(QStringLiteral("frmLogin"));

    Label1 = new QLabel(QStringLiteral("Data Source Name  (DSN)"), this);
    dsn = new QComboBox(this);
    dsn->setObjectName(QStringLiteral("dsn"));
    dsn->setEditable(true);
    // A name typed by hand is used as it stands but does not join the list.
    dsn->setInsertPolicy(QComboBox::NoInsert);
    dsn->setMinimumWidth(260);
    Label2 = new QLabel(QStringLiteral("User ID (UID)"), this);
    uid = new QLineEdit(this);
    uid->setObjectName(QStringLiteral("uid"));
    Label3 = new QLabel(QStringLiteral("Password (PWD)"), this);
    pwd = new QLineEdit(this);
    pwd->setObjectName(QStringLiteral("pwd"));
    pwd->setEchoMode(QLineEdit::Password);
    // One "*" for each character typed, whatever the style's own mark.
    pwd->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    Label1->setBuddy(dsn);
    Label2->setBuddy(uid);
    Label3->setBuddy(pwd);

    Command1 = new QPushButton(QStringLiteral("&Login"), this);
    Command3 = new QPushButton(QStringLiteral("&Help"), this);
    Command2 = new QPushButton(QStringLiteral("E&xit"), this);
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    Command3->setAutoDefault(false);
    Command2->setAutoDefault(false);
    Option1 = new QRadioButton(QStringLiteral("DB2 on an AS/400"), this);
    Option2 = new QRadioButton(QStringLiteral("DB2 Universal"), this);
    // DB2 on an AS/400 is the preset choice; the login turns it into gUniversal 0.
    Option1->setChecked(true);

    auto* boxes = new QVBoxLayout;
    boxes->addWidget(Label1);
    boxes->addWidget(dsn);
    boxes->addWidget(Label2);
    boxes->addWidget(uid);
    boxes->addWidget(Label3);
    boxes->addWidget(pwd);
    boxes->addSpacing(6);
    boxes->addWidget(Option1);
    boxes->addWidget(Option2);
    boxes->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command3);
    buttons->addWidget(Command2);
    buttons->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(boxes, 1);
    top->addSpacing(10);
    top->addLayout(buttons);

    setTabOrder(dsn, uid);
    setTabOrder(uid, pwd);
    setTabOrder(pwd, Command1);
    setTabOrder(Command1, Command3);
    setTabOrder(Command3, Command2);
    setTabOrder(Command2, Option1);
    setTabOrder(Option1, Option2);

    connect(Command1, &QPushButton::clicked, this, &frmLogin::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmLogin::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmLogin::Command3_Click);
    ui::OnFirstShow(this, [this] { Form_Load(); });
}

void frmLogin::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Data source and user id are usually filled from the settings, so typing starts at the
    // password.
    FocusPassword();
    // Once the window system has placed the dialog, its focus is set again.
    QTimer::singleShot(0, this, [this] { FocusPassword(); });
}

void frmLogin::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // The event arrives on losing activation as well as on gaining it; only the gain moves the
    // focus.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) FocusPassword();
}

void frmLogin::FocusPassword() {
    if (isVisible()) pwd->setFocus(Qt::OtherFocusReason);
}

void frmLogin::Form_Load() {
    SettingsStore& store = Settings();
    dsn->setEditText(ui::Q(store.GetSetting(keys::AS400Default, "")));
    uid->setText(ui::Q(store.GetSetting(keys::AS400DefaultU, "")));
    // Must come before a login, which reads gAutoCommit and gIsolation.
    LoadStartupSettings(store, ui::S(QApplication::applicationDirPath()));

    // Both the listing of data sources below and the later connect need the environment.
    AllocEnv();

    // The first item added to an empty combo box becomes current and replaces the edit text, so
    // the stored name is kept here and put back after the loop.
    QString stored = dsn->currentText();
    Variant list = DataSources();
    // Anything but an array means there are no names to offer; a name can still be typed.
    if (list.IsArray()) {
        for (int32_t r = list.LBound(1); r <= list.UBound(1); ++r) {
            // Each row is a data source, and its first column is the name.
            const Variant& name = list.At(r, list.LBound(2));
            dsn->addItem(ui::Q(name.IsText() ? name.Text() : std::string()));
        }
    }
    dsn->setEditText(stored);
}

void frmLogin::Command1_Click() {
    setCursor(Qt::WaitCursor);
    // Trimmed and in upper case, so " mydsn " connects as MYDSN and is saved in that form.
    std::string d = UCase(Trim(ui::S(dsn->currentText())));
    std::string u = UCase(Trim(ui::S(uid->text())));
    bool ok;
    {
        std::string p = UCase(Trim(ui::S(pwd->text())));
        ok = gCon()->Connect(d, u, p);
        std::fill(p.begin(), p.end(), '\0');
    }
    unsetCursor();
    // The dialog stays open for another try, and the stored names are untouched.
    if (!ok) {
        vt::MsgBox("Invalid Data Scource, User ID  or Password!", vbOKOnly | vbQuestion, "Error");
        return;
    }

    // The separator joins qualifier, library and object names; a driver that
    // does not tell gets the usual ".".
    try {
        Variant sep;
        int16_t size = 0;
        gCon()->GetInfoChar_XX(SQL_QUALIFIER_NAME_SEPARATOR, sep, size);
        gQualSep = sep;
    } catch (const std::exception&) {
        gQualSep = Variant(".");
    }

    // Needs the open connection; the mode comes from the settings loaded on first show.
    if (gAutoCommit) {
        gCon()->SetACOn();
        vt::MsgBox(
            "Warning... Autocommit is ON.  Any statements executed will be commited immedeatly upon completion of "
            "execution.  To turn autocommit off, go to the Environment -> Options menu.",
            vbOKOnly | vbQuestion, "Informational Message");
    } else {
        gCon()->SetACOff();
    }
    gCon()->SIL(gIsolation);
    // The shared statement is made on the connection only after its commit mode and isolation
    // level are set.
    gStmt()->Make(gCon());
    gUniversal = Option1->isChecked() ? 0 : 1;

    SettingsStore& store = Settings();
    // Saved only after a successful connect, so a mistyped name does not replace a good one.
    store.SaveSetting(keys::AS400Default, d);
    store.SaveSetting(keys::AS400DefaultU, u);

    pwd->clear();
    // The frame appears before the dialog goes. Qt by default ends the application when its last
    // visible window closes.
    MainMdi::Instance()->show();
    // Must precede close(): closing a visible QDialog calls reject(), which would otherwise take
    // the exit route and end the program.
    loggedIn_ = true;
    close();
}

void frmLogin::Command2_Click() {
    FreeEnv();
    loggedIn_ = true;  // nothing more to do when the dialog goes
    // The qualified call skips the override below and just hides the dialog.
    QDialog::reject();
    close();
    QCoreApplication::quit();
}

// Escape and the window's close button arrive here. Before a login they count as Exit; after one
// the dialog simply closes.
void frmLogin::reject() {
    if (loggedIn_) {
        QDialog::reject();
        return;
    }
    Command2_Click();
}

void frmLogin::Command3_Click() { ui::ShowHelpContents(); }

}  // namespace vt
