// The login dialog against the real data sources of the test servers.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "gui_support.h"
#include "odbc/odbcstmt.h"
#include "support/odbc_fixture.h"

using namespace guitest;

namespace {

// The data sources as the driver manager lists them, in its order.
QStringList DriverManagerSources() {
    QStringList out;
    SQLHENV env = SQL_NULL_HENV;
    SQLAllocEnv(&env);
    // The first call has to ask for SQL_FETCH_FIRST and the later ones for SQL_FETCH_NEXT; asking
    // for the first again would return the same source for ever.
    SQLUSMALLINT dir = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[256] = {0}, desc[256] = {0};
        SQLSMALLINT nl = 0, dl = 0;
        // SQL_NO_DATA after the last source ends the loop, and so does an error, so without a
        // usable environment the list comes back empty.
        if (SQLDataSources(env, dir, name, sizeof name, &nl, desc, sizeof desc, &dl) != SQL_SUCCESS) break;
        out << QString::fromUtf8(reinterpret_cast<char*>(name));
        dir = SQL_FETCH_NEXT;
    }
    SQLFreeEnv(env);
    return out;
}

// Each test drives the real dialog and then looks at what it left behind: the recorded message
// boxes, the vt:: globals and the raw bytes of the settings store.
class LoginTest : public GuiTest {
protected:
    // Also used a second time within one test, to play the next program start after the main frame
    // was closed.
    vt::frmLogin* ShowLogin() {
        auto* l = vt::frmLogin::Instance();
        l->show();
        Settle();
        return l;
    }
    // Types the login of the PostgreSQL test source as a user might: blanks
    // around, lower case.
    void TypePgLogin(vt::frmLogin* l, const QString& password) {
        auto pg = testsupport::PgDsn();
        // The blanks and the lower case are there to be undone by the dialog: a source PGX is
        // typed as "  pgx " and has to be found and stored as PGX.
        l->dsn->setEditText(QStringLiteral("  ") + QString::fromStdString(pg.dsn).toLower() + QStringLiteral(" "));
        l->uid->setText(QStringLiteral(" ") + QString::fromStdString(pg.uid).toLower() + QStringLiteral("  "));
        l->pwd->setText(password);
    }
    // Counts over the whole list of recorded boxes, which no test here clears, so the number only
    // grows within a test. A later attempt is judged by how far the count moved.
    int ErrorBoxes() const {
        int n = 0;
        for (const auto& b : host->boxes)
            if (b.title == "Error") ++n;
        return n;
    }
};

TEST_F(LoginTest, EmptyStoreGivesTheDefaults) {
    auto* l = ShowLogin();
    EXPECT_EQ(l->windowTitle(), QStringLiteral("Login to DB2"));
    EXPECT_EQ(l->dsn->currentText(), QString());
    EXPECT_EQ(l->uid->text(), QString());
    // Option1 stands for gUniversal 0 and Option2 for 1, as the two login tests below show.
    EXPECT_TRUE(l->Option1->isChecked());
    EXPECT_FALSE(l->Option2->isChecked());
    EXPECT_TRUE(vt::gExtFetch);
    EXPECT_EQ(vt::gExtFetchRows, vt::Variant("500"));
    EXPECT_EQ(vt::gDataWindowRows, 500);
    EXPECT_EQ(vt::gSpeedTestRows, 10000);
    EXPECT_EQ(vt::gLongVarChars, vt::Variant("500"));
    EXPECT_FALSE(vt::gAutoCommit);
    EXPECT_EQ(vt::gIsolation, 2);
    EXPECT_EQ(vt::gJobProc, vt::Variant("RETJOBINFO"));
    EXPECT_EQ(vt::gJobLib, vt::Variant("ZEMLIBR"));
    // applicationDirPath() has no slash at its end, so the expected default adds one.
    EXPECT_EQ(vt::gDatabaseDir, vt::Variant((QCoreApplication::applicationDirPath() + "/").toStdString()));
    // Reading the store wrote nothing to it.
    EXPECT_TRUE(SettingsBytes().isEmpty());
}

TEST_F(LoginTest, ListsTheDataSourcesInTheDriverManagersOrder) {
    auto* l = ShowLogin();
    QStringList listed;
    for (int i = 0; i < l->dsn->count(); ++i) listed << l->dsn->itemText(i);
    QStringList expected = DriverManagerSources();
    // Comparing the whole lists checks the order and the number of entries too, so a source left
    // out or listed twice fails as well.
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(expected.contains(QString::fromStdString(testsupport::PgDsn().dsn)));
    EXPECT_FALSE(listed.contains(QString()));
}

TEST_F(LoginTest, StoresTrimmedUpperCaseNamesNeverThePassword) {
    auto pg = testsupport::PgDsn();
    auto* l = ShowLogin();
    // The password typed in lower case is sent upper-cased (the test
    // server's password is upper case).
    QString typedPwd = QString::fromStdString(pg.pwd).toLower();
    TypePgLogin(l, typedPwd);
    l->Command1->click();
    Settle();

    // Fatal on purpose: what follows dereferences the main frame, which is there only after a
    // successful login.
    ASSERT_EQ(ErrorBoxes(), 0) << "login failed";
    EXPECT_FALSE(vt::frmLogin::IfOpen());
    ASSERT_TRUE(vt::MainMdi::IfOpen());
    EXPECT_TRUE(vt::MainMdi::IfOpen()->isVisible());
    // Free() is false once the login holds the connection; the wrong password test sees it true.
    EXPECT_FALSE(vt::gCon()->Free());
    EXPECT_FALSE(vt::gStmt()->Free());
    EXPECT_EQ(vt::gQualSep, vt::Variant("."));
    EXPECT_EQ(vt::gUniversal, 0);

    QByteArray ini = SettingsBytes();
    EXPECT_TRUE(ini.contains("AS400Default=" + QString::fromStdString(pg.dsn).toUpper().toUtf8())) << ini.data();
    EXPECT_TRUE(ini.contains("AS400DefaultU=" + QString::fromStdString(pg.uid).toUpper().toUtf8())) << ini.data();
    // The raw bytes are searched, so the password would be found under any key. The store is
    // upper-cased first because the password was typed in lower case and could have been kept in
    // either form.
    EXPECT_FALSE(ini.toUpper().contains(QByteArray::fromStdString(pg.pwd))) << "the password reached the store";

    // The next start shows the stored names, and the caret stands in the
    // password box.
    vt::MainMdi::IfOpen()->close();
    Settle();
    auto* again = ShowLogin();
    EXPECT_EQ(again->dsn->currentText(), QString::fromStdString(pg.dsn).toUpper());
    EXPECT_EQ(again->uid->text(), QString::fromStdString(pg.uid).toUpper());
    EXPECT_EQ(again->focusWidget(), again->pwd);
}

TEST_F(LoginTest, DatabaseKindFollowsTheOptionButtons) {
    auto* l = ShowLogin();
    TypePgLogin(l, QString::fromStdString(testsupport::PgDsn().pwd));
    // Checked before the click, because the login takes the kind from the buttons; with Option1
    // left as it was the result is 0, as in the test above.
    l->Option2->setChecked(true);
    l->Command1->click();
    Settle();
    ASSERT_EQ(ErrorBoxes(), 0);
    EXPECT_EQ(vt::gUniversal, 1);
}

TEST_F(LoginTest, WrongPasswordShowsOneErrorAndStoresNothing) {
    auto* l = ShowLogin();
    TypePgLogin(l, QStringLiteral("wrong-password"));
    l->Command1->click();
    Settle();

    ASSERT_EQ(ErrorBoxes(), 1);
    for (const auto& b : host->boxes)
        if (b.title == "Error") {
            // Compared letter for letter, spelling included, so a change to the text in the dialog
            // has to be made here too.
            EXPECT_EQ(b.prompt, "Invalid Data Scource, User ID  or Password!");
            EXPECT_EQ(b.style, vt::vbOKOnly | vt::vbQuestion);
        }
    // The same pointer as before: the dialog stayed open and was not closed and built anew.
    ASSERT_EQ(vt::frmLogin::IfOpen(), l);
    EXPECT_TRUE(l->isVisible());
    EXPECT_EQ(l->pwd->text(), QStringLiteral("wrong-password"));  // texts as they were
    EXPECT_FALSE(vt::MainMdi::IfOpen());
    EXPECT_TRUE(vt::gCon()->Free());
    EXPECT_TRUE(SettingsBytes().isEmpty());
    // No override cursor may be left on the application's stack after the failure, or it would
    // cover the cursor of every widget.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(l->cursor().shape(), Qt::ArrowCursor);

    // Another attempt with the right password succeeds.
    l->pwd->setText(QString::fromStdString(testsupport::PgDsn().pwd));
    l->Command1->click();
    Settle();
    // Still the one box from the first attempt, so the second added none.
    EXPECT_EQ(ErrorBoxes(), 1);
    EXPECT_TRUE(vt::MainMdi::IfOpen());
}

TEST_F(LoginTest, AutocommitWarningComesBeforeTheFrame) {
    // Has to be stored before ShowLogin(), since gAutoCommit is already checked before the click
    // on Login.
    PutSetting(QStringLiteral("AutoCommitState"), QStringLiteral("True"));
    // Starts as true so that the check below fails if the warning never comes.
    bool frameOpenAtWarning = true;
    int warnings = 0;
    // The callback looks at the frame while the box is being reported; after the login the frame
    // is open in any case and the order could no longer be seen. It captures locals by reference,
    // so it must not be called after this test returns.
    host->onBox = [&](const testsupport::RecordedBox& b) {
        if (b.title == "Informational Message") {
            ++warnings;
            frameOpenAtWarning = vt::MainMdi::IfOpen() != nullptr;
            EXPECT_EQ(b.prompt,
                      "Warning... Autocommit is ON.  Any statements executed will be commited immedeatly upon "
                      "completion of execution.  To turn autocommit off, go to the Environment -> Options menu.");
        }
    };
    auto* l = ShowLogin();
    EXPECT_TRUE(vt::gAutoCommit);
    TypePgLogin(l, QString::fromStdString(testsupport::PgDsn().pwd));
    l->Command1->click();
    Settle();
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(frameOpenAtWarning);
    EXPECT_TRUE(vt::MainMdi::IfOpen());

    // Autocommit is really on: a row inserted here is seen by another connection at once.
    testsupport::RawConnection raw(testsupport::PgDsn());
    ASSERT_TRUE(raw.ok()) << raw.error();
    // Creating only if missing and then deleting the rows makes the count of 1 hold even when an
    // earlier run stopped before its drop.
    raw.exec("create table if not exists login_ac_t (n integer)");
    raw.exec("delete from login_ac_t");
    auto s = std::make_shared<vt::odbcstmt>();
    ASSERT_TRUE(s->Make(vt::gCon()));
    ASSERT_TRUE(s->CEX("insert into login_ac_t values (7)"));
    auto rows = raw.query("select count(*) from login_ac_t");
    EXPECT_EQ(rows.at(0).at(0).value_or(""), "1");
    s->Kill();
    raw.exec("drop table login_ac_t");
}

// Enter in any box runs Login (here: the wrong password, so the Error box
// shows that it ran); Escape runs Exit.
TEST_F(LoginTest, PasswordShowsAStarForEachCharacter) {
    auto* l = ShowLogin();
    l->pwd->setFocus();
    QTest::keyClicks(l->pwd, QStringLiteral("s3cret"));
    // text() gives the real characters and displayText() what is painted: six characters, six
    // stars.
    EXPECT_EQ(l->pwd->text(), QStringLiteral("s3cret"));
    EXPECT_EQ(l->pwd->displayText(), QStringLiteral("******"));
}

TEST_F(LoginTest, EnterInEveryBoxRunsLogin) {
    struct Case {
        const char* name;
        // A function instead of a pointer to the box, because the dialog does not exist yet when
        // the table is built.
        QWidget* (*box)(vt::frmLogin*);
    };
    const Case cases[] = {
        {"dsn", [](vt::frmLogin* l) -> QWidget* { return l->dsn; }},
        {"uid", [](vt::frmLogin* l) -> QWidget* { return l->uid; }},
        {"pwd", [](vt::frmLogin* l) -> QWidget* { return l->pwd; }},
    };
    auto* l = ShowLogin();
    // A wrong password keeps the dialog open, so one dialog serves all three boxes and the error
    // count goes 1, 2, 3.
    TypePgLogin(l, QStringLiteral("nope"));
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.box(l);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
        Settle();
        EXPECT_EQ(ErrorBoxes(), ++expected);
        // An editable QComboBox by default inserts its text as a new item on Return; the unchanged
        // count shows that this does not happen.
        EXPECT_EQ(l->dsn->count(), DriverManagerSources().size()) << "Enter added to the list";
    }
}

TEST_F(LoginTest, EscapeRunsExit) {
    auto* l = ShowLogin();
    // Checked first, so that the null pointer after Escape shows that Exit released the
    // environment.
    ASSERT_NE(vt::gEnv, nullptr);
    QTest::keyClick(l->uid, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(vt::gEnv, nullptr);
    EXPECT_FALSE(vt::frmLogin::IfOpen());
    EXPECT_TRUE(host->boxes.empty());
}

TEST_F(LoginTest, TabOrderFollowsTheDialog) {
    auto* l = ShowLogin();
    QList<QWidget*> order;
    QWidget* w = l->dsn;
    // Eight steps for seven expected widgets: one is spare for the combo box's line edit, which is
    // taken out below.
    for (int i = 0; i < 8; ++i) {
        order << w;
        w = w->nextInFocusChain();
        while (w && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    }
    QList<QWidget*> expected = {l->dsn, l->uid, l->pwd, l->Command1, l->Command3, l->Command2, l->Option1};
    // The combo box's own line edit sits in the chain right after it.
    order.removeIf([l](QWidget* x) { return x == l->dsn->lineEdit(); });
    // If the line edit was not among the eight, one widget too many is left; cutting to seven
    // makes the lists comparable either way.
    order.resize(expected.size());
    EXPECT_EQ(order, expected);
}

}  // namespace
