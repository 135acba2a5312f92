/*
 * Takes a typed library and table name, asks the catalog through stmt whether such a table exists,
 * and passes the import to the window that fits. ImportCols, DBCon and RecSet are filled from
 * outside before Command1 is pressed and are just carried along here. Command1_Click probes, fills
 * the next window through handOver, shows it, then lets go of its own references and closes.
 */
#include "transfer/ImpWiz2.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <functional>

#include "common/convert.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/ImpWiz3.h"
#include "transfer/ImpWiz4.h"
#include "transfer/wizard_parts.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt {

// The upper bound doubles as the count of names: for three names x has the bounds 0..3, the loop
// copies elements 0 to 2, and cols gets the bounds 0..3 as well. An x that is not a
// one-dimensional array leaves cols as it was.
void ImportCopyColumns(const Variant& x, Variant& cols) {
    if (!x.IsArray() || x.Dims() != 1) return;
    const int32_t ub = x.UBound(1);
    cols = Variant::Array(vVariant, 0, ub < 0 ? 0 : ub);
    for (int32_t i = 0; i < ub; ++i) cols.At(i) = x.At(x.LBound(1) + i);
}

bool ImportNameMatches(const std::string& name, const std::string& pattern) {
    // ODBC search patterns: % any run, _ one character, \ escapes; letters
    // without regard to case (catalogs fold names).
    const std::string n = UCase(name), p = UCase(pattern);
    // Compares n from position i with p from position j, and calls itself for the text after a %.
    // With the pattern "CUST_1" the name "custa1" matches; with "A\_B" the name "A_B" matches but
    // "AXB" does not.
    std::function<bool(size_t, size_t)> match = [&](size_t i, size_t j) -> bool {
        while (j < p.size()) {
            char c = p[j];
            if (c == '%') {
                while (j < p.size() && p[j] == '%') ++j;
                // A % at the end takes whatever is left of the name, even nothing.
                if (j == p.size()) return true;
                for (size_t k = i; k <= n.size(); ++k)
                    if (match(k, j)) return true;
                return false;
            }
            if (i >= n.size()) return false;
            // A backslash that ends the pattern has nothing to escape and is compared as an
            // ordinary character.
            if (c == '\\' && j + 1 < p.size()) {
                if (n[i] != p[j + 1]) return false;
                j += 2;
                ++i;
                continue;
            }
            if (c != '_' && c != n[i]) return false;
            ++i;
            ++j;
        }
        // The name must be used up too, so the pattern "CUST" does not match "CUSTOMER".
        return i == n.size();
    };
    return match(0, 0);
}

ImpWiz2::ImpWiz2() {
    setWindowTitle(QStringLiteral("Import -- Step 2"));
    stmt = std::make_shared<odbcstmt>();
    Label1 = WizardLabel(this, "AS/400 Library Name", "Label1");
    Label2 = WizardLabel(this, "Target Table Name", "Label2");
    Label3 = WizardLabel(this, "Enter a Library and Table Name.  Then Press Next.", "Label3", true);
    Lib = new QLineEdit(this);
    Lib->setObjectName(QStringLiteral("Lib"));
    Table = new QLineEdit(this);
    Table->setObjectName(QStringLiteral("Table"));
    Command1 = WizardButton(this, "&Next Step", "Command1");
    Command3 = WizardButton(this, "&Cancel", "Command3");
    auto* g = new QGridLayout(this);
    g->addWidget(Label3, 0, 0, 1, 2);
    g->addWidget(Label1, 1, 0);
    g->addWidget(Lib, 2, 0);
    g->addWidget(Label2, 1, 1);
    g->addWidget(Table, 2, 1);
    g->addLayout(WizardButtonRow({Command1, Command3}), 3, 0, 1, 2);
    g->setRowStretch(4, 1);
    resize(ui::TwipsToPixelsX(5600), ui::TwipsToPixelsY(2600));
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command3, &QPushButton::clicked, this, [this] { Command3_Click(); });
}

ImpWiz2::~ImpWiz2() {
    if (stmt) stmt->Kill();
}

void ImpWiz2::AddCols(const Variant& x) { ImportCopyColumns(x, ImportCols); }

// The window's shares in the source end here; the source itself lives on while another step holds
// it.
void ImpWiz2::closeEvent(QCloseEvent* e) {
    stmt->Kill();
    DBCon.reset();
    RecSet.reset();
    QWidget::closeEvent(e);
}

void ImpWiz2::Command3_Click() { ui::CloseChild(this); }

void ImpWiz2::Command1_Click() {
    const std::string lib = ui::S(Lib->text()), table = ui::S(Table->text());
    if (Trim(lib).empty() || Trim(table).empty()) {
        MsgBox("Table and Library must contain values!", vbOKOnly | vbQuestion, "User Error");
        return;
    }
    stmt->Make(gCon());
    // Drivers read the probe differently: SQLite's answers a qualifier of
    // "%" with every table; psqlODBC's takes the empty table type as no type
    // at all and finds nothing. Only a row that names the table asked for
    // tells that it exists, and where the empty type found none the probe
    // asks once more for every type.
    auto probe = [&](const Variant& types) {
        Variant found = stmt->TableList(Variant("%"), Variant(lib), Variant(table), types);
        // Rows run along the second dimension, and index 3 of the first holds the table name.
        if (found.IsArray())
            for (int32_t r = found.LBound(2); r <= found.UBound(2); ++r)
                if (ImportNameMatches(CStr(found.At(3, r)), table)) return true;
        return false;
    };
    bool exists = probe(Variant(std::string())) || probe(Variant::Null());
    // The source, the target and the selected columns go to the next step.
    auto handOver = [&](auto* next) {
        next->DBCon = DBCon;
        next->RecSet = RecSet;
        // The target must be set before AddCols, because ImpWiz4::AddCols reads TBLib and TBName
        // to list the target's columns.
        next->TBName = Variant(table);
        next->TBLib = Variant(lib);
        next->AddCols(ImportCols);
    };
    if (exists) {
        // Any answer but OK leaves this window open with its names and source intact, so another
        // table can be typed.
        if (MsgBox("Table exists, do you wish to import to it?", vbOKCancel, "Import to existing table?") != vbOK)
            return;
        ImpWiz4* next = ImpWiz4::Instance();
        handOver(next);
        ShowWizardStep(next);
    } else {
        ImpWiz3* next = ImpWiz3::Instance();
        handOver(next);
        // Needs the columns, the target and RecSet in place, so it follows handOver.
        next->MakeCreateStatement();
        ShowWizardStep(next);
    }
    DBCon.reset();
    RecSet.reset();
    stmt->Kill();
    ui::CloseChild(this);
}

}  // namespace vt
