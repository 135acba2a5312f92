// Running the window's statements: the statement at the caret, one run with
// its timings in the status bar, the syntax checks, Execute All, the fetch
// that follows a query and the speed test.
//
// Panels of mSB: 1 status, 2 prepare time, 3 execute time, 4 fetch time,
// 5 rows per second, 6 row count, 7 render time.
//
// Re-entry. The parameter wait and Execute All let window events run, so
// this window's own Statement menu stays live meanwhile. busy_ counts the
// runs and checks under way in this window; every entry point (the menu
// handlers, run_stmt, prep_stmt, speed_stmt) refuses a request that comes
// while it is set, by returning at once without doing anything. So the
// waiting run always executes the statement it prepared. Runs in other
// windows are not affected.
//
// Closing the window while a run waits: closeEvent unloads it at once (its
// statement is dropped) and the wait takes that as Cancel. The window leaves
// its sub-window, which goes as usual, but the window object itself is
// deleted only when the outermost run has unwound (RunScope), so nothing is
// destroyed under the waiting procedure.
#include <QMdiSubWindow>
#include <QPointer>
#include <optional>
#include <vector>

#include "common/busy.h"
#include "common/clock.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/host.h"
#include "editor/form1.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "session/qcmdexc.h"
#include "ui/mdi.h"
#include "ui/status_panels.h"
#include "views/datawindow.h"
#include "views/parmdialogs.h"

namespace vt {

// Marks a run or check of the window as under way; the last one out deletes
// a window that was closed meanwhile.
struct RunScope {
    explicit RunScope(form1* f) : f_(f) { ++f_->busy_; }
    ~RunScope() {
        if (--f_->busy_ == 0 && f_->deleteAfterRun_) f_->deleteLater();
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
    form1* f_;
};

namespace {

constexpr const char* kSeconds = "##.#######";
constexpr const char* kRate = "##,###.###";
constexpr const char* kFetchSeconds = "##0.000000";
constexpr const char* kRenderSeconds = "##,##0.000";

void Put(ui::StatusPanels* sb, int panel, const std::string& text) { sb->SetText(panel, QString::fromStdString(text)); }

// An elapsed time of the single-precision clock in a pattern.
std::string Seconds(float elapsed, const char* pattern) {
    return FormatOrEmpty(Variant(elapsed), std::string(pattern)).Text();
}

std::string Rate(double rows, double seconds) {
    return FormatOrEmpty(Variant(rows / seconds), std::string(kRate)).Text();
}

// A formatted number read back (".", the pattern's form of 0, gives 0).
double NumberOf(const std::string& text) { return ParseNumber(text).value_or(0.0); }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The positions (1-based) of every ";" of the text, in text order.
std::vector<int> SemicolonPositions(const QString& text) {
    std::vector<int> out;
    for (qsizetype i = text.indexOf(QLatin1Char(';')); i >= 0; i = text.indexOf(QLatin1Char(';'), i + 1))
        out.push_back(static_cast<int>(i) + 1);
    return out;
}

// Characters first..last-1 (1-based) of the text, as far as it still has them.
std::string Chars(const QString& text, int first, int end) {
    if (first - 1 >= text.size() || end <= first) return std::string();
    return text.mid(first - 1, end - first).toStdString();
}

// A query's prepare: row sets of gExtFetchRows rows with block fetching,
// else of one row.
bool PrepareQuery(odbcstmt& st, const std::string& s) { return gExtFetch ? st.Prep(s, gExtFetchRows) : st.Prep(s); }

// The syntax check of one statement: prepare, show a refusal, drop it.
void PrepareAndDrop(odbcstmt& st, const std::string& s) {
    if (!st.Prep(s)) st.Errd();
    st.Cancel();
}

const char* const kNoStatementRun =
    "No statement! Ensure that you 1) have a statement, 2) the statement ends with a ';', 3) the cursor is "
    "positioned between the beginning of the statement and the ';'";
const char* const kNoStatementCheck =
    "No statement!  Ensure that 1) You have a ';' after each statement. 2) your cursor is positioned before the "
    "ending ';' of the statement you wish to execute.";
const char* const kNoStatementSpeed =
    "No statement! Ensure that 1) Each statement ends with a ';'. 2) The cursor is within a statement, (before the "
    "';').";

}  // namespace

// ---- finding the statement ---------------------------------------------------

Variant form1::trima(const Variant& St) {
    if (!St.IsText()) return St;
    const std::string& s = St.Text();
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
    return Variant(s.substr(i));
}

Variant form1::get_sql_str() {
    const QString text = Text();
    if (text.isEmpty()) return Variant();
    const int c = SelStart();
    const std::vector<int> semis = SemicolonPositions(text);
    if (semis.empty()) return Variant();
    std::string found;
    if (c <= 1) {
        found = Chars(text, 1, semis.front());
    } else {
        int start = 1;
        bool have = false;
        for (int p : semis) {
            if (p > c) {
                found = Chars(text, start, p);
                have = true;
                break;
            }
            start = p + 1;
        }
        if (!have) return Variant();
    }
    return trima(Variant(found));
}

double form1::PanelNumber(int panel) const { return NumberOf(mSB->Text(panel).toStdString()); }

// ---- one run ------------------------------------------------------------------

void form1::run_stmt(const std::string& Stmt) {
    if (busy_ || unloaded_) return;  // a run of this window is under way: refused
    RunScope scope(this);
    RunOne(Stmt);
}

void form1::RunOne(const std::string& Stmt) {
    // The statement object outlives anything that happens to the window.
    const std::shared_ptr<odbcstmt> st = stmt;
    Put(mSB, 1, "Prepare...");
    Put(mSB, 2, "0.00000");
    Put(mSB, 3, "0.00000");
    Put(mSB, 4, "0.00000");
    Put(mSB, 6, "0");
    Put(mSB, 5, "0.00000");
    Put(mSB, 7, "0.00000");
    mSB->Refresh();
    const float t0 = Timer();

    const std::string trimmed = trima(Variant(Stmt)).Text();
    const std::string k = UCase(trimmed);
    bool isCall = false;
    bool prepared;
    if (StartsWith(k, "SELECT") || StartsWith(k, "WITH")) {
        prepared = PrepareQuery(*st, Stmt);
    } else if (StartsWith(k, "EXE400")) {
        prepared = st->Prep(QcmdexcCall(Exe400Command(trimmed), "."));
    } else if (StartsWith(k, "CALL")) {
        isCall = true;
        prepared = st->ProcPrep(Stmt, gExtFetchRows);
        for (int i = 1; i <= st->Nparms(); ++i) st->BindProcParm(st->ProcParmDefault(i), i);
    } else {
        prepared = st->Prep(Stmt);
    }
    if (!prepared) {
        st->Errd();
        return;
    }

    if (!ExecuteTimed(*st, t0, isCall, true)) return;

    if (isCall && st->Nparms() >= 1) {
        // Lives until the user closes it; the run keeps no reference.
        auto* show = new fShowParms();
        show->MyCursor = st;
        show->ParmsSetup();
        ui::AddChild(show);
    }

    if (st->NCols() < 1) {
        const int32_t rows = st->RowCount();
        Put(mSB, 6, std::to_string(rows));
        Put(mSB, 1, "Status...");
        const double executeTime = PanelNumber(3);
        if (rows >= 1 && executeTime > 0) Put(mSB, 5, Rate(rows, executeTime));
        mSB->Refresh();
        return;
    }
    fetch_things(Stmt);
}

bool form1::ExecuteTimed(odbcstmt& st, float t0, bool isCall, bool handOffParms) {
    Put(mSB, 1, "Executing");
    const float t1 = Timer();
    Put(mSB, 2, Seconds(t1 - t0, kSeconds));
    mSB->Refresh();

    // The time spent in the parameter dialog counts in neither time.
    if (handOffParms && st.Nparms() > 0 && !WaitForParms(isCall)) return false;

    const float t2 = Timer();
    if (!st.Execute()) {
        st.Errd();
        return false;
    }
    if (isCall) st.ProcSRS();
    const float t3 = Timer();
    Put(mSB, 3, Seconds(t3 - t2, kSeconds));
    Put(mSB, 1, "Fetching " + std::to_string(gSpeedTestRows) + " target rows");
    mSB->Refresh();
    return true;
}

bool form1::WaitForParms(bool isCall) {
    Put(mSB, 1, "Waiting for Parameters....");
    mSB->Refresh();

    // A new dialog for every run. It may be closed (and deleted) by the user
    // during the wait, hence the guard.
    QPointer<fBindParms> dlg = new fBindParms();
    dlg->ParmsLoaded = Variant(false);
    dlg->MyCursor = stmt;
    dlg->IAmACall = isCall;
    dlg->ParmsSetup();
    ui::AddChild(dlg.data());

    // Sleeps until events come (a timer bounds each wait); ends when the
    // dialog is done or gone, or when this window was closed meanwhile.
    while (dlg && !dlg->IAMDone && !unloaded_) host().WaitEvents(100);

    const bool loaded = dlg && !unloaded_ && dlg->ParmsLoaded.BoolValue();
    if (dlg) ui::CloseChild(dlg.data());
    if (!loaded) {
        if (!unloaded_) {
            Put(mSB, 1, "Status...");
            mSB->Refresh();
        }
        return false;
    }
    return true;
}

void form1::DeferDeletion() {
    deleteAfterRun_ = true;
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (QMdiSubWindow* sub = ui::SubWindowOf(this)) {
        // The window leaves its sub-window, which closes (and goes) at once,
        // so the frame no longer counts it among its children.
        sub->setWidget(nullptr);
        sub->close();
    }
}

// ---- the fetch after a query ------------------------------------------------------

void form1::fetch_things(const std::string& Stmt) {
    if (data_window->isChecked()) {
        fetch_with_dw(Stmt);
        return;
    }
    int32_t count = 0;
    const float t0 = Timer();
    int32_t n = 0;
    if (!stmt->ExtFetchNext(n)) return;  // no row or an error: the panels stay
    count = n;
    const float t1 = Timer();
    const std::string f = Seconds(t1 - t0, kSeconds);
    Put(mSB, 6, std::to_string(count));
    Put(mSB, 4, f);
    Put(mSB, 1, "Status...");
    const double fv = NumberOf(f);
    if (count >= 1 && fv > 0) Put(mSB, 5, Rate(count, fv));
    Put(mSB, 7, "0.00000");
}

void form1::fetch_with_dw(const std::string& sqlstm) {
    Put(mSB, 1, "Fetch to Window: " + std::to_string(gDataWindowRows) + " rows");
    int32_t count = 0;
    const float t0 = Timer();
    if (gExtFetch) {
        int32_t n = 0;
        stmt->ExtFetchNext(n);
        count = n;
    } else if (stmt->Fetch()) {
        count = 1;
    }
    const float t1 = Timer();
    const std::string f = count >= 1 ? Seconds(t1 - t0, kFetchSeconds) : std::string("0");
    Put(mSB, 6, std::to_string(count));
    Put(mSB, 1, "Status...");
    Put(mSB, 4, f);
    const double fv = PanelNumber(4);
    if (count >= 1 && fv > 0) Put(mSB, 5, Rate(count, fv));
    mSB->Refresh();

    const float t2 = Timer();
    // The data window and its driver keep each other; the editor lets go.
    std::shared_ptr<DataWindow> dw = DataWindow::Create();
    dw->SetStatement(sqlstm, stmt);
    dw->SetHeaders(Variant::Array(vVariant, 0, 0));
    dw->FetchFirst(count);
    const float t3 = Timer();
    Put(mSB, 7, Seconds(t3 - t2, kRenderSeconds));
    mSB->Refresh();
}

// ---- speed test ---------------------------------------------------------------------

void form1::speed_stmt(const std::string& Stmt) {
    if (busy_ || unloaded_) return;  // a run of this window is under way: refused
    RunScope scope(this);
    const std::shared_ptr<odbcstmt> st = stmt;
    Put(mSB, 1, "Preparing");
    mSB->Refresh();
    if (UCase(Stmt.substr(0, 6)) != "SELECT") {
        MsgBox("You can only Speed Test SELECT statements!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    const float t0 = Timer();
    if (!PrepareQuery(*st, Stmt)) {
        st->Errd();
        return;
    }
    if (!ExecuteTimed(*st, t0, false, false)) return;

    // Nothing is read out of the row set: the loop measures the driver.
    const float t4 = Timer();
    int32_t count = 0;
    // Row by row, every Fetch shows the hourglass while it runs: one busy
    // section over the loop keeps it up between the rows, instead of the
    // pointer being switched twice a row.
    std::optional<BusySection> rowByRow;
    if (!gExtFetch) rowByRow.emplace();
    for (;;) {
        if (count >= gSpeedTestRows) break;
        bool fetched;
        if (gExtFetch) {
            int32_t n = 0;
            fetched = st->ExtFetchNext(n);
            count += n;
            Put(mSB, 6, std::to_string(count));
            mSB->Refresh();
        } else {
            fetched = st->Fetch();
            if (fetched) ++count;
            if (count % 100 == 0) {
                Put(mSB, 6, std::to_string(count));
                mSB->Refresh();
            }
        }
        if (count == 0 && !fetched) {
            rowByRow.reset();
            MsgBox("No Rows!", vbOKOnly, AppTitle());
            return;
        }
        if (!fetched) break;
    }
    const float t5 = Timer();
    rowByRow.reset();
    const std::string f = Seconds(t5 - t4, kSeconds);
    Put(mSB, 4, f);
    Put(mSB, 1, "Status...");
    mSB->Refresh();
    const double fv = NumberOf(f);
    if (count >= 1 && fv > 0) {
        Put(mSB, 5, Rate(count, fv));
        mSB->Refresh();
    }
}

// ---- syntax checks ------------------------------------------------------------------

void form1::prep_stmt(const std::string& Stmt) {
    if (busy_ || unloaded_) return;  // a run of this window is under way: refused
    RunScope scope(this);
    PrepareAndDrop(*stmt, Stmt);
}

void form1::RunAtCaret(const char* noStatement, const char* title, void (form1::*action)(const std::string&)) {
    if (busy_ || unloaded_) return;
    const Variant s = get_sql_str();
    if (s.IsEmpty()) {
        MsgBox(noStatement, vbOKOnly | vbQuestion, title);
        return;
    }
    (this->*action)(s.Text());
}

void form1::check_cur_stmt_syntax_Click() { RunAtCaret(kNoStatementCheck, "User Error!", &form1::prep_stmt); }

void form1::check_all_stmt_syntax_Click() {
    if (busy_ || unloaded_) return;
    RunScope scope(this);
    ForEachStatement(false, &form1::CheckOne);
}

void form1::CheckOne(const std::string& Stmt) { PrepareAndDrop(*stmt, Stmt); }

void form1::ForEachStatement(bool showEach, void (form1::*step)(const std::string&)) {
    SetSel(1, 0);
    // The positions are found once; each statement is cut from the text as
    // it is when its turn comes (events run before it, the text may change).
    const std::vector<int> semis = SemicolonPositions(Text());
    int start = 1;
    for (int p : semis) {
        if (showEach) {
            SetSel(start - 1, p - start);
            Text1->repaint();
            Text1->setFocus();
            host().DoEvents();
            if (unloaded_) break;  // the window was closed meanwhile
        }
        (this->*step)(Chars(Text(), start, p));
        // Closed while a box of this statement was open: the rest goes too.
        if (unloaded_) break;
        start = p + 1;
    }
}

// ---- running ------------------------------------------------------------------------

void form1::exe_current_Click() { RunAtCaret(kNoStatementRun, "User Error", &form1::run_stmt); }

void form1::exe_all_Click() {
    if (busy_ || unloaded_) return;
    RunScope scope(this);
    ForEachStatement(true, &form1::RunOne);
}

void form1::mnu_speed_test_Click() { RunAtCaret(kNoStatementSpeed, "User Error!", &form1::speed_stmt); }

}  // namespace vt
