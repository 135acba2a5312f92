/*
 * Gives the import steps their widgets and joins what the user typed to the copy engine's rules.
 * The teardown helpers nest: CloseCopyStep calls CloseImportSource, which calls CloseImportStatus,
 * so a caller picks the one that reaches as far as it needs.
 */
#include "transfer/wizard_parts.h"

#include <exception>

#include "common/convert.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/ImportStatus.h"
#include "transfer/import_engine.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"

namespace vt {

QLabel* WizardLabel(QWidget* parent, const char* text, const char* name, bool wordWrap) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    if (wordWrap) l->setWordWrap(true);
    return l;
}

QPushButton* WizardButton(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QHBoxLayout* WizardButtonRow(std::initializer_list<QWidget*> buttons) {
    auto* h = new QHBoxLayout();
    // The stretch ahead of the buttons takes the spare width and so pushes them right.
    h->addStretch(1);
    for (QWidget* b : buttons) h->addWidget(b);
    return h;
}

std::string ImportTargetName(const Variant& lib, const Variant& table) {
    std::string l = lib.IsText() ? lib.Text() : std::string();
    std::string t = table.IsText() ? table.Text() : std::string();
    // Trimming serves this test only: a library of blanks counts as none, while " A" with table
    // "T" and separator "." gives " A.T".
    if (Trim(l).empty()) return t;
    std::string sep = gQualSep.IsText() ? gQualSep.Text() : std::string(".");
    return l + sep + t;
}

void ShowWizardStep(QWidget* step) {
    if (!ui::SubWindowOf(step)) ui::AddChild(step);
    else step->show();
    ui::BringToFront(step);
}

bool ReadRowsPerBind(const QString& text, int32_t& rows) {
    ImportRowsPerBind rpb = ImportReadRowsPerBind(ui::S(text));
    // On refusal rows keeps its old value. Zero and negative numbers pass; ImportCopyBlocks takes
    // them as 1.
    if (rpb.tooMany) {
        MsgBox("You may not bind more than 1000 rows per bind!", vbOKOnly | vbQuestion, "User Error");
        return false;
    }
    rows = rpb.rows;
    return true;
}

void ReportPrepFailed(odbcstmt* drop) {
    MsgBox("Preperation of insert statement failed!", vbOKOnly | vbQuestion, "Program error");
    if (drop) drop->Kill();
    CloseImportStatus();
}

void CloseImportStatus() {
    if (auto* s = ImportStatus::IfOpen()) s->close();
}

void CloseImportSource(std::shared_ptr<deskdb::Recordset>& rs, std::shared_ptr<deskdb::Database>& db) {
    CloseImportStatus();
    try {
        if (rs) rs->Close();
        if (db) db->Close();
    } catch (const std::exception&) {
        // Closing a source that is gone already leaves nothing to do.
    }
    // Outside the try, so the caller's own pointers are emptied even when a Close throws, and a
    // second call finds nothing to close.
    rs.reset();
    db.reset();
}

void CloseCopyStep(QWidget* step, std::shared_ptr<deskdb::Recordset>& rs, std::shared_ptr<deskdb::Database>& db) {
    CloseImportSource(rs, db);
    ui::CloseChild(step);
}

}  // namespace vt
