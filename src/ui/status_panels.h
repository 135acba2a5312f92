// A status bar of panels with fixed widths (in twips) and tool tips. Panels
// are numbered from 1 and keep their texts until a window writes them.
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
    // Repaints the panels now (long loops refresh them explicitly).
    void Refresh();

    QLabel* Label(int panel) const;

private:
    struct Panel {
        QLabel* label;
        double widthTwips;
        double minTwips;
    };
    const Panel& At(int panel) const;
    std::vector<Panel> panels_;
    QHBoxLayout* layout_;
};

}  // namespace vt::ui
