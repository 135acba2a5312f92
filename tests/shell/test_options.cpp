// The options panel on the PostgreSQL test source: the checks and their
// order, the isolation question, autocommit applied at once with its
// notices, the debug commands through QCMDEXC, the variables and the store.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <sqlext.h>

#include "gui_support.h"
#include "common/format.h"
#include "odbc/odbc_test_env.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "session/settings.h"
#include "editor/form1.h"
#include "shell/MainMdi.h"
#include "shell/frmOptions.h"
#include "shell/settings_store.h"
#include "support/host_commands.h"
#include "support/odbc_fixture.h"
#include "modal_items.h"

using namespace guitest;

namespace {

// Expected when autocommit is on while the isolation index is 2; the other indexes tested, 0 and
// 3, get kOn. Both are compared as whole strings, so the double spaces and the spelling count.
const char* const kNone =
    "Because you have set AutoCommit on and Isolation to *CHG, you are now in implied commit mode *NONE.  You may "
    "now work on non Journaled Tables.";
const char* const kOn =
    "Autocommit is now ON!  Commit and Rollback are non functional.  Each operation will be commited as soon as "
    "execution is finished.  No transactional recover can be made.  However, locks can be thrown but will be "
    "released upon completion of statement execution.";
// The break in the middle is a lone carriage return, and the comparison fails with a line feed in
// its place.
const char* const kQuestion = "Changing Isolation Level is an IMPLIED COMMIT.\rDo you wish to continue?";

// Works with two connections: the panel acts on gCon, while raw has its own session and so sees
// only what gCon has committed. Each test sets globals, opens the panel, edits its widgets, saves,
// and then compares the recorded boxes, the globals, the stored values and the state that the
// driver or server reports.
class OptionsTest : public GuiTest {
protected:
    // The order matters: the ODBC environment must exist before gCon connects, and raw must be
    // connected before QCMDEXC is installed through it. A failed ASSERT here leaves SetUp early
    // and the test body is not run, but TearDown still is.
    void SetUp() override {
        GuiTest::SetUp();
        odbctest::EnsureEnv();
        auto info = odbctest::Dsn(odbctest::Db::Pg);
        ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd));
        raw = std::make_unique<testsupport::RawConnection>(info);
        ASSERT_TRUE(raw->ok()) << raw->error();
        testsupport::InstallQcmdexc(*raw);
        // Brings the connection in line with gAutoCommit = false below. Tests that leave work
        // uncommitted, or expect autocommit to be off, start from this state.
        vt::gCon()->SetACOff();
        vt::gQualSep = vt::Variant(".");
        vt::gAutoCommit = false;
        // Index 2 goes with the *CHG notice and 3 with the rr button. A save that leaves the level
        // alone therefore keeps 2 and asks no question.
        vt::gIsolation = 2;
        vt::gExtFetch = true;
        vt::gExtFetchRows = vt::Variant(int32_t{500});
        vt::gDataWindowRows = 500;
        vt::gSpeedTestRows = 10000;
        vt::gLongVarChars = vt::Variant(int32_t{500});
        vt::gDatabaseDir = vt::Variant("/tmp/vantorel-db/");
        vt::gJobProc = vt::Variant("RETJOBINFO");
        vt::gJobLib = vt::Variant("ZEMLIBR");
        vt::gDebugOn = false;
    }
    // The panel may still be open, for example after a refused save, so it is closed before the
    // base class cleans up. The globals outlive the test and are put back here.
    void TearDown() override {
        if (auto* f = vt::frmOptions::IfOpen()) f->close();
        GuiTest::TearDown();
        raw.reset();
        vt::gDebugOn = false;
        vt::gAutoCommit = false;
        vt::gIsolation = 2;
    }

    // Globals that the panel is to show must be set before this call. The pointer is good only
    // while the panel is open, so tests call Open again after a save that went through.
    vt::frmOptions* Open() {
        auto* f = vt::frmOptions::Instance();
        f->show();
        Settle();
        return f;
    }
    // Saves and lets the closed panel go.
    void Save(vt::frmOptions* f) {
        // Calls the handler directly, so focus and the default button play no part; the keyboard
        // tests cover those.
        f->Command1_Click();
        Settle();
    }
    // Reads the store and not the globals. The "<unset>" default tells a key that was never
    // written from one stored with an empty value.
    static QString Stored(const char* key) {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantorel"), QStringLiteral("Vantorel"));
        return s.value(QStringLiteral("Startup/") + QLatin1String(key), QStringLiteral("<unset>")).toString();
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (const auto& b : host->boxes) out.push_back(b.title);
        return out;
    }
    // Asks the driver instead of trusting gAutoCommit, so a variable changed without the
    // connection shows up. If the call fails, v stays 0, which reads as off, and the EXPECT
    // records the failure.
    bool AutoCommitOn() {
        SQLULEN v = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetConnectOption(vt::gCon()->Handle(), SQL_AUTOCOMMIT, &v)));
        return v == SQL_AUTOCOMMIT_ON;
    }
    // Has to run on gCon because the isolation level belongs to a session; raw would report its
    // own. The checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a
    // function that returns a value.
    std::string ServerIsolation() {
        auto s = std::make_shared<vt::odbcstmt>();
        EXPECT_TRUE(s->Make(vt::gCon()));
        EXPECT_TRUE(s->Prep("show transaction_isolation"));
        EXPECT_TRUE(s->Execute());
        EXPECT_TRUE(s->Fetch());
        std::string v = vt::GeneralText(s->Getc(1));
        s->Kill();
        return v;
    }
    std::vector<std::pair<std::string, std::string>> HostCommands() { return testsupport::ProgramHostCommands(*raw); }

    // Autocommit is on here, so its statements take effect at once and its queries hold no
    // transaction open between checks.
    std::unique_ptr<testsupport::RawConnection> raw;
};

TEST_F(OptionsTest, LoadShowsTheVariables) {
    // These three values differ from those of SetUp, so the widgets have to follow the variables
    // as they are when the panel opens.
    vt::gExtFetch = false;
    vt::gAutoCommit = true;
    vt::gIsolation = 3;
    auto* f = Open();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Options Panel"));
    EXPECT_EQ(f->Text1->text(), QStringLiteral("500"));
    EXPECT_EQ(f->Text2->text(), QStringLiteral("500"));
    EXPECT_EQ(f->Text3->text(), QStringLiteral("10000"));
    EXPECT_EQ(f->Text4->text(), QStringLiteral("500"));
    EXPECT_EQ(f->Text5->text(), QStringLiteral("/tmp/vantorel-db/"));
    EXPECT_EQ(f->Text6->text(), QStringLiteral("RETJOBINFO"));
    EXPECT_EQ(f->Text7->text(), QStringLiteral("ZEMLIBR"));
    EXPECT_FALSE(f->cb_extended_fetch->isChecked());
    EXPECT_TRUE(f->Check2->isChecked());
    EXPECT_FALSE(f->Check1->isChecked());
    EXPECT_TRUE(f->rr->isChecked());
    EXPECT_FALSE(f->chg->isChecked());
    EXPECT_FALSE(f->cs->isChecked());
    // With Command2 as the default button, Enter in a text field cancels and does not save;
    // EnterAndEscapeCancel relies on this.
    EXPECT_TRUE(f->Command2->isDefault());
    EXPECT_FALSE(f->Command1->isDefault());
}

TEST_F(OptionsTest, SaveWithoutIsolationChangeAsksNothingAndStoresEverything) {
    auto* f = Open();
    f->Text1->setText(QStringLiteral("250"));
    f->Text2->setText(QStringLiteral("1200"));
    f->Text3->setText(QStringLiteral("20000"));
    f->Text4->setText(QStringLiteral("700"));
    // The outer spaces are trimmed before the value is used: both gDatabaseDir and the store end
    // up with "/data/vt/".
    f->Text5->setText(QStringLiteral("  /data/vt/  "));
    f->Text6->setText(QStringLiteral("JOBPROC"));
    f->Text7->setText(QStringLiteral("JOBLIB"));
    f->cb_extended_fetch->setChecked(false);
    Save(f);
    // The message after << is evaluated only when the check fails, that is when there is a box, so
    // front() is never called on an empty list.
    EXPECT_TRUE(host->boxes.empty()) << host->boxes.front().prompt;
    EXPECT_EQ(vt::frmOptions::IfOpen(), nullptr);
    EXPECT_EQ(vt::CLng(vt::gExtFetchRows), 250);
    EXPECT_EQ(vt::gDataWindowRows, 1200);
    EXPECT_EQ(vt::gSpeedTestRows, 20000);
    EXPECT_EQ(vt::CLng(vt::gLongVarChars), 700);
    EXPECT_EQ(vt::gDatabaseDir.Text(), "/data/vt/");
    EXPECT_EQ(vt::gJobProc.Text(), "JOBPROC");
    EXPECT_EQ(vt::gJobLib.Text(), "JOBLIB");
    EXPECT_FALSE(vt::gExtFetch);
    EXPECT_FALSE(vt::gAutoCommit);
    EXPECT_FALSE(AutoCommitOn());

    // Values are compared in their stored text form: booleans as "True" or "False", numbers as
    // plain decimals.
    const std::pair<const char*, const char*> want[] = {
        {"DatabaseDirectory", "/data/vt/"}, {"ExtFetch", "False"},        {"ExtFetch_NR", "250"},
        {"DataWindowRows", "1200"},         {"SpeedTestRows", "20000"},   {"VarcharReturnChars", "700"},
        {"IsolationLevel", "2"},            {"AutoCommitState", "False"}, {"JOBNOPROC", "JOBPROC"},
        {"JOBNOLIB", "JOBLIB"},
    };
    for (const auto& [key, value] : want) EXPECT_EQ(Stored(key), QString::fromUtf8(value)) << key;

    // The next login reads them back from the store.
    vt::gExtFetchRows = vt::Variant(int32_t{1});
    // Overwritten with 1 like the fetch rows above, so the 250 and 1200 expected below can only
    // come from the store.
    vt::gDataWindowRows = 1;
    vt::LoadStartupSettings(vt::Settings(), "/prog/");
    EXPECT_EQ(vt::CLng(vt::gExtFetchRows), 250);
    EXPECT_EQ(vt::gDataWindowRows, 1200);
    EXPECT_EQ(vt::gDatabaseDir.Text(), "/data/vt/");
}

TEST_F(OptionsTest, NumberChecksInTheirOrderAndLimits) {
    struct Case {
        // The fields stand in the order in which the panel checks them, Text1, Text4, Text2,
        // Text3, which is not the order of their numbers.
        const char* t1;
        const char* t4;
        const char* t2;
        const char* t3;
        const char* message;  // nullptr: the save goes through
    };
    // The first row holds the highest accepted values, and later rows go one above each. Rows with
    // two bad fields fix the order: "x" with "y" reports only the fetch rows, and 25001 with 50001
    // only the data window.
    const Case cases[] = {
        {"1000", "32000", "25000", "50000", nullptr},
        {"1001", "500", "500", "500", "Extended fetch rows can not be greater than 1000!"},
        {"x", "y", "500", "500", "Extended Fetch Rows Must be a Number!"},
        {"500", "32001", "500", "500", "Number of longvarchar characters can not be greater than 32000"},
        {"500", "abc", "500", "500", "Number of LongVarchar characters must be a number!"},
        {"500", "500", "25001", "50001", "Data Window rows can not be greater than 25000!"},
        {"500", "500", "", "500", "Data Window Rows Must be a Number!"},
        {"500", "500", "500", "50001", "Speed Test Rows can not be greater than 50000!"},
        {"500", "500", "500", "1e", "Speed Test Rows Must be a Number!"},
        // Beyond 32 bits: above is over the limit, below is no number of the box.
        {"2147483648", "500", "500", "500", "Extended fetch rows can not be greater than 1000!"},
        {"500", "500", "500", "99999999999999", "Speed Test Rows can not be greater than 50000!"},
        {"-2147483649", "500", "500", "500", "Extended Fetch Rows Must be a Number!"},
        // Only upper limits: 0 and negative numbers pass; 1000.5 rounds to 1000.
        {"-5", "0", "-2147483648", "1000.5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.t1) + "/" + c.t4 + "/" + c.t2 + "/" + c.t3);
        host->boxes.clear();
        // Without this, a number stored by an earlier passing case would make the "<unset>" check
        // of a refused save fail.
        ClearSettings();
        auto* f = Open();
        f->Text1->setText(QString::fromUtf8(c.t1));
        f->Text4->setText(QString::fromUtf8(c.t4));
        f->Text2->setText(QString::fromUtf8(c.t2));
        f->Text3->setText(QString::fromUtf8(c.t3));
        Save(f);
        if (c.message) {
            // Exactly one box shows that the first failed check ends the save.
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].prompt, c.message);
            EXPECT_EQ(host->boxes[0].title, "Vantorel");
            EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly);
            EXPECT_EQ(vt::frmOptions::IfOpen(), f) << "the panel stays open";
            EXPECT_EQ(Stored("ExtFetch_NR"), QStringLiteral("<unset>"));
            // A refused save leaves the panel open, so it is closed to let the next case start
            // with a newly opened one.
            f->close();
            Settle();
        } else {
            EXPECT_TRUE(host->boxes.empty());
            EXPECT_EQ(vt::frmOptions::IfOpen(), nullptr);
            // Comparing with the typed text works because Text1 holds a plain integer in the
            // passing cases, such as "-5".
            EXPECT_EQ(Stored("ExtFetch_NR"), QString::fromUtf8(c.t1));
        }
    }
    // Both checks read what the last case left behind, so that case must stay last and must pass.
    // Its 1000.5 is a tie that goes to the even 1000, not up to 1001, and its data window value is
    // the smallest 32-bit integer.
    EXPECT_EQ(Stored("SpeedTestRows"), QStringLiteral("1000"));
    EXPECT_EQ(vt::gDataWindowRows, -2147483648);
}

// The two blocks build on each other: the first leaves the level at 3, and the second expects to
// find it there.
TEST_F(OptionsTest, IsolationChangeAskedAndAppliedOrKept) {
    // OK: the open work committed before the level is set (which rolls
    // back), the level set on the connection, the new index saved.
    const std::string table = odbctest::UniqueName("opt_work");
    raw->exec("CREATE TABLE " + table + " (n INTEGER)");
    {
        auto work = std::make_shared<vt::odbcstmt>();
        ASSERT_TRUE(work->Make(vt::gCon()));
        ASSERT_TRUE(work->CEX("INSERT INTO " + table + " VALUES (7)"));
        work->Kill();
        // raw finds no row yet, which proves that the insert is still uncommitted. Without this
        // check, the row found after the save would say nothing about who committed it.
        ASSERT_TRUE(raw->query("SELECT n FROM " + table).empty()) << "the insert waits for a commit";
        host->msgAnswers = {vt::vbOK};
        auto* f = Open();
        f->rr->setChecked(true);
        Save(f);
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(host->boxes[0].prompt, kQuestion);
        EXPECT_EQ(host->boxes[0].title, "Decision");
        EXPECT_EQ(host->boxes[0].style, vt::vbOKCancel | vt::vbQuestion);
        EXPECT_EQ(vt::gIsolation, 3);
        EXPECT_EQ(Stored("IsolationLevel"), QStringLiteral("3"));
        EXPECT_EQ(ServerIsolation(), "repeatable read");
        const std::vector<std::vector<std::optional<std::string>>> kept = {{"7"}};
        // The row is now visible to the other session, so the change of level committed the work
        // and did not roll it back.
        EXPECT_EQ(raw->query("SELECT n FROM " + table), kept);
        // The drop needs an exclusive lock on the table. It gets one because the commit ended the
        // transaction in which gCon had inserted.
        raw->dropTables({table});
    }
    // Cancel: the level stays, the rest is applied and saved with the old index.
    {
        host->boxes.clear();
        host->msgAnswers = {vt::vbCancel};
        auto* f = Open();
        EXPECT_TRUE(f->rr->isChecked());
        f->cs->setChecked(true);
        f->Check2->setChecked(true);
        f->cb_extended_fetch->setChecked(false);
        f->Text2->setText(QStringLiteral("777"));
        Save(f);
        // The question comes first and the autocommit notice second. The notice is kOn because the
        // cancelled change leaves the index at 3, not 2.
        ASSERT_EQ(host->boxes.size(), 2u);
        EXPECT_EQ(host->boxes[0].title, "Decision");
        EXPECT_EQ(host->boxes[1].prompt, kOn);
        EXPECT_EQ(vt::gIsolation, 3);
        EXPECT_EQ(Stored("IsolationLevel"), QStringLiteral("3"));
        EXPECT_EQ(Stored("DataWindowRows"), QStringLiteral("777"));
        EXPECT_EQ(Stored("AutoCommitState"), QStringLiteral("True"));
        EXPECT_FALSE(vt::gExtFetch);
        EXPECT_TRUE(AutoCommitOn());
        EXPECT_EQ(ServerIsolation(), "repeatable read");
    }
}

// With no button checked, saving falls back to index 2. For a stored 1, 2 is a change, so the
// question appears, and OK makes 2 both the current and the stored level.
TEST_F(OptionsTest, StoredIndexWithoutAButtonOffersTwo) {
    for (int16_t stored : {int16_t{1}, int16_t{4}}) {
        SCOPED_TRACE(stored);
        host->boxes.clear();
        host->msgAnswers = {vt::vbOK};
        vt::gIsolation = stored;
        auto* f = Open();
        EXPECT_FALSE(f->chg->isChecked());
        EXPECT_FALSE(f->rr->isChecked());
        EXPECT_FALSE(f->cs->isChecked());
        Save(f);
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(host->boxes[0].prompt, kQuestion);
        EXPECT_EQ(vt::gIsolation, 2);
        EXPECT_EQ(Stored("IsolationLevel"), QStringLiteral("2"));
    }
}

// The notice depends on the box being checked, not on a change: the second save of each pair
// starts with autocommit already on and still shows it. The isolation question stays away because
// the button loaded for the index is left alone.
TEST_F(OptionsTest, AutocommitNoticeAtEverySave) {
    struct Case {
        int16_t isolation;
        const char* notice;
    };
    for (const Case& c : {Case{2, kNone}, Case{0, kOn}, Case{3, kOn}}) {
        SCOPED_TRACE(c.isolation);
        vt::gIsolation = c.isolation;
        for (int save = 0; save < 2; ++save) {
            host->boxes.clear();
            auto* f = Open();
            f->Check2->setChecked(true);
            Save(f);
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].prompt, c.notice);
            EXPECT_EQ(host->boxes[0].title, "Informational Message");
            EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
            EXPECT_TRUE(vt::gAutoCommit);
            EXPECT_TRUE(AutoCommitOn());
        }
    }
    // Cleared again: autocommit goes off at once and no notice is shown.
    host->boxes.clear();
    // The loop leaves autocommit on, so this save really switches the connection off.
    auto* f = Open();
    f->Check2->setChecked(false);
    Save(f);
    EXPECT_TRUE(host->boxes.empty());
    EXPECT_FALSE(AutoCommitOn());
}

// Unlike the autocommit notice, a debug command is sent only when the state changes: four saves
// give two commands.
TEST_F(OptionsTest, DebugCommandsSentOnceEach) {
    for (int i = 0; i < 2; ++i) {
        auto* f = Open();
        f->Check1->setChecked(true);
        Save(f);
        EXPECT_TRUE(vt::gDebugOn);
    }
    for (int i = 0; i < 2; ++i) {
        auto* f = Open();
        // On the first pass debug mode is still on from the loop above; on the second the panel
        // already shows it off.
        EXPECT_EQ(f->Check1->isChecked(), i == 0);
        f->Check1->setChecked(false);
        Save(f);
        EXPECT_FALSE(vt::gDebugOn);
    }
    // The second value is the length of the command as a decimal with five places: "strdbg
    // updprod(*yes)" has 20 characters and "enddbg" has 6.
    const std::vector<std::pair<std::string, std::string>> want = {{"strdbg updprod(*yes)", "20.00000"},
                                                                   {"enddbg", "6.00000"}};
    EXPECT_EQ(HostCommands(), want);
    EXPECT_EQ(Stored("AS400Debug"), QStringLiteral("<unset>"));
}

TEST_F(OptionsTest, EnterAndEscapeCancel) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        auto* f = Open();
        f->Text2->setText(QStringLiteral("999"));
        f->Text2->setFocus();
        // The cast selects the overload that takes a Qt::Key; a plain int would be converted to a
        // char and send another key.
        QTest::keyClick(f->Text2, static_cast<Qt::Key>(key));
        Settle();
        EXPECT_EQ(vt::frmOptions::IfOpen(), nullptr);
        EXPECT_EQ(vt::gDataWindowRows, 500);
        EXPECT_EQ(Stored("DataWindowRows"), QStringLiteral("<unset>"));
    }
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(OptionsTest, EnterPressesAFocusedButton) {
    // The focus goes to `first`, then to `enter`, which gets the key.
    struct Case {
        const char *first, *enter;
        bool saved;
    };
    // A focused button takes Enter for itself, so Command1 saves. In the last case the focus has
    // moved on to a text field, and Enter goes back to the default button, which cancels.
    for (const Case& c : {Case{"Command1", "Command1", true}, Case{"Command2", "Command2", false},
                          Case{"Command1", "Text2", false}}) {
        SCOPED_TRACE(std::string(c.first) + " " + c.enter);
        ClearSettings();
        auto* f = Open();
        f->Text2->setText(QStringLiteral("999"));
        EnterAfterFocusing(f, c.first, c.enter);
        EXPECT_EQ(vt::frmOptions::IfOpen(), nullptr);
        EXPECT_EQ(vt::gDataWindowRows, c.saved ? 999 : 500);
        EXPECT_EQ(Stored("DataWindowRows"), c.saved ? QStringLiteral("999") : QStringLiteral("<unset>"));
        // The first case saves 999, while the cases after it expect to find 500 unchanged.
        vt::gDataWindowRows = 500;
    }
    EXPECT_TRUE(host->boxes.empty());
}

// The directory is checked only after the connection settings have taken effect, so a refused save
// is not undone as a whole. The assertions below mark where that line runs.
TEST_F(OptionsTest, EmptyDirectoryStopsAfterApplyingTheConnectionSettings) {
    auto* f = Open();
    // Spaces alone are trimmed to nothing and count as empty.
    f->Text5->setText(QStringLiteral("   "));
    f->Text2->setText(QStringLiteral("900"));
    f->Check2->setChecked(true);
    f->Check1->setChecked(true);
    f->cb_extended_fetch->setChecked(false);
    Save(f);
    ASSERT_EQ(host->boxes.size(), 2u);
    EXPECT_EQ(host->boxes[0].title, "Informational Message");
    EXPECT_EQ(host->boxes[1].prompt, "Database Directory can not be an empty string!");
    EXPECT_EQ(host->boxes[1].title, "User Error");
    EXPECT_EQ(host->boxes[1].style, vt::vbOKOnly | vt::vbQuestion);
    EXPECT_EQ(vt::frmOptions::IfOpen(), f);
    // Applied: autocommit and block fetch. Not: the rest, debug mode and the store.
    EXPECT_TRUE(AutoCommitOn());
    EXPECT_FALSE(vt::gExtFetch);
    EXPECT_FALSE(vt::gDebugOn);
    EXPECT_EQ(vt::gDataWindowRows, 500);
    EXPECT_EQ(vt::gDatabaseDir.Text(), "/tmp/vantorel-db/");
    EXPECT_TRUE(SettingsBytes().isEmpty() || !SettingsBytes().contains("DataWindowRows"));
    // Check1 was ticked, yet no strdbg was sent, because the save stopped before it reached the
    // debug step.
    EXPECT_TRUE(HostCommands().empty());
}

}  // namespace

namespace {

TEST_F(OptionsTest, FrameAndEditorMenusOpenThePanelModal) {
    auto* m = OpenFrame();
    m->mnuMdiNew->trigger();
    Settle();
    // Must be fatal, because front() below needs an editor to exist. The options_panel item
    // belongs to the editor window, so one has to be opened first.
    ASSERT_EQ(Editors().size(), 1);
    ExpectItemsOpenModal<vt::frmOptions>({m->mnuEnvironmentOptionsPanel, Editors().front()->options_panel});
}

}  // namespace
