/*
 * Builds the options panel, fills it from the program-wide globals when it is first shown, and
 * carries out a save. Command1_Click does the save as one sequence: the four number boxes are
 * tested before anything is changed, then autocommit and isolation go to the connection, then the
 * directory is tested, and last the remaining globals and the settings store are written. The
 * globals are the state shared with the rest of the program; the widgets hold only what the user
 * is editing. Steps that talk to the database use the connection given by gCon().
 */
#include "shell/frmOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "common/convert.h"
#include "common/host.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "session/qcmdexc.h"
#include "session/settings.h"
#include "shell/settings_store.h"
#include "ui/load_on_show.h"
#include "ui/qt_host.h"

namespace vt {

namespace {

// Shown when a save ends with autocommit on and isolation index 2 in force; any other index with
// autocommit on gives kAutoCommitNotice.
const char* const kNoneNotice =
    "Because you have set AutoCommit on and Isolation to *CHG, you are now in implied commit mode *NONE.  You may "
    "now work on non Journaled Tables.";
const char* const kAutoCommitNotice =
    "Autocommit is now ON!  Commit and Rollback are non functional.  Each operation will be commited as soon as "
    "execution is finished.  No transactional recover can be made.  However, locks can be thrown but will be "
    "released upon completion of statement execution.";

// One number box of the panel: its message when the text is no number and
// when it exceeds its limit.
struct NumberCheck {
    // Points at a box of the panel; the table does not own it.
    QLineEdit* box;
    // The largest value accepted: with a limit of 1000, 1000 passes and 1001 is refused.
    int32_t limit;
    const char* notNumber;
    const char* tooLarge;
};

// Runs a host command on a statement of its own; the results are not
// looked at.
void SendHostCommand(const std::string& command) {
    // The statement belongs to this call alone, so no other statement's results are disturbed.
    // Execute is skipped when Prep fails, while Kill runs in both cases. Nothing is returned, so
    // callers cannot tell whether the host accepted the command.
    auto st = std::make_shared<odbcstmt>();
    st->Make(gCon());
    if (st->Prep(QcmdexcCall(command, TextOrEmpty(gQualSep)))) st->Execute();
    st->Kill();
}

}  // namespace



frmOptions::frmOptions(QWidget* parent) : OnceDialog(parent) {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options Panel"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // Sets the object name and returns the same pointer with its own type, so creation, naming and
    // assignment fit in one expression.
    auto named = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    Label1 = named(new QLabel(QStringLiteral("ExtFetch Rows"), this), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Data Display Rows"), this), "Label2");
    Label3 = named(new QLabel(QStringLiteral("Speed Test Rows"), this), "Label3");
    Label4 = named(new QLabel(QStringLiteral("LongVar Return Chars"), this), "Label4");
    Label5 = named(new QLabel(QStringLiteral("Vantorel Database Directory"), this), "Label5");
    Label6 = named(new QLabel(QStringLiteral("Job Info Proc Name"), this), "Label6");
    Label7 = named(new QLabel(QStringLiteral("Job Info Proc Lib"), this), "Label7");
    Text1 = named(new QLineEdit(this), "Text1");
    Text2 = named(new QLineEdit(this), "Text2");
    Text3 = named(new QLineEdit(this), "Text3");
    Text4 = named(new QLineEdit(this), "Text4");
    Text5 = named(new QLineEdit(this), "Text5");
    Text6 = named(new QLineEdit(this), "Text6");
    Text7 = named(new QLineEdit(this), "Text7");
    cb_extended_fetch = named(new QCheckBox(QStringLiteral("Use Extended Fetch"), this), "cb_extended_fetch");
    Check2 = named(new QCheckBox(QStringLiteral("AutoCommit"), this), "Check2");
    Check1 = named(new QCheckBox(QStringLiteral("As400 Debug ON"), this), "Check1");
    Frame1 = named(new QGroupBox(QStringLiteral("Isolation Level"), this), "Frame1");
    // The three buttons have Frame1 as parent because Qt makes radio buttons exclusive among those
    // with the same parent.
    chg = named(new QRadioButton(QStringLiteral("Read Uncommitted (*CHG)"), Frame1), "chg");
    rr = named(new QRadioButton(QStringLiteral("Read Repeatability (*RR)"), Frame1), "rr");
    cs = named(new QRadioButton(QStringLiteral("Cursor Stability (*CS)"), Frame1), "cs");
    Command1 = named(new QPushButton(QStringLiteral("&Save Options"), this), "Command1");
    Command2 = named(new QPushButton(QStringLiteral("&Cancel"), this), "Command2");

    // Cancel is the default button: Enter in a box cancels. A button with
    // the focus takes Enter itself, so Enter on Save saves.
    Command1->setAutoDefault(true);
    Command2->setAutoDefault(true);
    Command2->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmOptions::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmOptions::Command2_Click);

    QLabel* labels[] = {Label1, Label2, Label3, Label4, Label5, Label6, Label7};
    // Paired with labels by position; both arrays must keep the same order and length, since the
    // loop below places pair i in grid row i.
    QLineEdit* boxes[] = {Text1, Text2, Text3, Text4, Text5, Text6, Text7};
    auto* grid = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        labels[i]->setBuddy(boxes[i]);
        grid->addWidget(labels[i], i, 0);
        grid->addWidget(boxes[i], i, 1);
    }
    Text5->setMinimumWidth(320);

    auto* iso = new QVBoxLayout(Frame1);
    iso->addWidget(chg);
    iso->addWidget(rr);
    iso->addWidget(cs);

    auto* checks = new QVBoxLayout;
    checks->addWidget(cb_extended_fetch);
    checks->addWidget(Check2);
    checks->addWidget(Check1);
    checks->addWidget(Frame1);
    checks->addStretch();

    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addSpacing(12);
    top->addLayout(checks);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);

    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(buttons);
    // Ties the dialog to the size its layout asks for, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The loading is left to the first showing, so the widgets take the globals as they stand then
    // and not as they were at construction.
    ui::OnFirstShow(this, [this] { Form_Load(); });
}

// Copies the globals into the widgets and changes no setting. Exclusiveness is switched off around
// the radio buttons because Qt does not let the checked button of an exclusive group be unchecked,
// and all three may have to end up clear.
void frmOptions::Form_Load() {
    // A stored index without a button of its own (1, 4) selects none.
    for (QRadioButton* b : {chg, rr, cs}) b->setAutoExclusive(false);
    // The mapping of index to button is 0 for cs, 2 for chg and 3 for rr. Command1_Click holds the
    // reverse mapping, so the two must change together.
    cs->setChecked(gIsolation == 0);
    chg->setChecked(gIsolation == 2);
    rr->setChecked(gIsolation == 3);
    for (QRadioButton* b : {chg, rr, cs}) b->setAutoExclusive(true);

    Check2->setChecked(gAutoCommit);
    Check1->setChecked(gDebugOn);
    Text1->setText(ui::Q(TextOrEmpty(gExtFetchRows)));
    Text2->setText(QString::number(gDataWindowRows));
    Text3->setText(QString::number(gSpeedTestRows));
    Text4->setText(ui::Q(TextOrEmpty(gLongVarChars)));
    Text5->setText(ui::Q(TextOrEmpty(gDatabaseDir)));
    Text6->setText(ui::Q(TextOrEmpty(gJobProc)));
    Text7->setText(ui::Q(TextOrEmpty(gJobLib)));
    cb_extended_fetch->setChecked(gExtFetch);
}

// Works in double until the value is known to fit. "1000.5" rounds to 1000 and passes a limit of
// 1000, while "1001.5" rounds to 1002 and is refused.
std::optional<int32_t> frmOptions::BoxValue(const std::string& text) {
    auto d = ParseNumber(text);
    if (!d) return std::nullopt;
    double r = RoundHalfEven(*d);
    // Both range tests come before the cast, because converting a double outside the int32_t range
    // is undefined. "-3000000000" ends here and gets the message for text that is no number;
    // "3000000000" becomes 2147483647 and gets the message for a value too large.
    if (r < static_cast<double>(std::numeric_limits<int32_t>::min())) return std::nullopt;
    if (r > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(r);
}

// Runs the save in numbered steps whose order matters: later steps use the globals that earlier
// ones have set, and a return on a failed test leaves the panel open for correction.
void frmOptions::Command1_Click() {
    // 1. The numbers, in this order; the first failure ends the save.
    const NumberCheck checks[] = {
        {Text1, 1000, "Extended Fetch Rows Must be a Number!", "Extended fetch rows can not be greater than 1000!"},
        {Text4, 32000, "Number of LongVarchar characters must be a number!",
         "Number of longvarchar characters can not be greater than 32000"},
        {Text2, 25000, "Data Window Rows Must be a Number!", "Data Window rows can not be greater than 25000!"},
        {Text3, 50000, "Speed Test Rows Must be a Number!", "Speed Test Rows can not be greater than 50000!"},
    };
    // Filled in the order of the checks table, which is not the order of the boxes on the panel:
    // index 1 belongs to Text4, index 2 to Text2.
    int32_t values[std::size(checks)];
    for (size_t i = 0; i < std::size(checks); ++i) {
        const NumberCheck& c = checks[i];
        auto v = BoxValue(ui::S(c.box->text()));
        if (!v) {
            vt::MsgBox(c.notNumber, vbOKOnly, vt::AppTitle());
            return;
        }
        if (*v > c.limit) {
            vt::MsgBox(c.tooLarge, vbOKOnly, vt::AppTitle());
            return;
        }
        values[i] = *v;
    }
    // These indexes follow the rows of the checks table; moving a row there means changing them
    // here.
    const int32_t extRows = values[0], longChars = values[1], dwRows = values[2], speedRows = values[3];

    // 2. The isolation index the buttons choose.
    const int16_t newIsolation = rr->isChecked() ? 3 : cs->isChecked() ? 0 : 2;

    // 3. Autocommit, applied at once.
    if (!Check2->isChecked()) {
        gAutoCommit = false;
        gCon()->SetACOff();
    } else {
        gAutoCommit = true;
        gCon()->SetACOn();
    }

    // 4. A new isolation level commits first, when the user agrees.
    if (newIsolation != gIsolation) {
        // Asked only when the index differs from the one in force. Refusing keeps the old level
        // but does not end the save: the steps below still run, and the old index is what gets
        // stored.
        int answer = vt::MsgBox("Changing Isolation Level is an IMPLIED COMMIT.\rDo you wish to continue?",
                                vbOKCancel | vbQuestion, "Decision");
        if (answer == vbOK) {
            gCon()->Commit();
            gCon()->SIL(newIsolation);
            gIsolation = newIsolation;
        }
    }

    // 5. The autocommit notice, at every save with autocommit on.
    if (gAutoCommit)
        vt::MsgBox(gIsolation == 2 ? kNoneNotice : kAutoCommitNotice, vbOKOnly | vbQuestion, "Informational Message");

    // 6. Block fetch.
    gExtFetch = cb_extended_fetch->isChecked();

    // 7, 8. The database directory.
    const std::string dir = Trim(ui::S(Text5->text()));
    // The text was trimmed first, so a box holding only blanks counts as empty.
    if (dir.empty()) {
        vt::MsgBox("Database Directory can not be an empty string!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    gDatabaseDir = Variant(dir);

    // 9. The AS/400 debug mode.
    if (!Check1->isChecked() && gDebugOn) {
        // A command is sent only when the check box differs from gDebugOn, so saving twice with
        // the box checked starts debug mode once.
        SendHostCommand("enddbg");
        gDebugOn = false;
    } else if (Check1->isChecked() && !gDebugOn) {
        SendHostCommand("strdbg updprod(*yes)");
        gDebugOn = true;
    }

    // 10. The variables.
    gExtFetchRows = Variant(extRows);
    // The values from step 1 are used, not the box texts, so the globals hold the rounded numbers.
    gLongVarChars = Variant(longChars);
    gDataWindowRows = dwRows;
    gSpeedTestRows = speedRows;
    gJobProc = Variant(ui::S(Text6->text()));
    gJobLib = Variant(ui::S(Text7->text()));

    // 11. The store.
    SettingsStore& store = Settings();
    // Writes what is now in force, so an isolation change the user refused is not stored. The
    // debug mode has no key here and is not kept by this save.
    store.SaveSetting(keys::DatabaseDirectory, TextOrEmpty(gDatabaseDir));
    store.SaveSetting(keys::ExtFetch, BoolSettingText(gExtFetch));
    store.SaveSetting(keys::ExtFetch_NR, std::to_string(extRows));
    store.SaveSetting(keys::DataWindowRows, std::to_string(gDataWindowRows));
    store.SaveSetting(keys::SpeedTestRows, std::to_string(gSpeedTestRows));
    store.SaveSetting(keys::VarcharReturnChars, std::to_string(longChars));
    store.SaveSetting(keys::IsolationLevel, std::to_string(gIsolation));
    store.SaveSetting(keys::AutoCommitState, BoolSettingText(gAutoCommit));
    store.SaveSetting(keys::JOBNOPROC, TextOrEmpty(gJobProc));
    store.SaveSetting(keys::JOBNOLIB, TextOrEmpty(gJobLib));

    // 12.
    close();
}

// Leaves without reading the widgets, so edits are dropped and no global changes.
void frmOptions::Command2_Click() { close(); }


}  // namespace vt
