// The AS/400 job window on the PostgreSQL test source, with the host's
// services as an installation provides them (fixtures/job_info_pg.sql,
// fixtures/qsys_qcmdexc_pg.sql).
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/format.h"
#include "editor/form1.h"
#include "gui_support.h"
#include "odbc/odbc_test_env.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "shell/MainMdi.h"
#include "shell/frm400Settings.h"
#include "support/fixture_sql.h"
#include "support/host_commands.h"
#include "support/locale_scope.h"
#include "support/odbc_fixture.h"
#include "modal_items.h"

using namespace guitest;

namespace {

class JobWindowTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        odbctest::EnsureEnv();
        auto info = odbctest::Dsn(odbctest::Db::Pg);
        // The connection has to be open before the statement can be made on it.
        ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd));
        ASSERT_TRUE(vt::gStmt()->Make(vt::gCon()));
        raw = std::make_unique<testsupport::RawConnection>(info);
        ASSERT_TRUE(raw->ok()) << raw->error();
        testsupport::InstallQcmdexc(*raw);
        // Test processes running in parallel create the same objects in zemlibr, and PostgreSQL
        // can fail when two sessions replace one object at once. The lock lets them through one by
        // one. It belongs to the session, so it also goes away if raw closes early.
        raw->exec("SELECT pg_advisory_lock(74004002)");
        for (const auto& s : testsupport::FixtureStatements("job_info_pg.sql", "zemlibr")) raw->exec(s);
        raw->exec("SELECT pg_advisory_unlock(74004002)");
        vt::gQualSep = vt::Variant(".");
        // The blanks around both names are there on purpose: the call text has to come out without
        // them.
        vt::gJobLib = vt::Variant(" ZEMLIBR ");
        vt::gJobProc = vt::Variant("RETJOBINFO ");
        // The server process behind the program's connection. The job log is shared, so this
        // number picks out the rows of this test.
        pid = testsupport::ProgramBackendPid();
    }
    void TearDown() override {
        // The window is closed before the base class tears down the rest.
        if (auto* w = vt::frm400Settings::IfOpen()) w->close();
        GuiTest::TearDown();
        // Only a test that made its own schema sets this name, so the shared zemlibr is never
        // dropped here.
        if (!schema.empty()) raw->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        raw->exec("DELETE FROM qtemp.joblog WHERE backend = " + pid);
        // The raw connection goes last because the two statements above need it.
        raw.reset();
        // These are program-wide, so names such as nosuchlib must not stay for the next test.
        vt::gJobLib = vt::Variant("ZEMLIBR");
        vt::gJobProc = vt::Variant("RETJOBINFO");
    }

    // Gives each command with its length as the server received them. The commit comes first
    // because raw can't see log rows that are still inside the program's open transaction.
    std::vector<std::pair<std::string, std::string>> HostCommands() {
        vt::gCon()->Commit();
        return testsupport::HostCommandsOf(*raw, pid);
    }
    // Showing the window calls the job procedure, so the library, procedure and separator must be
    // set before this. A failed call leaves its message in host->boxes.
    vt::frm400Settings* Open() {
        auto* w = vt::frm400Settings::Instance();
        w->show();
        Settle();
        return w;
    }
    // Fills the editable boxes and presses Change Job.
    void Change(vt::frm400Settings* w, const char* runpty, const char* timeslice, const char* logtype,
                const char* logsev, const char* loglvl) {
        w->RUNPTY->setText(QString::fromUtf8(runpty));
        w->TIMESLICE->setText(QString::fromUtf8(timeslice));
        w->LOGTYPE->setText(QString::fromUtf8(logtype));
        w->LOGSEV->setText(QString::fromUtf8(logsev));
        w->LOGLVL->setText(QString::fromUtf8(loglvl));
        // When the checks pass, this closes the window, so the caller may use w afterwards only if
        // a message was shown.
        w->Command1_Click();
        Settle();
    }

    std::unique_ptr<testsupport::RawConnection> raw;
    std::string pid;
    std::string schema;
};

TEST_F(JobWindowTest, LoadShowsTheProcedureValuesInTheirBoxes) {
    // The blanks set in SetUp are gone. The fourteen markers match the twelve single-line boxes
    // and the two library lists checked below.
    EXPECT_EQ(vt::frm400Settings::JobInfoCall(), "call ZEMLIBR.RETJOBINFO (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    auto* w = Open();
    // The text after << is worked out only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host->boxes.empty()) << host->boxes.front().prompt;
    EXPECT_EQ(w->windowTitle(), QStringLiteral("AS/400 Job Information Window"));
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_TRUE(w->isModal());
    const std::pair<QLineEdit*, const char*> want[] = {
        {w->JOB, "QZDASOINIT"}, {w->USER, "QUSER"},   {w->NBR, "000123"},       {w->LOGLVL, "4"},
        {w->LOGSEV, "0"},       {w->LOGTYPE, "*NOLIST"}, {w->OUTQ, "QPRINT"},   {w->OUTQLIB, "QGPL"},
        {w->RUNPTY, "20"},      {w->TIMESLICE, "2000"}, {w->CURLIB, "ZEMLIBR"}, {w->CURUSER, "VTUSER"},
    };
    for (const auto& [box, text] : want) EXPECT_EQ(box->text(), QString::fromUtf8(text)) << box->objectName().toStdString();
    EXPECT_EQ(w->SYSLIBL->toPlainText(), QStringLiteral("QSYS QSYS2 QHLPSYS QUSRSYS"));
    EXPECT_EQ(w->USRLIBL->toPlainText(), QStringLiteral("QGPL QTEMP ZEMLIBR"));
    for (QLineEdit* ro : {w->JOB, w->USER, w->NBR, w->OUTQ, w->OUTQLIB, w->CURLIB, w->CURUSER})
        EXPECT_TRUE(ro->isReadOnly()) << ro->objectName().toStdString();
    // These five are the boxes that Change fills; the others only show what the procedure
    // returned.
    for (QLineEdit* rw : {w->LOGLVL, w->LOGSEV, w->LOGTYPE, w->RUNPTY, w->TIMESLICE})
        EXPECT_FALSE(rw->isReadOnly()) << rw->objectName().toStdString();
    EXPECT_TRUE(w->Command1->isEnabled());
    // Enter therefore presses Cancel and not Change Job.
    EXPECT_TRUE(w->Command2->isDefault());
}

TEST_F(JobWindowTest, NullOutputShowsAnEmptyBoxAndTheOthersFill) {
    // A schema of its own lets this test add a procedure without touching the one that parallel
    // processes share. TearDown drops it by this name.
    schema = odbctest::UniqueName("job");
    for (const auto& s : testsupport::FixtureStatements("job_info_pg.sql", schema)) raw->exec(s);
    // The parameters must keep the order of the fourteen markers. A text (usr), a number (loglvl)
    // and a list (syslibl) are set to NULL, each followed by a parameter with a value, so a NULL
    // that stopped the filling would show.
    raw->exec("CREATE OR REPLACE PROCEDURE " + schema +
              ".retjobnull(INOUT job varchar, INOUT usr varchar, INOUT nbr varchar, INOUT loglvl integer, "
              "INOUT logsev integer, INOUT logtype varchar, INOUT outq varchar, INOUT outqlib varchar, "
              "INOUT runpty integer, INOUT timeslice integer, INOUT usrlibl varchar, INOUT curlib varchar, "
              "INOUT syslibl varchar, INOUT curuser varchar) LANGUAGE plpgsql AS $$ BEGIN job := 'J'; usr := NULL; "
              "nbr := '7'; loglvl := NULL; runpty := 1; syslibl := NULL; curuser := 'U'; END $$");
    vt::gJobLib = vt::Variant(schema);
    vt::gJobProc = vt::Variant("retjobnull");
    auto* w = Open();
    EXPECT_TRUE(host->boxes.empty());
    EXPECT_EQ(w->JOB->text(), QStringLiteral("J"));
    EXPECT_EQ(w->USER->text(), QString());
    EXPECT_EQ(w->NBR->text(), QStringLiteral("7"));
    EXPECT_EQ(w->LOGLVL->text(), QString());
    EXPECT_EQ(w->RUNPTY->text(), QStringLiteral("1"));
    EXPECT_EQ(w->SYSLIBL->toPlainText(), QString());
    EXPECT_EQ(w->CURUSER->text(), QStringLiteral("U"));
}

TEST_F(JobWindowTest, ChangeJobSendsThePartsExampleAndCloses) {
    auto* w = Open();
    // Blanks around the values are removed and the log type is put in capitals. The LOG part has
    // its own order: level, severity, type.
    Change(w, " 20 ", "2000  ", "  *nolist ", " 0", "4 ");
    EXPECT_TRUE(host->boxes.empty());
    EXPECT_EQ(vt::frm400Settings::IfOpen(), nullptr);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"chgjob JOB(000123/QUSER/QZDASOINIT) RUNPTY(20) LOG(4 0 *NOLIST) TIMESLICE(2000)", "79.00000"}};
    EXPECT_EQ(HostCommands(), want);
}

TEST_F(JobWindowTest, StatementTextFollowsTheSeparatorAndKeepsQuotesInside) {
    auto* w = Open();
    w->JOB->setText(QStringLiteral("O'BRIEN"));
    // The command itself keeps the single quote. It is doubled only in the SQL literal, so the
    // length below counts it once: O'BRIEN is three characters shorter than QZDASOINIT, which
    // turns 79 into 76.
    EXPECT_EQ(w->ChangeJobCommand(), "chgjob JOB(000123/QUSER/O'BRIEN) RUNPTY(20) LOG(4 0 *NOLIST) TIMESLICE(2000)");
    // The slash separator joins qsys and qcmdexc (the statement fails on
    // this server; the window closes all the same and reports nothing).
    vt::gQualSep = vt::Variant("/");
    w->Command1_Click();
    Settle();
    EXPECT_EQ(vt::frm400Settings::IfOpen(), nullptr);
    EXPECT_TRUE(host->boxes.empty());
    EXPECT_TRUE(HostCommands().empty());
    // With ".", a quote in a box reaches the host as typed.
    vt::gQualSep = vt::Variant(".");
    // The window closed after the first try, so it is opened again and JOB must be typed in anew.
    w = Open();
    w->JOB->setText(QStringLiteral("O'BRIEN"));
    w->Command1_Click();
    Settle();
    const std::vector<std::pair<std::string, std::string>> want = {
        {"chgjob JOB(000123/QUSER/O'BRIEN) RUNPTY(20) LOG(4 0 *NOLIST) TIMESLICE(2000)", "76.00000"}};
    EXPECT_EQ(HostCommands(), want);
}

TEST_F(JobWindowTest, ChecksInTheirOrder) {
    struct Case {
        const char *runpty, *timeslice, *logtype, *logsev, *loglvl;
        const char* message;  // nullptr: passes
    };
    // The boxes are checked in the order run priority, time slice, log type, severity, level, and
    // the first bad one ends it with a single message. In the third row all five are bad and only
    // the run priority is named. The first two rows hold the limits that still pass, such as 99
    // for the priority and 100 for the time slice, and show that the log type may be in small
    // letters.
    const Case cases[] = {
        {"99", "100", "*MSG", "99", "4", nullptr},
        {"0", "100000", "*same", "0", "0", nullptr},
        {"x", "1", "bad", "x", "x", "Run priority must be a number"},
        {"100", "100", "*MSG", "0", "0", "Run priority must be between 0 and 99"},
        {"-1", "100", "*MSG", "0", "0", "Run priority must be between 0 and 99"},
        {"20", "", "*MSG", "0", "0", "Timeslice must be a number"},
        {"20", "99.9", "*MSG", "0", "0", "Timeslice must be greater than 100"},
        {"20", "-1", "*MSG", "0", "0", "Timeslice must be greater than 100"},
        {"20", "100", "*ALL", "x", "0", "Invalid log type!  Must be *SAME,*MSG,*NOLIST or *SECLVL"},
        {"20", "100", "*SECLVL", "y", "0", "Log severity must be a number"},
        {"20", "100", "*SECLVL", "100", "0", "Log severity must be between 0 and 99"},
        {"20", "100", "*SECLVL", "-1", "0", "Log severity must be between 0 and 99"},
        {"20", "100", "*SECLVL", "99", "z", "Log level must be a number"},
        {"20", "100", "*SECLVL", "99", "5", "Log level must be between 0 and 4"},
        {"20", "100", "*SECLVL", "99", "-1", "Log level must be between 0 and 4"},
        // Fractions are not refused.
        {"98.5", "100.5", "*MSG", "0.5", "3.9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.runpty) + "|" + c.timeslice + "|" + c.logtype + "|" + c.logsev + "|" + c.loglvl);
        // The messages pile up in host, so they are cleared for each case; otherwise the count of
        // one would fail from the second message on.
        host->boxes.clear();
        auto* w = Open();
        Change(w, c.runpty, c.timeslice, c.logtype, c.logsev, c.loglvl);
        if (c.message) {
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].prompt, c.message);
            EXPECT_EQ(host->boxes[0].title, "User Error");
            EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
            // A refused value leaves the same window open for correction, so the test has to close
            // it before the next case opens a fresh one.
            EXPECT_EQ(vt::frm400Settings::IfOpen(), w);
            EXPECT_EQ(w->RUNPTY->text(), QString::fromUtf8(c.runpty)) << "the values stay";
            w->close();
            Settle();
        } else {
            EXPECT_TRUE(host->boxes.empty());
            EXPECT_EQ(vt::frm400Settings::IfOpen(), nullptr);
        }
    }
    // Only the passing cases reached the host.
    EXPECT_EQ(HostCommands().size(), 3u);
}

TEST_F(JobWindowTest, DecimalCommasUnderGerman) {
    USE_LOCALE("de_DE.UTF-8");
    struct Case {
        const char *runpty, *timeslice;
        const char* message;
    };
    // With German settings the comma marks decimals and the point groups thousands. "99,5" is 99.5
    // and above 99, and "99,9" is below 100. "1.000" is one thousand and passes; read as 1 it
    // would be refused.
    const Case cases[] = {
        {"99,5", "100", "Run priority must be between 0 and 99"},
        {"20", "99,9", "Timeslice must be greater than 100"},
        {"20", "1.000", nullptr},
        {"20", "100,0", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.runpty) + "|" + c.timeslice);
        host->boxes.clear();
        auto* w = Open();
        Change(w, c.runpty, c.timeslice, "*MSG", "0", "0");
        if (c.message) {
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].prompt, c.message);
            w->close();
            Settle();
        } else {
            EXPECT_TRUE(host->boxes.empty());
        }
    }
}

TEST_F(JobWindowTest, EnterAndEscapeCloseAndSendNothing) {
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        auto* w = Open();
        // The key is sent to an editable box, where a user would be typing. Return reaches the
        // default button, which is Cancel.
        w->RUNPTY->setFocus();
        QTest::keyClick(w->RUNPTY, static_cast<Qt::Key>(key));
        Settle();
        EXPECT_EQ(vt::frm400Settings::IfOpen(), nullptr);
    }
    EXPECT_TRUE(HostCommands().empty());
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(JobWindowTest, EnterPressesAFocusedButton) {
    const std::pair<std::string, std::string> change = {
        "chgjob JOB(000123/QUSER/QZDASOINIT) RUNPTY(21) LOG(4 0 *NOLIST) TIMESLICE(2000)", "79.00000"};
    // The focus goes to `first`, then to `enter`, which gets the key.
    struct Case {
        const char *first, *enter;
        bool changed;
    };
    for (const Case& c : {Case{"Command1", "Command1", true}, Case{"Command2", "Command2", false},
                          Case{"Command1", "RUNPTY", false}}) {
        SCOPED_TRACE(std::string(c.first) + " " + c.enter);
        auto want = HostCommands();
        if (c.changed) want.push_back(change);
        auto* w = Open();
        w->RUNPTY->setText(QStringLiteral("21"));
        EnterAfterFocusing(w, c.first, c.enter);
        EXPECT_EQ(vt::frm400Settings::IfOpen(), nullptr);
        EXPECT_EQ(HostCommands(), want);
    }
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(JobWindowTest, FailedCallShowsTheDiagnosticAndKeepsChangeJob) {
    vt::gJobLib = vt::Variant("nosuchlib");
    auto* w = Open();
    ASSERT_EQ(host->boxes.size(), 1u);
    // The layer's diagnostic box with the server's own text.
    EXPECT_EQ(host->boxes[0].title, "Vantorel");
    EXPECT_EQ(host->boxes[0].prompt.rfind("SQL error. Code = ", 0), 0u) << host->boxes[0].prompt;
    EXPECT_NE(host->boxes[0].prompt.find("schema \"nosuchlib\" does not exist"), std::string::npos)
        << host->boxes[0].prompt;
    EXPECT_EQ(w->JOB->text(), QString());
    EXPECT_EQ(w->RUNPTY->text(), QString());
    EXPECT_TRUE(w->Command1->isEnabled());
}

// The host's -204 (no such procedure) is not a native code either test
// driver gives, so the fallback runs here by itself against the fixtures.
TEST_F(JobWindowTest, JobLogFallback) {
    vt::gJobLib = vt::Variant("nosuchlib");
    auto* w = Open();
    // Opening the window with this library has already shown a diagnostic. It is cleared so that
    // the next count covers ReadJobLog alone.
    host->boxes.clear();
    // The log holds no CPIAD02 entry yet: only the box; Change Job stays.
    raw->exec("INSERT INTO qtemp.joblog (backend, qmhjob, qmhmid) VALUES (" + pid +
              ", 'QZDASOINITQUSER     000123', 'CPF1124')");
    w->ReadJobLog();
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].title, "Cannot execute the job number procedure.");
    EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly);
    EXPECT_EQ(host->boxes[0].prompt.rfind("Procedure not found.  Ensure that 1) you have created", 0), 0u);
    EXPECT_EQ(w->JOB->text(), QString());
    EXPECT_TRUE(w->Command1->isEnabled());

    // The CPF1124 row is still there, so the second read has to pick the entry by its message id
    // and not just take the first row.
    raw->exec("INSERT INTO qtemp.joblog (backend, qmhjob, qmhmid) VALUES (" + pid +
              ", 'QZDASOINITQUSER     000123', 'CPIAD02')");
    w->ReadJobLog();
    // The job text has fixed columns: ten characters for the job, ten for the user and six for the
    // number. QUSER is padded with five blanks to fill its column, so the user is compared
    // trimmed.
    EXPECT_EQ(w->JOB->text(), QStringLiteral("QZDASOINIT"));
    EXPECT_EQ(w->USER->text().trimmed(), QStringLiteral("QUSER"));
    EXPECT_EQ(w->NBR->text(), QStringLiteral("000123"));
    // The log gives only the job's name, user and number. The other boxes stay empty, and Change
    // Job is turned off.
    EXPECT_FALSE(w->Command1->isEnabled());
    EXPECT_EQ(w->OUTQ->text(), QString());

    const std::string dsp =
        "QSYS/DSPJOBLOG OUTPUT(*OUTFILE) OUTFILE(QTEMP/QAUGDBJOBN) OUTMBR(*FIRST *REPLACE)";
    // Each of the two reads sends the display command again, even though the first one found no
    // matching entry.
    const std::vector<std::pair<std::string, std::string>> want = {{dsp, "81.00000"}, {dsp, "81.00000"}};
    EXPECT_EQ(HostCommands(), want);
    EXPECT_EQ(dsp.size(), 81u);
}

TEST_F(JobWindowTest, FrameAndEditorMenusOpenTheWindowModal) {
    auto* m = OpenFrame();
    // The editor's own menu item exists only once an editor is open.
    m->mnuMdiNew->trigger();
    Settle();
    ASSERT_EQ(Editors().size(), 1);
    // The check of JOB runs while the dialog is up, which shows that both items open a loaded
    // window and not just an empty one.
    ExpectItemsOpenModal<vt::frm400Settings>(
        {m->mnuEnvironmentDisplay400JobInfo, Editors().front()->mnuDisplay400JobInfo},
        [](vt::frm400Settings* w) { EXPECT_EQ(w->JOB->text(), QStringLiteral("QZDASOINIT")); });
}

}  // namespace
