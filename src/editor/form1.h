// The editor window: one SQL text with its document, a status bar of seven
// panels, its own file dialog and a menu bar that stands in the frame while
// the window is active. Each window owns one statement on the program's
// connection, made when it loads and dropped when it closes.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <memory>
#include <optional>

#include "common/variant.h"
#include "editor/documents.h"
#include "ui/editors.h"

class QAction;
class QMenu;
class QMenuBar;

namespace vt {
class odbcstmt;
namespace ui {
class StatusPanels;
}

// The window's file dialog: the same settings for opening and saving; it
// remembers the path last chosen in it.
struct EditorFileDialog {
    QString lastPath;
    // The chosen path, or nullopt when cancelled.
    std::optional<QString> Show(bool save);
};

class form1 : public QWidget, public ui::FindTarget {
    Q_OBJECT
public:
    explicit form1(QWidget* parent = nullptr);
    ~form1() override;

    // Empty: nothing named the window; "": New Window or Open Existing;
    // otherwise the document's path.
    Variant MyFilename;

    QPlainTextEdit* Text1 = nullptr;
    ui::StatusPanels* mSB = nullptr;
    EditorFileDialog CommonDialog1;

    // The window's statement (made at load, dropped at unload).
    const std::shared_ptr<odbcstmt>& Statement() const { return stmt; }

    // The text box's contents and selection, in its own character positions.
    // The text as typed: toPlainText() would turn no-break spaces into
    // blanks, so a document would not be saved back as it was read.
    QString Text() const {
        QString t = Text1->document()->toRawText();
        t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return t;
    }
    void SetText(const QString& t) { Text1->setPlainText(t); }
    int SelStart() const;
    int SelLength() const;
    void SetSel(int start, int length);
    QString SelText() const;

    // What the find dialog searches.
    QString FindText() const override { return Text(); }
    int FindSelStart() const override { return SelStart(); }
    void FindSelect(int start, int length) override;

    // The text as a document: each line with the line end it was read
    // with (LF for lines typed into a new document), and the encoding.
    DocumentText Document() const;
    // Shows a document read from a file.
    void SetDocument(const DocumentText& d);
    // Opens the document at path in a new editor window captioned
    // captionPrefix and the path; the "Bad File Name!" box and nullptr when
    // it cannot be read.
    static form1* OpenDocumentWindow(const QString& path, const QString& captionPrefix);

    // ---- menus ---------------------------------------------------------
    QMenuBar* menuBar = nullptr;
    QMenu* file = nullptr;
    QAction *mnuMDINew, *load, *mnuOpenNewWindow, *save, *mnuSaveAs, *clear_editor, *exit;
    QMenu* edit = nullptr;
    QAction *cut, *copy, *paste, *mnuDelete, *mnuEditFind;
    QMenu* tools = nullptr;
    QAction *mnuToolsDrivenQuery, *Columns_listing;
    QMenu *mnuImportExternalDatato400, *mnuImportDbase, *mnuImportParadox, *mnuImportExcell;
    QAction *mnuImportAccess, *mnuImportDbaseIII, *mnuImportDbaseIV, *mnuImportDbaseV, *mnuImportParadox50,
        *mnuImportParadox4X, *mnuImportParadox3X, *mnuImportExcel30, *mnuImportExcel40, *mnuImportExcel50,
        *mnuImportTextFile, *mnuImportODBCSource, *mnuExportCurrentStatement;
    QMenu* statement_stuff = nullptr;
    QAction *check_cur_stmt_syntax, *check_all_stmt_syntax, *exe_current, *exe_all, *mnu_speed_test;
    QMenu* environment = nullptr;
    QAction *data_window, *m_commit, *m_Rollback, *options_panel, *mnuDisplay400JobInfo;
    QMenu* mnuWindowList = nullptr;
    QMenu* help = nullptr;
    QAction *mnuHelpContents, *about;

    // ---- statements (form1_run.cpp) ------------------------------------
    // The statement at the caret, or Empty when there is none.
    Variant get_sql_str();
    // A text without its leading characters of code 32 or less; any other
    // value unchanged.
    static Variant trima(const Variant& St);
    // Runs one statement with its timings in the status bar.
    void run_stmt(const std::string& Stmt);
    // Prepares one statement and drops it again (syntax check).
    void prep_stmt(const std::string& Stmt);
    // The fetch that follows a run of a statement with result columns.
    void fetch_things(const std::string& Stmt);
    void fetch_with_dw(const std::string& sqlstm);
    // Prepares, executes and fetches a query up to the speed-test target.
    void speed_stmt(const std::string& Stmt);
    // True while a run or check of this window is under way (it may be
    // waiting for parameters or letting events run).
    bool Busy() const { return busy_ > 0; }

    // Help context numbers of the window's parts.
    static constexpr int HelpWindow = 1005, HelpFile = 1008, HelpEdit = 1004, HelpTools = 1016,
                         HelpColumns = 1000, HelpStatement = 1014, HelpEnvironment = 1006, HelpOptions = 1011;

public slots:
    // Documents.
    void mnuMDINew_Click();
    void load_Click();
    void mnuOpenNewWindow_Click();
    void save_Click();
    void mnuSaveAs_Click();
    // The window's own items.
    void clear_editor_Click();
    void exit_Click();
    static void mnuImport_Click(const std::string& importType);
    void cut_Click();
    void copy_Click();
    void paste_Click();
    void mnuDelete_Click();
    void mnuEditFind_Click();
    void mnuToolsDrivenQuery_Click();
    void Columns_listing_Click();
    void data_window_Click();
    void m_commit_Click();
    void m_Rollback_Click();
    void mnuHelpContents_Click();
    void about_Click();
    void options_panel_Click();
    void mnuDisplay400JobInfo_Click();
    // Statement menu.
    void check_cur_stmt_syntax_Click();
    void check_all_stmt_syntax_Click();
    void exe_current_Click();
    void exe_all_Click();
    void mnu_speed_test_Click();
    void mnuExportCurrentStatement_Click();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The statement at the caret handed to action; none: the box noStatement
    // under title (OK, question mark). Refused while a run is under way.
    void RunAtCaret(const char* noStatement, const char* title, void (form1::*action)(const std::string&));
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void BuildMenus();
    // Writes the text to path; false after the "not valid" box.
    bool WriteTo(const QString& path);
    // Lines typed into a line take its line end (see Document()).
    void KeepLineEnds(int position, int added);
    // Help context numbers of the menus and items (F1 in a menu).
    void SetHelpContexts();

    // The steps of run_stmt without the busy check (Execute All holds it).
    void RunOne(const std::string& Stmt);
    // Execute All (showEach: each statement selected first, events let run)
    // and Check All: every statement ended by a ";" handed to step in turn.
    void ForEachStatement(bool showEach, void (form1::*step)(const std::string&));
    // The syntax check of one statement: prepared, a refusal shown, dropped.
    void CheckOne(const std::string& Stmt);
    // After a prepare begun at t0: panel 2 the prepare time, the parameter
    // hand-off (handOffParms), the execution (ProcSRS for a call) and panel 3
    // its time; false when the run ends there (cancelled, or the failure
    // shown).
    bool ExecuteTimed(odbcstmt& st, float t0, bool isCall, bool handOffParms);
    // The parameter hand-off; false when it was cancelled.
    bool WaitForParms(bool isCall);
    // A panel's text read as a number (0 when it is none).
    double PanelNumber(int panel) const;
    // Called by closeEvent while a run waits: the window unloads now but is
    // deleted only once the run has unwound.
    void DeferDeletion();
    friend struct RunScope;

    std::shared_ptr<odbcstmt> stmt;
    bool latin1_ = false;  // the document was read as Latin-1
    int busy_ = 0;
    bool deleteAfterRun_ = false;
    bool unloaded_ = false;
};

}  // namespace vt
