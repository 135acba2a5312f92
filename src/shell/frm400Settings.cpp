/*
 * Shows the attributes of the AS/400 job behind the connection and lets some of them be changed.
 * On first show it calls a stored procedure on the program-wide statement and spreads the output
 * parameters over the boxes. If the host lacks the procedure, it writes the job log to a work
 * table and takes just the job's name, user and number from there. Change Job checks the editable
 * boxes, builds a CHGJOB command from them and sends it through QCMDEXC. Load, fallback and change
 * all use the same statement, one after the other.
 */
#include "shell/frm400Settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "common/convert.h"
#include "common/format.h"
#include "common/host.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "session/qcmdexc.h"
#include "ui/load_on_show.h"
#include "ui/qt_host.h"

namespace vt {

namespace {

// The native error of a procedure the host does not have.
constexpr int32_t kObjectNotFound = -204;
// Must agree with the number of markers in the call text; it is also the position of the last
// parameter, the current user.
constexpr int kJobParameters = 14;

const char* const kNoProcedureTitle = "Cannot execute the job number procedure.";
const char* const kNoProcedureText =
    "Procedure not found.  Ensure that 1) you have created the procedure per the instruction in the documentation. "
    "2) you have set the proper library and procedure name in the options panel if you did not use the default "
    "procedure name and library. Vantorel can only display the basic job information without the procedure anb job "
    "performance information can not be changed.";
// The second argument is the length of the command between the quotes, here 81 characters. Whoever
// edits the command must count it again.
const char* const kDspJobLog =
    "CALL QSYS.QCMDEXC('QSYS/DSPJOBLOG OUTPUT(*OUTFILE) OUTFILE(QTEMP/QAUGDBJOBN) OUTMBR(*FIRST *REPLACE)',"
    "0000000081.00000)";
// QMHJOB holds the qualified job name in fixed columns: the name in 1 to 10, the user in 11 to 20,
// the number in 21 to 26.
const char* const kJobOfLog =
    "SELECT SUBSTRING(QMHJOB,1,10) AS JOBNAME,SUBSTRING(QMHJOB,11,10) AS USERNAME,SUBSTRING(QMHJOB, 21, 6) As JOBNUM "
    "FROM QTEMP.QAUGDBJOBN WHERE QMHMID = 'CPIAD02'";

// A value as a box shows it: NULL (and a value that cannot be read) as an
// empty box.
QString Shown(const Variant& v) {
    if (v.IsEmpty() || v.IsNull() || v.IsError()) return QString();
    return ui::Q(GeneralText(v));
}

// Box text goes into the command without outer blanks, so padding from the host does not end up
// inside a qualified name.
std::string Box(const QLineEdit* e) { return Trim(ui::S(e->text())); }

}  // namespace



frm400Settings::frm400Settings(QWidget* parent) : OnceDialog(parent) {
    setObjectName(QStringLiteral("frm400Settings"));
    setWindowTitle(QStringLiteral("AS/400 Job Information Window"));
    // A window of its own with a fixed border, not a child of the frame.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* grid = new QGridLayout;
    // Makes one labelled box in a grid cell. The label is the box's buddy, so a shortcut in its
    // text would move the focus to the box.
    auto box = [this, grid](const char* name, const char* label, bool editable, int row, int col) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(!editable);
        auto* l = new QLabel(QString::fromUtf8(label), this);
        l->setBuddy(e);
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        cell->addWidget(l);
        cell->addWidget(e);
        grid->addLayout(cell, row, col);
        return e;
    };
    auto list = [this](const char* name) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        // Room for three lines of text, with 12 pixels over for frame and margins.
        e->setFixedHeight(fontMetrics().lineSpacing() * 3 + 12);
        return e;
    };

    JOB = box("JOB", "Job Name", false, 0, 0);
    USER = box("USER", "User", false, 0, 1);
    NBR = box("NBR", "Job #", false, 0, 2);
    LOGLVL = box("LOGLVL", "LogLvl", true, 0, 3);
    LOGSEV = box("LOGSEV", "Severity", true, 0, 4);
    LOGTYPE = box("LOGTYPE", "LogType", true, 1, 0);
    OUTQ = box("OUTQ", "Output Q", false, 1, 1);
    OUTQLIB = box("OUTQLIB", "Output Q Lib", false, 1, 2);
    RUNPTY = box("RUNPTY", "Run Prio", true, 1, 3);
    TIMESLICE = box("TIMESLICE", "Timeslice", true, 1, 4);
    CURLIB = box("CURLIB", "Current Library", false, 2, 0);
    CURUSER = box("CURUSER", "Current User Profile", false, 2, 1);

    Command1 = new QPushButton(QStringLiteral("&Change Job"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("Canc&el"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // Enter and Escape both close the window: Cancel is the default button.
    // A button with the focus takes Enter itself, so Enter on Change Job
    // changes the job.
    Command1->setAutoDefault(true);
    Command2->setAutoDefault(true);
    Command2->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frm400Settings::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frm400Settings::Command2_Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    // The buttons share the third row with the two boxes placed there, spanning the remaining
    // columns 2 to 4.
    grid->addLayout(buttons, 2, 2, 1, 3, Qt::AlignBottom);
    for (int c = 0; c < 5; ++c) grid->setColumnMinimumWidth(c, 130);

    SYSLIBL = list("SYSLIBL");
    USRLIBL = list("USRLIBL");
    auto* v = new QVBoxLayout(this);
    v->addLayout(grid);
    v->addWidget(new QLabel(QStringLiteral("System Library List"), this));
    v->addWidget(SYSLIBL);
    v->addWidget(new QLabel(QStringLiteral("User Library List"), this));
    v->addWidget(USRLIBL);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    ui::OnFirstShow(this, [this] { Form_Load(); });
}

// Library, separator and procedure come from the program-wide variables, which must be loaded by
// now. With MYLIB, "." and JOBINFO the text starts "call MYLIB.JOBINFO (?,". There is one marker
// for each of the procedure's 14 parameters.
std::string frm400Settings::JobInfoCall() {
    return "call " + Trim(TextOrEmpty(gJobLib)) + TextOrEmpty(gQualSep) + Trim(TextOrEmpty(gJobProc)) +
           " (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
}

void frm400Settings::Form_Load() {
    odbcstmt& st = *gStmt();
    if (!st.ProcPrep(JobInfoCall())) {
        // The driver hands out a diagnostic once: the one read for its
        // native code is the one shown.
        const Variant diagnostic = st.ErrData();
        // Element 1 of the diagnostic is the native error code. Only a missing procedure leads to
        // the job log; another failure is shown as it is.
        if (diagnostic.At(1).IntValue() == kObjectNotFound)
            ReadJobLog();
        else
            ShowDiagnostic(diagnostic);
        return;
    }
    // Every parameter must be bound before the call runs, the ones read back afterwards included.
    // Parameter numbers start at 1.
    for (int i = 1; i <= st.Nparms(); ++i) st.BindProcParm(st.ProcParmDefault(i), i);
    if (!st.Execute()) {
        st.Errd();
        return;
    }
    // The procedure's values in the order of its parameters.
    QLineEdit* const boxes[] = {JOB,     USER,   NBR,    LOGLVL, LOGSEV,    LOGTYPE,
                                OUTQ,    OUTQLIB, RUNPTY, TIMESLICE};
    // Box i shows parameter i + 1: JOB is parameter 1, TIMESLICE parameter 10. The array's order
    // is therefore part of the contract with the procedure.
    for (int i = 0; i < 10; ++i) boxes[i]->setText(Shown(st.GetParm(i + 1)));
    // The last four do not follow the window's layout: user library list, current library, system
    // library list, current user.
    USRLIBL->setPlainText(Shown(st.GetParm(11)));
    CURLIB->setText(Shown(st.GetParm(12)));
    SYSLIBL->setPlainText(Shown(st.GetParm(13)));
    CURUSER->setText(Shown(st.GetParm(kJobParameters)));
}

// Works in two steps: the first command writes the job log to a table, the second reads the job's
// identity from it. Both must run on the same connection, because QTEMP is private to each host
// job.
void frm400Settings::ReadJobLog() {
    odbcstmt& st = *gStmt();
    st.Cancel();
    vt::MsgBox(kNoProcedureText, vbOKOnly, kNoProcedureTitle);
    if (st.Prep(kDspJobLog)) st.Execute();
    if (st.Prep(kJobOfLog)) st.Execute();
    if (!st.Fetch()) return;
    JOB->setText(Shown(st.Getc(1)));
    USER->setText(Shown(st.Getc(2)));
    NBR->setText(Shown(st.Getc(3)));
    // Only the job's identity is known on this path. The command also needs run priority, time
    // slice and log values, so changing the job is switched off.
    Command1->setEnabled(false);
    st.Cancel();
}

// The host wants number/user/name, the reverse of the order on screen. A result might read: chgjob
// JOB(123456/QUSER/QZDASOINIT) RUNPTY(20) LOG(4 0 *SECLVL) TIMESLICE(2000).
std::string frm400Settings::ChangeJobCommand() const {
    return "chgjob JOB(" + Box(NBR) + "/" + Box(USER) + "/" + Box(JOB) + ") RUNPTY(" + Box(RUNPTY) + ") LOG(" +
           Box(LOGLVL) + " " + Box(LOGSEV) + " " + UCase(Box(LOGTYPE)) + ") TIMESLICE(" + Box(TIMESLICE) + ")";
}

// Checks run one at a time and stop at the first failure, with one message and the window left
// open. Nothing is sent to the host until all of them pass.
void frm400Settings::Command1_Click() {
    struct Check {
        QLineEdit* box;
        double low, high;
        const char* notNumber;
        const char* outOfRange;
    };
    // Stands for no practical upper limit, so the time slice can use the same range test as the
    // others.
    const double any = 1e308;
    // The numeric checks are in two groups because the log type is tested between them. The user
    // meets the messages in the order run priority, time slice, log type, severity, level.
    const Check before[] = {
        {RUNPTY, 0, 99, "Run priority must be a number", "Run priority must be between 0 and 99"},
        {TIMESLICE, 100, any, "Timeslice must be a number", "Timeslice must be greater than 100"},
    };
    const Check after[] = {
        {LOGSEV, 0, 99, "Log severity must be a number", "Log severity must be between 0 and 99"},
        {LOGLVL, 0, 4, "Log level must be a number", "Log level must be between 0 and 4"},
    };
    // Returns true when the box is refused, after telling the user why. The text must parse as a
    // number before its range is tested. Both ends belong to the range: a run priority of 99
    // passes, 100 does not.
    auto fails = [](const Check& c) {
        auto v = ParseNumber(ui::S(c.box->text()));
        if (!v) {
            vt::MsgBox(c.notNumber, vbOKOnly | vbQuestion, "User Error");
            return true;
        }
        if (*v < c.low || *v > c.high) {
            vt::MsgBox(c.outOfRange, vbOKOnly | vbQuestion, "User Error");
            return true;
        }
        return false;
    };
    for (const auto& c : before)
        if (fails(c)) return;
    // Raised to upper case so that "*msg" is accepted. The box keeps what was typed, which is why
    // the command builder raises it again.
    const std::string type = UCase(Box(LOGTYPE));
    if (type != "*MSG" && type != "*SAME" && type != "*SECLVL" && type != "*NOLIST") {
        vt::MsgBox("Invalid log type!  Must be *SAME,*MSG,*NOLIST or *SECLVL", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    for (const auto& c : after)
        if (fails(c)) return;

    // A quote typed into a box is doubled inside the literal, so that it
    // reaches the host as typed and cannot end the command early.
    odbcstmt& st = *gStmt();
    // The command is wrapped in a QCMDEXC call together with its length. The sample command shown
    // at the builder has 79 characters, so its call ends in ,0000000079.00000).
    if (st.Prep(QcmdexcCall(ChangeJobCommand(), TextOrEmpty(gQualSep)))) st.Execute();
    close();
}

void frm400Settings::Command2_Click() { close(); }


}  // namespace vt
