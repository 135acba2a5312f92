#include "transfer/ImportStatus.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QWindow>

#include "transfer/wizard_parts.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"
#include "ui/twips.h"

namespace vt {

ImportStatus::ImportStatus() : QWidget(nullptr, Qt::Window) {
    setWindowTitle(QStringLiteral("Import Status..."));
    auto* grid = new QGridLayout(this);
    Label1 = WizardLabel(this, "Records Read:", "Label1");
    Label2 = WizardLabel(this, "Records Written:", "Label2");
    Label4 = WizardLabel(this, "Errors:", "Label4");
    rRead = WizardLabel(this, "0", "rRead");
    rWrite = WizardLabel(this, "0", "rWrite");
    rError = WizardLabel(this, "0", "rError");
    for (QLabel* c : {rRead, rWrite, rError}) {
        c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        c->setMinimumWidth(ui::TwipsToPixelsX(1400));
    }
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(rRead, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(rWrite, 1, 1);
    grid->addWidget(Label4, 2, 0);
    grid->addWidget(rError, 2, 1);
    setMinimumWidth(ui::TwipsToPixelsX(4200));
}

void ImportStatus::Start() {
    rRead->setText(QStringLiteral("0"));
    rWrite->setText(QStringLiteral("0"));
    rError->setText(QStringLiteral("0"));
    if (!isVisible()) {
        // In the middle of the screen, over the wizard's steps.
        ui::CenterOnScreen(this);
    }
    show();
    raise();
    activateWindow();
    // The copy that follows runs without the event loop: let the window
    // system map the window first (at most half a second, user input left
    // waiting), so that the counters it repaints can be seen.
    QElapsedTimer waited;
    waited.start();
    while (windowHandle() && !windowHandle()->isExposed() && waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    repaint();
}

void ImportStatus::SetPhase(const std::string& caption) {
    setWindowTitle(ui::Q(caption));
    // Wide enough for the caption beside the title bar's buttons.
    const int want = fontMetrics().horizontalAdvance(windowTitle()) + 160;
    if (want > minimumWidth()) {
        setMinimumWidth(want);
        if (width() < want) resize(want, height());
    }
    Refresh();
}

void ImportStatus::ShowCounters(int32_t read, int32_t written, int32_t errors) {
    rRead->setText(QString::number(read));
    rWrite->setText(QString::number(written));
    rError->setText(QString::number(errors));
    Refresh();
}

std::function<void(const ImportStatus&)> ImportStatus::OnRefresh;

void ImportStatus::Refresh() {
    repaint();
    if (OnRefresh) OnRefresh(*this);
}

}  // namespace vt
