/*
 * Keeps a single About box inside the frame. ShowAbout either raises the box that is already there
 * or places one in the document area, and the version label is filled from a build-time macro when
 * the box first appears.
 */
#include "shell/frmAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "ui/load_on_show.h"
#include "ui/mdi.h"
#include "ui/single_instance.h"

#ifndef VANTOREL_VERSION
// Used when the build defines no version. A definition from the build must be a string literal
// too, because Form_Load passes it to QStringLiteral.
#define VANTOREL_VERSION "0.0.0"
#endif

namespace vt {

frmAbout* frmAbout::Instance() { return ui::SingleInstance<frmAbout>::Instance(); }
frmAbout* frmAbout::IfOpen() { return ui::SingleInstance<frmAbout>::IfOpen(); }

void frmAbout::ShowAbout() {
    // IfOpen is asked first because Instance would create a box. One that exists but sits in no
    // sub-window does not count as shown and goes on to AddChild.
    if (frmAbout* open = IfOpen(); open && ui::SubWindowOf(open)) {
        ui::BringToFront(open);
        return;
    }
    ui::AddChild(Instance());
}

QString frmAbout::VersionLine(const QString& version) {
    // Missing parts are filled with 0 and parts after the third are dropped. Each part passes
    // through a number, so "2.05" gives 2.5.0, and a part that is no number, as in "3.x", gives
    // 3.0.0.
    QStringList parts = version.split(QLatin1Char('.'));
    while (parts.size() < 3) parts << QStringLiteral("0");
    auto num = [](const QString& s) { return QString::number(s.toInt()); };
    return QStringLiteral("Version: ") + num(parts[0]) + QLatin1Char('.') + num(parts[1]) + QLatin1Char('.') +
           num(parts[2]);
}

frmAbout::frmAbout(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("About Vantorel"));
    Label1 = new QLabel(QStringLiteral("Vantorel"), this);
    QFont big = Label1->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    Label1->setFont(big);
    Version = new QLabel(this);
    Version->setObjectName(QStringLiteral("Version"));
    Label2 = new QLabel(QStringLiteral("A desktop SQL workbench for DB2 and other ODBC data sources."), this);
    Label3 = new QLabel(QStringLiteral("Editors that run statements, result grids, catalog browsing,\n"
                                       "and import and export between the host and desktop files."),
                        this);
    Label4 = new QLabel(QStringLiteral("Built with Qt %1 and unixODBC.").arg(QString::fromLatin1(qVersion())), this);
    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmAbout::Command1_Click);

    auto* v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addWidget(Version);
    v->addSpacing(8);
    v->addWidget(Label2);
    v->addWidget(Label3);
    v->addSpacing(8);
    v->addWidget(Label4);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(Command1);
    v->addLayout(h);
    ui::OnFirstShow(this, [this] { Form_Load(); });
}

void frmAbout::Form_Load() { Version->setText(VersionLine(QStringLiteral(VANTOREL_VERSION))); }

void frmAbout::Command1_Click() { ui::CloseChild(this); }

}  // namespace vt
