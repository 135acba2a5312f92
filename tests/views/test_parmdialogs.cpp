/*
 * Checks the dialog that asks for a statement's bind values and the one that shows what a
 * procedure call returned. Dialog() prepares SQL on the fixture's shared cursor st, hands it to a
 * new fBindParms and lets ParmsSetup fill the rows; the tests then type values and call
 * Command1_Click, which converts and binds them. Executing the same cursor and reading the row
 * back shows what was really bound. IAMDone tells that the dialog is finished with, ParmsLoaded
 * whether values were bound. Seven rows are shown at a time, so box indexes are relative to the
 * top row while parameter numbers start at 1.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "common/convert.h"
#include "common/host.h"
#include "odbc/odbc_test_env.h"
#include "support/locale_scope.h"
#include "support/recording_host.h"
#include "views/parmdialogs.h"

using namespace vt;

namespace {

// The base fixture is a template parameter, so the same helpers serve the PostgreSQL and the
// SQLite tests. Its members are reached through this-> because names in a dependent base are not
// looked up otherwise.
template <class Base>
class ParmDialogTestBase : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        host = std::make_unique<testsupport::RecordingHost>();
        host->pump = [] { QCoreApplication::processEvents(); };
    }
    void TearDown() override {
        // The dialogs point at the base fixture's cursor, so they are deleted before the base is
        // torn down. A window that is already gone reads as null here, and deleting null does
        // nothing.
        for (auto& w : windows) delete w.data();
        windows.clear();
        QCoreApplication::processEvents();
        Base::TearDown();
        host.reset();
    }
    // A dialog over the statement prepared from sql, shown.
    fBindParms* Dialog(const std::string& sql, bool call = false) {
        // A call is prepared through ProcPrep and any other statement through Prep. A failed
        // prepare is recorded, but the dialog is still built.
        EXPECT_TRUE(call ? this->st->ProcPrep(sql) : this->st->Prep(sql)) << sql;
        auto* d = new fBindParms();
        windows.push_back(d);
        d->ParmsLoaded = Variant(false);
        // The cursor and the call flag are set before ParmsSetup, which builds the rows from the
        // prepared statement.
        d->MyCursor = this->st;
        d->IAmACall = call;
        d->ParmsSetup();
        d->show();
        QApplication::processEvents();
        return d;
    }
    // Sets the data of parameter k (1-based), scrolling it into view first.
    static void SetData(fBindParms* d, int k, const std::string& text) {
        int top = d->TopRow();
        // Rows top to top + 6 are in view. For parameter 9 of 9 with top 0, 8 lies beyond 6, so
        // the bar goes to min(8, 2) = 2 and the text lands in box 8 - 2 = 6. The top row is read
        // again afterwards because scrolling changed it.
        if (k - 1 < top || k - 1 > top + 6) d->pS->setValue(std::min(k - 1, d->pS->maximum()));
        d->BindData[static_cast<size_t>(k - 1 - d->TopRow())]->setText(QString::fromStdString(text));
    }
    // Builds a select of n typed markers: n = 2 with integer gives "select ?::integer,
    // ?::integer". The cast is what gives the parameter its type.
    static std::string Markers(int n, const std::string& cast) {
        std::string s = "select ";
        for (int i = 0; i < n; ++i) s += (i ? ", ?::" : "?::") + cast;
        return s;
    }

    std::unique_ptr<testsupport::RecordingHost> host;
    // Guarded pointers, because a dialog may be destroyed before TearDown comes to delete it.
    std::vector<QPointer<QWidget>> windows;
};

using ParmDialogPg = ParmDialogTestBase<odbctest::PgOnly>;
using ParmDialogLite = ParmDialogTestBase<odbctest::LiteOnly>;

TEST_F(ParmDialogPg, LayoutFollowsTheParameterCount) {
    struct Case {
        int n;
        bool scroll;
        int max;
    };
    // The bar appears from seven parameters on, although seven still fit and its maximum is then
    // 0. Nine parameters give a maximum of 9 - 7 = 2.
    for (Case c : {Case{3, false, 0}, Case{7, true, 0}, Case{9, true, 2}}) {
        fBindParms* d = Dialog(Markers(c.n, "integer"));
        EXPECT_EQ(d->windowTitle().toStdString(), "Statement Requires " + std::to_string(c.n) + " bind parameters");
        EXPECT_EQ(d->pS->isVisible(), c.scroll) << c.n;
        if (c.scroll) {
            EXPECT_EQ(d->pS->maximum(), c.max);
        }
        for (int r = 0; r < 7; ++r) EXPECT_EQ(d->BindData[static_cast<size_t>(r)]->isVisible(), r < c.n) << c.n << " " << r;
        EXPECT_EQ(d->Parm[0]->text(), "1");
        EXPECT_EQ(d->DataType[0]->text(), "Integer");
        EXPECT_EQ(d->BindData[0]->text(), "0");
        EXPECT_FALSE(d->IAMDone);
        const char* headings[] = {"Parm #", "Data Type", "Nulls?", "Length", "Scale", "Data to Bind"};
        for (int i = 1; i <= 6; ++i) {
            ASSERT_TRUE(d->Label[static_cast<size_t>(i)]);
            EXPECT_EQ(d->Label[static_cast<size_t>(i)]->text(), headings[i - 1]);
        }
        ASSERT_TRUE(d->Label[7]);
        EXPECT_TRUE(d->Label[7]->text().startsWith("The statement that you have submited"));
        d->close();
    }
}

TEST_F(ParmDialogPg, ScrollingKeepsTheTableAndMovesByKeyboard) {
    fBindParms* d = Dialog(Markers(9, "integer"));
    for (int k = 1; k <= 9; ++k) SetData(d, k, std::to_string(k * 10));
    // Filling parameter 9 left the table scrolled down. Going back to the top and down again shows
    // that the values belong to the parameters and not to the boxes.
    d->pS->setValue(0);
    EXPECT_EQ(d->BindData[0]->text(), "10");
    EXPECT_EQ(d->BindData[6]->text(), "70");
    d->pS->setValue(2);
    EXPECT_EQ(d->Parm[0]->text(), "3");
    EXPECT_EQ(d->BindData[6]->text(), "90");

    d->pS->setValue(0);
    // focusWidget() reports the focus of the active window, so the dialog has to be active for the
    // checks below.
    QApplication::setActiveWindow(d);
    d->BindData[6]->setFocus();
    QApplication::processEvents();
    d->BindData[0]->setFocus();  // from the last row to the first: scrolls instead
    QApplication::processEvents();
    EXPECT_EQ(d->TopRow(), 1);
    EXPECT_EQ(d->Parm[6]->text(), "8");
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[6]);
    // The focus was put back on the last row, so this is again a jump from last to first. It moves
    // the top row from 1 to 2, the maximum for nine parameters.
    d->BindData[0]->setFocus();  // at value 1 there is room for one more
    QApplication::processEvents();
    EXPECT_EQ(d->TopRow(), 2);
    d->BindData[0]->setFocus();  // at the maximum: the focus simply moves
    QApplication::processEvents();
    EXPECT_EQ(d->TopRow(), 2);
    // The previous step left the focus on the first row, so this is the opposite jump: the top row
    // goes from 2 to 1 and the focus returns to the first row.
    d->BindData[6]->setFocus();  // from the first row to the last: scrolls back
    QApplication::processEvents();
    EXPECT_EQ(d->TopRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[0]);
    EXPECT_EQ(d->Parm[0]->text(), "2");
}

// Tab from the last row's data box reaches the first row's, which moves the
// table up one row and leaves the focus on the last row; at the maximum Tab
// goes to the first row. Shift+Tab from the first row moves the table back.
TEST_F(ParmDialogPg, TabFromTheLastRowScrollsTheTable) {
    fBindParms* d = Dialog(Markers(9, "integer"));
    for (int k = 1; k <= 9; ++k) SetData(d, k, std::to_string(k * 10));
    d->pS->setValue(0);
    QApplication::setActiveWindow(d);
    d->BindData[6]->setFocus();
    QApplication::processEvents();
    // Sends Tab or Shift+Tab to the given box. Events are processed twice so that work queued
    // during the first pass is done before the checks.
    auto tab = [&](QWidget* from, bool back = false) {
        QTest::keyClick(from, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::processEvents();
        QApplication::processEvents();
    };
    tab(d->BindData[6]);
    EXPECT_EQ(d->TopRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[6]);
    EXPECT_EQ(d->Parm[6]->text(), "8");
    EXPECT_EQ(d->BindData[6]->text(), "80");
    EXPECT_EQ(d->BindData[6]->selectedText(), "80") << "the box's text is selected";
    tab(d->BindData[6]);
    EXPECT_EQ(d->TopRow(), 2);
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[6]);
    EXPECT_EQ(d->BindData[6]->text(), "90");
    tab(d->BindData[6]);  // at the maximum: to the first row, no scrolling
    EXPECT_EQ(d->TopRow(), 2);
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[0]);
    EXPECT_EQ(d->Parm[0]->text(), "3");
    tab(d->BindData[0], true);  // back from the first row: the table moves back
    EXPECT_EQ(d->TopRow(), 1);
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[0]);
    EXPECT_EQ(d->Parm[0]->text(), "2");
    tab(d->BindData[0]);  // within the rows Tab moves on as usual
    EXPECT_EQ(QApplication::focusWidget(), d->BindData[1]);
    EXPECT_EQ(d->TopRow(), 1);
    EXPECT_FALSE(d->IAMDone) << "Tab never reaches Bind Parameters unseen";
}

// The Date default is today as the locale writes its short date, which the
// date check reads back as today; numbers bind the value the locale's
// numeric test accepted.
TEST_F(ParmDialogPg, DefaultsAndNumbersFollowTheLocale) {
    struct Case {
        const char* locale;
        const char* dateForm;
        const char* doubleText;
        double doubleValue;
        const char* intText;
        int32_t intValue;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "MM/dd/yyyy", "1,000", 1000.0, "2.5", 2},
        {"de_DE.UTF-8", "dd.MM.yyyy", "2,5", 2.5, "1.000,5", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        USE_LOCALE(c.locale);
        fBindParms* d = Dialog("select ?::date, ?::double precision, ?::integer, ?::real");
        const QDate today = QDate::currentDate();
        EXPECT_EQ(d->BindData[0]->text(), today.toString(QString::fromLatin1(c.dateForm)));
        SetData(d, 2, c.doubleText);
        SetData(d, 3, c.intText);
        SetData(d, 4, c.doubleText);
        d->Command1_Click();
        // The message is chosen with a test for an empty list, because back() on an empty vector
        // is undefined.
        ASSERT_TRUE(d->IAMDone) << (host->Prompts().empty() ? "" : host->Prompts().back());
        EXPECT_TRUE(host->Prompts().empty());
        ASSERT_TRUE(st->Execute());
        ASSERT_TRUE(st->Fetch());
        EXPECT_DOUBLE_EQ(st->Getc(1).DateValue(), *OleDateFromParts({today.year(), today.month(), today.day()}));
        EXPECT_DOUBLE_EQ(CDbl(st->Getc(2)), c.doubleValue);
        EXPECT_EQ(CLng(st->Getc(3)), c.intValue);
        EXPECT_FLOAT_EQ(static_cast<float>(CDbl(st->Getc(4))), static_cast<float>(c.doubleValue));
        // The cursor is shared by both rounds, so the open result is ended before the next
        // statement is prepared on it.
        st->Cancel();
        d->close();
        QApplication::processEvents();
    }
}

TEST_F(ParmDialogPg, BindsConvertedValues) {
    fBindParms* d = Dialog(
        "select ?::integer, ?::integer, ?::numeric, ?::date, ?::timestamp, ?::varchar, ?::integer, ?::varchar");
    // 2.5 and 3.5 become 2 and 4, since halves round to the even number. The blank before 1.25 is
    // accepted, three blanks bind an empty string, and the null keyword counts in lower case and
    // with blanks around it.
    const char* data[] = {"2.5", "3.5", " 1.25", "12/31/2000 6:00:00 PM", "2001-02-03 04:05:06", "   ", " #null# ",
                          "x"};
    for (int k = 1; k <= 8; ++k) SetData(d, k, data[k - 1]);
    d->Command1_Click();
    ASSERT_TRUE(d->IAMDone);
    ASSERT_TRUE(d->ParmsLoaded.BoolValue());
    EXPECT_TRUE(host->Prompts().empty());
    ASSERT_TRUE(st->Execute());
    ASSERT_TRUE(st->Fetch());
    EXPECT_EQ(CLng(st->Getc(1)), 2);
    EXPECT_EQ(CLng(st->Getc(2)), 4);
    EXPECT_DOUBLE_EQ(CDbl(st->Getc(3)), 1.25);
    EXPECT_DOUBLE_EQ(st->Getc(4).DateValue(), *OleDateFromParts({2001, 1, 1}));  // after noon: the next day
    EXPECT_DOUBLE_EQ(st->Getc(5).DateValue(), *OleDateFromParts({2001, 2, 3, 4, 5, 6}));
    EXPECT_EQ(st->Getc(6).Text(), "");  // blanks trimmed
    EXPECT_TRUE(st->Getc(7).IsNull());
    EXPECT_EQ(st->Getc(8).Text(), "x");
}

TEST_F(ParmDialogPg, CharChecksCountCharacters) {
    const std::string& t = Table("pchar", "c char(5)");
    fBindParms* d = Dialog("insert into " + t + " values (?)");
    ASSERT_EQ(st->Ptype(1), 1);
    // The limit is taken from what the driver reports and not from the 5 in the table definition,
    // so the test follows the driver's own figure.
    const int prec = st->Pprec(1);
    ASSERT_GT(prec, 0);
    SetData(d, 1, std::string(static_cast<size_t>(prec) + 1, 'x'));
    d->Command1_Click();
    EXPECT_EQ(host->Prompts().back(), "Char Data in Bind # 1 is too long");
    // An empty box is refused with its own message, unlike blanks, which the varchar case above
    // binds as an empty string.
    SetData(d, 1, "");
    d->Command1_Click();
    EXPECT_EQ(host->Prompts().back(),
              "Can not bind zero length strings.... if you wish to use a null, user the #NULL# keyword....");
    EXPECT_FALSE(d->IAMDone);
    EXPECT_EQ(host->boxes.back().title, "User Error");
    EXPECT_EQ(host->boxes.back().style, vbOKOnly | vbQuestion);
    // Characters (code points), neither bytes nor UTF-16 units: a text of
    // the full precision in letters outside the basic plane passes, one
    // more is too long.
    std::string wide;
    // One such letter takes four bytes and two UTF-16 units. With a precision of 5 the text is 20
    // bytes and 10 units long and still has to pass as five characters.
    for (int i = 0; i < prec; ++i) wide += "\xf0\x9d\x90\x80";  // U+1D400
    SetData(d, 1, wide + "\xf0\x9d\x90\x80");
    d->Command1_Click();
    EXPECT_EQ(host->Prompts().back(), "Char Data in Bind # 1 is too long");
    EXPECT_FALSE(d->IAMDone);
    SetData(d, 1, wide);
    d->Command1_Click();
    EXPECT_TRUE(d->IAMDone);
}

TEST_F(ParmDialogPg, AFailingValueBindsNothing) {
    struct Case {
        std::string cast;
        std::string data;
        std::string box;
    };
    const Case cases[] = {
        {"integer", "abc", "Bind data # 5 is not numeric!"},
        {"date", "02/30/2001", "Bind data # 5 can not be converted to a date!"},
        {"time", "25:00", "Bind data # 5 can not be converted to a date!"},
        {"timestamp", "tomorrow", "Bind data # 5 can not be converted to a date!"},
        {"integer", "1e20", "Bind data # 5 is not numeric!"},
    };
    for (const Case& c : cases) {
        // The bad value sits in the middle: four parameters before it and four after it keep their
        // valid default of 0. Number 5 is within the first seven rows, so no scrolling is
        // involved.
        std::string sql = "select ?::integer, ?::integer, ?::integer, ?::integer, ?::" + c.cast +
                          ", ?::integer, ?::integer, ?::integer, ?::integer";
        fBindParms* d = Dialog(sql);
        SetData(d, 5, c.data);
        // The recorded messages pile up over the cases, so the growth by exactly one is checked
        // and not the total.
        size_t before = host->Prompts().size();
        d->Command1_Click();
        ASSERT_EQ(host->Prompts().size(), before + 1) << c.data;
        EXPECT_EQ(host->Prompts().back(), c.box);
        EXPECT_FALSE(d->IAMDone);
        EXPECT_FALSE(d->ParmsLoaded.BoolValue());
        // Execution must fail because nothing was bound. Had the dialog bound values as it went,
        // parameters 1 to 4 would already be set when number 5 failed.
        EXPECT_FALSE(st->Execute()) << "parameters 1 to 4 must not be bound: " << c.data;
        d->close();
    }
}

TEST_F(ParmDialogPg, CancelAndCloseEndTheWaitUnloaded) {
    fBindParms* d = Dialog(Markers(2, "integer"));
    d->Command2_Click();
    EXPECT_TRUE(d->IAMDone);
    EXPECT_FALSE(d->ParmsLoaded.BoolValue());
    EXPECT_TRUE(d->isVisible());  // the dialog does not close itself

    fBindParms* e = Dialog(Markers(2, "integer"));
    // The defaults are valid as they stand, so both zeros are bound and ParmsLoaded turns true.
    // Closing afterwards has to take that back, so a closed dialog never counts as loaded.
    e->Command1_Click();
    ASSERT_TRUE(e->ParmsLoaded.BoolValue());
    e->close();
    EXPECT_TRUE(e->IAMDone);
    EXPECT_FALSE(e->ParmsLoaded.BoolValue());
}

TEST_F(ParmDialogPg, ShowParmsReadsBackWhatTheCallLeft) {
    std::string schema = odbctest::UniqueName("sp");
    raw->exec("create schema " + schema);
    // All three parameters are inout, so each one comes back changed: 21 is doubled to 42, ab is
    // repeated to abab, and 5 becomes null.
    raw->exec("create procedure " + schema +
              ".twice(inout a integer, inout b varchar(10), inout c integer) language plpgsql as $$ begin a := a * 2; "
              "b := b || b; c := null; end $$");
    ASSERT_TRUE(st->ProcPrep("call " + schema + ".twice (?, ?, ?)"));
    ASSERT_EQ(st->Nparms(), 3);
    st->BindProcParm(Variant(int32_t(21)), 1);
    st->BindProcParm(Variant("ab"), 2);
    st->BindProcParm(Variant(int32_t(5)), 3);
    ASSERT_TRUE(st->Execute());
    st->ProcSRS();
    auto* s = new fShowParms();
    windows.push_back(s);
    s->MyCursor = st;
    s->ParmsSetup();
    s->show();
    EXPECT_EQ(s->BindData[0]->text(), "42");
    EXPECT_EQ(s->BindData[1]->text(), "abab");
    // A null is shown with the same keyword that the bind dialog accepts as input for one.
    EXPECT_EQ(s->BindData[2]->text(), "#NULL#");
    EXPECT_EQ(s->windowTitle(), "Parameters Returned by Call Statement, if any");
    s->Command1_Click();
    QApplication::processEvents();
    // The schema is dropped over the second connection. Ending the first one before that releases
    // any locks on the procedure that the drop would otherwise wait for.
    con->Disconnect();
    raw->exec("drop schema " + schema + " cascade");
}

TEST_F(ParmDialogLite, UnhandledTypeStopsTheSetup) {
    const std::string& t = Table("plite", "a integer");
    // The parameter type reported here is one the dialog does not handle. Setup stops after a
    // single message and leaves the data box empty instead of giving it a default.
    fBindParms* d = Dialog("select a from " + t + " where a = ?");
    ASSERT_EQ(host->Prompts().size(), 1u);
    EXPECT_EQ(host->Prompts()[0], "Unhandeled Type Encountered!");
    EXPECT_EQ(host->boxes[0].title, "User Error");
    EXPECT_EQ(d->BindData[0]->text(), "");
    // Even after a setup that stopped early, Cancel must end the wait, or the caller would never
    // go on.
    d->Command2_Click();
    EXPECT_TRUE(d->IAMDone);
}

}  // namespace
