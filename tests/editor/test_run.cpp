// Finding and running statements in the editor window against the real
// drivers: the statement at the caret, the kinds of statement, the status
// panels, the parameter dialog's hand-off, host commands, Execute All and
// the syntax checks.
#include <fstream>

#include "run_fixture.h"
#include "support/fixture_sql.h"
#include "support/host_commands.h"
#include "common/convert.h"
#include "common/format.h"

using namespace runtest;

namespace {

using testsupport::FixtureStatements;

// Fixture for the tests that run against PostgreSQL. SetUp logs in before the test body, and a
// test then works the editor through its menu actions. What a run did is read back from the status
// panels, from the boxes the recording host collected, and by SQL sent over raw. Procedures() is
// called by the tests that need stored procedures, and its schema is dropped in TearDown.
class RunPg : public EditorRun {
protected:
    void SetUp() override {
        EditorRun::SetUp();
        Login(Db::Pg);
    }
    // The procedures of fixtures/pg_procedures.sql in a schema of this test.
    std::string Procedures() {
        // The name goes into the member before the first statement runs, so TearDown can drop the
        // schema even when setting it up stops half-way.
        schema = odbctest::UniqueName("run");
        for (const auto& s : FixtureStatements("pg_procedures.sql", schema)) raw->exec(s);
        return schema;
    }
    void InstallQcmdexc() { testsupport::InstallQcmdexc(*raw); }
    // The commands QCMDEXC received from the program's connection: text and length.
    std::vector<std::pair<std::string, std::string>> HostCommands() { return testsupport::ProgramHostCommands(*raw); }
    void TearDown() override {
        // The drop comes after the base class's teardown and on a connection of its own, so it
        // depends on nothing the base may have released. IF EXISTS covers a schema that was named
        // but not created; CASCADE takes the objects in it along.
        EditorRun::TearDown();
        if (!schema.empty()) {
            testsupport::RawConnection r(odbctest::Dsn(Db::Pg));
            r.exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        }
    }
    // Empty until Procedures() is called; TearDown takes the empty name to mean there is nothing
    // to drop.
    std::string schema;
};

// The same login step against SQLite. It has no TearDown of its own, as no schema is made here.
class RunLite : public EditorRun {
protected:
    void SetUp() override {
        EditorRun::SetUp();
        Login(Db::Lite);
    }
};

}  // namespace

// ---- the statement at the caret ------------------------------------------------

TEST_F(RunPg, StatementAtTheCaret) {
    struct Case {
        const char* text;
        int caret;
        vt::Variant expected;  // Empty: no statement
    };
    // Positions count from 0 and the ';' of "select 1;" is at 8: caret 8 still belongs to the
    // statement, caret 9 is past it. In "select 1;select 2;" the caret at 9 is already in the
    // second statement. An empty string is a result of its own, distinct from Empty: the caret at
    // 1 in ";select 1;" yields it. Leading white space is cut and trailing white space kept, as
    // the "\n\t" row shows.
    const Case cases[] = {
        {"select 1;", 0, "select 1"},
        {"select 1;", 1, "select 1"},
        {"select 1;", 5, "select 1"},
        {"select 1;", 8, "select 1"},
        {"select 1;", 9, vt::Variant()},
        {"select 1", 0, vt::Variant()},
        {"select 1", 4, vt::Variant()},
        {"select 1", 8, vt::Variant()},
        {";select 1;", 1, ""},
        {";select 1;", 2, "select 1"},
        {"select 1;select 2;", 9, "select 2"},
        {"select 1;select 2;", 10, "select 2"},
        {"select 1;select 2;", 18, vt::Variant()},
        {" \n\t select 1 \n;", 0, "select 1 \n"},
        {"a;\n  select ';' ;", 4, "select '"},  // every ";" ends a statement
        {"", 0, vt::Variant()},
    };
    auto* ed = NewEditor("");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
        ed->SetText(QString::fromUtf8(c.text));
        // The position refers to the text now in the window, so it is set after SetText.
        ed->SetSel(c.caret, 0);
        EXPECT_EQ(ed->get_sql_str(), c.expected);
    }
    // A selection counts from its start.
    ed->SetText("select 1;select 2;");
    // Start 12, length 4. Position 12 lies in the second statement, which runs from 9 to its ';'
    // at 17.
    ed->SetSel(12, 4);
    EXPECT_EQ(ed->get_sql_str(), vt::Variant("select 2"));

    // trima cuts control characters and blanks from the front and leaves the end alone. A value
    // that is not text, here the number 5 or Null, comes back unchanged.
    EXPECT_EQ(vt::form1::trima(vt::Variant(" \x01\x1f x ")), vt::Variant("x "));
    EXPECT_EQ(vt::form1::trima(vt::Variant(int32_t{5})), vt::Variant(int32_t{5}));
    EXPECT_TRUE(vt::form1::trima(vt::Variant::Null()).IsNull());
}

TEST_F(RunPg, CaretPositionsRunTheStatementOrShowTheMissingStatementBox) {
    auto* ed = NewEditor("select 1;");
    for (int caret : {0, 1, 5, 8}) {
        SCOPED_TRACE(caret);
        // The panels are filled with "x" before the run, so a "Status..." found afterwards was
        // written by this run and is not left over from the one before.
        SetPanels(ed, "x");
        ed->SetSel(caret, 0);
        ed->exe_current->trigger();
        EXPECT_EQ(Panel(ed, 1), "Status...");
        EXPECT_EQ(Panel(ed, 6), "1");
    }
    // Boxes are not cleared inside the loop, so this covers all four carets.
    EXPECT_EQ(Boxes(), 0);

    struct Case {
        QAction* item;
        const char* prompt;
        const char* title;
    };
    // Three actions report the same mistake in three wordings. Prompt and title are compared
    // exactly, including the double blank after "No statement!" in the second and the missing "!"
    // in the first title, so the texts cannot be merged without changing this table.
    const Case cases[] = {
        {ed->exe_current,
         "No statement! Ensure that you 1) have a statement, 2) the statement ends with a ';', 3) the cursor is "
         "positioned between the beginning of the statement and the ';'",
         "User Error"},
        {ed->check_cur_stmt_syntax,
         "No statement!  Ensure that 1) You have a ';' after each statement. 2) your cursor is positioned before the "
         "ending ';' of the statement you wish to execute.",
         "User Error!"},
        {ed->mnu_speed_test,
         "No statement! Ensure that 1) Each statement ends with a ';'. 2) The cursor is within a statement, (before "
         "the ';').",
         "User Error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The host keeps collecting boxes, so the list is emptied to make the count of one hold
        // for this action alone.
        host->boxes.clear();
        SetPanels(ed, "x");
        // The text is still "select 1;", so 9 is behind its last ';' and no statement is found.
        ed->SetSel(9, 0);
        c.item->trigger();
        ASSERT_EQ(host->boxes.size(), 1u);
        EXPECT_EQ(host->boxes[0].prompt, c.prompt);
        EXPECT_EQ(host->boxes[0].title, c.title);
        EXPECT_EQ(host->boxes[0].style, vt::vbOKOnly | vt::vbQuestion);
        EXPECT_EQ(Panel(ed, 1), "x") << "nothing else happens";
    }
}

// ---- kinds of statement and the panels -------------------------------------------

// SELECT and WITH get the block row set when extended fetch is on; any other
// start (a comment) gets one row, whose block fetch brings nothing.
TEST_F(RunPg, KindByPrefixDecidesTheRowSet) {
    struct Case {
        const char* sql;
        bool ext;
        const char* rows;    // panel 6 after the run
        const char* status;  // panel 1
    };
    // 1200 rows are more than one block: "500" is the first full block, while "1" is a result that
    // ends within it. The prefix is recognised in either case and after white space. Where no
    // block row set is used, panel 6 ends at "0" and panel 1 keeps the text of the fetch.
    const Case cases[] = {
        {"select g from generate_series(1, 1200) g;", true, "500", "Status..."},
        {"  \n SELECT 1;", true, "1", "Status..."},
        {"with t(n) as (select generate_series(1, 1200)) select n from t;", true, "500", "Status..."},
        {"WITH t(n) as (select 7) select n from t;", true, "1", "Status..."},
        {"select g from generate_series(1, 1200) g;", false, "0", "Fetching 10000 target rows"},
        {"/* c */ select g from generate_series(1, 1200) g;", true, "0", "Fetching 10000 target rows"},
    };
    auto* ed = NewEditor("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The switch is shared by the whole program, so it is set anew for each case before the
        // run.
        vt::gExtFetch = c.ext;
        ed->SetText(QString::fromUtf8(c.sql));
        ed->SetSel(0, 0);
        SetPanels(ed, "x");
        ed->exe_current->trigger();
        EXPECT_EQ(Panel(ed, 6), c.rows);
        EXPECT_EQ(Panel(ed, 1), c.status);
        // The times differ from run to run, so these two panels are checked for their form and not
        // for a value.
        EXPECT_TRUE(kSecondsForm.match(ed->mSB->Text(2)).hasMatch()) << Panel(ed, 2);
        EXPECT_TRUE(kSecondsForm.match(ed->mSB->Text(3)).hasMatch()) << Panel(ed, 3);
        EXPECT_EQ(Panel(ed, 7), "0.00000");
    }
    EXPECT_EQ(Boxes(), 0);
}

// Statements without result columns: the row count in panel 6 and, for at
// least one row and a measurable execute time, the rate from panel 3.
TEST_F(RunPg, StatementsWithoutResultColumnsShowTheirRowCount) {
    const std::string t = Table("upd", "n integer");
    raw->exec("INSERT INTO " + t + " VALUES (1), (2), (3)");
    auto* ed = NewEditor("");
    struct Case {
        std::string sql;
        const char* rows;
    };
    // No n is above 99, so the first update touches nothing. The second changes all three rows to
    // 11, 12 and 13, which gives the sum of 36 checked at the end.
    const Case cases[] = {{"update " + t + " set n = n where n > 99;", "0"}, {"update " + t + " set n = n + 10;", "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ed->SetText(QString::fromStdString(c.sql));
        ed->SetSel(0, 0);
        SetPanels(ed, "x");
        ed->exe_current->trigger();
        EXPECT_EQ(Panel(ed, 1), "Status...");
        EXPECT_EQ(Panel(ed, 6), c.rows);
        EXPECT_EQ(Panel(ed, 4), "0.00000");
        EXPECT_EQ(Panel(ed, 7), "0.00000");
        // The time is read back from the panel as shown there, so the expected rate starts from
        // the same rounded number. A fast update can show 0.00000, and then there is no time to
        // divide by. With 0.00200 the rate would be 3 / 0.002 = 1500, passed through the format.
        const double et = vt::ParseNumber(Panel(ed, 3)).value_or(0);
        // rows is a char pointer; the std::string makes this a comparison of the text and not of
        // addresses.
        if (c.rows == std::string("0") || et <= 0)
            EXPECT_EQ(Panel(ed, 5), "0.00000");
        else
            EXPECT_EQ(Panel(ed, 5), vt::FormatOrEmpty(vt::Variant(3.0 / et), std::string("##,###.###")).Text());
    }
    EXPECT_EQ(Scalar("SELECT sum(n) FROM " + t), "36");
    EXPECT_EQ(Boxes(), 0);
}

// ---- procedure calls -----------------------------------------------------------------

TEST_F(RunPg, CallWithoutMarkersShowsNoDialog) {
    const std::string s = Procedures();
    auto* ed = NewEditor(QString::fromStdString("call " + s + ".tick();\ncall " + s + ".pad('ab', 1);"));
    // No dialog is expected. The handler cancels one that appears all the same, so the run would
    // end and the empty seen list below would report it, instead of the test waiting for an
    // answer.
    OnDialog([](vt::fBindParms* d) { d->Command2_Click(); });
    ed->exe_current->trigger();  // no result columns: its row count
    EXPECT_EQ(Panel(ed, 1), "Status...");
    EXPECT_EQ(Scalar("SELECT t FROM " + s + ".log"), "tick");
    // Moves the caret from the first call into the second one, since Execute Current runs the
    // statement around the caret.
    ed->SetSel(static_cast<int>(ed->Text().indexOf("pad")), 0);
    ed->exe_current->trigger();  // INOUT values as a result set: the fetch
    EXPECT_EQ(Panel(ed, 1), "Status...");
    EXPECT_EQ(Panel(ed, 6), "1");
    EXPECT_TRUE(seen.empty()) << "a dialog was shown";
    EXPECT_TRUE(Windows<vt::fShowParms>().empty());
    EXPECT_EQ(Boxes(), 0);
}

// A CALL with markers asks for its values, runs, and shows what the
// procedure wrote back (NULL as "#NULL#").
TEST_F(RunPg, CallWithMarkersAsksRunsAndShowsTheValues) {
    const std::string s = Procedures();
    auto* ed = NewEditor(QString::fromStdString("call " + s + ".kinds(?, ?, ?, ?, ?, ?);"));
    std::string statusDuringWait;
    OnDialog([&](vt::fBindParms* d) {
        // Taken while the dialog is open, because the finished run has replaced the text by
        // "Status..." before the test could read it.
        statusDuringWait = Panel(ed, 1);
        EXPECT_TRUE(d->IAmACall);
        // The dialog holds the editor's own statement object, so the values it binds are there
        // when the waiting run goes on to execute.
        EXPECT_EQ(d->MyCursor, ed->Statement());
        // The null word is accepted in small letters with blanks around it. The display later
        // shows "AB!" and "3" for the second and third value, neither of which was typed, so a
        // display that merely repeated the input would fail.
        Type(d, {" #null# ", "ab", "1.5"});
        d->Command1_Click();
    });
    ed->exe_current->trigger();
    EXPECT_EQ(statusDuringWait, "Waiting for Parameters....");
    ASSERT_EQ(seen.size(), 1u);
    // Deferred deletes need the event loop. The entry in seen turns null when the dialog object is
    // gone, which is what the next check reads.
    guitest::Settle();
    EXPECT_FALSE(seen[0]) << "the dialog is closed and released after the run";
    // The text after << is built only when the check fails. There is at least one box then, so
    // front() has an element to return.
    EXPECT_EQ(Boxes(), 0) << host->Prompts().front();
    EXPECT_EQ(Panel(ed, 1), "Status...");
    EXPECT_EQ(Panel(ed, 6), "1");
    auto shown = Windows<vt::fShowParms>();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->BindData[0]->text(), "#NULL#");
    EXPECT_EQ(shown[0]->BindData[1]->text(), "AB!");
    EXPECT_EQ(shown[0]->BindData[2]->text(), "3");

    // A second run makes a second display; the first stays.
    ed->exe_current->trigger();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(Windows<vt::fShowParms>().size(), 2u);
}

// ---- the parameter hand-off ------------------------------------------------------------

// Bind Parameters runs the statement; Cancel Statement and closing the
// dialog end the run with "Status..." and execute nothing.
TEST_F(RunPg, DialogAnswers) {
    const std::string t = Table("ins", "n integer");
    struct Case {
        const char* how;
        std::function<void(vt::fBindParms*)> act;
        const char* count;
        const char* status;
    };
    // The table is kept between the cases. "bind" adds the one row; "cancel" and "close" must
    // leave the count at 1, and a run that went through would make it 2.
    const Case cases[] = {
        {"bind", [](vt::fBindParms* d) { Type(d, {"7"}), d->Command1_Click(); }, "1", "Status..."},
        {"cancel", [](vt::fBindParms* d) { d->Command2_Click(); }, "1", "Status..."},
        {"close", [](vt::fBindParms* d) { vt::ui::CloseChild(d); }, "1", "Status..."},
    };
    auto* ed = NewEditor(QString::fromStdString("insert into " + t + " values (?);"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The handler is set before the trigger because the trigger returns only after the dialog
        // has been answered and the run has ended.
        OnDialog(c.act);
        SetPanels(ed, "x");
        ed->exe_current->trigger();
        EXPECT_EQ(Panel(ed, 1), c.status);
        EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), c.count);
        guitest::Settle();
        EXPECT_TRUE(Windows<vt::fBindParms>().empty());
    }
    EXPECT_EQ(Scalar("SELECT max(n) FROM " + t), "7");
}

// During the wait this window's own runs are refused; the waiting run goes
// on with the statement it prepared.
TEST_F(RunPg, SecondRunDuringTheWaitIsRefused) {
    const std::string t = Table("busy", "n integer");
    auto* ed = NewEditor(QString::fromStdString("insert into " + t + " values (?);\ninsert into " + t +
                                                " values (99);\nselec;"));
    // Each of these would leave a trace if it ran: Execute All the value 99, run_stmt the value
    // 98, the syntax check of all statements a box for "selec". The table holding just 5 and the
    // absence of boxes show that they were refused.
    OnDialog([&](vt::fBindParms* d) {
        ed->exe_all->trigger();
        ed->exe_current->trigger();
        ed->check_all_stmt_syntax->trigger();
        ed->mnu_speed_test->trigger();
        ed->run_stmt("insert into " + t + " values (98)");
        // The refused attempts must not clear the busy mark, which belongs to the run still
        // waiting underneath.
        EXPECT_TRUE(ed->Busy());
        Type(d, {"5"});
        d->Command1_Click();
    });
    ed->exe_current->trigger();
    EXPECT_FALSE(ed->Busy());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(Scalar("SELECT string_agg(n::text, ',') FROM " + t), "5");
    EXPECT_EQ(Boxes(), 0);
}

// Closing the editor, or the frame, during the wait counts as Cancel; the
// editor object goes only after the wait has unwound.
TEST_F(RunPg, ClosingDuringTheWaitCancels) {
    const std::string t = Table("clo", "n integer");
    for (bool frame : {false, true}) {
        SCOPED_TRACE(frame ? "frame" : "editor");
        // Closing the frame also ends the program's connection, so a round that finds no frame
        // connects again before it opens one.
        if (!vt::MainMdi::IfOpen()) {
            auto info = odbctest::Dsn(Db::Pg);
            odbctest::EnsureEnv();
            ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd));
            OpenFrame();
        }
        // The guarded pointer turns null when the editor object is destroyed, which lets the test
        // tell a closed window from a deleted one.
        QPointer<vt::form1> ed = NewEditor(QString::fromStdString("insert into " + t + " values (?);"));
        bool aliveAfterClose = false;
        seen.clear();
        OnDialog([&](vt::fBindParms* d) {
            // A value is typed but Bind Parameters is not pressed. The table must stay empty, or
            // closing was taken for an answer.
            Type(d, {"1"});
            if (frame)
                vt::MainMdi::IfOpen()->close();
            else
                ed->exit->trigger();
            // Read inside the handler, when the waiting run is still on the call stack and would
            // return into a deleted object if the editor were gone.
            aliveAfterClose = !ed.isNull();
        });
        ed->exe_current->trigger();
        EXPECT_TRUE(aliveAfterClose);
        // ASSERT and not EXPECT, since the next line goes through the pointer.
        ASSERT_FALSE(ed.isNull()) << "deleted under the waiting run";
        EXPECT_TRUE(ed->Statement()->Free());
        // The deferred delete is delivered here, after the run has returned, so the pointer is
        // expected to be null from this point on.
        guitest::Settle();
        EXPECT_TRUE(ed.isNull());
        EXPECT_FALSE(seen[0]);
        EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), "0");
        if (frame) {
            EXPECT_FALSE(vt::MainMdi::IfOpen()) << "the frame's close went through";
        } else {
            EXPECT_TRUE(guitest::Editors().empty());
        }
    }
    EXPECT_EQ(Boxes(), 0);
}

// ---- host commands ---------------------------------------------------------------------

TEST_F(RunPg, Exe400RunsQcmdexcWithTheCommandAsTyped) {
    InstallQcmdexc();
    // The six letters of EXE400 are cut, in either case, and the rest goes on untouched: the blank
    // behind them and the doubled quotes stay. " DSPLIB X" is 9 characters and arrives with the
    // length "9.00000"; the second command counts 40 with its leading blank.
    auto* ed = NewEditor("select 1;\nEXE400 DSPLIB X;\n  exe400 SNDMSG MSG('It''s done') TOUSR(QSYSOPR);");
    ed->exe_all->trigger();
    EXPECT_EQ(Boxes(), 0) << host->Prompts().front();
    auto cmds = HostCommands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].first, " DSPLIB X");
    EXPECT_EQ(cmds[0].second, "9.00000");
    EXPECT_EQ(cmds[1].first, " SNDMSG MSG('It''s done') TOUSR(QSYSOPR)");
    EXPECT_EQ(cmds[1].second, "40.00000");
    EXPECT_EQ(Panel(ed, 1), "Status...");
}

// ---- Execute All -------------------------------------------------------------------------

TEST_F(RunPg, ExecuteAll) {
    const std::string t = Table("all", "n integer");
    const std::string ins = "insert into " + t + " values ";
    struct Case {
        std::string text;
        const char* rows;  // the table's values afterwards
        int boxes;
    };
    // In the last case the box belongs to the failing SELECT, and the loop goes on to insert 2
    // after it.
    const Case cases[] = {
        {ins + "(1)", "<none>", 0},                                          // no ";": nothing runs
        {ins + "(1);" + ins + "(2)", "1", 0},                                // text after the last ";"
        {ins + "(1);\nselect * from no_such_table_x;\n" + ins + "(2);", "1,2", 1},  // a failure in the middle
    };
    auto* ed = NewEditor("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        raw->exec("DELETE FROM " + t);
        host->boxes.clear();
        ed->SetText(QString::fromStdString(c.text));
        // A caret in the middle of the text must make no difference to Execute All. With no ';' in
        // the text it ends at position 1, as checked below.
        ed->SetSel(5, 0);
        SetPanels(ed, "x");
        ed->exe_all->trigger();
        EXPECT_EQ(Scalar("SELECT string_agg(n::text, ',' ORDER BY n) FROM " + t), c.rows);
        EXPECT_EQ(Boxes(), c.boxes);
        if (c.boxes == 0 && c.rows == std::string("<none>")) {
            EXPECT_EQ(ed->SelStart(), 1);
            EXPECT_EQ(ed->SelLength(), 0);
            EXPECT_EQ(Panel(ed, 1), "x");
        }
    }
    // The last statement run stays selected.
    EXPECT_EQ(ed->SelText().toStdString(), "\n" + ins + "(2)");
}

// A cancelled dialog skips only its own statement.
TEST_F(RunPg, CancelledDialogInExecuteAllSkipsOnlyItsStatement) {
    const std::string t = Table("can", "n integer");
    auto* ed = NewEditor(QString::fromStdString("insert into " + t + " values (?);\ninsert into " + t +
                                                " values (?);\ninsert into " + t + " values (3);"));
    // Counts the dialogs. The third statement has no marker, so two are expected: the first is
    // cancelled and the second binds 2, which leaves 2 and 3 in the table.
    int n = 0;
    OnDialog([&](vt::fBindParms* d) {
        if (n++ == 0)
            d->Command2_Click();
        else
            Type(d, {"2"}), d->Command1_Click();
    });
    ed->exe_all->trigger();
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Scalar("SELECT string_agg(n::text, ',' ORDER BY n) FROM " + t), "2,3");
}

// Execute All lets events run before each statement; a window closed then
// runs nothing more.
TEST_F(RunPg, ClosingDuringExecuteAllEndsTheLoop) {
    const std::string t = Table("cea", "n integer");
    QPointer<vt::form1> ed = NewEditor(QString::fromStdString("insert into " + t + " values (1);\ninsert into " +
                                                              t + " values (2);"));
    int pumps = 0;
    // Execute All calls the pump before each statement, so the second call falls between the two
    // inserts: 1 is stored, the window closes, and 2 must not follow. The check of ed keeps the
    // handler off an editor that is already gone.
    host->pump = [&] {
        QCoreApplication::processEvents();
        if (++pumps == 2 && ed) ed->exit->trigger();
    };
    ed->exe_all->trigger();
    // The close came from within the loop, so the object must outlast the trigger and go with the
    // deferred deletes in Settle.
    EXPECT_FALSE(ed.isNull());
    guitest::Settle();
    EXPECT_TRUE(ed.isNull());
    EXPECT_EQ(Scalar("SELECT string_agg(n::text, ',') FROM " + t), "1");
}

// ---- syntax checks -------------------------------------------------------------------------

TEST_F(RunPg, SyntaxChecks) {
    const std::string t = Table("chk", "n integer");
    struct Case {
        const char* what;
        std::string text;
        bool all;
        int boxes;
    };
    // "not run" uses a valid INSERT, and the count of 0 at the end shows that checking does not
    // execute. EXE400 is checked as typed, without the change made for a run, and so gives a box.
    // Of the four statements in "all", "selec 1" and "from" fail. "selec 1" without a ';' is not
    // looked at.
    const Case cases[] = {
        {"valid", "select 1;", false, 0},
        {"invalid", "selec 1;", false, 1},
        {"not run", "insert into " + t + " values (1);", false, 0},
        {"EXE400 as written", "EXE400 DSPLIB X;", false, 1},
        {"all", "select 1;\nselec 1;\nselect n from " + t + ";\nfrom;", true, 2},
        {"all without ;", "selec 1", true, 0},
    };
    auto* ed = NewEditor("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host->boxes.clear();
        ed->SetText(QString::fromStdString(c.text));
        ed->SetSel(0, 0);
        SetPanels(ed, "x");
        (c.all ? ed->check_all_stmt_syntax : ed->check_cur_stmt_syntax)->trigger();
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(Panel(ed, 1), "x") << "a check writes no status";
        // A check must give the statement back, since the next check or run uses the same one.
        EXPECT_FALSE(ed->Statement()->InUse());
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + t), "0");
}

// SQLite describes every marker as LONGVARCHAR: the dialog refuses the type,
// and Cancel Statement still ends the wait.
TEST_F(RunLite, MarkersOfSqliteGetTheTypeBox) {
    auto* ed = NewEditor("select ? as v;");
    OnDialog([](vt::fBindParms* d) { d->Command2_Click(); });
    ed->exe_current->trigger();
    ASSERT_EQ(seen.size(), 1u);
    // The box comes from the dialog meeting the marker's type, before the handler's Cancel ends
    // the wait.
    ASSERT_EQ(Boxes(), 1);
    EXPECT_EQ(host->boxes[0].prompt, "Unhandeled Type Encountered!");
    EXPECT_EQ(Panel(ed, 1), "Status...");
    // Panel 3 holds the execute time, so zero fits a run that ended before executing.
    EXPECT_EQ(Panel(ed, 3), "0.00000") << "nothing was executed";
}
