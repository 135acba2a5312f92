/*
 * Builds an editor window from a text box, a status bar and a menu bar, and handles its loading,
 * sizing, closing, text selection and simple menu items. The constructor makes the widgets, then
 * the menus, then the help contexts that refer to both; Form_Load waits for the first show. Each
 * text block holds its line end in its user state: SetDocument fills it, KeepLineEnds hands it on
 * to new blocks and Document reads it back. Closing and destroying both lead to Form_Unload, and
 * unloaded_ keeps the second from repeating the first.
 */
#include "editor/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>

#include "common/host.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "shell/frmAbout.h"
#include "shell/frm400Settings.h"
#include "shell/frmFind.h"
#include "shell/frmOptions.h"
#include "transfer/ImpWiz.h"
#include "ui/help_viewer.h"
#include "ui/load_on_show.h"
#include "ui/mdi.h"
#include "ui/menus.h"
#include "ui/qt_host.h"
#include "ui/status_panels.h"
#include "ui/twips.h"
#include "views/DrivenQuery.h"
#include "views/outview.h"

namespace vt {

form1::form1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("DB/2 Testing Environment"));
    // Created here but tied to the connection only in Form_Load. Form_Unload uses the pointer
    // without a check, even for a window that was never shown.
    stmt = std::make_shared<odbcstmt>();

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Normal));
    // Long lines wrap at the window's edge: a vertical scroll bar only.
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Text1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab types a tab character instead of moving the focus.
    Text1->setTabChangesFocus(false);
    // The selection stays visible while another window has the focus.
    QPalette pal = Text1->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    Text1->setPalette(pal);
    Text1->move(0, 0);

    mSB = new ui::StatusPanels(this);
    mSB->setObjectName(QStringLiteral("mSB"));
    mSB->AddPanel(QStringLiteral("Status:"), QStringLiteral("Status of current statement"), 2500, 2500);
    mSB->AddPanel(QStringLiteral("0.00000"), QStringLiteral("Preperation time of last statement"), 900);
    mSB->AddPanel(QStringLiteral("0.00000"), QStringLiteral("Execution time of last satement"), 900);
    mSB->AddPanel(QStringLiteral("0.00000"), QStringLiteral("Fetch time of last statement, (if applies)"), 900);
    mSB->AddPanel(QStringLiteral("0.00000"), QStringLiteral("Rows per second for last fetch operation(s)"), 900);
    mSB->AddPanel(QStringLiteral("0"), QStringLiteral("Rows retrieved by last statement executed, (if applies)"), 900);
    mSB->AddPanel(QStringLiteral("0.00000"), QStringLiteral("Render time of last statement, if applies"), 900);
    mSB->adjustSize();

    BuildMenus();
    // Must follow BuildMenus, since it dereferences the menus and actions made there.
    SetHelpContexts();
    // The count of removed characters is dropped: only added text can bring in blocks that have no
    // line end yet.
    connect(Text1->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { KeepLineEnds(position, added); });

    auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
    // F1 works while the text box or another child has the focus, and does not compete with the
    // same shortcut in other editor windows.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this, [] { ui::ShowHelpContext(HelpWindow); });
    // Put off until the window is shown, by which time it can have been placed in its frame
    // window, whose size Form_Load sets.
    ui::OnFirstShow(this, [this] { Form_Load(); });
}

form1::~form1() {
    // Covers a window destroyed without a close event; after a normal close the statement has
    // already been killed.
    if (!unloaded_) Form_Unload();
}

void form1::BuildMenus() {
    menuBar = new QMenuBar(this);
    // Items made without a slot get no handler from this helper. The import items and data_window
    // are such items and are connected separately below.
    auto item = [this](QMenu* m, const char* caption, const char* name, void (form1::*slot)() = nullptr) {
        return ui::AddItem(m, caption, name, this, slot);
    };
    auto menu = &ui::AddMenu;
    auto sub = &ui::AddSubMenu;

    file = menu(menuBar, "&File", "file");
    mnuMDINew = item(file, "&New Window", "mnuMDINew", &form1::mnuMDINew_Click);
    load = item(file, "&Open Existing Document", "load", &form1::load_Click);
    mnuOpenNewWindow = item(file, "Open Document in New &Window", "mnuOpenNewWindow", &form1::mnuOpenNewWindow_Click);
    save = item(file, "&Save", "save", &form1::save_Click);
    mnuSaveAs = item(file, "Save &As", "mnuSaveAs", &form1::mnuSaveAs_Click);
    ui::AddSeparator(file, "sep2");
    clear_editor = item(file, "&Clear Editor", "clear_editor", &form1::clear_editor_Click);
    ui::AddSeparator(file, "sep42");
    exit = item(file, "&Close Window", "exit", &form1::exit_Click);

    edit = menu(menuBar, "&Edit", "edit");
    cut = item(edit, "Cu&t", "cut", &form1::cut_Click);
    copy = item(edit, "&Copy", "copy", &form1::copy_Click);
    paste = item(edit, "&Paste", "paste", &form1::paste_Click);
    mnuDelete = item(edit, "&Delete", "mnuDelete", &form1::mnuDelete_Click);
    ui::AddSeparator(edit, "sepeditfind");
    mnuEditFind = item(edit, "&Find", "mnuEditFind", &form1::mnuEditFind_Click);

    tools = menu(menuBar, "&Tools", "tools");
    mnuToolsDrivenQuery = item(tools, "&Driven Query", "mnuToolsDrivenQuery", &form1::mnuToolsDrivenQuery_Click);
    Columns_listing = item(tools, "&Columns Helper Window", "Columns_listing", &form1::Columns_listing_Click);
    mnuImportExternalDatato400 = sub(tools, "&Import External Data to 400", "mnuImportExternalDatato400");
    mnuImportAccess = item(mnuImportExternalDatato400, "&Access", "mnuImportAccess");
    mnuImportDbase = sub(mnuImportExternalDatato400, "&Dbase", "mnuImportDbase");
    mnuImportDbaseIII = item(mnuImportDbase, "&Dbase III", "mnuImportDbaseIII");
    mnuImportDbaseIV = item(mnuImportDbase, "Dbase &IV", "mnuImportDbaseIV");
    mnuImportDbaseV = item(mnuImportDbase, "Dbase &V", "mnuImportDbaseV");
    mnuImportParadox = sub(mnuImportExternalDatato400, "&Paradox", "mnuImportParadox");
    mnuImportParadox50 = item(mnuImportParadox, "Paradox &5.0", "mnuImportParadox50");
    mnuImportParadox4X = item(mnuImportParadox, "Paradox &4.X", "mnuImportParadox4X");
    mnuImportParadox3X = item(mnuImportParadox, "Paradox &3.X", "mnuImportParadox3X");
    mnuImportExcell = sub(mnuImportExternalDatato400, "&Excell", "mnuImportExcell");
    mnuImportExcel30 = item(mnuImportExcell, "Excel &3.0", "mnuImportExcel30");
    mnuImportExcel40 = item(mnuImportExcell, "Excel &4.0", "mnuImportExcel40");
    mnuImportExcel50 = item(mnuImportExcell, "Excel &5.0,95,97 and 2000", "mnuImportExcel50");
    mnuImportTextFile = item(mnuImportExternalDatato400, "&Text Files", "mnuImportTextFile");
    ui::AddSeparator(mnuImportExternalDatato400, "sep890321");
    mnuImportODBCSource = item(mnuImportExternalDatato400, "&ODBC Source", "mnuImportODBCSource");
    mnuExportCurrentStatement = item(tools, "&Export Current Statement", "mnuExportCurrentStatement", &form1::mnuExportCurrentStatement_Click);
    // The import family: each item names its kind of source.
    for (auto [a, kind] : {std::pair<QAction*, const char*>{mnuImportAccess, "Access;"}, {mnuImportDbaseIII, "dBASE III;"},
                           {mnuImportDbaseIV, "dBASE IV;"}, {mnuImportDbaseV, "dBASE V;"},
                           {mnuImportParadox50, "Paradox 5.x;"}, {mnuImportParadox4X, "Paradox 4.x;"},
                           {mnuImportParadox3X, "Paradox 3.x;"}, {mnuImportExcel30, "Excel 3.0;"},
                           {mnuImportExcel40, "Excel 4.0;"}, {mnuImportExcel50, "Excel 5.0;"},
                           {mnuImportTextFile, "Text;"}, {mnuImportODBCSource, "ODBC;"}}) {
        // These items were made without a slot, so they are enabled explicitly before they are
        // connected. The lambda holds its own std::string copy of the kind.
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [kind = std::string(kind)] { mnuImport_Click(kind); });
    }

    statement_stuff = menu(menuBar, "&Statement", "statement_stuff");
    check_cur_stmt_syntax = item(statement_stuff, "&Check Statement Syntax", "check_cur_stmt_syntax",
                                 &form1::check_cur_stmt_syntax_Click);
    check_all_stmt_syntax = item(statement_stuff, "Check All Statement &Syntax", "check_all_stmt_syntax",
                                 &form1::check_all_stmt_syntax_Click);
    ui::AddSeparator(statement_stuff, "sep3");
    exe_current = item(statement_stuff, "&Execute Current", "exe_current", &form1::exe_current_Click);
    exe_all = item(statement_stuff, "Execute &All", "exe_all", &form1::exe_all_Click);
    ui::AddSeparator(statement_stuff, "sep99");
    mnu_speed_test = item(statement_stuff, "S&peed Test Current Statement", "mnu_speed_test",
                          &form1::mnu_speed_test_Click);

    environment = menu(menuBar, "En&vironment", "environment");
    data_window = item(environment, "&Send Select Data to Data Window?", "data_window");
    data_window->setEnabled(true);
    data_window->setCheckable(true);
    data_window->setChecked(false);
    // The item reverses its own mark in data_window_Click.
    connect(data_window, &QAction::triggered, this, [this](bool checked) {
        // Qt has already flipped the mark when triggered arrives, so it is put back first. From
        // unchecked, Qt sets it, this line clears it and data_window_Click sets it again: one
        // click, one change. setChecked does not emit triggered, so the handler is not entered
        // again.
        data_window->setChecked(!checked);
        data_window_Click();
    });
    ui::AddSeparator(environment, "sep91");
    m_commit = item(environment, "&Commit", "m_commit", &form1::m_commit_Click);
    m_Rollback = item(environment, "&Rollback", "m_Rollback", &form1::m_Rollback_Click);
    ui::AddSeparator(environment, "sep10");
    options_panel = item(environment, "&Options Panel", "options_panel", &form1::options_panel_Click);
    ui::AddSeparator(environment, "sep43");
    mnuDisplay400JobInfo = item(environment, "&Display 400 Job Information", "mnuDisplay400JobInfo",
                                &form1::mnuDisplay400JobInfo_Click);

    mnuWindowList = menu(menuBar, "&Windows", "mnuWindowList");
    ui::MakeWindowsMenu(mnuWindowList);

    help = menu(menuBar, "&Help", "help");
    mnuHelpContents = item(help, "&Contents", "mnuHelpContents", &form1::mnuHelpContents_Click);
    ui::AddSeparator(help, "sep87");
    about = item(help, "&About", "about", &form1::about_Click);

    // Done once the bar is complete, with all its menus in place.
    ui::SetChildMenus(this, menuBar);
}

// F1 in an open menu shows the help of the item under the mouse or the
// keyboard, else that of the menu, else that of the window.
namespace {

// The dynamic property under which SetHelpContexts stores a help number and HelpContextOf looks it
// up.
const char* const kHelpContext = "helpContext";

// Gives 0 both for a null object and for one without the property, so callers can treat 0 as "no
// help of its own" and try the next candidate.
int HelpContextOf(const QObject* o) { return o ? o->property(kHelpContext).toInt() : 0; }

// Handles F1 for the menus it is installed on. One instance serves them all, because the menu
// concerned is taken from the event's receiver.
class MenuHelpFilter : public QObject {
public:
    explicit MenuHelpFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* menu = qobject_cast<QMenu*>(o);
        // Returning false lets the event go on to its receiver, so keys other than F1 work in the
        // menu as usual.
        if (!menu) return false;
        const bool f1 = (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
                        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F1;
        if (!f1) return false;
        // Qt asks with ShortcutOverride before it tries shortcuts. Accepting it makes F1 come back
        // as an ordinary KeyPress, which the code below then handles.
        if (e->type() == QEvent::ShortcutOverride) {
            // The menu takes F1 itself, before the window's own F1.
            e->accept();
            return true;
        }
        // Must be read while the menu is still open. With nothing highlighted activeAction is null
        // and the context is 0.
        int context = HelpContextOf(menu->activeAction());
        if (!context && menu->activeAction() && menu->activeAction()->menu())
            context = HelpContextOf(menu->activeAction()->menu()->menuAction());
        // For example, "Driven Query" is given no context in SetHelpContexts, so F1 on it shows
        // the help of the Tools menu. The search does not climb further, to the parent of a
        // submenu.
        if (!context) context = HelpContextOf(menu->menuAction());
        if (!context) context = form1::HelpWindow;
        // An open popup menu holds the keyboard and mouse, so it is closed before the help
        // appears.
        menu->close();
        ui::ShowHelpContext(context);
        return true;
    }
};

}  // namespace

// Attaches help numbers to menus, items and widgets, then installs the F1 filter. An item left out
// here falls back to its menu's number, so only items with a topic of their own need an entry.
void form1::SetHelpContexts() {
    auto set = [](QObject* o, int context) { o->setProperty(kHelpContext, context); };
    set(file->menuAction(), HelpFile);
    for (QAction* a : file->actions())
        if (!a->isSeparator()) set(a, HelpFile);
    set(edit->menuAction(), HelpEdit);
    for (QAction* a : {cut, copy, paste, mnuDelete}) set(a, HelpEdit);
    set(tools->menuAction(), HelpTools);
    set(Columns_listing, HelpColumns);
    set(statement_stuff->menuAction(), HelpStatement);
    set(environment->menuAction(), HelpEnvironment);
    set(options_panel, HelpOptions);
    set(this, HelpWindow);
    set(Text1, HelpWindow);
    // Owned by the window, so it lives as long as the menus it watches.
    auto* filter = new MenuHelpFilter(this);
    // findChildren searches at every depth, so submenus below the bar are covered too. A menu
    // added to the bar later would need the filter installed separately.
    for (QMenu* m : menuBar->findChildren<QMenu*>()) m->installEventFilter(filter);
}

// The import family's handler: the wizard's first step with the kind of
// source, in front, asking for the source.
void form1::mnuImport_Click(const std::string& importType) {
    // Stored before the wizard is shown, since OpenIsam takes no argument that names the kind of
    // source.
    ImpWiz::Instance()->ImportType = Variant(importType);
    ImpWiz::ShowWizard()->OpenIsam();
}

// ---- life ------------------------------------------------------------------

void form1::Form_Load() {
    // Binds the statement to the connection that gCon() returns at the first show, not at
    // construction.
    stmt->Make(gCon());
    QWidget* win = ui::SubWindowOf(this);
    // Without a frame window around it, the editor itself is resized.
    if (!win) win = this;
    win->resize(win->width(), ui::TwipsToPixelsY(4000));
    win->resize(ui::TwipsToPixelsX(8200), win->height());
    Text1->move(0, 0);
    // Called directly because a resize to the size the window already has sends no resize event,
    // and the layout must still be set.
    Form_Resize();
}

void form1::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Form_Resize();
}

// Puts the status bar along the bottom edge and gives the text box the rest: at a height of 300
// with a bar of 20, the text box is 280 high. Width and height are tested separately, and in a
// direction of 500 twips or less the text box keeps its last size, so it never gets a negative
// height from a tiny window.
void form1::Form_Resize() {
    int sbh = mSB->sizeHint().height();
    mSB->setGeometry(0, height() - sbh, width(), sbh);
    mSB->FitPanels();
    if (width() > ui::TwipsToPixelsX(500)) Text1->resize(width(), Text1->height());
    if (height() > ui::TwipsToPixelsY(500)) Text1->resize(Text1->width(), height() - sbh);
}

void form1::closeEvent(QCloseEvent* e) {
    // A run under way (waiting for parameters, or between the statements
    // of Execute All) sees the unload as Cancel; the object goes after it.
    if (busy_ > 0) DeferDeletion();
    // The destructor makes the same test, so the statement is killed once however the window ends.
    if (!unloaded_) Form_Unload();
    e->accept();
}

void form1::Form_Unload() {
    // Set before Kill, so that anything that looks at the flag during the call already finds the
    // window unloaded.
    unloaded_ = true;
    stmt->Kill();
}

void form1::exit_Click() { ui::CloseChild(this); }

// ---- text box ----------------------------------------------------------------

int form1::SelStart() const {
    // The lower end of the selection, whichever way it was dragged. With nothing selected it is
    // the cursor's position, and SelLength gives 0.
    QTextCursor c = Text1->textCursor();
    return c.selectionStart();
}

// Selects a match and scrolls to it. The explicit repaint shows the new selection while another
// window has the focus.
void form1::FindSelect(int start, int length) {
    SetSel(start, length);
    Text1->ensureCursorVisible();
    Text1->viewport()->update();
}

int form1::SelLength() const {
    QTextCursor c = Text1->textCursor();
    return c.selectionEnd() - c.selectionStart();
}

// Selects a range after forcing it into the text, so positions out of range are cut off rather
// than refused. In "abc", a start of 2 and a length of 5 select only "c"; a negative length leaves
// just a cursor.
void form1::SetSel(int start, int length) {
    // characterCount includes the separator that ends the last block, so the last valid position
    // is one less: "abc" counts 4 and n is 3.
    int n = Text1->document()->characterCount() - 1;
    start = std::clamp(start, 0, n);
    int end = std::clamp(start + std::max(length, 0), start, n);
    QTextCursor c(Text1->document());
    c.setPosition(start);
    // KeepAnchor leaves the anchor at start and moves only the cursor, which creates the
    // selection.
    c.setPosition(end, QTextCursor::KeepAnchor);
    Text1->setTextCursor(c);
}

QString form1::SelText() const {
    QString t = Text1->textCursor().selectedText();
    // Qt returns U+2029 between blocks in selected text. Other programs expect a newline on the
    // clipboard.
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return t;
}

// Each block of the text box carries the line end that follows it as its
// user state (a LineEnd; -1, the state of blocks typed into a new document,
// stands for LF). The last block carries the line end a new line typed at
// the document's end gets: that of the line above it.
void form1::SetDocument(const DocumentText& d) {
    QStringList lines;
    for (const auto& l : d.lines) lines << l.text;
    // Joined with LF whatever the real line ends are, so that line i becomes block i and the loop
    // below can pair them. The real line ends go into the block states.
    SetText(lines.join(QLatin1Char('\n')));
    latin1_ = d.latin1;
    size_t i = 0;
    int state = -1;
    for (QTextBlock b = Text1->document()->begin(); b.isValid(); b = b.next(), ++i) {
        // Lines ending in CRLF, LF and None get the states 1, 0 and 0. In a document of one line
        // there is no line above, so the block gets -1 and lines typed after it count as LF.
        if (i + 1 < d.lines.size()) state = static_cast<int>(d.lines[i].end);
        b.setUserState(state);  // the last line: the state of the one above
    }
}

// Rebuilds the lines from the blocks and their states, the reverse of SetDocument. It also passes
// on latin1_, so that DocumentBytes can return to the encoding the document was read in.
DocumentText form1::Document() const {
    DocumentText d;
    d.lines.clear();
    d.latin1 = latin1_;
    for (QTextBlock b = Text1->document()->begin(); b.isValid(); b = b.next()) {
        LineEnd end = LineEnd::None;
        // The last block's state only serves later typing, so its line end is None regardless.
        // Elsewhere 0 to 5 are taken as they are, and anything else, such as -1, becomes LF.
        if (b.next().isValid()) {
            int state = b.userState();
            end = state >= 0 && state < static_cast<int>(LineEnd::None) ? static_cast<LineEnd>(state) : LineEnd::LF;
        }
        QString t = b.text();
        d.lines.push_back({t, end});
    }
    // Keeps the rule that a DocumentText has at least one line.
    if (d.lines.empty()) d.lines.push_back({});
    return d;
}

// Runs after each change of the text and gives blocks without a line end that of their neighbours
// in the changed range. Pressing Enter in a line with state 1 leaves the old block with 1 and a
// new one with -1, which then becomes 1 as well.
void form1::KeepLineEnds(int position, int added) {
    QTextDocument* doc = Text1->document();
    QTextBlock first = doc->findBlock(position);
    // The end of the added text, so the block that follows a newly typed line break is included:
    // Enter at position 5 adds one character, and position 6 lies in the new block.
    QTextBlock last = doc->findBlock(position + added);
    if (!first.isValid()) return;
    // The reported range can reach past the last valid position, for which findBlock finds no
    // block.
    if (!last.isValid()) last = doc->lastBlock();
    // The line typed in keeps its state; new lines made by the typing take it.
    int state = -1;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        if (b.userState() >= 0) {
            state = b.userState();
            break;
        }
        if (b == last) break;
    }
    // No block in the range has a line end, as in a new document. The states stay -1, which
    // Document reads as LF.
    if (state < 0) return;
    for (QTextBlock b = first; b.isValid(); b = b.next()) {
        // Only missing states are filled in, so lines in a file of mixed line ends keep their own.
        // Setting a state does not change the text and so does not bring the signal back here.
        if (b.userState() < 0) b.setUserState(state);
        if (b == last) break;
    }
}

// ---- the window's own items -------------------------------------------------------

void form1::clear_editor_Click() {
    // Only the text goes. latin1_ is left alone, so what is typed next is still saved as Latin-1
    // if the document was read that way and the characters fit.
    if (vt::MsgBox("Clear the editor?", vbOKCancel | vbQuestion, "Decision") == vbOK) Text1->clear();
}

void form1::cut_Click() {
    QApplication::clipboard()->setText(SelText());
    // textCursor() returns a copy, but the removal edits the document itself, and the text box's
    // own cursor follows.
    Text1->textCursor().removeSelectedText();
}

void form1::copy_Click() { QApplication::clipboard()->setText(SelText()); }

void form1::paste_Click() {
    QString t = QApplication::clipboard()->text();
    QTextCursor c = Text1->textCursor();
    // Replaces the selection, if there is one. The line breaks this brings in create blocks that
    // KeepLineEnds then completes.
    c.insertText(t);
    Text1->setTextCursor(c);
}

void form1::mnuDelete_Click() {
    QTextCursor c = Text1->textCursor();
    c.removeSelectedText();
    Text1->setTextCursor(c);
}

void form1::mnuEditFind_Click() {
    frmFind* f = frmFind::Instance();
    // Set before each exec, which blocks until the dialog closes, so that the search works on the
    // window that opened it.
    f->Caller = this;
    f->exec();
}

void form1::mnuToolsDrivenQuery_Click() { DrivenQuery::Instance()->exec(); }

void form1::Columns_listing_Click() { outview::ShowWindow(); }

// Just flips the mark; the connection in BuildMenus undoes Qt's own flip beforehand.
void form1::data_window_Click() { data_window->setChecked(!data_window->isChecked()); }

// Acts on the whole connection that gCon() returns, not on this window's statement alone; the same
// holds for the rollback.
void form1::m_commit_Click() { gCon()->Commit(); }

void form1::m_Rollback_Click() { gCon()->Rollback(); }

void form1::mnuHelpContents_Click() { ui::ShowHelpContents(); }

void form1::about_Click() { frmAbout::ShowAbout(); }

void form1::options_panel_Click() { frmOptions::ShowModal(); }

void form1::mnuDisplay400JobInfo_Click() { frm400Settings::ShowModal(); }

}  // namespace vt
