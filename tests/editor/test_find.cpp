// The find dialog over an editor window's text.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui_support.h"
#include "ui/qt_host.h"

using namespace guitest;

namespace {

class FindTest : public GuiTest {
protected:
    vt::form1* NewEditor(const QString& text) {
        if (!vt::MainMdi::IfOpen()) OpenFrame();
        vt::MainMdi::IfOpen()->mnuMdiNew->trigger();
        Settle();
        auto* ed = Editors().back();
        ed->SetText(text);
        return ed;
    }
    // The dialog opened for ed, shown without its modal loop.
    vt::frmFind* FindFor(vt::form1* ed, const QString& what) {
        auto* f = vt::frmFind::Instance();
        f->Caller = ed;
        f->show();
        f->txtFindString->setText(what);
        return f;
    }
    int NotFound() const {
        int n = 0;
        for (const auto& p : host->Prompts())
            if (p == "Not Found!") ++n;
        return n;
    }
};

TEST_F(FindTest, IgnoresCase) {
    auto* ed = NewEditor("SELECT * FROM t");
    auto* f = FindFor(ed, "select");
    EXPECT_EQ(f->windowTitle(), "Dialog Caption");
    ed->SetSel(0, 0);
    f->OKButton->click();
    EXPECT_EQ(ed->SelStart(), 0);
    EXPECT_EQ(ed->SelLength(), 6);
    EXPECT_EQ(vt::gLastFind, vt::Variant("select"));
    EXPECT_TRUE(vt::frmFind::IfOpen()->isVisible()) << "the dialog stays open";
}

// The search starts at the first character for a caret at 0 or 1, else two
// characters after the caret (a match right at the caret is skipped).
TEST_F(FindTest, StartRuleFromTheCaret) {
    const QString text = "ab ab ab ab";
    struct Case {
        int caret, found;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 3}, {3, 6}, {4, 6}, {6, 9}};
    auto* ed = NewEditor(text);
    auto* f = FindFor(ed, "ab");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        ed->SetSel(c.caret, 0);
        f->OKButton->click();
        EXPECT_EQ(ed->SelStart(), c.found);
        EXPECT_EQ(ed->SelLength(), 2);
    }
    EXPECT_EQ(NotFound(), 0);
}

TEST_F(FindTest, RepeatedFindStepsOnButNotFromTheFirstTwoCharacters) {
    struct Case {
        QString text;
        std::vector<int> steps;  // selection starts of repeated Finds from the caret at 0
    };
    const Case cases[] = {
        {"xab ab ab", {1, 1, 1}},      // a match at 1-based 2 starts the next search at 1 again
        {"ab ab ab", {0, 0}},          // a match at the first character too
        {"xx ab ab ab", {3, 6, 9}},    // otherwise Find moves from match to match
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto* ed = NewEditor(c.text);
        auto* f = FindFor(ed, "AB");
        ed->SetSel(0, 0);
        for (int want : c.steps) {
            f->OKButton->click();
            EXPECT_EQ(ed->SelStart(), want);
        }
    }
}

TEST_F(FindTest, NotFoundKeepsTheSelection) {
    auto* ed = NewEditor("xx ab yy ab");
    auto* f = FindFor(ed, "ab");
    ed->SetSel(0, 0);
    f->OKButton->click();
    f->OKButton->click();
    ASSERT_EQ(ed->SelStart(), 9);
    f->OKButton->click();
    EXPECT_EQ(NotFound(), 1);
    const auto& box = host->boxes.back();
    EXPECT_EQ(box.title, "Vantorel");
    EXPECT_EQ(box.style, vt::vbOKOnly);
    EXPECT_EQ(ed->SelStart(), 9);
    EXPECT_EQ(ed->SelLength(), 2);
    // Text that is nowhere: the caret stays where it was.
    f->txtFindString->setText("zzz");
    ed->SetSel(4, 3);
    f->OKButton->click();
    EXPECT_EQ(NotFound(), 2);
    EXPECT_EQ(ed->SelStart(), 4);
    EXPECT_EQ(ed->SelLength(), 3);
}

TEST_F(FindTest, LastSearchIsOfferedInAnotherWindow) {
    auto* a = NewEditor("select 1 from one");
    auto* b = NewEditor("select 2 from two");
    // From window a, through its menu: search, then Cancel.
    QTimer::singleShot(0, [] {
        auto* f = vt::frmFind::IfOpen();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->txtFindString->text(), "");
        f->txtFindString->setText("FROM");
        f->OKButton->click();
        f->CancelButton->click();
    });
    a->SetSel(0, 0);
    a->mnuEditFind_Click();
    Settle();
    EXPECT_EQ(a->SelText(), "from");
    EXPECT_FALSE(vt::frmFind::IfOpen()) << "Cancel closes the dialog";

    QString offered;
    QTimer::singleShot(0, [&offered] {
        auto* f = vt::frmFind::IfOpen();
        ASSERT_TRUE(f);
        offered = f->txtFindString->text();
        f->OKButton->click();
        // Typed but not searched for, then Escape: the text is not kept.
        f->txtFindString->setText("typed only");
        QTest::keyClick(f->txtFindString, Qt::Key_Escape);
    });
    b->SetSel(0, 0);
    b->mnuEditFind_Click();
    Settle();
    EXPECT_EQ(offered, "FROM");
    EXPECT_EQ(b->SelStart(), 9);
    EXPECT_EQ(NotFound(), 0);
    EXPECT_FALSE(vt::frmFind::IfOpen()) << "Escape closes the dialog";

    QTimer::singleShot(0, [&offered] {
        auto* f = vt::frmFind::IfOpen();
        ASSERT_TRUE(f);
        offered = f->txtFindString->text();
        f->close();
    });
    a->mnuEditFind_Click();
    Settle();
    EXPECT_EQ(offered, "FROM");
}

}  // namespace

namespace {

// The "Not Found!" box (OK only, no icon, a short text) is wide enough for
// its title and the title bar's buttons.
TEST_F(FindTest, NotFoundBoxShowsItsTitle) {
    int width = 0;
    int titleWidth = 0;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        width = box->width();
        titleWidth = box->fontMetrics().horizontalAdvance(box->windowTitle());
        box->button(QMessageBox::Ok)->click();
    });
    vt::ui::ShowMessageBox(nullptr, QStringLiteral("Not Found!"), vt::vbOKOnly, QStringLiteral("Vantorel"));
    ASSERT_GT(titleWidth, 0);
    // Room for the title and three title-bar buttons of 32 pixels.
    EXPECT_GE(width, titleWidth + 3 * 32) << width;
}

}  // namespace
