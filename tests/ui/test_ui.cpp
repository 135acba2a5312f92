// The toolkit layer: file dialog filters and the status panels.
#include <QLabel>

#include "gui_support.h"
#include "ui/qt_host.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

namespace {

TEST(QtHost, FiltersBecomeQtNameFilters) {
    struct Case {
        const char* filter;
        QStringList want;
    };
    const Case cases[] = {
        {"SQL Files|*.sql", {"SQL Files (*.sql)"}},
        {"Text|*.txt;*.csv|All|*.*", {"Text (*.txt *.csv)", "All (*.*)"}},
        {"", {"All Files (*)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(vt::ui::QtNameFilters(c.filter), c.want);
    }
}

TEST(StatusPanels, WidthsInTwipsAndTheLeastWidth) {
    vt::ui::StatusPanels p;
    p.AddPanel("one", "first", 2500, 2500);
    p.AddPanel("two", "second", 900);
    EXPECT_EQ(p.Label(1)->width(), vt::ui::TwipsToPixelsX(2500));
    EXPECT_EQ(p.Label(2)->width(), vt::ui::TwipsToPixelsX(900));
    p.SetWidthTwips(1, 1000);
    EXPECT_EQ(p.WidthTwips(1), 2500);
    p.SetWidthTwips(2, 100);
    EXPECT_EQ(p.WidthTwips(2), 100);
    p.SetText(2, "x");
    EXPECT_EQ(p.Text(2), "x");
    EXPECT_EQ(p.ToolTip(1), "first");
    EXPECT_THROW(p.Text(3), std::out_of_range);
}

TEST(Twips, FourteenFortyToTheInch) {
    EXPECT_EQ(vt::ui::TwipsToPixelsX(1440), static_cast<int>(vt::ui::ScreenDpiX() + 0.5));
    EXPECT_NEAR(vt::ui::PixelsToTwipsY(vt::ui::TwipsToPixelsY(4000)), 4000, 1440 / vt::ui::ScreenDpiY());
}

}  // namespace
