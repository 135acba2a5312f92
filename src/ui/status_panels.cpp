#include "ui/status_panels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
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
    // The panel's width is its least width: a longer text widens it.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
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
void StatusPanels::SetText(int panel, const QString& text) {
    At(panel).label->setText(text);
    FitPanels();
}

bool StatusPanels::event(QEvent* e) {
    const bool done = QFrame::event(e);
    // The panels were laid out anew (a text changed): a bar placed by hand
    // widens to them.
    if (e->type() == QEvent::LayoutRequest) FitPanels();
    return done;
}
QString StatusPanels::ToolTip(int panel) const { return At(panel).label->toolTip(); }
double StatusPanels::WidthTwips(int panel) const { return At(panel).widthTwips; }

void StatusPanels::SetWidthTwips(int panel, double twips) {
    At(panel);
    auto& p = panels_[static_cast<size_t>(panel - 1)];
    if (twips < p.minTwips) twips = p.minTwips;
    if (twips < 0) twips = 0;
    p.widthTwips = twips;
    const int px = TwipsToPixelsX(twips);
    p.label->setMinimumWidth(px);
    // Its width now, before the bar is laid out (at once when hidden).
    p.label->resize(std::max(px, p.label->sizeHint().width()), p.label->height());
}

bool StatusPanels::LayOutChanged() {
    // A long loop lets no events run in between: a text that no longer fits
    // its panel, or whose panel may shrink again, is laid out before it is
    // painted.
    bool changed = false;
    for (auto& p : panels_) {
        const int hint = p.label->sizeHint().width(), w = p.label->width();
        changed = changed || hint > w || (w > hint && w > p.label->minimumWidth());
    }
    if (!changed) return false;
    layout_->activate();
    FitPanels();
    return true;
}

void StatusPanels::Refresh() {
    LayOutChanged();
    // One repaint of the bar paints every panel in it, and reaches the
    // screen once.
    repaint();
}

void StatusPanels::RefreshPanel(int panel) {
    // A panel that grew moves the others: then the whole bar is painted.
    if (LayOutChanged())
        repaint();
    else
        At(panel).label->repaint();
}

void StatusPanels::FitPanels() {
    // A bar that its window places by hand is never narrower than its
    // panels: those beyond the window's edge are cut there, not squeezed.
    if (parentWidget() && parentWidget()->layout()) return;
    const int need = sizeHint().width();
    if (width() < need) resize(need, height());
}

}  // namespace vt::ui
