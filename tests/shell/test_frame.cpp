// The main frame: the command line, the documents it names, the status
// bar, the menus of the active child, the About box, and how the frame and
// the editors end the work on the connection.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "gui_support.h"
#include "odbc/odbcstmt.h"
#include "shell/frmAbout.h"
#include "support/odbc_fixture.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

using namespace guitest;

namespace {

// Copies the array from its lower to its upper bound, both included, so the empty element in front
// of the names shows up in the comparisons too.
std::vector<std::string> Args(const vt::Variant& a) {
    std::vector<std::string> out;
    for (int32_t i = a.LBound(); i <= a.UBound(); ++i) out.push_back(a.At(i).Text());
    return out;
}

TEST(CommandLine, SplitsAsTheProgramReadsIt) {
    using V = std::vector<std::string>;
    struct Case {
        const char* line;
        V args;
    };
    // The first element is always empty and the names follow it. Blanks and tabs separate names,
    // and a run of them counts once. A quote also starts a new name in the middle of a word, so
    // ab"c d" gives ab and c d, and a quote left open runs to the end of the line. Past ten names
    // the rest is dropped, whether they are quoted or not.
    const Case cases[] = {
        {"", {""}},
        {"a.sql b.sql", {"", "a.sql", "b.sql"}},
        {"  a.sql\t\tb.sql  ", {"", "a.sql", "b.sql"}},
        {"\"my doc.sql\" c.sql", {"", "my doc.sql", "c.sql"}},
        {"ab\"c d\"", {"", "ab", "c d"}},
        {"\"\" x", {"", "", "x"}},
        {"\"open quote", {"", "open quote"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"1 2 3 4 5 6 7 8 9 \"10\" \"11\"", {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Args(vt::MainMdi::GetCommandLine(c.line)), c.args);
    }
    // The second argument lowers the limit: with 2, the third name c is dropped.
    EXPECT_EQ(Args(vt::MainMdi::GetCommandLine("a b c", 2)), (V{"", "a", "b"}));
}

// The system hands the arguments over split: each comes back whole, quotes
// and blanks included, and only the first ten count.
TEST(CommandLine, ProgramArgumentsComeBackWhole) {
    // These would break if the arguments were joined and split again: blanks, a quote inside a
    // name, an empty name and a tab.
    std::vector<std::string> args = {"/tmp/my docs/a b.sql", "it\"s.sql", "a b\"c.sql", "", "tab\there"};
    vt::MainMdi::SetArguments(args);
    auto back = Args(vt::MainMdi::GetCommandLine());
    ASSERT_EQ(back.size(), args.size() + 1);
    EXPECT_EQ(back[0], "");
    EXPECT_EQ(std::vector<std::string>(back.begin() + 1, back.end()), args);
    EXPECT_EQ(Args(vt::MainMdi::GetCommandLine(2)), (std::vector<std::string>{"", args[0], args[1]}));
    // The arguments are shared by the whole program, so they are emptied again here. An empty list
    // still leaves the one empty element in front.
    vt::MainMdi::SetArguments({});
    EXPECT_EQ(Args(vt::MainMdi::GetCommandLine()), std::vector<std::string>{""});
}

class FrameTest : public GuiTest {};

TEST_F(FrameTest, OpensTheDocumentsOfTheCommandLine) {
    WriteFile(Path("a.sql"), "select 1 from a;");
    WriteFile(Path("my b.sql"), "select 2 from b;");
    WriteFile(Path("it\"s.sql"), "select 3;");
    WriteFile(Path("a b\"c.sql"), "select 4;");
    // This file is a trap. If the path of a b"c.sql were split at its blank, the first half would
    // name this file and an extra editor would open.
    WriteFile(Path("a"), "not this");
    std::vector<std::string> args = {Path("a.sql").toStdString(), Path("missing.sql").toStdString(),
                                     Path("my b.sql").toStdString(), Path("it\"s.sql").toStdString(),
                                     Path("a b\"c.sql").toStdString()};
    // The arguments must be set before the frame opens, because opening it is what loads the
    // documents.
    vt::MainMdi::SetArguments(args);
    OpenFrame();

    auto eds = Editors();
    // Five names less the missing one make four editors, in the order of the arguments.
    ASSERT_EQ(eds.size(), 4);
    EXPECT_EQ(eds[2]->windowTitle(), "Korvex Editor: " + Path("it\"s.sql"));
    EXPECT_EQ(eds[2]->Text(), "select 3;");
    EXPECT_EQ(eds[3]->windowTitle(), "Korvex Editor: " + Path("a b\"c.sql"));
    EXPECT_EQ(eds[3]->Text(), "select 4;");
    EXPECT_EQ(eds[0]->windowTitle(), "Korvex Editor: " + Path("a.sql"));
    EXPECT_EQ(eds[0]->Text(), "select 1 from a;");
    EXPECT_EQ(eds[0]->MyFilename, vt::Variant(Path("a.sql").toStdString()));
    EXPECT_EQ(eds[1]->windowTitle(), "Korvex Editor: " + Path("my b.sql"));
    EXPECT_TRUE(host->boxes.empty()) << "a missing name is skipped silently";
}

// All twelve files exist, so d11.sql and d12.sql can only be left out because of the limit, not
// because they are missing. Each file holds its own number, which shows that the last editor is
// the tenth.
TEST_F(FrameTest, OnlyTheFirstTenNamesCount) {
    std::vector<std::string> args;
    for (int i = 1; i <= 12; ++i) {
        QString p = Path(QStringLiteral("d%1.sql").arg(i));
        WriteFile(p, QByteArray::number(i));
        args.push_back(p.toStdString());
    }
    vt::MainMdi::SetArguments(args);
    OpenFrame();
    auto eds = Editors();
    ASSERT_EQ(eds.size(), 10);
    EXPECT_EQ(eds.back()->Text(), "10");
}

TEST_F(FrameTest, EmptyCommandLineOpensNoWindow) {
    OpenFrame();
    EXPECT_TRUE(Editors().isEmpty());
    EXPECT_FALSE(vt::gDebugOn);
}

TEST_F(FrameTest, FileExistsOnlyForReadableFiles) {
    WriteFile(Path("here.sql"), "x");
    EXPECT_TRUE(vt::MainMdi::FileExists(Path("here.sql").toStdString()));
    EXPECT_FALSE(vt::MainMdi::FileExists(Path("gone.sql").toStdString()));
    EXPECT_FALSE(vt::MainMdi::FileExists(""));
}

TEST_F(FrameTest, NewAndOpenExistingMakeEditors) {
    auto* m = OpenFrame();
    m->mnuMdiNew->trigger();
    Settle();
    ASSERT_EQ(Editors().size(), 1);
    EXPECT_EQ(Editors()[0]->windowTitle(), "Korvex Editor: UnNamed");
    // A new editor's file name is the Empty variant, while a cancelled open leaves an empty text.
    // The two are checked differently here and at the end of the test.
    EXPECT_TRUE(Editors()[0]->MyFilename.IsEmpty());

    WriteFile(Path("o.sql"), "select 3;");
    // The answer is queued before the menu item runs, because the item asks for the file at once.
    // The later open finds no answer left, which counts as Cancel.
    host->fileAnswers.push_back(Path("o.sql").toStdString());
    m->mnuMdiOpen->trigger();
    Settle();
    ASSERT_EQ(Editors().size(), 2);
    EXPECT_EQ(Editors()[1]->windowTitle(), "Korvex Editor: " + Path("o.sql"));
    EXPECT_EQ(Editors()[1]->Text(), "select 3;");

    // Cancelled, the new window stays "Untitled" and empty.
    m->mnuMdiOpen->trigger();
    Settle();
    ASSERT_EQ(Editors().size(), 3);
    EXPECT_EQ(Editors()[2]->windowTitle(), "Untitled");
    EXPECT_EQ(Editors()[2]->MyFilename, vt::Variant(""));
}

TEST_F(FrameTest, ActiveEditorsMenusStandInTheFrame) {
    auto* m = OpenFrame();
    // Reads the menu bar afresh on each call, since its entries change when an editor becomes
    // active or closes.
    auto captions = [m] {
        QStringList out;
        for (auto* a : m->menuBar()->actions()) out << a->text();
        return out;
    };
    EXPECT_EQ(captions(), (QStringList{"&File", "&Environment", "&Windows", "&Help"}));
    m->mnuMdiNew->trigger();
    Settle();
    // The editor's menus take the place of the frame's Environment menu. Its access key moves from
    // E to v, as Edit now uses E.
    EXPECT_EQ(captions(),
              (QStringList{"&File", "&Edit", "&Tools", "&Statement", "En&vironment", "&Windows", "&Help"}));
    Editors()[0]->exit_Click();
    Settle();
    EXPECT_EQ(captions(), (QStringList{"&File", "&Environment", "&Windows", "&Help"}));
}

TEST_F(FrameTest, StatusBarPanelOneTakesTheRestOfTheWidth) {
    auto* m = OpenFrame();
    EXPECT_EQ(m->MDIsb->Text(1), "Program Messages");
    EXPECT_FALSE(m->MDIsb->Text(2).isEmpty());
    EXPECT_FALSE(m->MDIsb->Text(3).isEmpty());
    m->resize(vt::ui::TwipsToPixelsX(12000), 600);
    Settle();
    // Panel one gets the frame's width less 2500 twips, so a frame of 12000 twips leaves about
    // 9500. The expected value is worked out from the real width, as pixels round the size asked
    // for.
    EXPECT_NEAR(m->MDIsb->WidthTwips(1), vt::ui::PixelsToTwipsX(m->width()) - 2500, 1.0);
    double before = m->MDIsb->WidthTwips(1);
    // A frame narrower than 2500 twips leaves the panel as it was.
    m->setMinimumSize(0, 0);
    m->resize(vt::ui::TwipsToPixelsX(2000), 600);
    Settle();
    // The window may refuse to become this narrow, so the panel is checked only if the frame
    // really is below the limit.
    if (m->width() < vt::ui::TwipsToPixelsX(2500)) {
        EXPECT_EQ(m->MDIsb->WidthTwips(1), before);
    }
}

TEST_F(FrameTest, AboutShowsTheBuildsVersionOnce) {
    auto* m = OpenFrame();
    m->mnuMDIAbout->trigger();
    Settle();
    auto* a = vt::frmAbout::IfOpen();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->windowTitle(), "About Vantorel");
    EXPECT_EQ(a->Version->text(), vt::frmAbout::VersionLine(QStringLiteral(VANTOREL_VERSION)));
    // Each part of the version is read as a number, which drops leading zeros: 02 becomes 2 and
    // 030 becomes 30.
    EXPECT_EQ(vt::frmAbout::VersionLine("1.02.030"), "Version: 1.2.30");
    m->mnuMDIAbout->trigger();
    Settle();
    // The second click must bring back the same window, not add another one to the area.
    EXPECT_EQ(vt::frmAbout::IfOpen(), a);
    EXPECT_EQ(m->area->subWindowList().size(), 1);
    a->Command1->click();
    Settle();
    EXPECT_FALSE(vt::frmAbout::IfOpen());
    EXPECT_TRUE(m->area->subWindowList().isEmpty());
}

// Work on the connection, with the PostgreSQL test source.
class FrameWorkTest : public GuiTest {
protected:
    // The table is made over a separate connection, then the program logs in through its own login
    // form. The raw connection therefore sees the program's work only once it is committed.
    void SetUp() override {
        GuiTest::SetUp();
        auto pg = testsupport::PgDsn();
        raw = std::make_unique<testsupport::RawConnection>(pg);
        ASSERT_TRUE(raw->ok()) << raw->error();
        // The process number keeps test processes that run in parallel on one server off each
        // other's table. The drop below clears one left behind by an earlier process with the same
        // number.
        table = "frame_work_" + std::to_string(::getpid());
        raw->exec("drop table if exists " + table);
        raw->exec("create table " + table + " (n integer)");
        auto* l = vt::frmLogin::Instance();
        l->show();
        Settle();
        l->dsn->setEditText(QString::fromStdString(pg.dsn));
        l->uid->setText(QString::fromStdString(pg.uid));
        l->pwd->setText(QString::fromStdString(pg.pwd));
        l->Command1->click();
        Settle();
        ASSERT_TRUE(vt::MainMdi::IfOpen()) << "login failed";
        frame = vt::MainMdi::IfOpen();
    }
    void TearDown() override {
        // The program's side is torn down before the drop, because PostgreSQL makes DROP TABLE
        // wait for any open transaction that has used the table.
        GuiTest::TearDown();
        if (raw) raw->exec("drop table if exists " + table);
    }
    // Counts over the raw connection, so uncommitted rows of the program are not included. Asking
    // over the program's own connection would show them and prove nothing.
    std::string Count() { return raw->query("select count(*) from " + table).at(0).at(0).value_or("?"); }
    vt::form1* NewEditor() {
        frame->mnuMdiNew->trigger();
        Settle();
        // The newest editor stands last in the list.
        return Editors().back();
    }
    // The row stays uncommitted until a test ends the work. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void Insert(vt::form1* ed, int n) {
        ASSERT_TRUE(ed->Statement()->CEX("insert into " + table + " values (" + std::to_string(n) + ")"));
    }

    std::unique_ptr<testsupport::RawConnection> raw;
    std::string table;
    vt::MainMdi* frame = nullptr;
};

TEST_F(FrameWorkTest, CommitOrRollbackInOneEditorEndsTheWorkOfBoth) {
    struct Case {
        const char* name;
        void (vt::form1::*action)();
        const char* rowsAfter;
    };
    // Both editors work on one connection, so ending the work in a also ends that of b: a commit
    // shows both rows and a rollback shows none.
    const Case cases[] = {{"commit", &vt::form1::m_commit_Click, "2"}, {"rollback", &vt::form1::m_Rollback_Click, "0"}};
    auto* a = NewEditor();
    auto* b = NewEditor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the rows the case before committed, so each case starts from zero.
        raw->exec("delete from " + table);
        Insert(a, 1);
        Insert(b, 2);
        EXPECT_EQ(Count(), "0") << "autocommit should be off";
        (a->*c.action)();
        EXPECT_EQ(Count(), c.rowsAfter);
    }
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(FrameWorkTest, ClosingTheFrameRollsBackWithoutAQuestion) {
    Insert(NewEditor(), 5);
    Insert(NewEditor(), 6);
    frame->mnuMdiExit->trigger();
    Settle();
    EXPECT_FALSE(vt::MainMdi::IfOpen());
    // Free() is asked as a question here: true means that the connection is no longer held.
    // Count() then shows that neither inserted row was committed.
    EXPECT_TRUE(vt::gCon()->Free());
    EXPECT_EQ(vt::gEnv, nullptr);
    EXPECT_EQ(Count(), "0");
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(FrameWorkTest, ClosingAnEditorDropsItsStatement) {
    auto* a = NewEditor();
    auto* b = NewEditor();
    // The statements are fetched while both editors are open, since a must not be used after
    // exit_Click.
    auto sa = a->Statement();
    auto sb = b->Statement();
    ASSERT_FALSE(sa->Free());
    ASSERT_FALSE(sb->Free());
    // Each editor has its own statement handle although the connection is shared, which is why
    // closing one can leave the other working.
    EXPECT_NE(sa->Handle(), sb->Handle());
    a->exit_Click();
    Settle();
    EXPECT_EQ(Editors().size(), 1);
    EXPECT_TRUE(sa->Free());
    EXPECT_FALSE(sb->Free());
    // The other editor's statement still works.
    Insert(b, 9);
}

}  // namespace
