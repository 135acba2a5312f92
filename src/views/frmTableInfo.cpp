/*
 * Shows the primary key, foreign keys and indexes of one table, read from the database catalog.
 * The caller sets Table, Owner and Qualifier; the first show makes the statement and fills the
 * three grids, and each later activation or focus asks for a refresh, which does work only if one
 * of the names has changed. Rows come back as two-dimensional arrays and are turned into text cell
 * by cell. Closing or destroying the window kills the statement once, guarded by loaded_ and
 * unloaded_.
 */
#include "views/frmTableInfo.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "common/format.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "ui/flexgrid.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"
#include "ui/twips.h"

namespace vt {

namespace {

// The window's inside, in twips: the grids are as wide as the foreign-key
// grid's columns need.
constexpr double kClientWidth = 12300;
constexpr double kGridHeights[3] = {1500, 1900, 2300};

std::string TextOf(const Variant& v) { return v.IsText() ? v.Text() : (v.IsNull() || v.IsEmpty() ? std::string() : GeneralText(v)); }

}  // namespace

std::string CatalogCellText(const Variant& v) {
    if (v.IsNull() || v.IsEmpty() || v.IsError() || v.IsArray() || v.IsObject()) return {};
    if (v.IsText()) return v.Text();
    return GeneralText(v);
}

// Joins the cells with tabs into one item, so that 1 and ID become 1, tab, ID in two columns. A
// single cell with a tab inside switches the whole row to the slower way below.
void AddGridRow(ui::FlexGrid* g, const std::vector<std::string>& cells) {
    std::string item;
    bool tabbed = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) item += '\t';
        item += cells[i];
        tabbed = tabbed || cells[i].find('\t') != std::string::npos;
    }
    if (!tabbed) {
        g->AddItem(item);
        return;
    }
    // A name holding a tab would spill into the next cells: write them one by one.
    g->AddItem(std::string());
    // The empty item was appended at the end, so the new row is the last one.
    const int r = g->Rows() - 1;
    for (size_t i = 0; i < cells.size(); ++i) g->SetTextMatrix(r, static_cast<int>(i), cells[i]);
}

frmTableInfo* frmTableInfo::Instance() { return ui::SingleInstance<frmTableInfo>::Instance(); }
frmTableInfo* frmTableInfo::IfOpen() { return ui::SingleInstance<frmTableInfo>::IfOpen(); }

frmTableInfo::frmTableInfo(QWidget* parent) : QWidget(parent), stmt_(std::make_shared<odbcstmt>()) {
    setWindowTitle(QStringLiteral("Table Information"));
    setFocusPolicy(Qt::StrongFocus);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(ui::TwipsToPixelsX(90), ui::TwipsToPixelsY(90), ui::TwipsToPixelsX(90), ui::TwipsToPixelsY(90));
    v->setSpacing(ui::TwipsToPixelsY(45));
    // Addresses of the members, so that one loop can create each label and grid and store it in
    // its own member.
    QLabel** labels[3] = {&Label1, &Label2, &Label3};
    ui::FlexGrid** grids[3] = {&Grid1, &Grid2, &Grid3};
    const char* captions[3] = {"Primary Key", "Foreign Key", "Indexes"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(QString::fromLatin1(captions[i]), this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        auto* g = new ui::FlexGrid(this);
        g->setObjectName(QStringLiteral("Grid%1").arg(i + 1));
        g->setFixedHeight(ui::TwipsToPixelsY(kGridHeights[i]));
        if (i) v->addSpacing(ui::TwipsToPixelsY(60));
        v->addWidget(l);
        v->addWidget(g);
        *labels[i] = l;
        *grids[i] = g;
    }
    Command1 = new QPushButton(QStringLiteral("&Close Window"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command1->setMinimumWidth(ui::TwipsToPixelsX(1725));
    connect(Command1, &QPushButton::clicked, this, &frmTableInfo::Command1_Click);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(Command1);
    v->addSpacing(ui::TwipsToPixelsY(60));
    v->addLayout(h);
    // The close button is the default and the cancel button alike.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        auto* s = new QShortcut(QKeySequence(key), this);
        // The shortcuts must also work while a grid or the button inside the window has the focus.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, &frmTableInfo::Command1_Click);
    }
    // A fixed dialog border: the window keeps its size.
    setFixedWidth(ui::TwipsToPixelsX(kClientWidth));
    // Taken last, when the layout holds all its rows and its height hint is complete.
    setFixedHeight(sizeHint().height());
}

frmTableInfo::~frmTableInfo() {
    if (loaded_ && !unloaded_) Form_Unload();
}

void frmTableInfo::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The window may be shown before it sits in an MDI area; the flag is set only once the area is
    // found, so a later show tries again, yet the signal is connected just once. With this as the
    // context object the connection ends with the window.
    if (!watching_) {
        if (QMdiSubWindow* sub = ui::SubWindowOf(this); sub && sub->mdiArea()) {
            watching_ = true;
            ui::NoMaximizeFrame(sub);
            connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
                // The area reports every activation, including a null window when none is active,
                // so only this window's own one counts.
                if (w && w == ui::SubWindowOf(this)) Form_Activate();
            });
        }
    }
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

void frmTableInfo::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // Outside a frame the window is a window of its own.
    if (e->type() == QEvent::ActivationChange && isWindow() && isActiveWindow()) Form_Activate();
}

void frmTableInfo::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    Form_GotFocus();
}

void frmTableInfo::closeEvent(QCloseEvent* e) {
    if (loaded_ && !unloaded_) Form_Unload();
    e->accept();
}

void frmTableInfo::Form_Load() {
    stmt_->Make(gCon());
    // Clearing shown_ forces the first refresh to read the catalog even if the names are all still
    // empty and so equal to the remembered ones.
    shown_ = false;
    lastTable_ = lastOwner_ = lastQualifier_ = Variant();
    RefreshGrids();
}

void frmTableInfo::Form_Activate() {
    if (loaded_ && !unloaded_) RefreshGrids();
}

// One switch to the window can bring both an activation and a focus event; the second finds the
// same names and costs no catalog query.
void frmTableInfo::Form_GotFocus() {
    if (loaded_ && !unloaded_) RefreshGrids();
}

void frmTableInfo::Form_Unload() {
    unloaded_ = true;
    stmt_->Kill();
}

void frmTableInfo::Command1_Click() { ui::CloseChild(this); }

// Empties the grid down to a single header row. A width of 0, or one missing from the list, leaves
// the column's width as it is.
void frmTableInfo::StartGrid(ui::FlexGrid* g, const std::vector<const char*>& headers,
                             const std::vector<double>& widths) {
    g->SetFixedCols(0);
    g->SetFixedRows(0);
    g->SetCols(static_cast<int>(headers.size()));
    g->SetRows(1);
    g->SetRow(0);
    g->SetCol(0);
    for (size_t c = 0; c < headers.size(); ++c) {
        g->SetTextMatrix(0, static_cast<int>(c), headers[c]);
        if (c < widths.size() && widths[c] > 0) g->SetColWidth(static_cast<int>(c), widths[c]);
    }
}

void frmTableInfo::RefreshGrids() {
    // Names are compared as they stand: a name that differs only in case
    // is another table.
    if (shown_ && Table == lastTable_ && Owner == lastOwner_ && Qualifier == lastQualifier_) return;
    const std::string q = TextOf(Qualifier), o = TextOf(Owner), t = TextOf(Table);
    // Catalog arrays are addressed by column first, with columns numbered from 1 as in the ODBC
    // catalog results, and rows counted from 0.
    const auto cell = [](const Variant& rows, int c, int r) { return CatalogCellText(rows.At(c, r)); };
    // Bounds of 0 and 2 in the second dimension mean 3 rows. A result that is no array counts as 0
    // rows, so the loops below are skipped.
    auto rowsOf = [](const Variant& rows) { return rows.IsArray() ? rows.UBound(2) - rows.LBound(2) + 1 : 0; };

    for (ui::FlexGrid* g : {Grid1, Grid2, Grid3}) g->SetRedraw(false);

    // Primary key.
    StartGrid(Grid1, {"Key Seq", "Column Name", "Primary Key Identifier"}, {0, 2500, 2500});
    Variant pk = stmt_->PrimaryKeyList(q, o, t);
    for (int r = 0; r < rowsOf(pk); ++r) AddGridRow(Grid1, {cell(pk, 5, r), cell(pk, 4, r), cell(pk, 6, r)});
    // StartGrid leaves the header unfixed; it is fixed only when the query returned rows to stand
    // below it.
    if (pk.IsArray()) Grid1->SetFixedRows(1);

    // Foreign keys: the keys of other tables that refer to this one ("IN"),
    // then the keys of this table that refer to others ("OUT"). "My Field"
    // is always this table's column.
    StartGrid(Grid2, {"Type", "Key Seq", "My Field", "Table Name", "Foreign Name", "Foreign Key Identifier"},
              {0, 0, 2500, 2500, 2500, 2500});
    // The table is passed in the first three arguments, the side that is referred to. So its own
    // column is result column 4, and the other table and its column are 7 and 8.
    Variant in = stmt_->ForeignKeyList(q, o, t, "", "", "");
    for (int r = 0; r < rowsOf(in); ++r)
        AddGridRow(Grid2, {"IN", cell(in, 9, r), cell(in, 4, r), cell(in, 7, r), cell(in, 8, r), cell(in, 12, r)});
    if (in.IsArray()) Grid2->SetFixedRows(1);
    // Now the table is passed as the referring side and the places swap: its own column is 8, and
    // the other table and its column are 3 and 4. These rows are added below the "IN" rows, as the
    // grid is not started again.
    Variant out = stmt_->ForeignKeyList("", "", "", q, o, t);
    for (int r = 0; r < rowsOf(out); ++r)
        AddGridRow(Grid2, {"OUT", cell(out, 9, r), cell(out, 8, r), cell(out, 3, r), cell(out, 4, r), cell(out, 13, r)});
    if (out.IsArray()) Grid2->SetFixedRows(1);

    // Indexes, unique or not. The table-statistics row some drivers send
    // first has no NON_UNIQUE: its "Uniq?" cell stays empty.
    StartGrid(Grid3, {"Index Qualifier", "Index Name", "Uniq?", "Seq", "Column Name", "Order"},
              {2500, 2500, 750, 750, 2500, 1000});
    Variant st = stmt_->Statistics(q, o, t, 1, 1);
    for (int r = 0; r < rowsOf(st); ++r) {
        const Variant& nu = st.At(4, r);
        const char* uniq = "";
        // The catalog value says non-unique, the heading asks for unique, so the sense is turned
        // round: 0 gives Y and 1 gives N.
        if (nu.IsNumeric() && nu.IntValue() == 0) uniq = "Y";
        if (nu.IsNumeric() && nu.IntValue() == 1) uniq = "N";
        AddGridRow(Grid3, {cell(st, 5, r), cell(st, 6, r), uniq, cell(st, 8, r), cell(st, 9, r), cell(st, 10, r)});
    }
    if (st.IsArray()) Grid3->SetFixedRows(1);

    for (ui::FlexGrid* g : {Grid1, Grid2, Grid3}) g->SetRedraw(true);

    // The names are remembered only after the three grids are filled; if an exception ends the
    // refresh earlier, the next activation reads the catalog again.
    lastTable_ = Table;
    lastOwner_ = Owner;
    lastQualifier_ = Qualifier;
    shown_ = true;
}

}  // namespace vt
