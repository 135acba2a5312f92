// The export run: the wizard's statement prepared for block fetch and
// executed again, the target opened through the desktop engine, a new table
// made from the grid, every result row copied into it with the counters and
// the rate in the status bar.
#include <QComboBox>
#include <QLineEdit>
#include <exception>

#include "common/clock.h"
#include "common/convert.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbc_types.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/WizExport3.h"
#include "transfer/export_types.h"
#include "ui/flexgrid.h"
#include "ui/qt_host.h"
#include "ui/status_panels.h"

namespace vt {

namespace {

constexpr const char* kPrepFailed =
    "Your statement has an error... please use the Vantorel to Syntax check your statement before attempting to "
    "export.";
constexpr const char* kNoColumns =
    "Your statement does not return any column data...  It would be pretty existential to export it.";
constexpr const char* kProblemTitle = "Problem with export";
// ODBC's return code for the regular end of a result set.
constexpr int32_t kNoDataFound = 100;

// The rows per block: the setting, and at least 2, since a row set of one
// row cannot be block-fetched (a setting of 1 would export no row at all).
Variant BlockRows() {
    // A setting of 50 is returned as it is, while 0 or 1 becomes 2. One that CLng cannot convert
    // is passed on unchanged.
    int32_t n = 0, err = 0;
    if (TrapError(err, [&] { n = CLng(gExtFetchRows); }) && n < 2) return Variant(int16_t{2});
    return gExtFetchRows;
}

// The description an engine error carries, or the plain text of another one.
std::string Describe(const std::exception& e) {
    // The pointer form of the cast yields null for other exception types, which then fall through
    // to what(), as does an engine error with an empty description.
    if (auto* pe = dynamic_cast<const ProgramError*>(&e); pe && !pe->description().empty()) return pe->description();
    return e.what();
}

}  // namespace

void WizExport3::RunExport() {
    ExpStmt->Make(gCon());
    if (!ExpStmt->Prep(Trim(STM.IsText() ? STM.Text() : CStr(STM)), BlockRows())) {
        MsgBox(kPrepFailed, vbOKOnly | vbQuestion, "User Error");
        return;
    }
    if (ExpStmt->NCols() == 0) {
        MsgBox(kNoColumns, vbOKOnly | vbQuestion, "User Error");
        return;
    }
    if (!CheckStructure()) return;
    if (!ExpStmt->Execute()) {
        // A statement that fails when it runs has no rows to give: an empty
        // table would pass for a complete export.
        ExpStmt->Errd();
        mSB->SetText(1, QString::fromLatin1(kFailed));
        mSB->Refresh();
        return;
    }
    CreateDatabase(Variant(Trim(ui::S(txtTable->text()))));
}

// A true result is also what allows CreateDatabase to dereference the type lookups without testing
// them.
bool WizExport3::CheckStructure() {
    const int rows = EG->Rows() - 1;
    // The header row is left out, so a grid of five rows stands for four columns. The counts must
    // agree because result column i is copied into the field made from row i.
    if (rows != ExpStmt->NCols()) {
        MsgBox("The table structure has " + std::to_string(rows) + " rows, but the statement now returns " +
                   std::to_string(ExpStmt->NCols()) +
                   " columns. Choose Export Current Statement in the editor again to describe it anew.",
               vbOKOnly | vbQuestion, "User Error");
        return false;
    }
    for (int i = 1; i <= rows; ++i) {
        const std::string& text = EG->TextMatrix(i, 1);
        // "12" passes, "varchar" fails as a number, and "0" is a number without an entry in the
        // field table.
        auto code = transfer::SqlTypeCodeOf(text);
        if (!code || !transfer::ExportFieldFor(*code)) {
            MsgBox("The SQL Type \"" + text + "\" of row " + std::to_string(i) + " (" + EG->TextMatrix(i, 0) +
                       ") is not one that can be exported. Use one of 1, 12 (text), -5 (text of 20 characters), 2, 3, "
                       "6, 8 (double), 7 (single), 4 (long), 5 (integer), 9, 10, 11 (date), -1, -3, -4 (memo) or "
                       "-2 (byte).",
                   vbOKOnly | vbQuestion, "User Error");
            return false;
        }
    }
    return true;
}

bool WizExport3::CreateDatabase(const Variant& Tb) {
    const std::string table = Tb.IsText() ? Tb.Text() : CStr(Tb);
    if (!OpenTarget()) return false;
    if (!CheckTableExists(Tb)) {
        CloseTarget(nullptr);
        return false;
    }
    RunCounts run;
    try {
        MakeTable(table);
        ExpRecSet = ExpDB->OpenRecordset(table);
        CopyRows(run);
    } catch (const std::exception& e) {
        if (run.started) ShowWritten(run);
        std::string problem = Describe(e);
        CloseTarget(nullptr);
        ReportProblem(problem);
        return false;
    }
    ShowWritten(run);
    mSB->Refresh();
    // The end of the rows, or a fetch that failed: only the first is complete.
    const bool fetchFailed = ExpStmt->Result() != kNoDataFound;
    std::string problem;
    CloseTarget(&problem);
    if (!problem.empty()) {
        ReportProblem(problem);
        return false;
    }
    if (fetchFailed) {
        ExpStmt->Errd();
        mSB->SetText(1, QString::fromLatin1(kFailed));
        mSB->Refresh();
        return false;
    }
    mSB->SetText(1, QString::fromLatin1(kComplete));
    mSB->Refresh();
    return false;
}

bool WizExport3::OpenTarget() {
    try {
        const std::string kind = ui::S(Combo2->currentText());
        const std::string connect = kind == "Access" ? std::string() : kind;
        ExpDB = deskdb::DBEngine::Get()->OpenDatabase(ui::S(TargetFileName->text()), Variant(false), false, connect);
        return true;
    } catch (const std::exception& e) {
        MsgBox(Describe(e), vbOKOnly, kProblemTitle);
        return false;
    }
}

void WizExport3::MakeTable(const std::string& table) {
    ExpTableDef = ExpDB->CreateTableDef(table);
    for (int i = 1; i < EG->Rows(); ++i) {
        int16_t code = *transfer::SqlTypeCodeOf(EG->TextMatrix(i, 1));
        transfer::ExportFieldType ft = *transfer::ExportFieldFor(code);
        Variant size = ft.fixedSize > 0 ? Variant(ft.fixedSize) : Variant(EG->TextMatrix(i, 3));
        auto f = ExpTableDef->CreateField(EG->TextMatrix(i, 6), ft.type, size);
        if (ft.allowZeroLength) f->AllowZeroLength = true;
        f->Required = EG->TextMatrix(i, 5) == "0";
        ExpTableDef->Fields().Append(f);
    }
    ExpDB->TableDefs().Append(ExpTableDef);
}

void WizExport3::CopyRows(RunCounts& run) {
    const int ncols = ExpStmt->NCols();
    std::vector<deskdb::Field*> fields;
    // Texts go as the source holds them; a CHAR value loses only its pad.
    std::vector<char> dropPad;
    for (int c = 1; c <= ncols; ++c) {
        fields.push_back(&ExpRecSet->Fields(c - 1));
        const int16_t type = ExpStmt->ColType(c);
        dropPad.push_back(type == SQL_CHAR || type == SQL_WCHAR);
    }
    run.start = Timer();
    run.started = true;
    mSB->SetText(1, QStringLiteral("Fetching!"));
    int32_t n = 0;
    while (ExpStmt->ExtFetchNext(n)) {
        run.read += n;
        mSB->SetText(2, QString::number(run.read));
        mSB->RefreshPanel(2);
        for (int r = 0; r < n; ++r) {
            ExpRecSet->AddNew();
            for (int c = 1; c <= ncols; ++c) {
                const auto i = static_cast<size_t>(c - 1);
                fields[i]->Value = ExpStmt->GetcAsStored(c, r, dropPad[i] != 0);
            }
            ExpRecSet->Update(deskdb::dbUpdateRegular, false);
            ++run.written;
        }
        ShowWritten(run);
        mSB->Refresh();
    }
}

void WizExport3::ShowWritten(const RunCounts& run) {
    const float secs = Timer() - run.start;
    const double rps = run.written > 0 && secs > 0 ? static_cast<double>(run.written) / secs : 0.0;
    mSB->SetText(3, QString::number(run.written));
    mSB->SetText(5, QString::fromStdString(CStr(Variant(rps))));
}

bool WizExport3::CheckTableExists(const Variant& Tb) {
    const std::string table = Tb.IsText() ? Tb.Text() : CStr(Tb);
    try {
        ExpRecSet = ExpDB->OpenRecordset(table);
        ExpRecSet->Close();
        ExpRecSet.reset();
        if (MsgBox("Table Already Exists, Delete?", vbOKCancel | vbQuestion, "Decision") == vbOK) {
            // In brackets the engine takes the name exactly as it stands, so
            // that the drop names the table the probe found (a bare "keep;"
            // would drop "keep").
            ExpDB->Execute("drop table [" + table + "]");
            return true;
        }
        return false;
    } catch (const std::exception&) {
        ExpRecSet.reset();
        return true;
    }
}

// Empty pointers are skipped and closed ones reset, so this can be called at any stage of a run.
// With a null problem the errors are swallowed.
void WizExport3::CloseTarget(std::string* problem) {
    auto keep = [&](const std::exception& e) {
        if (problem && problem->empty()) *problem = Describe(e);
    };
    // The recordset first, then its database; each let go even when its
    // close fails.
    auto close = [&](auto& target) {
        if (!target) return;
        try {
            target->Close();
        } catch (const std::exception& e) {
            keep(e);
        }
        target.reset();
    };
    close(ExpRecSet);
    close(ExpDB);
}

// The panel is refreshed first because the box holds up the code until it is answered.
void WizExport3::ReportProblem(const std::string& description) {
    mSB->SetText(1, QString::fromLatin1(kFailed));
    mSB->Refresh();
    MsgBox(description, vbOKOnly, kProblemTitle);
}

}  // namespace vt
