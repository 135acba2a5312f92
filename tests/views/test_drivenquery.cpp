/*
 * Drives the window that reads rows with a source query and runs a target statement for each, with
 * the row's columns bound to the parameter markers, and checks its counters, its message boxes and
 * the rows written. The window works on the program's connection gCon, while most tests look at
 * the tables through a second connection, raw, which sees only what is committed. Boxes land in a
 * recording host, so a test can read them after Command1_Click returns. One test uses a private
 * SQLite source, since it needs a read that fails part-way.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "editor/form1.h"
#include "gui_support.h"
#include "odbc/odbc_test_env.h"
#include "views/DrivenQuery.h"
#include "views/catalog_windows.h"

using namespace vt;

namespace {

// Records the text a label shows each time it is painted.
class PaintLog : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a log on the stack may go
    // before its label.
    explicit PaintLog(QLabel* l) : label_(l) { l->installEventFilter(this); }
    // The texts painted, a repeated paint of the same text counted once.
    std::vector<std::string> shown;
    // Counts repeated paints of the same text too, so a needless repaint shows here though not in
    // the list of texts.
    int paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint) {
            ++paints;
            std::string t = label_->text().toStdString();
            if (shown.empty() || shown.back() != t) shown.push_back(t);
        }
        // The event goes on to the label, which still paints itself.
        return false;
    }

private:
    QLabel* label_;
};

// The end of the final report; the number of rows written stands directly before it.
const char* const kReport =
    " rows updated!\rUse the editor window to browse the results of the updates.  If they are OK, use the "
    "Environment Window -> Commit to commit transactions. Otherwise, use Environment->Rollback to undo changes.";

class DrivenQueryTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        odbctest::EnsureEnv();
        auto info = odbctest::Dsn(odbctest::Db::Pg);
        ASSERT_TRUE(gCon()->Connect(info.dsn, info.uid, info.pwd)) << "VBerr " << gCon()->VBerr;
        raw = std::make_unique<testsupport::RawConnection>(info);
        ASSERT_TRUE(raw->ok()) << raw->error();
        // A lock that is still held makes a statement on this connection fail after ten seconds
        // instead of waiting without end.
        raw->exec("SET lock_timeout = '10s'");
        OpenFrame();
    }
    void TearDown() override {
        if (auto* d = DrivenQuery::IfOpen()) d->close();
        guitest::GuiTest::TearDown();  // disconnects: nothing holds a lock below
        // Dropped in reverse order of creation. A failed drop is reported and the others still
        // run. If SetUp stopped before raw was made, the list is empty and raw is not touched.
        for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
            try {
                raw->exec(*it);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
    std::string Table(const std::string& stem, const std::string& columns) {
        std::string name = odbctest::UniqueName(stem);
        raw->exec("CREATE TABLE " + name + " (" + columns + ")");
        drops.push_back("DROP TABLE " + name);
        return name;
    }
    // A source table of n rows: id 1..n and a text.
    std::string Source(int n) {
        std::string t = Table("dqs", "id integer, txt varchar(20)");
        raw->exec("insert into " + t + " select g, 'row ' || g from generate_series(1, " + std::to_string(n) + ") g");
        return t;
    }
    DrivenQuery* Open(const std::string& target, const std::string& source) {
        DrivenQuery* d = DrivenQuery::Instance();
        d->show();
        // Lets the window paint before a test attaches its PaintLog, so that the first paint of
        // the labels is not counted as part of the run.
        QApplication::processEvents();
        d->Text1->setPlainText(QString::fromStdString(target));
        d->Text2->setPlainText(QString::fromStdString(source));
        return d;
    }
    // No row and a NULL both come back as "<null>", which cannot be mistaken for a count of 0.
    std::string Scalar(const std::string& sql) {
        auto rows = raw->query(sql);
        if (rows.empty() || rows[0].empty() || !rows[0][0]) return "<null>";
        return *rows[0][0];
    }
    // Pending events are handled first, so that a close that is still under way can finish before
    // the check.
    bool Closed() {
        guitest::Settle();
        return DrivenQuery::IfOpen() == nullptr;
    }

    std::unique_ptr<testsupport::RawConnection> raw;
    std::vector<std::string> drops;
};

TEST_F(DrivenQueryTest, SixHundredRowsInThreeRowSetsCommittingNothing) {
    std::string src = Source(600), dst = Table("dqt", "id integer, txt varchar(20)");
    // With autocommit off the inserts stay in an open transaction, which is what lets the test see
    // that the window itself does not commit.
    ASSERT_TRUE(gCon()->SetACOff());
    DrivenQuery* d = Open("insert into " + dst + " (id, txt) values (?, ?)", "select id, txt from " + src + " order by id");
    EXPECT_EQ(d->windowTitle(), "Driven Query!");
    EXPECT_EQ(d->Label5->text(), "0");
    EXPECT_EQ(d->Label6->text(), "0");
    PaintLog read(d->Label5), written(d->Label6);
    d->Command1_Click();

    // 600 rows in row sets of 250 make 250, 250 and 100, and the label shows the running total
    // after each.
    EXPECT_EQ(read.shown, (std::vector<std::string>{"250", "500", "600"}));
    EXPECT_EQ(read.paints, 3);  // once per row set
    ASSERT_EQ(written.shown.size(), 600u);  // once per row written
    EXPECT_EQ(written.shown.front(), "1");
    EXPECT_EQ(written.shown.back(), "600");
    ASSERT_EQ(host->boxes.size(), 1u);
    EXPECT_EQ(host->boxes[0].prompt, std::string("600") + kReport);
    EXPECT_EQ(host->boxes[0].title, "Program Message");
    EXPECT_EQ(host->boxes[0].style, vbOKOnly | vbQuestion);
    EXPECT_TRUE(Closed());

    // Nothing committed: the other connection sees the rows only after the commit.
    EXPECT_EQ(Scalar("select count(*) from " + dst), "0");
    ASSERT_TRUE(gCon()->Commit());
    EXPECT_EQ(Scalar("select count(*) from " + dst), "600");
    // The join compares both columns, so it reaches 600 only if each value went into its own
    // column.
    EXPECT_EQ(Scalar("select count(*) from " + dst + " d join " + src + " s on s.id = d.id and s.txt = d.txt"), "600");
}

TEST_F(DrivenQueryTest, FailingRowsGetABoxEachAndTheRunGoesOn) {
    std::string src = Source(600);
    // The check refuses one row in the first row set and one in the second. Row 260 is the tenth
    // of its set, so the number in its box shows that the count runs on across row sets.
    std::string dst = Table("dqf", "id integer check (id <> 3 and id <> 260), txt varchar(20)");
    // Row 260 carries a NULL: its part of the text adds nothing.
    DrivenQuery* d = Open("insert into " + dst + " values (?, ?)",
                          "select id, case when id = 260 then null else txt end from " + src + " order by id");
    d->Command1_Click();
    ASSERT_EQ(host->boxes.size(), 3u);
    EXPECT_EQ(host->boxes[0].prompt, "Error @ input row: 3 data =  data 1 = 3 data 2 = row 3");
    EXPECT_EQ(host->boxes[1].prompt, "Error @ input row: 260 data =  data 1 = 260 data 2 = ");
    for (int i : {0, 1}) {
        EXPECT_EQ(host->boxes[static_cast<size_t>(i)].title, host->title);
        EXPECT_EQ(host->boxes[static_cast<size_t>(i)].style, vbOKOnly);
    }
    EXPECT_EQ(host->boxes[2].prompt, std::string("598") + kReport);
    // Autocommit was not switched off here, so the 598 good rows are visible on the other
    // connection without a Commit.
    EXPECT_EQ(Scalar("select count(*) from " + dst), "598");
    // The neighbours of both refused rows and the very last row, to show that a failure costs no
    // row but its own.
    EXPECT_EQ(Scalar("select count(*) from " + dst + " where id in (2, 4, 259, 261, 600)"), "5");
    EXPECT_TRUE(Closed());
}

TEST_F(DrivenQueryTest, NullBindsNull) {
    std::string dst = Table("dqn", "id integer, txt varchar(20), amount numeric(9,2)");
    // Each row has its NULL in a different column, so a NULL mark left over from the first row
    // would show up in the second. The amount 2.5 reads back as 2.50 because the column keeps two
    // decimals.
    DrivenQuery* d = Open("insert into " + dst + " values (?, ?, ?)",
                          "select 1, null::varchar, 2.5 union all select 2, 'x', null::numeric order by 1");
    d->Command1_Click();
    EXPECT_EQ(host->Prompts(), std::vector<std::string>{std::string("2") + kReport});
    auto rows = raw->query("select txt, amount from " + dst + " order by id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0][0].has_value());
    EXPECT_EQ(rows[0][1].value_or("<null>"), "2.50");
    EXPECT_EQ(rows[1][0].value_or("<null>"), "x");
    EXPECT_FALSE(rows[1][1].has_value());
}

TEST_F(DrivenQueryTest, AnEmptySourceWritesNothingAndCloses) {
    std::string src = Source(3), dst = Table("dqe", "id integer, txt varchar(20)");
    DrivenQuery* d = Open("insert into " + dst + " values (?, ?)", "select id, txt from " + src + " where id < 0");
    PaintLog read(d->Label5);
    d->Command1_Click();
    EXPECT_EQ(host->Prompts(), std::vector<std::string>{std::string("0") + kReport});
    // Without a row set the counter is not repainted, but the report still appears with a count of
    // 0 and the window closes.
    EXPECT_EQ(read.paints, 0);
    EXPECT_EQ(Scalar("select count(*) from " + dst), "0");
    EXPECT_TRUE(Closed());
}

TEST_F(DrivenQueryTest, RunsThatCannotStartLeaveTheWindowOpen) {
    std::string dst = Table("dqc", "a integer, b integer, c integer");
    // The sequence and the log table are witnesses: either would change if a source query ran when
    // it should not.
    std::string seq = odbctest::UniqueName("dqseq");
    raw->exec("CREATE SEQUENCE " + seq);
    drops.push_back("DROP SEQUENCE " + seq);
    std::string log = Table("dqlog", "n integer");
    struct Case {
        std::string target, source, box, title;
    };
    const Case cases[] = {
        // Two columns against three markers: neither statement runs (the
        // source would advance the sequence).
        {"insert into " + dst + " values (?, ?, ?)", "select nextval('" + seq + "'), 2",
         "Number of columns in source must match number of columns in target!", "Error"},
        // No columns and no markers: nothing to bind, nothing runs (the
        // source would write a row).
        {"select 1 from " + dst, "insert into " + log + " values (1)",
         "The source query returns no columns and the target query has no parameter markers: there is nothing to run!",
         "Error"},
        // Statements that cannot be prepared: the driver's diagnostic.
        {"insert into no_such_table_dq values (?)", "select 1", "SQL error. Code = ", host->title},
        {"insert into " + dst + " (a) values (?)", "select from_nowhere_dq", "SQL error. Code = ", host->title},
    };
    for (const Case& c : cases) {
        host->boxes.clear();
        DrivenQuery* d = Open(c.target, c.source);
        d->Command1_Click();
        ASSERT_EQ(host->boxes.size(), 1u) << c.source;
        // Only the beginning is compared, because what follows the code in a driver's message is
        // the driver's own text.
        EXPECT_EQ(host->boxes[0].prompt.substr(0, c.box.size()), c.box);
        EXPECT_EQ(host->boxes[0].title, c.title);
        EXPECT_FALSE(Closed()) << c.source;
        EXPECT_EQ(d->Label5->text(), "0");
    }
    // is_called is false on a new sequence and turns true with the first nextval, so "0" proves
    // that the source never ran.
    EXPECT_EQ(Scalar("select is_called from " + seq), "0");
    EXPECT_EQ(Scalar("select count(*) from " + log), "0");
    EXPECT_EQ(Scalar("select count(*) from " + dst), "0");

    // The same window runs once the statements fit.
    raw->exec("insert into " + log + " values (7)");
    DrivenQuery* d = DrivenQuery::IfOpen();
    d->Text1->setPlainText(QString::fromStdString("insert into " + dst + " values (?, ?, ?)"));
    // The log table holds the single row 7, so the target receives 7, 8 and 9, which add up to the
    // 24 checked below.
    d->Text2->setPlainText(QString::fromStdString("select n, n + 1, n + 2 from " + log));
    host->boxes.clear();
    d->Command1_Click();
    EXPECT_EQ(host->Prompts(), std::vector<std::string>{std::string("1") + kReport});
    EXPECT_EQ(Scalar("select a + b + c from " + dst), "24");
}

// A source whose reading fails part-way is no finished run: its diagnostic
// comes before the count. psqlODBC reports a failed cursor fetch as the end
// of the rows, so this runs on SQLite reading row by row (StepAPI), where the
// overflow of row 600 fails the third row set.
TEST(DrivenQuerySqlite, ASourceThatFailsWhileReadIsReported) {
    testsupport::RecordingHost host;
    host.pump = [] { QCoreApplication::processEvents(); };
    catalogtest::PrivateSqliteSource source("StepAPI=1\nSyncPragma=OFF\n");  // no file sync per row
    odbctest::EnsureEnv();
    ASSERT_TRUE(gCon()->Connect(source.dsn, "", ""));
    {
        // The block closes this connection before the run, so it cannot hold a lock on the
        // database file.
        testsupport::RawConnection raw(source.Info());
        ASSERT_TRUE(raw.ok()) << raw.error();
        raw.exec("create table dst (v integer)");
    }
    DrivenQuery* d = DrivenQuery::Instance();
    d->show();
    d->Text1->setPlainText(QStringLiteral("insert into dst values (?)"));
    // SQLite's abs fails on the smallest 64-bit integer, which has no positive counterpart. It is
    // written as a subtraction because 9223372036854775808 by itself does not fit an integer and
    // would be read as a floating-point number.
    d->Text2->setPlainText(QStringLiteral(
        "with recursive c(g) as (select 1 union all select g + 1 from c where g < 700) "
        "select case when g = 600 then abs(-9223372036854775807 - 1) else g end from c"));
    d->Command1_Click();
    std::vector<std::string> prompts = host.Prompts();
    ASSERT_EQ(prompts.size(), 2u) << ::testing::PrintToString(prompts);
    EXPECT_EQ(prompts[0].rfind("SQL error. Code = ", 0), 0u) << prompts[0];
    EXPECT_NE(prompts[0].find("overflow"), std::string::npos) << prompts[0];
    // Row 600 falls in the third row set, which starts at row 501. That set fails as a whole, so
    // rows 501 to 599 are not written either and the count stays at 500.
    EXPECT_EQ(prompts[1], std::string("500") + kReport);
    guitest::Settle();
    EXPECT_FALSE(DrivenQuery::IfOpen());
    // This test has no fixture to tear down, so it ends the shared connection itself.
    gCon()->Disconnect();
}

TEST_F(DrivenQueryTest, TheEditorMenuShowsItModal) {
    MainMdi::IfOpen()->mnuMdiNew->trigger();
    guitest::Settle();
    form1* ed = guitest::Editors().back();
    ASSERT_TRUE(ed->mnuToolsDrivenQuery->isEnabled());
    bool seen = false;
    // Triggering the menu item does not return while the modal window is open, so the checks are
    // queued beforehand and run in the window's own event loop. The click on Cancel is what lets
    // the trigger return. A failed ASSERT in here leaves only the lambda; seen then stays false
    // and is checked after the trigger.
    QTimer::singleShot(0, [&] {
        DrivenQuery* d = DrivenQuery::IfOpen();
        ASSERT_TRUE(d);
        seen = d->isVisible() && d->isModal();
        EXPECT_EQ(d->Label1->text(), "Target Query");
        EXPECT_EQ(d->Label2->text(), "Source Query");
        EXPECT_EQ(d->Label3->text(), "Read:");
        EXPECT_EQ(d->Label4->text(), "Written:");
        EXPECT_EQ(d->Command1->text(), "&Execute!");
        d->Command2->click();  // Cancel
    });
    ed->mnuToolsDrivenQuery->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Closed());
}

}  // namespace
