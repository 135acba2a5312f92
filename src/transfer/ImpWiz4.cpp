/*
 * Lets the user pair source columns with columns of an existing table, then copies the records
 * with an insert that names the paired target columns. The state that matters is pairs_: the grid
 * displays it, and Head, ValuePart and SourceColumns walk it in the same order, so the nth target
 * column, marker and source name belong together. AddCols fills both lists and needs TBLib and
 * TBName set beforehand. Command1_Click then picks the block or the single-row copy, and both
 * start through StartStatus.
 */
#include "transfer/ImpWiz4.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <cmath>

#include "common/convert.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "odbc/sql_names.h"
#include "session/globals.h"
#include "transfer/ImportStatus.h"
#include "transfer/import_engine.h"
#include "transfer/wizard_parts.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt {

ImpWiz4::ImpWiz4() {
    setWindowTitle(QStringLiteral("Import -- Step 3"));
    stmt = std::make_shared<odbcstmt>();
    Label1 = WizardLabel(this, "Import Columns", "Label1");
    Label2 = WizardLabel(this, "Target Table Columns", "Label2");
    Label3 = WizardLabel(this, "Import Field Mapings", "Label3");
    Label4 = WizardLabel(this, "Writes per Commit", "Label4");
    Label5 = WizardLabel(this, "Rows per Bind", "Label5");
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List2 = new QListWidget(this);
    List2->setObjectName(QStringLiteral("List2"));
    GR = new ui::FlexGrid(this);
    GR->setObjectName(QStringLiteral("GR"));
    // Row 0 is the fixed heading row and column 0 the fixed row header, so the pairs begin at row
    // 1.
    GR->SetCols(2);
    GR->SetFixedCols(1);
    GR->SetFixedRows(1);
    GR->SetRows(1);
    cbAddRelationship = WizardButton(this, "&Add", "cbAddRelationship");
    Command1 = WizardButton(this, "&Finish", "Command1");
    Text2 = new QLineEdit(QStringLiteral("250"), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text3 = new QLineEdit(QStringLiteral("25000"), this);
    Text3->setObjectName(QStringLiteral("Text3"));

    auto* g = new QGridLayout(this);
    g->addWidget(Label1, 0, 0);
    g->addWidget(Label2, 0, 1);
    g->addWidget(List1, 1, 0);
    g->addWidget(List2, 1, 1);
    auto* add = new QHBoxLayout();
    add->addStretch(1);
    add->addWidget(cbAddRelationship);
    add->addStretch(1);
    g->addLayout(add, 2, 0, 1, 2);
    g->addWidget(Label3, 3, 0, 1, 2);
    g->addWidget(GR, 4, 0, 1, 2);
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(Label5);
    bottom->addWidget(Text2);
    bottom->addWidget(Label4);
    bottom->addWidget(Text3);
    bottom->addStretch(1);
    bottom->addWidget(Command1);
    g->addLayout(bottom, 5, 0, 1, 2);
    g->setRowStretch(1, 1);
    g->setRowStretch(4, 1);
    resize(ui::TwipsToPixelsX(7600), ui::TwipsToPixelsY(6400));

    connect(cbAddRelationship, &QPushButton::clicked, this, [this] { cbAddRelationship_Click(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    // Delete alone is marked as handled here; GR_KeyDown gets every key and ignores the others.
    connect(GR, &ui::FlexGrid::KeyDown, this, [this](int key, int, bool* handled) {
        if (key == Qt::Key_Delete) *handled = true;
        GR_KeyDown(key);
    });
}

ImpWiz4::~ImpWiz4() {
    if (stmt) stmt->Kill();
}

void ImpWiz4::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Qt sends a show event each time the window is shown again, so the flag keeps the column
    // widths from being set more than once.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

void ImpWiz4::Form_Load() {
    // The grid's layout width is known once the window has its size.
    if (auto* l = layout()) l->activate();
    // Each column gets half the grid, reckoned in twips: a grid 6000 twips wide gives two columns
    // of 3000.
    double half = std::round(ui::PixelsToTwipsX(GR->width()) / 2.0);
    GR->SetColWidth(0, half);
    GR->SetColWidth(1, half);
    // The fixed column is the grid's row header: its width is the header's.
    GR->verticalHeader()->setFixedWidth(ui::TwipsToPixelsX(half));
}

void ImpWiz4::closeEvent(QCloseEvent* e) {
    stmt->Kill();
    QWidget::closeEvent(e);
}

void ImpWiz4::AddCols(const Variant& x) {
    // Stops before the upper bound, since the last element of the handed-over array is empty.
    if (x.IsArray() && x.Dims() == 1)
        for (int32_t i = x.LBound(1); i < x.UBound(1); ++i) List1->addItem(ui::Q(CStr(x.At(i))));
    stmt->Make(gCon());
    // Asks for every column of the target through the "%" pattern. In the result, rows run along
    // the second dimension and index 4 of the first holds the column name; when no array comes
    // back, List2 gets nothing and no pair can be made.
    Variant cols = stmt->ColumnList(Variant(std::string()), TBLib, TBName, Variant("%"));
    if (!cols.IsArray()) return;
    for (int32_t r = cols.LBound(2); r <= cols.UBound(2); ++r) List2->addItem(ui::Q(CStr(cols.At(4, r))));
}

void ImpWiz4::ShowMapping() {
    // The row count is set first, so that rows exist for new pairs and a removed pair's row
    // disappears. Pair i is written to row i + 1, below the heading.
    GR->SetRows(1 + static_cast<int>(pairs_.size()));
    for (size_t i = 0; i < pairs_.size(); ++i) {
        GR->SetTextMatrix(static_cast<int>(i) + 1, 0, pairs_[i].first);
        GR->SetTextMatrix(static_cast<int>(i) + 1, 1, pairs_[i].second);
    }
}

void ImpWiz4::cbAddRelationship_Click() {
    QListWidgetItem* a = List1->currentItem();
    QListWidgetItem* b = List2->currentItem();
    // A list can have a current item that is not selected, so both conditions are checked; without
    // a choice on each side the click does nothing.
    if (!a || !b || !a->isSelected() || !b->isSelected()) return;
    pairs_.emplace_back(ui::S(a->text()), ui::S(b->text()));
    ShowMapping();
}

void ImpWiz4::GR_KeyDown(int key) {
    if (key != Qt::Key_Delete) return;
    int r = GR->Row();
    // Rejects the heading row and an empty grid. Grid row 2 stands for pairs_[1], hence the r - 1
    // in the erase.
    if (r < 1 || r > static_cast<int>(pairs_.size())) return;
    pairs_.erase(pairs_.begin() + (r - 1));
    ShowMapping();
}

// Pairs that lead to the target columns CUSTNAME and TOWN, in that order, give the column list
// "(CUSTNAME,TOWN)" if neither name needs quoting.
std::string ImpWiz4::Head() const {
    // The target columns are the catalog's names: each is written so that
    // it names exactly that column.
    const IdentifierRules rules = IdentifierRulesOf(*gCon());
    std::string head = "INSERT INTO " + ImportTargetName(TBLib, TBName) + " (";
    for (size_t i = 0; i < pairs_.size(); ++i) head += (i ? "," : "") + SqlNameFromCatalog(pairs_[i].second, rules);
    return head + ")";
}

// Three pairs give " values (?,?,?)". With no pairs the text ends at the open bracket and has no
// marker, which is why both import paths test pairs_ before preparing.
std::string ImpWiz4::ValuePart() const {
    std::string v = " values (";
    for (size_t i = 0; i < pairs_.size(); ++i) v += i + 1 < pairs_.size() ? "?," : "?)";
    return v;
}

std::string ImpWiz4::SingleRowText() const { return Head() + ValuePart(); }

// DB2 Universal Database takes no row clause: the block is the number of
// rows handed to the execution.
std::string ImpWiz4::BlockText() const { return Head() + (gUniversal == 1 ? "" : " ? rows ") + ValuePart(); }

// A source column paired with two targets appears twice here, once for each of its markers.
std::vector<std::string> ImpWiz4::SourceColumns() const {
    std::vector<std::string> names;
    for (const auto& p : pairs_) names.push_back(p.first);
    return names;
}

ImportStatus* ImpWiz4::StartStatus() {
    stmt->Make(gCon());
    ImportStatus* status = ImportStatus::Instance();
    status->Start();
    status->SetPhase("Preping Insert...");
    return status;
}

// Expects stms to be built from the present pairs_, as BlockText does, because SourceColumns is
// read afterwards and must line up with the markers. NRB must fit in 16 bits.
void ImpWiz4::MRimport(int32_t NRB, const std::string& stms) {
    ImportStatus* status = StartStatus();
    // A text without markers (no pair) has nothing to insert: it fails
    // its preparation on every driver.
    if (pairs_.empty() || !stmt->MrPrep(stms, static_cast<int16_t>(NRB)) || stmt->Nparms() < 1) {
        ReportPrepFailed();
        return;
    }
    ImportSource src{RecSet, SourceColumns()};
    ImportRun run;
    ImportCopyBlocks(stmt, src, static_cast<int16_t>(NRB), status, run);
}

void ImpWiz4::Command1_Click() {
    int32_t rows = 0;
    if (!ReadRowsPerBind(Text2->text(), rows)) return;
    // Without a source recordset nothing starts: no status window opens and the connection is not
    // touched.
    if (!RecSet) return;
    // A count of 250 takes the block text and MRimport; a count of 1 goes on below with the
    // single-row text.
    if (rows > 1) {
        MRimport(rows, BlockText());
        CloseCopyStep(this, RecSet, DBCon);
        return;
    }
    ImportStatus* status = StartStatus();
    // The order of the tests matters: an empty mapping is never sent to the driver, and the marker
    // count is read after a successful preparation.
    if (pairs_.empty() || !stmt->Prep(SingleRowText()) || stmt->Nparms() < 1) {
        ReportPrepFailed();
        return;
    }
    ImportSource src{RecSet, SourceColumns()};
    ImportRun run;
    ImportCopyRecords(stmt, src, status, false, run);
    CloseCopyStep(this, RecSet, DBCon);
}

}  // namespace vt
