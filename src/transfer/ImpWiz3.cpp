/*
 * Writes a Create Table text from the chosen columns and the source's field types, runs it as
 * edited by the user, then copies the records with a parameterized insert. The insert names no
 * columns, so values reach the table by position: ImportCols, the table's columns and the markers
 * must keep one order. Both ways of copying pass through Opening, which creates the table before
 * the insert is prepared. InsertText holds the current insert, first written for single rows by
 * MakeCreateStatement and rewritten by MRimport for blocks.
 */
#include "transfer/ImpWiz3.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>

#include "common/convert.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "odbc/sql_names.h"
#include "session/globals.h"
#include "transfer/ImpWiz2.h"
#include "transfer/ImportStatus.h"
#include "transfer/import_engine.h"
#include "transfer/wizard_parts.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt {

// The size counts for text and memo fields alone: dbText with size 10 gives " CHAR(10)", while
// dbLong gives " INTEGER" whatever its size. With the empty text of an unlisted type, the column
// stands in the Create Table text with its name alone.
std::string ImportTypeText(int type, int32_t size) {
    switch (type) {
    case deskdb::dbBoolean: case deskdb::dbByte: case deskdb::dbBinary: return " SMALLINT";
    case deskdb::dbSingle: case deskdb::dbFloat: return " FLOAT";
    case deskdb::dbDouble: case deskdb::dbDecimal: return " DOUBLE";
    case deskdb::dbCurrency: return " DECIMAL(10,2)";
    case deskdb::dbText: case deskdb::dbChar: return " CHAR(" + std::to_string(size) + ")";
    case deskdb::dbMemo: return " VARCHAR(" + std::to_string(size) + ")";
    case deskdb::dbInteger: case deskdb::dbLong: return " INTEGER";
    case deskdb::dbTime: return " TIME";
    case deskdb::dbDate: return " DATE";
    case deskdb::dbTimeStamp: return " TIMESTAMP";
    default: return {};
    }
}

ImpWiz3::ImpWiz3() {
    setWindowTitle(QStringLiteral("Import -- Step 3"));
    stmt = std::make_shared<odbcstmt>();
    Label3 = WizardLabel(this,
                         "Below is the Create Table statement that I will execute.  Feel free to edit it but DO NOT "
                         "CHANGE THE COLUMN ORDER!  If an error occurs, the error text will be displayed and you will "
                         "have a chance to correct the syntax.  Processing will not continue until the table is "
                         "successfully created.",
                         "Label3", true);
    Label1 = WizardLabel(this,
                         "Below is the number of rows I will bind in a single call to SQLBindParmeters.  The maximum "
                         "is 1,000.  Choosing 1 causes the program not to use Extended Bind.  Extended Bind is faster "
                         "than single row bindings.",
                         "Label1", true);
    Label2 = WizardLabel(this, "Rows per Bind", "Label2", true);
    Label4 = WizardLabel(this, "Writes per Commit", "Label4", true);
    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2 = new QLineEdit(QStringLiteral("250"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text3 = new QLineEdit(QStringLiteral("25000"), this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Command1 = WizardButton(this, "&Import!", "Command1");
    Command3 = WizardButton(this, "&Cancel", "Command3");
    auto* g = new QGridLayout(this);
    g->addWidget(Label3, 0, 0, 1, 4);
    g->addWidget(Text1, 1, 0, 1, 4);
    g->addWidget(Label1, 2, 0, 1, 4);
    g->addWidget(Label2, 3, 0);
    g->addWidget(Text2, 3, 1);
    g->addWidget(Label4, 3, 2);
    g->addWidget(Text3, 3, 3);
    g->addLayout(WizardButtonRow({Command1, Command3}), 4, 0, 1, 4);
    g->setRowStretch(1, 1);
    resize(ui::TwipsToPixelsX(7600), ui::TwipsToPixelsY(5600));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

// Closing the window runs Form_Unload as well, so Kill can be called twice on the same statement
// and has to bear it.
ImpWiz3::~ImpWiz3() { Form_Unload(); }

void ImpWiz3::AddCols(const Variant& x) { ImportCopyColumns(x, ImportCols); }

std::string ImpWiz3::TargetName() const { return ImportTargetName(TBLib, TBName); }

std::vector<std::string> ImpWiz3::ColumnNames() const {
    std::vector<std::string> names;
    for (int32_t i = 0; ImportCols.IsArray() && i < ImportCols.UBound(1); ++i) names.push_back(CStr(ImportCols.At(i)));
    return names;
}

void ImpWiz3::MakeCreateStatement() {
    const int32_t n = ImportCols.IsArray() ? ImportCols.UBound(1) : 0;
    // The field names come from the source file: each is written so that it
    // stays one column name whatever it holds.
    const IdentifierRules rules = IdentifierRulesOf(*gCon());
    std::string text = "Create Table " + TargetName() + " (";
    for (int32_t i = 0; i < n; ++i) {
        std::string name = CStr(ImportCols.At(i));
        std::string type;
        // The field is looked up by the chosen name, and its own spelling and type are then used.
        // Without a source, or when no field has that name, the column keeps the chosen name and
        // gets no type.
        if (RecSet) {
            int32_t at = RecSet->Fields().IndexOf(name);
            if (at >= 0) {
                const deskdb::Field& f = RecSet->Fields(at);
                name = f.Name;
                type = ImportTypeText(f.Type, f.Size);
            }
        }
        text += SqlNameFromSource(name, rules) + " " + type;
        // Puts one column on each line and closes the list after the last: a long A and a
        // ten-character text B give "A  INTEGER, " and, on the next line, "B  CHAR(10) )".
        text += i < n - 1 ? ", \r\n" : " )";
    }
    QString shown = ui::Q(text);
    // The edit box parts its lines by a bare line feed, and Opening reads the text back in that
    // form.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text1->setPlainText(shown);
    // Leaves the single-row insert ready, which Command1_Click prepares when one row per bind is
    // asked for.
    MakeInsertStatement(1);
}

// Three columns with NRB 250 give "? Rows values (?,?,?)" after the target when gUniversal is 0,
// and plain "values (?,?,?)" otherwise or when NRB is 1. The loop writes a marker for each column
// but the last, whose marker closes the list.
void ImpWiz3::MakeInsertStatement(int32_t NRB) {
    const int32_t n = ImportCols.IsArray() ? ImportCols.UBound(1) : 0;
    std::string text = "insert into " + TargetName();
    text += NRB > 1 && gUniversal == 0 ? " ? Rows values (" : " values (";
    for (int32_t i = 0; i + 1 < n; ++i) text += "?,";
    text += "?)";
    InsertText = Variant(text);
}

void ImpWiz3::closeEvent(QCloseEvent* e) {
    Form_Unload();
    QWidget::closeEvent(e);
}

void ImpWiz3::Form_Unload() {
    if (stmt) stmt->Kill();
}

void ImpWiz3::Command3_Click() { ui::CloseChild(this); }

bool ImpWiz3::Opening() {
    stmt->Make(gCon());
    ImportStatus* status = ImportStatus::Instance();
    status->Start();
    status->SetPhase("Creating Table...");
    // The text comes from the box and not from ImportCols, so the user's edits are what runs.
    std::string create = ui::S(Text1->toPlainText());
    if (!stmt->Prep(create) || !stmt->Execute()) {
        // The error is reported before Kill, while the statement that holds it still exists.
        stmt->Errd();
        stmt->Kill();
        CloseImportStatus();
        return false;
    }
    status->SetPhase("Preping Insert...");
    return true;
}

// The table has to exist before the insert into it is prepared, hence Opening comes first; if it
// fails, nothing is copied. NRB must fit in 16 bits, because it is narrowed for the preparation
// and the copy.
void ImpWiz3::MRimport(int32_t NRB) {
    if (!Opening()) return;
    MakeInsertStatement(NRB);
    if (!stmt->MrPrep(CStr(InsertText), static_cast<int16_t>(NRB))) {
        ReportPrepFailed(stmt.get());
        return;
    }
    // ColumnNames follows ImportCols, the order in which the Create Table text was built, so each
    // name lines up with its marker.
    ImportSource src{RecSet, ColumnNames()};
    ImportRun run;
    ImportCopyBlocks(stmt, src, static_cast<int16_t>(NRB), ImportStatus::IfOpen(), run);
}

void ImpWiz3::Command1_Click() {
    int32_t rows = 0;
    // A count that cannot be read ends the click before any table is created, and the window stays
    // open.
    if (!ReadRowsPerBind(Text2->text(), rows)) return;
    if (!RecSet) return;
    // With 250 rows per bind the block copy runs; with 1 the table is created here and the records
    // go in one at a time.
    if (rows > 1) {
        MRimport(rows);
        CloseCopyStep(this, RecSet, DBCon);
        return;
    }
    if (!Opening()) return;
    if (!stmt->Prep(CStr(InsertText))) {
        ReportPrepFailed(stmt.get());
        return;
    }
    ImportSource src{RecSet, ColumnNames()};
    ImportRun run;
    ImportCopyRecords(stmt, src, ImportStatus::IfOpen(), true, run);
    CloseCopyStep(this, RecSet, DBCon);
}

}  // namespace vt
