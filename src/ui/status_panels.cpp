#include "ui/status_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <stdexcept>

#include "ui/twips.h"

namespace vt::ui {

StatusPanels::StatusPanels(QWidget* parent) : QFrame(parent) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(1, 1, 1, 1);
    layout_->setSpacing(2);
    layout_->addStretch(1);
}

int StatusPanels::AddPanel(const QString& text, const QString& toolTip, double widthTwips, double minTwips) {
    auto* l = new QLabel(text, this);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setToolTip(toolTip);
    l->setTextFormat(Qt::PlainText);
    l->setContentsMargins(2, 0, 2, 0);
    layout_->insertWidget(layout_->count() - 1, l);
    panels_.push_back({l, 0, minTwips});
    SetWidthTwips(Count(), widthTwips);
    return Count();
}

const StatusPanels::Panel& StatusPanels::At(int panel) const {
    if (panel < 1 || panel > Count()) throw std::out_of_range("status panel");
    return panels_[static_cast<size_t>(panel - 1)];
}

QLabel* StatusPanels::Label(int panel) const { return At(panel).label; }
QString StatusPanels::Text(int panel) const { return At(panel).label->text(); }
void StatusPanels::SetText(int panel, const QString& text) { At(panel).label->setText(text); }
QString StatusPanels::ToolTip(int panel) const { return At(panel).label->toolTip(); }
double StatusPanels::WidthTwips(int panel) const { return At(panel).widthTwips; }

void StatusPanels::SetWidthTwips(int panel, double twips) {
    At(panel);
    auto& p = panels_[static_cast<size_t>(panel - 1)];
    if (twips < p.minTwips) twips = p.minTwips;
    if (twips < 0) twips = 0;
    p.widthTwips = twips;
    p.label->setFixedWidth(TwipsToPixelsX(twips));
}

void StatusPanels::Refresh() {
    for (auto& p : panels_) p.label->repaint();
}

}  // namespace vt::ui
