// The editor window's documents, its own items and its status bar.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "gui_support.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

using namespace guitest;

namespace {

// Drives editor windows through their menu handlers and through key presses, then checks the text,
// the title, MyFilename, the dialogs asked for and the bytes on disk. The host from GuiTest stands
// in for the dialogs: a test queues a file name, or nullopt for Cancel, in fileAnswers and button
// answers in msgAnswers before the click that asks. What was asked is then read from fileRequests
// and boxes. Those records grow through a test, so a count covers everything since its start and
// not just the last click.
class EditorTest : public GuiTest {
protected:
    // The frame is opened on the first call and reused later. Settle lets the new window come up
    // before it is fetched, and the newest window is the last one in Editors().
    vt::form1* NewEditor() {
        if (!vt::MainMdi::IfOpen()) OpenFrame();
        vt::MainMdi::IfOpen()->mnuMdiNew->trigger();
        Settle();
        return Editors().back();
    }
    // Holds the prompts of message boxes but not the file dialogs, which are counted by
    // FileDialogs; host->boxes has both kinds.
    std::vector<std::string> MsgPrompts() const { return host->Prompts(); }
    int FileDialogs() const { return static_cast<int>(host->fileRequests.size()); }
};

// A window's save and open dialogs share what they remember: the name chosen in Save As is the one
// offered by the next Open.
TEST_F(EditorTest, DialogHasTheWindowsSettingsAndRemembersThePath) {
    auto* ed = NewEditor();
    host->fileAnswers.push_back(Path("first.sql").toStdString());
    ed->SetText("x");
    ed->mnuSaveAs_Click();
    // nullopt is the answer for Cancel. The open dialog is needed just for the request it records.
    host->fileAnswers.push_back(std::nullopt);
    ed->load_Click();
    ASSERT_EQ(FileDialogs(), 2);
    const auto& save = host->fileRequests[0];
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.title, "Vantorel SQL Files");
    EXPECT_EQ(save.filter, "SQL Files|*.sql");
    EXPECT_EQ(save.defaultExt, "sql");
    EXPECT_EQ(save.fileName, "");
    const auto& open = host->fileRequests[1];
    EXPECT_FALSE(open.save);
    EXPECT_EQ(open.fileName, Path("first.sql").toStdString());

    // Another window has its own dialog.
    auto* other = NewEditor();
    // No answer is queued, since the test looks at the request alone: this window has not chosen a
    // file, so no name is offered.
    other->load_Click();
    EXPECT_EQ(host->fileRequests.back().fileName, "");
}

// Cancel in each of the four dialogs, after a file was chosen earlier in the
// same window, reads and writes nothing and changes nothing.
TEST_F(EditorTest, CancelInEveryDialogChangesNothing) {
    struct Case {
        const char* name;
        void (vt::form1::*op)();
    };
    // Three of the dialogs run through this table. Save opens one only in a window without a name
    // and is tried separately at the end.
    const Case cases[] = {{"open", &vt::form1::load_Click},
                          {"open in new window", &vt::form1::mnuOpenNewWindow_Click},
                          {"save as", &vt::form1::mnuSaveAs_Click}};
    WriteFile(Path("doc.sql"), "select 1;");
    auto* ed = NewEditor();
    host->fileAnswers.push_back(Path("doc.sql").toStdString());
    ed->load_Click();
    // Makes the text differ from the file, so that a reload of doc.sql or a save over it would be
    // noticed below.
    ed->SetText("changed text");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted for the second case, where a cancelled dialog must not leave a new empty window
        // behind.
        int windows = Editors().size();
        host->fileAnswers.push_back(std::nullopt);
        (ed->*c.op)();
        Settle();
        EXPECT_EQ(ed->Text(), "changed text");
        EXPECT_EQ(ed->windowTitle(), "Korvex Editor: " + Path("doc.sql"));
        EXPECT_EQ(ed->MyFilename, vt::Variant(Path("doc.sql").toStdString()));
        EXPECT_EQ(Editors().size(), windows);
        EXPECT_EQ(FileBytes(Path("doc.sql")), "select 1;");
        EXPECT_TRUE(MsgPrompts().empty());
    }
    // Save in an unnamed window asks; cancelled, no file appears.
    auto* fresh = NewEditor();
    fresh->SetText("abc");
    host->fileAnswers.push_back(std::nullopt);
    fresh->save_Click();
    EXPECT_EQ(fresh->windowTitle(), "Korvex Editor: UnNamed");
    EXPECT_TRUE(fresh->MyFilename.IsEmpty());
    // The folder still holds just the file written by the test itself.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"doc.sql"});
}

TEST_F(EditorTest, SaveWritesExactlyTheText) {
    auto* ed = NewEditor();
    ed->SetText("abc");
    host->fileAnswers.push_back(Path("abc.sql").toStdString());
    ed->mnuSaveAs_Click();
    EXPECT_EQ(FileBytes(Path("abc.sql")), QByteArray("\x61\x62\x63"));

    // Over a longer file the result is exactly as long as the text.
    WriteFile(Path("long.sql"), QByteArray(5000, 'z'));
    host->fileAnswers.push_back(Path("long.sql").toStdString());
    ed->mnuSaveAs_Click();
    // If the old file were written over without being cut, 4997 of its z bytes would follow the
    // text.
    EXPECT_EQ(FileBytes(Path("long.sql")), "abc");
    // Save As renamed the window; the old file stays.
    EXPECT_EQ(ed->windowTitle(), "Korvex Editor: " + Path("long.sql"));
    EXPECT_EQ(FileBytes(Path("abc.sql")), "abc");
}

TEST_F(EditorTest, SaveInANewWindowAsksOnce) {
    auto* ed = NewEditor();
    ed->mnuMDINew_Click();  // the window's own New Window
    Settle();
    auto* w = Editors().back();
    ASSERT_NE(w, ed);
    EXPECT_EQ(w->windowTitle(), "Korvex Editor: UnNamed");
    // A window made from another window starts with an empty text here, while the tests of windows
    // made from the frame check IsEmpty(). Save must ask for a name in both states.
    EXPECT_EQ(w->MyFilename, vt::Variant(""));

    w->SetText("select 1;\nselect 2;");
    host->fileAnswers.push_back(Path("new.sql").toStdString());
    w->save_Click();
    EXPECT_EQ(FileDialogs(), 1);
    EXPECT_EQ(w->windowTitle(), "Korvex Editor: " + Path("new.sql"));
    w->SetText("select 3;");
    w->save_Click();
    // The count is still one: the first save gave the window its name, and the second writes there
    // without asking.
    EXPECT_EQ(FileDialogs(), 1);
    EXPECT_EQ(FileBytes(Path("new.sql")), "select 3;");
    // One file dialog and two messages, one for each save. The loop skips the file dialog by its
    // kind.
    ASSERT_EQ(host->boxes.size(), 3u);
    for (const auto& b : host->boxes)
        if (b.kind == "msgbox") {
            EXPECT_EQ(b.title, "Message");
            EXPECT_EQ(b.prompt, "Output Saved!\rFile: " + Path("new.sql").toStdString());
        }
}

TEST_F(EditorTest, OpenInNewWindowLeavesThisWindowAndSavesBack) {
    WriteFile(Path("n.sql"), "select 'n';");
    auto* ed = NewEditor();
    ed->SetText("mine");
    host->fileAnswers.push_back(Path("n.sql").toStdString());
    ed->mnuOpenNewWindow_Click();
    Settle();
    auto* w = Editors().back();
    ASSERT_NE(w, ed);
    // The title of a window opened this way starts with "SQL Editor: ", unlike the "Korvex Editor:
    // " that a load into the current window gives.
    EXPECT_EQ(w->windowTitle(), "SQL Editor: " + Path("n.sql"));
    EXPECT_EQ(w->Text(), "select 'n';");
    EXPECT_EQ(ed->Text(), "mine");
    EXPECT_EQ(ed->windowTitle(), "Korvex Editor: UnNamed");
    w->SetText("select 'changed';");
    w->save_Click();
    EXPECT_EQ(FileBytes(Path("n.sql")), "select 'changed';");
    // Still the one dialog that opened the file. The new window knows its name, so saving does not
    // ask.
    EXPECT_EQ(FileDialogs(), 1);
}

// Both ways of opening report a missing file with the same words, and a failed write has words of
// its own.
TEST_F(EditorTest, ReadAndWriteFailuresSayWhich) {
    auto* ed = NewEditor();
    ed->SetText("keep");
    std::string missing = Path("no such.sql").toStdString();
    host->fileAnswers.push_back(missing);
    ed->load_Click();
    host->fileAnswers.push_back(missing);
    ed->mnuOpenNewWindow_Click();
    // The folder does not exist, so the file cannot be created.
    std::string badTarget = Path("no folder/x.sql").toStdString();
    host->fileAnswers.push_back(badTarget);
    ed->mnuSaveAs_Click();
    Settle();
    std::vector<std::string> expected = {
        "Bad File Name!\rI can not open this document: " + missing,
        "Bad File Name!\rI can not open this document: " + missing,
        "The filename you supplied: " + badTarget + " is not valid.....  Try Again.",
    };
    // Compares the whole list, so an extra or missing message fails as well as a wrong order.
    EXPECT_EQ(MsgPrompts(), expected);
    for (const auto& b : host->boxes)
        if (b.kind == "msgbox") {
            EXPECT_EQ(b.title, "User Error");
            EXPECT_EQ(b.style, vt::vbOKOnly | vt::vbQuestion);
        }
    // The names came from the dialogs, but a failed open or save must not take them over.
    // Editors() also shows that no window was left from the failed open in a new one.
    EXPECT_EQ(ed->Text(), "keep");
    EXPECT_EQ(ed->windowTitle(), "Korvex Editor: UnNamed");
    EXPECT_TRUE(ed->MyFilename.IsEmpty());
    EXPECT_EQ(Editors().size(), 1);
}

// Open then save gives back the very bytes: UTF-8, Latin-1 (not valid
// UTF-8), CR LF line ends, no-break spaces and a byte-order mark.
TEST_F(EditorTest, OpenAndSaveKeepTheBytes) {
    // Some literals are split after a hex escape because a following digit or letter from a to f
    // would be read as part of it, as the 1 after \xa0 would. The bytes EF B7 90 and EF B7 91 are
    // U+FDD0 and U+FDD1, which Qt's text documents use as their own frame marks, so they are at
    // risk of being lost.
    const QByteArray samples[] = {
        QByteArray("select 'K\xc3\xa4se';\nselect 2;"),
        QByteArray("select 'K\xe4se';\r\nselect 2;\r\n"),
        // No-break spaces, as text pasted from a web page brings them.
        QByteArray("select\xc2\xa0" "1;\n"),
        QByteArray("select\xa0'K\xe4se';\n"),
        QByteArray("\xef\xbb\xbfselect 1;\r\n"),
        // Every line keeps its own line end: mixed LF and CR LF, a lone CR,
        // U+2029 and U+2028, CR CR LF, a CR at the very end.
        QByteArray("\x61\x0a\x62\x0d\x0a\x63"),
        QByteArray("\x61\x0d\x62"),
        QByteArray("a\xe2\x80\xa9" "b\xe2\x80\xa8" "c"),
        QByteArray("a\r\r\nb\n\n\r"),
        QByteArray("select 1;\x0c\nselect\t2;\r"),
        QByteArray("x\xef\xb7\x90y\xef\xb7\x91z"),
        QByteArray("a\rb\xe4\r\n"),
        QByteArray("\n"),
        QByteArray(""),
    };
    // One window takes the samples in turn, so the encoding and line ends remembered from one file
    // must not leak into the next.
    auto* ed = NewEditor();
    int i = 0;
    for (const auto& bytes : samples) {
        SCOPED_TRACE(i);
        QString p = Path(QStringLiteral("rt%1.sql").arg(i++));
        WriteFile(p, bytes);
        host->fileAnswers.push_back(p.toStdString());
        ed->load_Click();
        // The editor's text has LF for its line ends; the carriage returns have to be remembered
        // apart from it and put back on saving.
        EXPECT_EQ(ed->Text().count(QLatin1Char('\r')), 0);
        ed->save_Click();
        // Compared as hex so that a failure shows bytes that would not print.
        EXPECT_EQ(FileBytes(p).toHex(' '), bytes.toHex(' '));
        // i was already raised when the path was made, so 5 means the fifth sample, the one with
        // the byte-order mark. The mark stays in the text as its first character, which leaves
        // room for five letters of "select" in the first six.
        if (i == 5) {
            EXPECT_EQ(ed->Text().left(6), QStringLiteral("\uFEFFselec"));
        }
    }
}

// A line typed into a document takes the line end of the line it is typed
// in; a new document's lines end in LF.
TEST_F(EditorTest, TypedLinesTakeTheirLinesEnd) {
    // Sends real key events, with Return for a newline. The position counts characters of Text(),
    // where a line end is one character even if the file has CR LF.
    auto type = [](vt::form1* ed, int position, const QString& keys) {
        ed->SetSel(position, 0);
        for (QChar c : keys) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(ed->Text1, Qt::Key_Return);
            else
                QTest::keyClicks(ed->Text1, QString(c));
        }
    };
    auto* fresh = NewEditor();
    type(fresh, 0, QStringLiteral("a\nb\n"));
    host->fileAnswers.push_back(Path("new.sql").toStdString());
    fresh->save_Click();
    EXPECT_EQ(FileBytes(Path("new.sql")), "a\nb\n");

    WriteFile(Path("mixed.sql"), "x\r\ny\rz");
    auto* ed = NewEditor();
    host->fileAnswers.push_back(Path("mixed.sql").toStdString());
    ed->load_Click();
    // The text is "x\ny\nz" here and position 1 is behind x. The new line end copies the CR LF of
    // that line.
    type(ed, 1, QStringLiteral("\nw"));  // in the CR LF line
    ASSERT_EQ(ed->Text(), "x\nw\ny\nz");
    // In "x\nw\ny\nz" position 5 is behind y, whose line ends in CR, so a second CR is added.
    type(ed, 5, QStringLiteral("\n"));  // in the CR line
    // Position 8 is now the end of the text. The last line has no line end to copy, so the CR of
    // the line above is used.
    type(ed, 8, QStringLiteral("\nq"));  // at the end: as the line above
    ed->save_Click();
    // In order: x and w end in CR LF, y and the empty line after it in CR, z in the CR just typed,
    // and q has none.
    EXPECT_EQ(FileBytes(Path("mixed.sql")), "x\r\nw\r\ny\r\rz\rq");

    // Pasted lines too.
    ed->SetSel(1, 0);
    // The clipboard's line end is LF, but it is pasted into the CR LF line, so it is saved as CR
    // LF behind x1.
    QApplication::clipboard()->setText(QStringLiteral("1\n2"));
    ed->paste_Click();
    ed->save_Click();
    EXPECT_EQ(FileBytes(Path("mixed.sql")), "x1\r\n2\r\nw\r\ny\r\rz\rq");
}

TEST_F(EditorTest, LongLinesWrapWithoutAHorizontalScrollBar) {
    auto* ed = NewEditor();
    // The 400 letters have no space among them, so wrapping at words alone would not be enough to
    // fit them in.
    ed->SetText(QStringLiteral("select ") + QString(400, QLatin1Char('x')) + QStringLiteral(" from t;"));
    Settle();
    EXPECT_EQ(ed->Text1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(ed->Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(ed->Text1->horizontalScrollBar()->isVisible());
    // The text has no newline and is therefore a single block. Its layout counts the lines as
    // drawn, which shows the wrapping.
    QTextLayout* layout = ed->Text1->document()->firstBlock().layout();
    ASSERT_TRUE(layout);
    EXPECT_GT(layout->lineCount(), 1) << "the line wraps at the window's edge";
    EXPECT_EQ(ed->Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Clearing empties the text but keeps the file name, so the next save writes an empty file without
// asking where.
TEST_F(EditorTest, ClearEditorAsksAndKeepsTheDocument) {
    WriteFile(Path("c.sql"), "select 1;");
    auto* ed = NewEditor();
    host->fileAnswers.push_back(Path("c.sql").toStdString());
    ed->load_Click();
    // Taken in order: the first click is cancelled and leaves the text, the second is confirmed
    // and clears it.
    host->msgAnswers = {vt::vbCancel, vt::vbOK};
    ed->clear_editor_Click();
    EXPECT_EQ(ed->Text(), "select 1;");
    ed->clear_editor_Click();
    EXPECT_EQ(ed->Text(), "");
    int asked = 0;
    // The boxes are gone through before the save below, because saving shows a message of its own
    // with another prompt.
    for (const auto& b : host->boxes)
        if (b.kind == "msgbox") {
            ++asked;
            EXPECT_EQ(b.prompt, "Clear the editor?");
            EXPECT_EQ(b.title, "Decision");
            EXPECT_EQ(b.style, vt::vbOKCancel | vt::vbQuestion);
        }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ed->windowTitle(), "Korvex Editor: " + Path("c.sql"));
    ed->save_Click();
    EXPECT_EQ(FileBytes(Path("c.sql")), "");
    EXPECT_EQ(QFileInfo(Path("c.sql")).size(), 0);
}

TEST_F(EditorTest, EditItemsWorkOnTheSelectionAndTheClipboard) {
    auto* ed = NewEditor();
    QClipboard* cb = QApplication::clipboard();
    ed->SetText("select a from t");
    // SetSel takes a start and a length, so 7 and 1 select the single letter a.
    ed->SetSel(7, 1);
    ed->copy_Click();
    EXPECT_EQ(cb->text(), "a");
    ed->SetSel(0, 0);
    ed->copy_Click();  // nothing selected: an empty text
    // Copying with nothing selected replaces what was on the clipboard instead of leaving the a
    // there.
    EXPECT_EQ(cb->text(), "");
    ed->SetSel(0, 7);
    ed->cut_Click();
    EXPECT_EQ(cb->text(), "select ");
    EXPECT_EQ(ed->Text(), "a from t");
    ed->SetSel(0, 1);
    cb->setText("b");
    ed->paste_Click();
    EXPECT_EQ(ed->Text(), "b from t");
    cb->clear();
    // Selects " from" in "b from t".
    ed->SetSel(1, 5);
    ed->paste_Click();  // nothing on the clipboard: the selection goes
    EXPECT_EQ(ed->Text(), "b t");
    // Unlike cut, deleting must leave the clipboard alone, so a known text is put there first.
    cb->setText("kept");
    ed->SetSel(0, 1);
    ed->mnuDelete_Click();
    EXPECT_EQ(ed->Text(), " t");
    EXPECT_EQ(cb->text(), "kept");
}

TEST_F(EditorTest, EachWindowHasItsOwnDataWindowMark) {
    auto* a = NewEditor();
    auto* b = NewEditor();
    EXPECT_FALSE(a->data_window->isChecked());
    // Goes through the action, so it must change the mark exactly once. If both the action and the
    // handler flipped it, it would end up unchecked again.
    a->data_window->trigger();
    EXPECT_TRUE(a->data_window->isChecked());
    EXPECT_FALSE(b->data_window->isChecked());
    // Calls the handler directly, which has to flip the mark by itself.
    a->data_window_Click();
    EXPECT_FALSE(a->data_window->isChecked());
}

TEST_F(EditorTest, StatusBarAndMenusAsTheWindowStarts) {
    auto* ed = NewEditor();
    // The tips are compared letter by letter with the window's own. The widths are in twips, and
    // the panels count from 1, hence the i + 1 below.
    const struct {
        const char* text;
        const char* tip;
        double width;
    } panels[] = {
        {"Status:", "Status of current statement", 2500},
        {"0.00000", "Preperation time of last statement", 900},
        {"0.00000", "Execution time of last satement", 900},
        {"0.00000", "Fetch time of last statement, (if applies)", 900},
        {"0.00000", "Rows per second for last fetch operation(s)", 900},
        {"0", "Rows retrieved by last statement executed, (if applies)", 900},
        {"0.00000", "Render time of last statement, if applies", 900},
    };
    ASSERT_EQ(ed->mSB->Count(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(ed->mSB->Text(i + 1), panels[i].text);
        EXPECT_EQ(ed->mSB->ToolTip(i + 1), panels[i].tip);
        EXPECT_EQ(ed->mSB->WidthTwips(i + 1), panels[i].width);
    }
    // Asks for less than the panel's least width, which must win.
    ed->mSB->SetWidthTwips(1, 100);
    EXPECT_EQ(ed->mSB->WidthTwips(1), 2500) << "panel 1 keeps its least width";

    for (QAction* a : {ed->mnuMDINew, ed->load, ed->save, ed->clear_editor, ed->exit, ed->cut, ed->mnuEditFind,
                       ed->data_window, ed->m_commit, ed->m_Rollback, ed->options_panel, ed->mnuDisplay400JobInfo, ed->mnuHelpContents, ed->about,
                       ed->exe_current, ed->exe_all, ed->check_cur_stmt_syntax, ed->check_all_stmt_syntax,
                       ed->mnu_speed_test, ed->mnuExportCurrentStatement, ed->mnuImportAccess,
                       ed->mnuImportODBCSource, ed->mnuToolsDrivenQuery, ed->Columns_listing})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Separators are written as "-", so the list also fixes where the groups of the menu begin and
    // end.
    QStringList fileItems;
    for (QAction* a : ed->file->actions()) fileItems << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(fileItems, (QStringList{"&New Window", "&Open Existing Document", "Open Document in New &Window",
                                      "&Save", "Save &As", "-", "&Clear Editor", "-", "&Close Window"}));
}

// A panel keeps its width as its least width and grows to show a longer
// text whole, at once when a run refreshes it.
TEST_F(EditorTest, StatusPanelsShowTheirWholeText) {
    auto* ed = NewEditor();
    const struct {
        int panel;
        const char* text;
    } cases[] = {{5, "1,024,590.164"}, {2, ".0014648"}, {4, "12.3456789"}, {6, "1000000"}, {7, "1,234.567"},
                 {1, "Fetching 10000 target rows"}};
    bool refresh = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // As a long loop writes them (refreshed at once), and as the end of
        // a run does (shown when events run).
        refresh = !refresh;
        ed->mSB->SetText(c.panel, QString::fromLatin1(c.text));
        if (refresh)
            ed->mSB->Refresh();
        else
            Settle();
        QLabel* l = ed->mSB->Label(c.panel);
        // The space inside the label must be at least as wide as its text in the label's font, or
        // the end of the text would be cut off.
        EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()));
        EXPECT_GE(l->width(), vt::ui::TwipsToPixelsX(ed->mSB->WidthTwips(c.panel)));
    }
    // A short text again: back to the least width.
    ed->mSB->SetText(5, QStringLiteral("0"));
    ed->mSB->Refresh();
    // Exactly the least width: a panel must not stay as wide as the longest text it has shown.
    EXPECT_EQ(ed->mSB->Label(5)->width(), vt::ui::TwipsToPixelsX(900));
}

TEST_F(EditorTest, TextBoxFollowsTheWindowsSizeAboveFiveHundredTwips) {
    auto* ed = NewEditor();
    QWidget* sub = vt::ui::SubWindowOf(ed);
    ASSERT_TRUE(sub);
    // One pixel of difference is allowed for the rounding from twips to pixels.
    EXPECT_NEAR(sub->width(), vt::ui::TwipsToPixelsX(8200), 1);
    EXPECT_NEAR(sub->height(), vt::ui::TwipsToPixelsY(4000), 1);
    EXPECT_EQ(ed->Text1->width(), ed->width());
    // The text box fills the window down to the status bar.
    EXPECT_EQ(ed->Text1->height(), ed->height() - ed->mSB->height());
    QSize before = ed->Text1->size();
    // 400 twips is under the limit, about 27 pixels at 96 dots per inch. At that size the text box
    // is left as it was rather than squeezed.
    ed->resize(vt::ui::TwipsToPixelsX(400), vt::ui::TwipsToPixelsY(400));
    EXPECT_EQ(ed->Text1->size(), before);
}

TEST_F(EditorTest, HelpOpensTheContents) {
    auto* ed = NewEditor();
    ed->mnuHelpContents_Click();
    EXPECT_TRUE(vt::ui::HelpShownUrl().endsWith("help/index.html")) << vt::ui::HelpShownUrl().toStdString();
    EXPECT_TRUE(MsgPrompts().empty());
    // The whole window stands on the screen, also after it was moved off.
    QWidget* help = vt::ui::HelpWindow();
    ASSERT_TRUE(help);
    const QRect screen = help->screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, and availableGeometry leaves out the space
    // taken by panels of the desktop, so the window has to fit with its frame.
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << help->frameGeometry().bottom() << " " << screen.bottom();
    // Leaves just the window's upper left corner on the screen. Showing another section must bring
    // the same window back into view.
    help->move(screen.right() - 100, screen.bottom() - 50);
    vt::ui::ShowHelpContext(vt::form1::HelpStatement);
    EXPECT_TRUE(screen.contains(help->frameGeometry())) << help->frameGeometry().bottom() << " " << screen.bottom();
    vt::ui::CloseHelp();
}

}  // namespace

namespace {

// F1 in an open menu opens the help section of the item under the caret,
// else of its menu; in the text, the window's section.
TEST_F(EditorTest, F1OpensTheSectionOfTheMenuOrItem) {
    auto* ed = NewEditor();
    struct Case {
        QMenu* menu;
        QAction* item;
        int context;
    };
    // A null item means the menu is open with nothing active, and then the menu's own section
    // counts. The tools menu shows the difference: 1016 for itself, 1000 for Columns_listing.
    const Case cases[] = {
        {ed->file, ed->save, 1008},           {ed->file, nullptr, 1008},
        {ed->file, ed->exit, 1008},           {ed->edit, ed->paste, 1004},
        {ed->edit, ed->mnuEditFind, 1004},    {ed->tools, ed->Columns_listing, 1000},
        {ed->tools, nullptr, 1016},           {ed->statement_stuff, ed->exe_all, 1014},
        {ed->environment, ed->m_commit, 1006}, {ed->environment, ed->options_panel, 1011},
        {ed->help, ed->about, 1005},
    };
    // Items whose windows come later are disabled, and a disabled item
    // cannot be the menu's active one.
    ed->Columns_listing->setEnabled(true);
    ed->options_panel->setEnabled(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        // Neighbouring cases can expect the same section, as the first three do. A page left open
        // from the case before could then hide a key press that did nothing.
        vt::ui::CloseHelp();
        Settle();
        // popup returns at once, where exec would wait for the menu to close and the key could not
        // be sent.
        c.menu->popup(QPoint(10, 10));
        c.menu->setActiveAction(c.item);
        // Stops the test if the item did not become active, since F1 would then be answered for
        // the menu or another item.
        ASSERT_EQ(c.menu->activeAction(), c.item) << (c.item ? c.item->text().toStdString() : "");
        QTest::keyClick(c.menu, Qt::Key_F1);
        EXPECT_TRUE(vt::ui::HelpShownUrl().endsWith("help/index.html#" + QString::number(c.context)))
            << vt::ui::HelpShownUrl().toStdString();
        // F1 must also close the menu, so that it does not stay open over the help.
        EXPECT_FALSE(c.menu->isVisible());
    }
    vt::ui::CloseHelp();
    Settle();
    // The menus are gone, so the window and its text box are given the focus again before F1 is
    // tried in the text.
    QApplication::setActiveWindow(ed->window());
    ed->Text1->setFocus();
    Settle();
    QTest::keyClick(ed->Text1, Qt::Key_F1);
    EXPECT_TRUE(vt::ui::HelpShownUrl().endsWith("#1005")) << vt::ui::HelpShownUrl().toStdString();
    EXPECT_TRUE(MsgPrompts().empty());
    vt::ui::CloseHelp();
}

}  // namespace
