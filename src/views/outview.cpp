#include "views/outview.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "common/busy.h"
#include "common/host.h"
#include "common/shared.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "ui/flexgrid.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"
#include "ui/twips.h"
#include "views/frmTableInfo.h"

namespace vt {

namespace {

// The window is fixed at this size, so a control placed past it is cut off. The grid comes
// closest: 72 + 8868 = 8940 of 9048 across and 2448 + 2460 = 4908 of 4980 down.
constexpr double kClientWidth = 9048, kClientHeight = 4980;

struct TwipsPlace {
    double left, top, width, height;
};
// The four options in their frame: None and Table, then Library and Qualifier.
constexpr TwipsPlace kOptionPlaces[4] = {
    {225, 210, 960, 225}, {1035, 210, 960, 225}, {225, 435, 960, 225}, {1035, 435, 945, 225}};

// kWiderAndUpwards: taller upwards, the bottom staying where it was placed.
enum Grow { kFixed, kTaller, kWider, kWiderAndTaller, kWiderAndUpwards };

// Puts w at its place in twips. A control whose text would not fit the
// given size (the font may draw larger than the one the layout was made
// for) grows to the right or downwards (upwards, for a label that sits on
// the control below it) as far as its text needs; buttons keep their
// height, which holds their text.
void Place(QWidget* w, double left, double top, double width, double height, Grow grow = kWiderAndTaller) {
    QSize need = w->sizeHint();
    int wd = ui::TwipsToPixelsX(width), ht = ui::TwipsToPixelsY(height), y = ui::TwipsToPixelsY(top);
    if (grow == kWider || grow == kWiderAndTaller || grow == kWiderAndUpwards) wd = std::max(wd, need.width());
    if (grow == kTaller || grow == kWiderAndTaller) ht = std::max(ht, need.height());
    if (grow == kWiderAndUpwards && need.height() > ht) {
        y -= need.height() - ht;
        ht = need.height();
    }
    w->setGeometry(ui::TwipsToPixelsX(left), y, wd, ht);
}

// The option buttons' style: their captions no further from the indicator
// than `spacing` pixels.
class OptionStyle : public QProxyStyle {
public:
    explicit OptionStyle(int spacing) : QProxyStyle(QApplication::style()->name()), spacing_(spacing) {}
    int pixelMetric(PixelMetric m, const QStyleOption* o, const QWidget* w) const override {
        const int v = QProxyStyle::pixelMetric(m, o, w);
        return m == PM_RadioButtonLabelSpacing ? std::min(v, spacing_) : v;
    }

private:
    int spacing_;
};

// An editable list box whose text stays as typed: it completes nothing, and
// ending the typing (Enter, Tab, the focus leaving the box) picks no item,
// even when the text names one. Only choosing an item of the list (with the
// mouse or the list's keys) is a pick.
class TypedCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    // True while the box ends the typing; an activation then is no pick.
    bool Ending() const { return ending_; }

protected:
    // The box hands these to its text box, which ends the typing there.
    void focusOutEvent(QFocusEvent* e) override { Ending([&] { QComboBox::focusOutEvent(e); }); }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            Ending([&] { QComboBox::keyPressEvent(e); });
        else
            QComboBox::keyPressEvent(e);
    }

private:
    template <class F>
    void Ending(F&& f) {
        const bool was = ending_;
        ending_ = true;
        f();
        ending_ = was;
    }
    bool ending_ = false;
};

TypedCombo* SortedCombo(QWidget* parent, const char* name) {
    auto* c = new TypedCombo(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    c->setMaxVisibleItems(20);
    return c;
}

// Runs a click handler when an activation of a list box is a pick.
template <class F>
void OnPick(TypedCombo* box, QObject* receiver, F handler) {
    QObject::connect(box, &QComboBox::activated, receiver, [box, handler] {
        if (!box->Ending()) handler();
    });
}

struct GridColumn {
    const char* header;
    double twips;  // 0: the grid's default width
};
// The order must match the cells grid_populate passes to AddGridRow, and GRID_DblClick takes the
// name from index 1. A change in the number of columns also has to reach the 8s in grid_clear.
constexpr GridColumn kGridColumns[8] = {{"Ordn", 0},    {"Column Name", 3375}, {"Type", 1110}, {"Len", 0},
                                        {"Scle", 0},    {"Prec", 0},           {"Nul?", 0},   {"Remarks", 6015}};

void UserError(const std::string& prompt) { host().MsgBox(prompt, vbOKOnly | vbQuestion, "User Error"); }

}  // namespace

outview* outview::Instance() { return ui::SingleInstance<outview>::Instance(); }
outview* outview::IfOpen() { return ui::SingleInstance<outview>::IfOpen(); }

// An instance can exist without being on screen, so finding one is not enough: it must sit in a
// frame window or be visible to count as open. Otherwise it goes through AddChild like a new one.
void outview::ShowWindow() {
    if (outview* open = IfOpen(); open && (ui::SubWindowOf(open) || open->isVisible())) {
        if (QMdiSubWindow* sub = ui::SubWindowOf(open); sub && sub->isMinimized()) sub->showNormal();
        ui::BringToFront(open);
        return;
    }
    ui::AddChild(Instance());
}

outview::outview(QWidget* parent) : QWidget(parent), stmt_(std::make_shared<odbcstmt>()) {
    setWindowTitle(QStringLiteral("Columns Window"));
    // The places below were laid out for an 8-point dialog font.
    QFont dialogFont(QStringLiteral("Arial"));
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);
    auto label = [this](const char* text, const char* name) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto button = [this](const char* text, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };

    Label1 = label("Qualifier", "Label1");
    Label5 = label("Libraries", "Label5");
    Label3 = label("Selected Columns", "Label3");
    Label2 = label("Tables", "Label2");
    Label4 = label("Available Columns", "Label4");
    quals = SortedCombo(this, "quals");
    TypedCombo* libs = SortedCombo(this, "Libs");
    TypedCombo* tableBox = SortedCombo(this, "tables");
    Libs = libs;
    tables = tableBox;
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    Command5 = button("...", "Command5");
    Command5->setToolTip(QStringLiteral("\"Press to load tables into the dropdown list.\""));
    Command1 = button("&Get Columns", "Command1");
    Command2 = button("&Describe Table", "Command2");
    Command3 = button("&Copy to Clipboard", "Command3");
    Command4 = button("C&lear List", "Command4");
    Frame1 = new QGroupBox(QStringLiteral("Column Qualifiers"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    const char* options[4] = {"None", "Table", "Library", "Qualifier"};
    for (int i = 0; i < 4; ++i) {
        auto* o = new QRadioButton(QString::fromLatin1(options[i]), Frame1);
        o->setObjectName(QStringLiteral("Option1_%1").arg(i));
        Option1[static_cast<size_t>(i)] = o;
    }
    Option1[0]->setChecked(true);
    // The options stand in two columns whose places leave the left ones
    // less room than the style takes for an indicator, its spacing and
    // "Library": the left captions come closer to their indicators, so that
    // they end 2 pixels before the right column begins.
    {
        const int room = ui::TwipsToPixelsX(kOptionPlaces[1].left) - ui::TwipsToPixelsX(kOptionPlaces[0].left);
        const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, Option1[2]);
        int spacing = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, Option1[2]);
        for (size_t i : {size_t{0}, size_t{2}})
            spacing = std::min(spacing, room - 2 - indicator -
                                            Option1[i]->fontMetrics().horizontalAdvance(Option1[i]->text()));
        auto* optionStyle = new OptionStyle(std::max(spacing, 1));
        optionStyle->setParent(this);
        for (QRadioButton* o : Option1) o->setStyle(optionStyle);
    }
    GRID = new ui::FlexGrid(this);
    GRID->setObjectName(QStringLiteral("GRID"));

    // Places and sizes in twips, top to bottom.
    Place(Label1, 195, 45, 570, 195);
    Place(quals, 300, 255, 2025, 315, kTaller);
    Place(Label5, 2472, 48, 624, 192);
    Place(Libs, 2550, 255, 2025, 315, kTaller);
    Place(Label3, 4830, 45, 1275, 195);
    Place(List1, 4935, 255, 3885, 1776, kFixed);
    Place(Label2, 180, 615, 480, 195);
    Place(tables, 285, 840, 3735, 315, kTaller);
    Place(Command5, 4110, 840, 435, 315, kFixed);
    Place(Command1, 285, 1350, 1725, 315, kWider);
    Place(Command2, 285, 1710, 1725, 315, kWider);
    Place(Frame1, 2400, 1245, 2145, 795, kFixed);
    for (size_t i = 0; i < 4; ++i) {
        const TwipsPlace& p = kOptionPlaces[i];
        Place(Option1[i], p.left, p.top, p.width, p.height);
    }
    Place(Command3, 4935, 2100, 1725, 315, kWider);
    Place(Command4, 7095, 2100, 1725, 315, kWider);
    Place(Label4, 90, 2250, 1290, 195, kWiderAndUpwards);
    Place(GRID, 72, 2448, 8868, 2460, kFixed);

    connect(Command1, &QPushButton::clicked, this, &outview::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &outview::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &outview::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &outview::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &outview::Command5_Click);
    // A pick from the list (not typing) is a click; quals has no handler.
    OnPick(tableBox, this, [this] { tables_Click(); });
    OnPick(libs, this, [this] { Libs_Click(); });
    connect(GRID, &ui::FlexGrid::DblClick, this, &outview::GRID_DblClick);
    connect(List1, &QListWidget::itemDoubleClicked, this, [this] { List1_DblClick(); });

    setFixedSize(sizeHint());
}

outview::~outview() {
    // Covers a window destroyed without a close event. The two flags together let Kill run once at
    // most, and not for a window that was never shown.
    if (loaded_ && !unloaded_) Form_Unload();
}

QSize outview::sizeHint() const { return {ui::TwipsToPixelsX(kClientWidth), ui::TwipsToPixelsY(kClientHeight)}; }

void outview::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!loaded_) {
        // Show events come again when the window is hidden and shown. The flag is set before
        // Form_Load so that a further one during the load cannot start a second load.
        loaded_ = true;
        if (QMdiSubWindow* sub = ui::SubWindowOf(this))
            ui::NoMaximizeFrame(sub);
        Form_Load();
    }
}

void outview::closeEvent(QCloseEvent* e) {
    if (loaded_ && !unloaded_) Form_Unload();
    e->accept();
}

// Keeps "no such level in the catalog" apart from "nothing entered": a disabled box gives Null,
// while an enabled box without text gives an empty string.
Variant outview::CurrentValue(const QComboBox* box) {
    if (!box->isEnabled()) return Variant::Null();
    // The picked item and the typed text are both the box's text.
    return Variant(ui::S(box->currentText()));
}

// Merges the new items with those already in the box and keeps duplicates, so a caller that wants
// a fresh list must clear the box first. Names that differ in case alone are put in a fixed order
// by the second comparison: "b", "a", "A" becomes "A", "a", "b".
void outview::FillSorted(QComboBox* box, const std::vector<QString>& items) {
    QString typed = box->currentText();
    QStringList all;
    for (int i = 0; i < box->count(); ++i) all << box->itemText(i);
    for (const QString& s : items) all << s;
    // As a sorted list box sorts: without regard to case.
    std::stable_sort(all.begin(), all.end(), [](const QString& a, const QString& b) {
        int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    // Clearing also wipes the edit text, and filling an empty box makes its first item current.
    // The saved text and the reset of the index below undo both.
    box->clear();
    box->addItems(all);
    // Adding items picks none and leaves the text as it was.
    box->setCurrentIndex(-1);
    box->setEditText(typed);
}

void outview::Form_Load() {
    grid_clear();
    stmt_->Make(gCon());
    BusyOn();
    auto texts = [](const Variant& values) {
        std::vector<QString> out;
        if (!values.IsArray()) return out;
        for (int32_t i = values.LBound(1); i <= values.UBound(1); ++i) out.push_back(ui::Q(CatalogCellText(values.At(i))));
        return out;
    };
    // The qualifiers, then the owners (libraries).
    Variant qualValues, libValues;
    // A lone "%" in the first place asks ODBC for the list of qualifiers, and in the second place,
    // further down, for the owners. Both answers land in gTableListRows, so the qualifiers must be
    // taken out before the second call replaces them.
    gTableListRows = stmt_->TableList(Variant("%"), Variant(""), Variant(""), Variant(""));
    if (gTableListRows.IsArray())
        qualValues = DistinctColumnValues(gTableListRows, 1);
    else
        quals->setEnabled(false);
    // The owner names stand in column 2 of this answer, where the qualifiers stood in column 1 of
    // the first.
    gTableListRows = stmt_->TableList(Variant(""), Variant("%"), Variant(""), Variant(""));
    if (gTableListRows.IsArray())
        libValues = DistinctColumnValues(gTableListRows, 2);
    else
        Libs->setEnabled(false);
    if (qualValues.IsArray()) {
        FillSorted(quals, texts(qualValues));
        // FillSorted leaves nothing picked, so the first name in sorted order is chosen here.
        // load_tables below depends on it, as it reads the text of both boxes.
        quals->setCurrentIndex(0);
    }
    if (libValues.IsArray()) {
        FillSorted(Libs, texts(libValues));
        Libs->setCurrentIndex(0);
        Libs_Click();
    }
    load_tables();
    BusyOff();
}

void outview::Form_Unload() {
    unloaded_ = true;
    stmt_->Kill();
}

// Lists the tables for the current qualifier and library on the window's own statement. The boxes
// are emptied first, so an answer without rows leaves no names of an earlier library behind.
void outview::load_tables() {
    grid_clear();
    tables->clear();
    tables->clearEditText();
    BusyOn();
    Variant rows = stmt_->TableList(CurrentValue(quals), CurrentValue(Libs), Variant("%"), Variant::Null());
    if (rows.IsArray()) {
        std::vector<QString> names;
        // The first index is the catalog column, here 3 for the table name, and the second is the
        // row.
        for (int32_t r = rows.LBound(2); r <= rows.UBound(2); ++r) names.push_back(ui::Q(CatalogCellText(rows.At(3, r))));
        FillSorted(tables, names);
    }
    BusyOff();
}

// Brings the grid back to its header row and hides it; grid_populate shows it again once there is
// data. SetText writes to the current cell, so the row and column have to be set before each
// header.
void outview::grid_clear() {
    GRID->SetRedraw(false);
    GRID->SetFixedCols(0);
    // Row 0 stops being fixed before the row count drops to 1, as the header is then the single
    // row left.
    GRID->SetFixedRows(0);
    GRID->SetRows(1);
    GRID->SetCols(8);
    GRID->SetRow(0);
    for (int c = 0; c < 8; ++c) {
        GRID->SetCol(c);
        GRID->SetText(kGridColumns[c].header);
        if (kGridColumns[c].twips > 0) GRID->SetColWidth(c, kGridColumns[c].twips);
    }
    GRID->SetRedraw(true);
    GRID->hide();
    GRID->SetCol(0);
}

// Leaves the grid hidden when no table is named or the catalog has no columns for it. The rows
// stay in the global gColumnListRows after the return.
void outview::grid_populate() {
    grid_clear();
    const QString table = tables->currentText();
    if (table.isEmpty()) return;
    gColumnListRows = gStmt()->ColumnList(CurrentValue(quals), CurrentValue(Libs), Variant(ui::S(table)), Variant::Null());
    const Variant& rows = gColumnListRows;
    if (rows.IsArray()) {
        GRID->SetRedraw(false);
        for (int32_t r = rows.LBound(2); r <= rows.UBound(2); ++r) {
            // COLUMN_NAME, TYPE_NAME, LENGTH, SCALE, PRECISION, NULLABLE, REMARKS.
            AddGridRow(GRID, {std::to_string(int64_t(r) + 1), CatalogCellText(rows.At(4, r)), CatalogCellText(rows.At(6, r)),
                              CatalogCellText(rows.At(8, r)), CatalogCellText(rows.At(9, r)), CatalogCellText(rows.At(7, r)),
                              CatalogCellText(rows.At(11, r)), CatalogCellText(rows.At(12, r))});
        }
        GRID->SetRedraw(true);
    }
    // Rows counts the header too: a table with three columns gives 4, and 1 means that nothing was
    // added. The header becomes a fixed row only when a data row stands below it.
    if (GRID->Rows() >= 2) {
        GRID->SetFixedRows(1);
        GRID->SetFixedCols(0);
        GRID->show();
    }
}

void outview::Command5_Click() { load_tables(); }

void outview::Command1_Click() {
    BusyOn();
    grid_populate();
    BusyOff();
}

void outview::tables_Click() {
    // The hourglass over this window only.
    setCursor(Qt::WaitCursor);
    grid_populate();
    unsetCursor();
}

// The listed tables belong to the library picked before, so they are dropped at once. Reading the
// new ones is left to Command5, which spares a catalog call for each pick.
void outview::Libs_Click() {
    // The grid keeps what it shows.
    tables->clear();
    tables->clearEditText();
}

void outview::GRID_DblClick() {
    if (GRID->Row() == 0) {
        UserError("Must point at a data row!");
        return;
    }
    // Moves to the Column Name cell of the clicked row, so a double click on any cell of the row
    // yields the name.
    GRID->SetCol(1);
    int k = 4;
    for (int i = 0; i < 4; ++i)
        if (Option1[static_cast<size_t>(i)]->isChecked()) {
            k = i;
            break;
        }
    QString name = ui::Q(GRID->Text());
    const QString sep = ui::Q(gQualSep.IsText() ? gQualSep.Text() : CatalogCellText(gQualSep));
    // Builds the name from the inside out, so the order of these three lines matters. With option
    // 2, separator ".", library L, table T and column C, the name grows from "C" to "T.C" to
    // "L.T.C".
    if (k > 0) name = tables->currentText() + sep + name;
    if (k > 1) name = Libs->currentText() + sep + name;
    if (k > 2) name = quals->currentText() + sep + name;
    List1->addItem(name);
}

void outview::List1_DblClick() {
    int i = List1->currentRow();
    if (i < 0 || !List1->item(i)->isSelected()) return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete List1->takeItem(i);
}

void outview::Command4_Click() { List1->clear(); }

void outview::Command3_Click() {
    // With nothing collected the clipboard keeps what it had.
    if (List1->count() == 0) return;
    QStringList items;
    for (int i = 0; i < List1->count(); ++i) items << List1->item(i)->text();
    QClipboard* cb = QApplication::clipboard();
    cb->clear();
    cb->setText(items.join(QStringLiteral(", ")));
}

void outview::Command2_Click() {
    if (tables->currentText().isEmpty()) {
        UserError("You must select a table first!");
        return;
    }
    frmTableInfo* info = frmTableInfo::Instance();
    // The three values have to be in place before the window is shown or brought to the front,
    // since it reads them when it loads or is activated.
    info->Qualifier = Variant(ui::S(quals->currentText()));
    info->Owner = Variant(ui::S(Libs->currentText()));
    info->Table = Variant(ui::S(tables->currentText()));
    info->setWindowTitle(QStringLiteral("Table Information: ") + quals->currentText() + QLatin1Char('.') +
                         Libs->currentText() + QLatin1Char('.') + tables->currentText());
    // A window not open yet loads (and fills itself) as it shows.
    if (!ui::SubWindowOf(info) && !info->isVisible()) ui::AddChild(info);
    if (QMdiSubWindow* sub = ui::SubWindowOf(info); sub && sub->isMinimized()) sub->showNormal();
    ui::BringToFront(info);
}

}  // namespace vt
