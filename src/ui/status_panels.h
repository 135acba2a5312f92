// A status bar of panels with widths in twips and tool tips. A panel's width
// is its least width: a text that needs more widens it, so that a number is
// never cut. Panels are numbered from 1 and keep their texts until a window
// writes them.
#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QLabel;
class QHBoxLayout;

namespace vt::ui {

class StatusPanels : public QFrame {
    Q_OBJECT
public:
    explicit StatusPanels(QWidget* parent = nullptr);

    // Adds a panel at the right; minTwips is its least width (0: none).
    int AddPanel(const QString& text, const QString& toolTip, double widthTwips, double minTwips = 0);
    int Count() const { return static_cast<int>(panels_.size()); }

    QString Text(int panel) const;
    void SetText(int panel, const QString& text);
    QString ToolTip(int panel) const;
    double WidthTwips(int panel) const;
    // Sets a panel's width; a width below its least width takes the least one.
    void SetWidthTwips(int panel, double twips);
    // Lays the panels out for their texts and repaints them now (long loops
    // refresh them explicitly).
    void Refresh();
    // The same for a bar where only one panel's text changed: that panel is
    // repainted, the whole bar when the panels had to move.
    void RefreshPanel(int panel);
    // A bar placed by hand (not in a layout) widens itself to its panels.
    void FitPanels();

    QLabel* Label(int panel) const;

protected:
    bool event(QEvent* e) override;

private:
    struct Panel {
        QLabel* label;
        double widthTwips;
        double minTwips;
    };
    const Panel& At(int panel) const;
    // Lays the panels out when a text has outgrown its panel or its panel
    // may shrink; true then.
    bool LayOutChanged();
    std::vector<Panel> panels_;
    QHBoxLayout* layout_;
};

}  // namespace vt::ui
