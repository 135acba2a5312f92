/*
 * Shows a cursor's parameters in a fixed number of lines that slide over ParmTable, which holds
 * one row per parameter. ParmsSetup fills the table from MyCursor, so the cursor must be set
 * before the call; scrolling changes TopRow_ and repaints the lines. In the binding dialog an edit
 * goes straight back into ParmTable, and Command1_Click checks and converts these texts before it
 * binds them. The outcome is left in ParmsLoaded and IAMDone. The second dialog uses the same
 * table to display the values the cursor returns.
 */
#include "views/parmdialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <ctime>

#include "common/clock.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/host.h"
#include "common/shared.h"
#include "odbc/odbc_types.h"
#include "odbc/odbcstmt.h"
#include "ui/mdi.h"

namespace vt {

namespace {


void UserError(const std::string& prompt) { host().MsgBox(prompt, vbOKOnly | vbQuestion, "User Error"); }

}  // namespace

// Null gets the marker that fBindParms::Command1_Click turns back into Null, so it stays distinct
// from an empty text. Values without a text form, such as arrays and objects, give an empty
// string.
std::string ParameterText(const Variant& v) {
    if (v.IsNull()) return "#NULL#";
    if (v.IsError() || v.IsEmpty() || v.IsArray() || v.IsObject()) return {};
    if (v.IsText()) return v.Text();
    return GeneralText(v);
}


// binding_ decides more than the wording: only with it are edits stored in ParmTable, default
// values offered and the data selected on focus. Label counts from 1, with the headings in 1 to 6
// and the explanation in 7.
ParmTableWindow::ParmTableWindow(bool binding, QWidget* parent) : QWidget(parent), binding_(binding) {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    const char* headings[6] = {"Parm #", "Data Type", "Nulls?", "Length", "Scale",
                               binding ? "Data to Bind" : "Parameter Data"};
    for (int i = 0; i < 6; ++i) {
        auto* l = new QLabel(QString::fromUtf8(headings[i]), this);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        grid->addWidget(l, 0, i);
        Label[static_cast<size_t>(i) + 1] = l;
    }
    // Creates one column of boxes, from layout row 1 on because row 0 has the headings. The first
    // five columns take the focus by click alone, so Tab runs from one data box to the next.
    auto make = [&](std::array<QLineEdit*, kVisibleRows>& arr, const char* name, int col) {
        for (int r = 0; r < kVisibleRows; ++r) {
            auto* e = new QLineEdit(this);
            e->setObjectName(QStringLiteral("%1_%2").arg(QString::fromUtf8(name)).arg(r));
            grid->addWidget(e, r + 1, col);
            arr[static_cast<size_t>(r)] = e;
            if (col < 5) e->setFocusPolicy(Qt::ClickFocus);
        }
    };
    make(Parm, "Parm", 0);
    make(DataType, "DataType", 1);
    make(Nullable, "Nullable", 2);
    make(Length, "Length", 3);
    make(pScale, "pScale", 4);
    make(BindData, "BindData", 5);
    grid->setColumnStretch(5, 1);
    // Room for the widest default (a date and time) in the data column.
    const int dataWidth = fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00 PM")) + 24;
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 16;
    for (int r = 0; r < kVisibleRows; ++r) {
        size_t i = static_cast<size_t>(r);
        BindData[i]->setMinimumWidth(dataWidth);
        Parm[i]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("Parm #")) + 16);
        Nullable[i]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("Nulls?")) + 16);
        Length[i]->setFixedWidth(numberWidth);
        pScale[i]->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("Scale")) + 20);
    }
    for (int r = 0; r < kVisibleRows; ++r) {
        // The filter gives this class the Tab keys and focus changes of the data boxes, on which
        // scrolling by keyboard rests.
        BindData[static_cast<size_t>(r)]->installEventFilter(this);
        if (binding_)
            connect(BindData[static_cast<size_t>(r)], &QLineEdit::textChanged, this, [this, r] { BindData_Change(r); });
    }
    pS = new QScrollBar(Qt::Vertical, this);
    pS->setObjectName(QStringLiteral("pS"));
    grid->addWidget(pS, 1, 6, kVisibleRows, 1);
    connect(pS, &QScrollBar::valueChanged, this, [this] { pS_Change(); });
    outer->addLayout(grid);
    auto* l7 = new QLabel(this);
    l7->setObjectName(QStringLiteral("Label7"));
    l7->setWordWrap(true);
    l7->setText(binding ? QStringLiteral(
                              "The statement that you have submited for execution requires parameters.  Please input "
                              "the values that you wish to bind to the statement in the appropriate Data to Bind "
                              "field(s).  Execution of the statement will not continue until all parameters are bound "
                              "with appropriate values.   To specify a null values, use the keyword #NULL#.")
                        : QStringLiteral("The stored procedure may have changed some parameters during execution.  This "
                                         "screen will allow you to review the parameters that you submitted and note "
                                         "any changes."));
    outer->addWidget(l7);
    Label[7] = l7;
    Command1 = new QPushButton(this);
    Command1->setObjectName(QStringLiteral("Command1"));
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(Command1);
    outer->addLayout(buttons);
    // Chains the data boxes from top to bottom and then to the button. TabAcrossRows steps in
    // before this order at the two ends when there are rows to scroll to.
    setTabOrder(BindData[0], BindData[1]);
    for (int r = 1; r + 1 < kVisibleRows; ++r) setTabOrder(BindData[static_cast<size_t>(r)], BindData[static_cast<size_t>(r) + 1]);
    setTabOrder(BindData[kVisibleRows - 1], Command1);
}

// In the binding dialog, setting the data text fires BindData_Change, which writes to row TopRow_
// + visible. tableRow must therefore equal that sum, or the text would overwrite the data of
// another parameter.
void ParmTableWindow::FillRow(int visible, int tableRow) {
    const auto& row = ParmTable[static_cast<size_t>(tableRow)];
    auto text = [](const Variant& v) { return QString::fromStdString(v.IsText() ? v.Text() : ParameterText(v)); };
    size_t i = static_cast<size_t>(visible);
    Parm[i]->setText(text(row[0]));
    DataType[i]->setText(text(row[1]));
    Nullable[i]->setText(text(row[2]));
    Length[i]->setText(text(row[3]));
    pScale[i]->setText(text(row[4]));
    BindData[i]->setText(text(row[5]));
}

// Without a cursor the count is 0, which leaves an empty table and all lines hidden.
void ParmTableWindow::ParmsSetup() {
    ParmCount = MyCursor ? MyCursor->Nparms() : int16_t{0};
    ParmTable.assign(static_cast<size_t>(ParmCount), {});
    if (ParmCount >= kVisibleRows) {
        pS->setMinimum(0);
        // The bar's value is the table row shown in the top line. With three parameters more than
        // there are lines the maximum is 3, which brings the last parameter into the last line;
        // with exactly as many it is 0.
        pS->setMaximum(ParmCount - kVisibleRows);
        pS->setValue(0);
        pS->show();
    } else {
        pS->hide();
        for (int r = kVisibleRows - 1; r >= ParmCount; --r) {
            size_t i = static_cast<size_t>(r);
            for (QLineEdit* e : {Parm[i], DataType[i], Nullable[i], Length[i], pScale[i], BindData[i]}) e->hide();
        }
    }
    if (binding_) setWindowTitle(QStringLiteral("Statement Requires %1 bind parameters").arg(ParmCount));
    // Has to be 0 before the lines are filled, since BindData_Change adds it to the line number.
    TopRow_ = 0;
    // Read once, so that the date and timestamp defaults of all parameters come from the same
    // moment.
    double now = Now();
    for (int k = 1; k <= ParmCount; ++k) {
        auto& row = ParmTable[static_cast<size_t>(k - 1)];
        row[0] = Variant(int32_t(k));
        // ODBC reports 0 for a parameter that takes no nulls. Any other answer, "unknown"
        // included, shows as Y.
        row[2] = Variant(MyCursor->PNullable(k) == 0 ? "N" : "Y");
        row[3] = Variant(MyCursor->Pprec(k));
        row[4] = Variant(MyCursor->pScale(k));
        int type = MyCursor->Ptype(k);
        // The range runs from SQL_CHAR (1) to SQL_VARCHAR (12), so ODBC's extended types with
        // negative codes are refused. Set-up ends there: with a refused third parameter, rows 1
        // and 2 remain while ParmCount keeps the full number. Code that goes by ParmCount must
        // therefore check the size of ParmTable as well.
        if (type < 1 || type > 12) {
            UserError("Unhandeled Type Encountered!");
            ParmTable.resize(static_cast<size_t>(k - 1));
            return;
        }
        row[1] = Variant(SqlTypeName(type));
        if (binding_) {
            switch (type) {
            case SQL_CHAR: case SQL_VARCHAR: row[5] = Variant(std::string()); break;
            // Today in the form the date check reads: the locale's short date.
            case SQL_DATE: row[5] = Variant(ShortDateText(std::floor(now))); break;
            case SQL_TIME: row[5] = Variant("12:00:00"); break;
            case SQL_TIMESTAMP: row[5] = Variant(GeneralText(Variant::Date(now))); break;
            default: row[5] = Variant("0"); break;
            }
        } else {
            // Taken from the cursor, so a value the procedure changed appears here in place of the
            // one submitted.
            row[5] = MyCursor->GetParm(k);
        }
    }
    filling_ = true;
    // Fills no more lines than there are parameters or boxes; with no parameters the upper end is
    // -1 and the loop does not run.
    for (int r = 0; r <= Min(ParmCount - 1, kVisibleRows - 1); ++r) FillRow(r, r);
    filling_ = false;
    Rent = false;
    LastRow = 0;
    IAMDone = false;
    if (ParmCount > 0) BindData[0]->setFocus();
}

// Refills the lines from TopRow_ on. When all parameters fit, there is nothing to scroll and the
// lines already show their rows.
void ParmTableWindow::RePaintME() {
    if (ParmCount <= kVisibleRows) return;
    filling_ = true;
    for (int i = 0; i < kVisibleRows; ++i)
        if (TopRow_ + i < static_cast<int>(ParmTable.size())) FillRow(i, TopRow_ + i);
    filling_ = false;
}

void ParmTableWindow::pS_Change() {
    // TopRow_ must change before the repaint. The repaint sets the data boxes, and their change
    // signal stores each text under TopRow_ + line; with the old value the rows would be mixed up.
    TopRow_ = static_cast<int16_t>(pS->value());
    RePaintME();
}

void ParmTableWindow::BindData_Change(int Index) {
    size_t row = static_cast<size_t>(TopRow_ + Index);
    if (row < ParmTable.size()) ParmTable[row][5] = Variant(BindData[static_cast<size_t>(Index)]->text().toStdString());
}

// Remembers the line just left, from which BindData_GotFocus works out the direction of the move.
void ParmTableWindow::BindData_LostFocus(int Index) { LastRow = static_cast<int16_t>(Index); }

// Scrolls by one row when the focus jumps between the last and the first line. Leaving the last
// line for the first moves the table up one row and puts the focus back on the last line, which
// now shows the next parameter; the opposite jump works the same way upwards.
void ParmTableWindow::BindData_GotFocus(int Index) {
    QLineEdit* box = BindData[static_cast<size_t>(Index)];
    if (binding_) box->setSelection(0, static_cast<int>(box->text().size()));
    // Set while a scroll is under way, because the setFocus call below leads to another call of
    // this method. That call would find LastRow 0 and the focus on the last line, take it for a
    // backward move and scroll straight back.
    if (Rent) return;
    bool moved = false;
    if (LastRow == kVisibleRows - 1 && Index == 0 && pS->isVisible() && pS->value() < pS->maximum()) {
        Rent = true;
        pS->setValue(pS->value() + 1);
        BindData[kVisibleRows - 1]->setFocus();
        moved = true;
    } else if (LastRow == 0 && Index == kVisibleRows - 1 && pS->isVisible() && pS->value() > 0) {
        Rent = true;
        pS->setValue(pS->value() - 1);
        BindData[0]->setFocus();
        moved = true;
    }
    if (moved) {
        // Lets the queued focus call run while Rent is still set; clearing Rent first would let
        // that call scroll again.
        host().DoEvents();
        Rent = false;
    }
}

// Turns Tab on the last line into a jump to the first, and Shift+Tab on the first into a jump to
// the last. BindData_GotFocus reads these jumps as requests to scroll. A false result leaves the
// key to the normal tab order, as when no bar is shown or Shift+Tab is pressed at the top of the
// table.
bool ParmTableWindow::TabAcrossRows(int Index, bool backwards) {
    if (!pS->isVisible()) return false;
    if (!backwards && Index == kVisibleRows - 1) {
        BindData[0]->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (backwards && Index == 0 && pS->value() > 0) {
        BindData[kVisibleRows - 1]->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool ParmTableWindow::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Tab with Ctrl or Alt is no move between boxes and passes through. Shift+Tab can arrive
        // as a key of its own or as Tab with the modifier, so both forms are tested below.
        const bool tab = k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
        const bool backtab = k->key() == Qt::Key_Backtab || (k->key() == Qt::Key_Tab && (k->modifiers() & Qt::ShiftModifier));
        if (tab || backtab)
            for (int r = 0; r < kVisibleRows; ++r)
                if (o == BindData[static_cast<size_t>(r)] && TabAcrossRows(r, backtab)) return true;
    }
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
        for (int r = 0; r < kVisibleRows; ++r) {
            if (o != BindData[static_cast<size_t>(r)]) continue;
            if (e->type() == QEvent::FocusIn) {
                // Runs once the focus change has completed, so that a focus
                // move made there is a change of its own.
                QMetaObject::invokeMethod(this, [this, r] { BindData_GotFocus(r); }, Qt::QueuedConnection);
                break;
            }
            // Recorded at once, while the call for gaining the focus is queued. LastRow thus
            // already names the line left when BindData_GotFocus runs.
            BindData_LostFocus(r);
        }
    }
    return QWidget::eventFilter(o, e);
}

// ---- fBindParms --------------------------------------------------------------

fBindParms::fBindParms(QWidget* parent) : ParmTableWindow(true, parent) {
    setObjectName(QStringLiteral("fBindParms"));
    setWindowTitle(QStringLiteral("Bind parameters to a statement or stored procedure."));
    Command1->setText(QStringLiteral("&Bind Parameters"));
    Command2 = new QPushButton(QStringLiteral("&Cancel Statement"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // Puts the second button beside the first by taking the last item of the window's layout,
    // which is the button row the base constructor adds last. Anything added to that layout after
    // the row would break this.
    Command1->parentWidget()->layout()->itemAt(Command1->parentWidget()->layout()->count() - 1)->layout()->addWidget(Command2);
    setTabOrder(Command1, Command2);
    connect(Command1, &QPushButton::clicked, this, &fBindParms::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &fBindParms::Command2_Click);
}

// Checks and converts all entries before it binds any, so a bad entry leaves the cursor untouched.
// It then returns after the message with IAMDone still false, and the user can correct the text
// and press again.
void fBindParms::Command1_Click() {
    if (!MyCursor) return;
    Variant values = Variant::Array(vVariant, 1, ParmCount > 0 ? ParmCount : 0);
    for (int k = 1; k <= ParmCount; ++k) {
        if (static_cast<size_t>(k - 1) >= ParmTable.size()) break;  // no row: left NULL-free, unbound
        const Variant& field = ParmTable[static_cast<size_t>(k - 1)][5];
        std::string entry = field.IsText() ? field.Text() : ParameterText(field);
        std::string kk = std::to_string(k);
        // Tested before the type, so the marker works for every parameter. Case and surrounding
        // blanks do not matter: " #null# " counts too.
        if (UCase(Trim(entry)) == "#NULL#") {
            values.At(k) = Variant::Null();
            continue;
        }
        int type = MyCursor->Ptype(k);
        try {
            switch (type) {
            case SQL_CHAR: {
                // Length in characters (code points) of the text as typed.
                size_t chars = QString::fromStdString(entry).toUcs4().size();
                // A letter such as "é" takes two bytes in the stored text but counts as one
                // character against the declared length.
                if (static_cast<int64_t>(chars) > MyCursor->Pprec(k)) {
                    UserError("Char Data in Bind # " + kk + " is too long");
                    return;
                }
                if (entry.empty()) {
                    UserError("Can not bind zero length strings.... if you wish to use a null, user the #NULL# "
                              "keyword....");
                    return;
                }
                values.At(k) = Variant(entry);
                break;
            }
            case SQL_NUMERIC: case SQL_DECIMAL: case SQL_DOUBLE: case SQL_INTEGER:
            case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: {
                if (!IsNumericText(entry)) {
                    UserError("Bind data # " + kk + " is not numeric!");
                    return;
                }
                // The number the locale's numeric test accepted ("2,5" in
                // de_DE is 2.5, "1,000" in en_US is 1000).
                double v = ParseNumber(entry).value_or(0.0);
                // Narrows the number to the parameter's type. A value that does not fit, such as
                // 70000 for SQL_SMALLINT, raises the error caught below; decimal, numeric and
                // double parameters keep the full double.
                if (type == SQL_INTEGER) values.At(k) = Variant(CLng(Variant(v)));
                else if (type == SQL_SMALLINT) values.At(k) = Variant(CInt(Variant(v)));
                else if (type == SQL_FLOAT || type == SQL_REAL) values.At(k) = Variant(CSng(Variant(v)));
                else values.At(k) = Variant(v);
                break;
            }
            case SQL_DATE: {
                auto d = ParseDate(entry);
                if (!d) {
                    UserError("Bind data # " + kk + " can not be converted to a date!");
                    return;
                }
                values.At(k) = Variant::Date(static_cast<double>(CLng(Variant(*d))));
                break;
            }
            case SQL_TIME: {
                auto d = ParseDate(entry);
                // With a date put in front, the entry itself has to read as a time of day: the
                // default is tested as "01/01/1980 12:00:00". The value bound comes from the entry
                // alone.
                if (!IsDateText("01/01/1980 " + entry) || !d) {
                    UserError("Bind data # " + kk + " can not be converted to a date!");
                    return;
                }
                values.At(k) = Variant::Date(*d);
                break;
            }
            case SQL_TIMESTAMP: {
                auto d = ParseDate(entry);
                if (!d) {
                    UserError("Bind data # " + kk + " can not be converted to a date!");
                    return;
                }
                values.At(k) = Variant::Date(*d);
                break;
            }
            default:
                // SQL_VARCHAR arrives here and loses its surrounding blanks, whereas SQL_CHAR
                // above keeps them as typed.
                values.At(k) = Variant(Trim(entry));
                break;
            }
        } catch (const ProgramError&) {
            // A number beyond the range of the parameter's type.
            UserError("Bind data # " + kk + " is not numeric!");
            return;
        }
    }
    // A procedure call takes its parameters one at a time by number; another statement takes the
    // whole array at once. Both count from 1, like the array.
    if (IAmACall) {
        for (int k = 1; k <= ParmCount; ++k) MyCursor->BindProcParm(values.At(k), k);
    } else {
        MyCursor->BindV(values);
    }
    // IAMDone is set last, when ParmsLoaded already has its answer. Form_Unload sets ParmsLoaded
    // back to False, so the answer has to be read before the window closes.
    ParmsLoaded = Variant(true);
    IAMDone = true;
}

// Binds nothing and leaves the window open; the two flags alone report the cancellation.
void fBindParms::Command2_Click() {
    ParmsLoaded = Variant(false);
    IAMDone = true;
}

// Closing the window counts as a cancellation. The flags are set before the rounds of DoEvents, so
// code that runs during these rounds already sees the outcome.
void fBindParms::Form_Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    ParmsLoaded = Variant(false);
    IAMDone = true;
    for (int i = 0; i < 300; ++i) host().DoEvents();
}

void fBindParms::closeEvent(QCloseEvent* e) {
    Form_Unload();
    QWidget::closeEvent(e);
}

// ---- fShowParms --------------------------------------------------------------

fShowParms::fShowParms(QWidget* parent) : ParmTableWindow(false, parent) {
    setObjectName(QStringLiteral("fShowParms"));
    setWindowTitle(QStringLiteral("Parameters Returned by Call Statement, if any"));
    Command1->setText(QStringLiteral("&Close Screen"));
    connect(Command1, &QPushButton::clicked, this, &fShowParms::Command1_Click);
}

void fShowParms::Command1_Click() { ui::CloseChild(this); }

}  // namespace vt
