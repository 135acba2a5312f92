// The toolkit layer: file dialog filters, the status panels and the
// application's guard against escaped exceptions.
#include <QLabel>

#include "gui_support.h"
#include "common/errors.h"
#include "support/recording_host.h"
#include "ui/qt_host.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

namespace {

// A filter is a list of description and pattern pairs parted by bars, so two pairs give two name
// filters, and a semicolon between patterns becomes a space. An empty filter still yields one
// entry that matches all files.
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
    // Panels are counted from 1. The fourth argument is the least width; the second panel passes
    // none, which is why it can shrink from 900 to 100 below.
    p.AddPanel("one", "first", 2500, 2500);
    p.AddPanel("two", "second", 900);
    EXPECT_EQ(p.Label(1)->width(), vt::ui::TwipsToPixelsX(2500));
    EXPECT_EQ(p.Label(2)->width(), vt::ui::TwipsToPixelsX(900));
    // 1000 lies under this panel's least width, so the width reads back as 2500.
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
    // The way back may be off by one pixel's worth of twips, because pixels are whole numbers. At
    // 96 DPI a pixel is 15 twips: 4000 twips are 266.67 pixels, and 267 pixels make 4005 twips.
    EXPECT_NEAR(vt::ui::PixelsToTwipsY(vt::ui::TwipsToPixelsY(4000)), 4000, 1440 / vt::ui::ScreenDpiY());
}

}  // namespace

namespace {

// A handler that lets an exception escape: the application's guard shows
// it in a box and the program goes on.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override {
        // The number in the box is this sum: -2147221504 + 11001 = -2147210503.
        if (e->type() == QEvent::User) throw vt::ProgramError(vt::OdbcErrBase + 11001, "statement gone");
        return QObject::event(e);
    }
};

TEST(Application, EscapedExceptionBecomesABox) {
    testsupport::RecordingHost host;
    Thrower t;
    QEvent ev(QEvent::User);
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&t, &ev));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].prompt,
              "The action stopped with an unexpected error (number -2147210503): statement gone.");
    EXPECT_EQ(host.boxes[0].title, "Vantorel");
    // The loop still delivers events afterwards.
    QEvent again(static_cast<QEvent::Type>(QEvent::User + 1));
    // Thrower passes this event type on to QObject, so the count of boxes stays at one.
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&t, &again));
    EXPECT_EQ(host.boxes.size(), 1u);
}

}  // namespace
