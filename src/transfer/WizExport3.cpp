#include "transfer/WizExport3.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/convert.h"
#include "common/host.h"
#include "common/shared.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/transfer_files.h"
#include "ui/flexgrid.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

namespace vt {

namespace {

// The kinds of target, in the list's order, with the browse filter of each.
struct ExportKind {
    // The list text, the key Command3_Click searches by and, except for "Access", the connect
    // string given to OpenDatabase: the closing semicolon belongs to it.
    const char* entry;
    const char* filter;
};
// Form_Load preselects the first row. The spelling "Access" is compared literally in
// CreateDatabase, which opens that kind with an empty connect string.
constexpr ExportKind kKinds[] = {
    {"Access", "Access Databases|*.mdb"},
    {"dBASE III;", "dBase Files|*.dbf"},
    {"dBASE IV;", "dBase Files|*.dbf"},
    {"dBASE 5.0;", "dBase Files|*.dbf"},
    {"Paradox 3.x;", "Paradox Databases|*.db"},
    {"Paradox 4.x;", "Paradox Databases|*.db"},
    {"Paradox 5.x;", "Paradox Databases|*.db"},
    {"Excel 3.0;", "Excel Spreadsheets|*.xls"},
    {"Excel 4.0;", "Excel Spreadsheets|*.xls"},
    {"Excel 5.0;", "Excel Spreadsheets|*.xls"},
    {"Excel 8.0;", "Excel Spreadsheets|*.xls"},
    {"Lotus WK1;", "Lotus Worksheets|*.wks"},
    {"Lotus WK3;", "Lotus Worksheets|*.wks"},
    {"HTML Export;", "HTML Files|*.htm;*.html"},
    {"Text;", "Text Files|*.txt;*.csv"},
};

struct GridColumn {
    const char* header;
    double twips;  // 0: the grid's default
};
// The position here is the grid's column number. The export run reads type (1), length (3), nulls
// (5) and target name (6) by number, so a reordering must be carried through there too.
constexpr GridColumn kColumns[7] = {
    {"SQL Col Name", 2000}, {"SQL Type", 500}, {"Type Desc", 1000}, {"Length", 500},
    {"Prec", 500},          {"Nulls", 0},      {"Target Col Name", 2000},
};

}  // namespace

void ExportFileDialog::ShowOpen() {
    FileDialogRequest req;
    req.save = false;
    req.title = "Open";
    req.filter = Filter;
    req.fileName = FileName;
    if (auto chosen = host().FileDialog(req)) FileName = *chosen;
}

// ---- the one window -----------------------------------------------------------

WizExport3* WizExport3::Instance() { return ui::SingleInstance<WizExport3>::Instance(); }
WizExport3* WizExport3::IfOpen() { return ui::SingleInstance<WizExport3>::IfOpen(); }

// The grid is filled before the window is added to the frame, so a new window first appears with
// its description in place.
WizExport3* WizExport3::ShowWith(const Variant& s) {
    WizExport3* w = Instance();
    w->SetStmt(s);
    if (ui::SubWindowOf(w))
        ui::BringToFront(w);
    else
        ui::AddChild(w);
    return w;
}

WizExport3::WizExport3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WizExport3"));
    setWindowTitle(QStringLiteral("Export Wizard"));
    // Created once and kept for the window's life. SetStmt and RunExport renew the handle inside
    // it with Make, which is why the destructor can call Kill without a null test.
    ExpStmt = std::make_shared<odbcstmt>();

    Label1 = new QLabel(QStringLiteral("Export Type"), this);
    Combo2 = new QComboBox(this);
    Combo2->setObjectName(QStringLiteral("Combo2"));
    Combo2->setEditable(false);
    Label1->setBuddy(Combo2);

    Label2 = new QLabel(QStringLiteral("Output Database Path or ISAM Filename"), this);
    TargetFileName = new QLineEdit(this);
    TargetFileName->setObjectName(QStringLiteral("TargetFileName"));
    Command3 = new QPushButton(QStringLiteral("..."), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command3->setToolTip(QStringLiteral("Browse for directory/filename"));
    Command3->setFixedWidth(ui::TwipsToPixelsX(450));

    Label3 = new QLabel(QStringLiteral("Export Table Name"), this);
    txtTable = new QLineEdit(this);
    txtTable->setObjectName(QStringLiteral("txtTable"));

    Label4 = new QLabel(QStringLiteral("Table Structure"), this);
    EG = new ui::FlexGrid(this);
    EG->setObjectName(QStringLiteral("EG"));
    EG->SetFixedRows(1);
    EG->SetFixedCols(1);
    EG->SetRows(1);
    EG->SetCols(7);
    // Read before SetStmt sets any width: a later reading would return the widened column instead
    // of the grid's default.
    defaultColTwips_ = EG->ColWidth(5);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    // Hidden also means that no edit is in progress: Command1_Click relies on this state.
    Text1->hide();
    // Keys typed in the editor pass through eventFilter, which lets Text1_KeyDown see them before
    // the line edit does.
    Text1->installEventFilter(this);

    Command1 = new QPushButton(QStringLiteral("&Export"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("&Close"), this);
    Command2->setObjectName(QStringLiteral("Command2"));

    mSB = new ui::StatusPanels(this);
    mSB->setObjectName(QStringLiteral("mSB"));
    // The export run addresses the panels by number, counted from 1 in this order: status 1, read
    // 2, written 3, rate 5.
    mSB->AddPanel(QStringLiteral("Status"), QStringLiteral("Current Export Status"), 2400, 1600);
    mSB->AddPanel(QStringLiteral("Read:"), QStringLiteral("Records Read"), 1400);
    mSB->AddPanel(QStringLiteral("Written"), QStringLiteral("Records written"), 1400);
    mSB->AddPanel(QStringLiteral("Errors:"), QStringLiteral("Number of errors"), 1200);
    mSB->AddPanel(QStringLiteral("RPS:"), QStringLiteral("Rows per second"), 2000);

    auto* form = new QGridLayout;
    form->addWidget(Label1, 0, 0);
    form->addWidget(Combo2, 0, 1);
    form->addWidget(Label2, 1, 0);
    auto* path = new QHBoxLayout;
    path->addWidget(TargetFileName, 1);
    path->addWidget(Command3);
    form->addLayout(path, 1, 1);
    form->addWidget(Label3, 2, 0);
    form->addWidget(txtTable, 2, 1);
    form->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);

    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(Label4);
    v->addWidget(EG, 1);
    v->addLayout(buttons);
    v->addWidget(mSB);

    connect(Command1, &QPushButton::clicked, this, &WizExport3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &WizExport3::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &WizExport3::Command3_Click);
    connect(EG, &ui::FlexGrid::KeyDown, this, &WizExport3::EG_KeyDown);

    resize(ui::TwipsToPixelsX(10200), ui::TwipsToPixelsY(7400));
}

WizExport3::~WizExport3() {
    // The statement goes with the window: its handle is dropped here as a
    // new make would drop it.
    ExpStmt->Kill();
}

void WizExport3::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Form_Load();
}

// A window can be shown many times. Without the flag each show would append the 15 kinds again and
// set the choice back to the first.
void WizExport3::Form_Load() {
    if (loaded_) return;
    loaded_ = true;
    for (const ExportKind& k : kKinds) Combo2->addItem(QString::fromLatin1(k.entry));
    Combo2->setCurrentIndex(0);
}

// ---- the statement's description ---------------------------------------------------

void WizExport3::SetStmt(const Variant& s) {
    Form_Load();
    STM = s;
    ExpStmt->Make(gCon());
    ExpStmt->Prep(s.IsText() ? s.Text() : CStr(s), Variant(int16_t{1}));

    EG->SetRedraw(false);
    const int n = ExpStmt->NCols();
    EG->SetRows(n + 1);
    EG->SetCols(7);
    for (int c = 0; c < 7; ++c) EG->SetTextMatrix(0, c, kColumns[c].header);
    for (int i = 1; i <= n; ++i) {
        EG->SetTextMatrix(i, 0, ExpStmt->ColName(i));
        EG->SetTextMatrix(i, 1, std::to_string(ExpStmt->ColType(i)));
        EG->SetTextMatrix(i, 2, SqlTypeName(ExpStmt->ColType(i)));
        EG->SetTextMatrix(i, 3, std::to_string(ExpStmt->ColPrecision(i)));
        EG->SetTextMatrix(i, 4, CStr(ExpStmt->ColScale(i)));
        EG->SetTextMatrix(i, 5, std::to_string(ExpStmt->ColNullable(i)));
        EG->SetTextMatrix(i, 6, ExpStmt->ColName(i));
    }
    // The widths, widened where a header or a text would be cut.
    QFontMetrics head(EG->horizontalHeader()->font()), cells(EG->font());
    double nameTwips = 0;
    for (int c = 0; c < 7; ++c) {
        int px = head.horizontalAdvance(QString::fromLatin1(kColumns[c].header)) + 12;
        for (int i = 1; i <= n; ++i) px = std::max(px, cells.horizontalAdvance(ui::Q(EG->TextMatrix(i, c))) + 12);
        double fit = std::min(ui::PixelsToTwipsX(px), 4000.0);
        double want = kColumns[c].twips > 0 ? kColumns[c].twips : defaultColTwips_;
        EG->SetColWidth(c, std::max(want, fit));
        if (c == 0) nameTwips = std::max(want, fit);
    }
    // The fixed column: as wide as its width says (it would otherwise follow
    // its texts), its header shown in the grid's corner.
    EG->verticalHeader()->setMinimumWidth(ui::TwipsToPixelsX(nameTwips));
    EG->SetCornerText(EG->TextMatrix(0, 0));
    EG->SetRedraw(true);
    ExpStmt->Kill();
}

// ---- browsing ---------------------------------------------------------------------

void WizExport3::Command3_Click() {
    const std::string kind = ui::S(Combo2->currentText());
    std::string filter;
    for (const ExportKind& k : kKinds)
        if (kind == k.entry) filter = k.filter;
    CommonDialog1.Filter = transfer::WithEngineForms(filter);
    CommonDialog1.ShowOpen();
    if (!CommonDialog1.FileName.empty()) TargetFileName->setText(ui::Q(CommonDialog1.FileName));
}

// ---- editing a cell in place ------------------------------------------------------------

void WizExport3::EG_KeyDown(int key, int, bool* handled) {
    if (key != Qt::Key_Insert) return;
    QRect r = EG->CellRect();
    if (r.isEmpty()) return;
    Text1->setGeometry(QRect(EG->mapTo(this, r.topLeft()), r.size()));
    Text1->setText(ui::Q(EG->Text()));
    Text1->show();
    Text1->raise();
    Text1->setFocus();
    if (handled) *handled = true;
}

void WizExport3::Text1_KeyDown(int key, int, bool* handled) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        std::string t = Trim(ui::S(Text1->text()));
        if (t.find(' ') != std::string::npos) {
            MsgBox("Field can not contain null values!", vbOKOnly | vbQuestion, "User Error");
            return;
        }
        EG->SetText(t);
        Text1->hide();
        EG->setFocus();
        if (handled) *handled = true;
    } else if (key == Qt::Key_Escape) {
        Text1->hide();
        EG->setFocus();
        if (handled) *handled = true;
    }
}

bool WizExport3::eventFilter(QObject* o, QEvent* e) {
    if (o == Text1 && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        bool handled = false;
        // A refused text returns with handled still false, hence the separate test for the Enter
        // keys below. Other unhandled keys go on to the line edit.
        Text1_KeyDown(k->key(), static_cast<int>(k->modifiers()), &handled);
        // Enter never reaches the window's default button.
        if (handled || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) return true;
    }
    return QWidget::eventFilter(o, e);
}

// ---- Export and Close -------------------------------------------------------------

void WizExport3::Command1_Click() {
    if (Trim(ui::S(txtTable->text())).empty()) {
        MsgBox("Table name can not be blank!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    if (!Text1->isHidden()) {
        MsgBox("Please finish editing field names before attempting to continue!", vbOKOnly | vbQuestion,
               "User Error");
        return;
    }
    mSB->SetText(1, QStringLiteral("Creating Table..."));
    mSB->Refresh();
    RunExport();
}

void WizExport3::Command2_Click() { ui::CloseChild(this); }

}  // namespace vt
