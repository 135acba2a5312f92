/*
 * Feeds each row of one SQL query into another statement's parameter markers and counts what was
 * read and written. The first show ties both statements to the program's connection. Execute then
 * prepares them, compares columns with markers, fetches the source in row sets and runs the target
 * once per row; closing kills both statements. The loop runs inside the button's click handler, so
 * the counters are repainted by hand. The flags loaded_ and unloaded_ pair a load with a single
 * unload, whichever way the dialog ends.
 */
#include "views/DrivenQuery.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/format.h"
#include "common/host.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"
#include "ui/twips.h"

namespace vt {

namespace {

constexpr int kNoData = 100;  // SQL_NO_DATA_FOUND

// A source value in the per-row error text: a NULL adds nothing.
std::string ValueText(const Variant& v) {
    if (v.IsNull() || v.IsEmpty() || v.IsError() || v.IsArray() || v.IsObject()) return {};
    if (v.IsText()) return v.Text();
    return GeneralText(v);
}

}  // namespace

DrivenQuery* DrivenQuery::Instance() { return ui::SingleInstance<DrivenQuery>::Instance(); }
DrivenQuery* DrivenQuery::IfOpen() { return ui::SingleInstance<DrivenQuery>::IfOpen(); }

DrivenQuery::DrivenQuery(QWidget* parent)
    : QDialog(parent), target_(std::make_shared<odbcstmt>()), source_(std::make_shared<odbcstmt>()) {
    setWindowTitle(QStringLiteral("Driven Query!"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto label = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto editor = [this](const char* name) {
        auto* e = new QPlainTextEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // Tab moves on to the next control instead of putting a tab character into the SQL.
        e->setTabChangesFocus(true);
        e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        e->setMinimumSize(ui::TwipsToPixelsX(7200), ui::TwipsToPixelsY(1200));
        return e;
    };
    Label1 = label(QStringLiteral("Target Query"), "Label1");
    Text1 = editor("Text1");
    Label2 = label(QStringLiteral("Source Query"), "Label2");
    Text2 = editor("Text2");
    Label3 = label(QStringLiteral("Read:"), "Label3");
    Label5 = label(QStringLiteral("0"), "Label5");
    Label4 = label(QStringLiteral("Written:"), "Label4");
    Label6 = label(QStringLiteral("0"), "Label6");
    // Room for the largest count, so that the counters never move.
    for (QLabel* l : {Label5, Label6}) {
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    Label1->setBuddy(Text1);
    Label2->setBuddy(Text2);
    Command1 = new QPushButton(QStringLiteral("&Execute!"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one of them.
    for (QPushButton* b : {Command1, Command2}) b->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &DrivenQuery::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &DrivenQuery::Command2_Click);

    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(Text1, 1);
    v->addWidget(Label2);
    v->addWidget(Text2, 1);
    auto* counters = new QHBoxLayout;
    counters->addWidget(Label3);
    counters->addWidget(Label5);
    counters->addSpacing(ui::TwipsToPixelsX(360));
    counters->addWidget(Label4);
    counters->addWidget(Label6);
    counters->addStretch(1);
    counters->addWidget(Command1);
    counters->addWidget(Command2);
    v->addLayout(counters);
}

DrivenQuery::~DrivenQuery() {
    // A dialog destroyed without a close event still has to kill its statements; after a close the
    // flag skips this.
    if (loaded_ && !unloaded_) Form_Unload();
}

void DrivenQuery::showEvent(QShowEvent* e) {
    // A dialog can be shown more than once, but its statements are made on the first show only.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
    QDialog::showEvent(e);
}

void DrivenQuery::closeEvent(QCloseEvent* e) {
    // QDialog answers the close of a visible dialog with reject(), which calls close() again, so
    // the flags keep the unload from running twice.
    if (loaded_ && !unloaded_) Form_Unload();
    QDialog::closeEvent(e);
}

void DrivenQuery::reject() {
    // Hidden first, so that the close goes through and the window loads
    // afresh next time.
    QDialog::reject();
    close();
}

void DrivenQuery::Form_Load() {
    target_->Make(gCon());
    source_->Make(gCon());
}

void DrivenQuery::Form_Unload() {
    unloaded_ = true;
    target_->Kill();
    source_->Kill();
}

void DrivenQuery::Command2_Click() { close(); }

void DrivenQuery::Show(QLabel* counter, long long n) {
    counter->setText(QString::number(n));
    // setText() only schedules a paint, which would wait until the click handler returns;
    // repaint() draws the number at once.
    counter->repaint();
}

void DrivenQuery::Command1_Click() {
    // The target is prepared with a row set of 1, as it runs for one row of values at a time,
    // while the source is read in blocks.
    if (!target_->Prep(ui::S(Text1->toPlainText()), Variant(int16_t{1}))) {
        target_->Errd();
        return;
    }
    if (!source_->Prep(ui::S(Text2->toPlainText()), Variant(int16_t{kSourceRowSet}))) {
        source_->Errd();
        return;
    }
    const int ncols = source_->NCols();
    // Column c is bound to marker c, so the two counts must be equal before anything is executed.
    if (target_->Nparms() != ncols) {
        host().MsgBox("Number of columns in source must match number of columns in target!", vbOKOnly | vbQuestion,
                      "Error");
        return;
    }
    if (ncols == 0) {
        // Nothing would be read or bound: the source is not a query.
        host().MsgBox("The source query returns no columns and the target query has no parameter markers: there is "
                      "nothing to run!",
                      vbOKOnly | vbQuestion, "Error");
        return;
    }
    // The array is numbered from 1 to match the column numbers, and is filled anew for each source
    // row.
    Variant row = Variant::Array(vVariant, 1, ncols);
    long long read = 0, written = 0;
    if (!source_->Execute()) {
        source_->Errd();
        return;
    }
    int32_t n = 0;
    bool more = source_->ExtFetchNext(n);
    while (more && n > 0) {
        // The read counter runs ahead by a row set: with 250 rows done and 30 just fetched it
        // shows 280 before the first of the 30 is written.
        Show(Label5, read + n);
        for (int32_t r = 0; r < n; ++r) {
            // Getc takes the row's place within the current row set, counted from 0, not its
            // number in the whole result.
            for (int c = 1; c <= ncols; ++c) row.At(c) = source_->Getc(c, Variant(r));
            target_->BindV(row);
            if (target_->Execute()) {
                Show(Label6, ++written);
                continue;
            }
            // Here read still holds only the rows of earlier sets: after 250 of them, r = 4 is
            // input row 255. A failed row is reported and not counted as written, and the loop
            // goes on with the next one.
            std::string text = "Error @ input row: " + std::to_string(read + r + 1) + " data = ";
            for (int c = 1; c <= ncols; ++c) text += " data " + std::to_string(c) + " = " + ValueText(row.At(c));
            host().MsgBox(text, vbOKOnly, AppTitle());
        }
        // Added after the rows are done, because the error text above numbers them from the old
        // total.
        read += n;
        more = source_->ExtFetchNext(n);
    }
    // A source that fails while its rows are read has not reached its end:
    // say so before the count of what was written.
    if (!more && source_->Result() != kNoData) source_->Errd();
    host().MsgBox(std::to_string(written) +
                      " rows updated!\rUse the editor window to browse the results of the updates.  If they are OK, "
                      "use the Environment Window -> Commit to commit transactions. Otherwise, use "
                      "Environment->Rollback to undo changes.",
                  vbOKOnly | vbQuestion, "Program Message");
    close();
}

}  // namespace vt
