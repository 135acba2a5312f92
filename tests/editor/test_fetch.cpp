// The fetch after a query in the editor window (status panels only, or the
// hand-off to a data window) and the speed test, against the real drivers.
#include <algorithm>

#include "run_fixture.h"
#include "common/convert.h"
#include "common/format.h"
#include "ui/flexgrid.h"

using namespace runtest;

namespace {

// Runs queries through the editor's menu actions and compares the status panels, message boxes and
// data window with tables of expected values, once per data source. Login connects and opens the
// frame; each case then sets the fetch globals, opens a fresh editor, fills the panels with a
// marker, triggers the action and closes what it opened. The globals are shared program state, so
// a case has to set the ones it depends on before triggering.
class FetchBoth : public EditorRun, public ::testing::WithParamInterface<Db> {
protected:
    // Login saves the fetch globals before the cases overwrite them, and TearDown puts them back,
    // so the tests need no restoring of their own, even when an ASSERT ends them early.
    void SetUp() override {
        EditorRun::SetUp();
        Login(GetParam());
    }
    // A query of n narrow rows (g = 1..n, t = 'r' || g), optionally filtered.
    std::string Rows(int n, const std::string& where = "") const {
        // The recursive query sits inside the FROM clause so that the text still starts with
        // "select"; the speed test refuses a statement that starts with WITH. It also lets the
        // filter be appended the same way for both sources. The recursive form yields at least one
        // row, even for n below 1.
        std::string sql = db == Db::Pg ? "select g, ('r' || g)::varchar(10) as t from generate_series(1, " + std::to_string(n) + ") g"
                                       : "select g, 'r' || g as t from (with recursive c(g) as (select 1 union all "
                                         "select g + 1 from c where g < " +
                                             std::to_string(n) + ") select g from c)";
        return sql + (where.empty() ? "" : " where " + where);
    }
};
INSTANTIATE_TEST_SUITE_P(Db, FetchBoth, ::testing::Values(Db::Pg, Db::Lite), odbctest::ParamName);

}  // namespace

TEST_P(FetchBoth, AfterTheExecution) {
    struct Case {
        const char* what;
        std::string sql;
        bool ext, window;
        int gridRows;  // data rows of the data window; -1: no window
        const char* rows;
        const QRegularExpression* fetchForm;  // panel 4; nullptr: "0"
        const char* render;                   // panel 7; nullptr: a render time
    };
    // Login leaves the data window limit at 500, so 1200 rows end as 500 with block fetching, and
    // as a single row without it. A leading comment is enough for a query to count as neither
    // SELECT nor WITH: the window opens, but without data rows.
    const Case cases[] = {
        {"1200 rows in row sets of 500", Rows(1200), true, true, 500, "500", &kFetchForm, nullptr},
        {"window off", Rows(1200), true, false, -1, "500", &kSecondsForm, "0.00000"},
        {"no rows", Rows(10, "g < 0"), true, true, 0, "0", nullptr, nullptr},
        {"extended fetch off", Rows(1200), false, true, 1, "1", &kFetchForm, nullptr},
        {"not SELECT or WITH", "/* c */ " + Rows(1200), true, true, 0, "0", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::gExtFetch = c.ext;
        auto* ed = NewEditor(QString::fromStdString(c.sql + ";"));
        if (c.window) ed->data_window->trigger();
        // Also proves that a new editor starts with the option off, since the cases without a
        // window don't touch it.
        ASSERT_EQ(ed->data_window->isChecked(), c.window);
        // A panel the run doesn't write keeps the "x" and fails the comparisons below.
        SetPanels(ed, "x");
        ed->exe_current->trigger();
        EXPECT_EQ(Boxes(), 0);
        EXPECT_EQ(Panel(ed, 1), "Status...");
        EXPECT_EQ(Panel(ed, 6), c.rows);
        if (c.fetchForm)
            EXPECT_TRUE(c.fetchForm->match(ed->mSB->Text(4)).hasMatch()) << Panel(ed, 4);
        else
            EXPECT_EQ(Panel(ed, 4), "0");
        if (c.render)
            EXPECT_EQ(Panel(ed, 7), c.render);
        else
            EXPECT_TRUE(kRenderForm.match(ed->mSB->Text(7)).hasMatch()) << Panel(ed, 7);
        // The expected rate is worked out from the time as panel 4 shows it: 500 rows in 0.250000
        // seconds give 2000. A time that shows as zero or can't be parsed becomes 0 and takes the
        // other branch, which avoids the division.
        const double f = vt::ParseNumber(Panel(ed, 4)).value_or(0);
        const int rows = std::stoi(c.rows);
        if (rows >= 1 && f > 0)
            EXPECT_EQ(Panel(ed, 5), vt::FormatOrEmpty(vt::Variant(rows / f), std::string("##,###.###")).Text());
        else
            EXPECT_EQ(Panel(ed, 5), "0.00000");

        auto windows = Windows<vt::dwf>();
        if (c.gridRows < 0) {
            EXPECT_TRUE(windows.empty());
        } else {
            ASSERT_EQ(windows.size(), 1u);
            vt::ui::FlexGrid* g = windows[0]->dwg;
            EXPECT_EQ(g->Rows() - 1, c.gridRows) << "below the header row";
            // An empty result still has its header row, but that row isn't fixed.
            EXPECT_EQ(g->FixedRows(), c.gridRows > 0 ? 1 : 0);
            EXPECT_EQ(g->Cols(), 3) << "row numbers and the two columns";
            if (c.gridRows > 0) {
                EXPECT_EQ(g->TextMatrix(1, 1), "1");
                EXPECT_EQ(g->TextMatrix(c.gridRows, 2), "r" + std::to_string(c.gridRows));
            }
            // Closed here because the next case expects to find exactly one data window, or none.
            windows[0]->close();
        }
        ed->close();
        guitest::Settle();
    }
}

TEST_P(FetchBoth, SpeedTest) {
    struct Case {
        const char* what;
        std::string sql;
        bool ext;
        int block, target;
        const char* box;     // nullptr: none
        const char* status;  // panel 1
        const char* rows;    // panel 6
        int counted;         // rows the rate is computed from (0: none)
    };
    // With single fetching, 250 rows leave "200" in panel 6 while the rate still uses all 250,
    // hence the separate counted field. Blocks of 300 reach 900 after three fetches, short of the
    // target of 1000, so a fourth brings 1200.
    const Case cases[] = {
        {"WITH refused", "with q as (select 1 as g) select g from q", true, 500, 10000,
         "You can only Speed Test SELECT statements!", "Preparing", "x", 0},
        {"no rows, block fetch", Rows(10, "g < 0"), true, 500, 10000, "No Rows!", "Fetching 10000 target rows", "0", 0},
        {"no rows, single fetch", Rows(10, "g < 0"), false, 500, 10000, "No Rows!", "Fetching 10000 target rows", "0", 0},
        {"250 rows by single fetch", Rows(250), false, 500, 10000, nullptr, "Status...", "200", 250},
        {"250 rows by block fetch", Rows(250), true, 500, 10000, nullptr, "Status...", "250", 250},
        {"the target ends single fetching", Rows(1200), false, 500, 300, nullptr, "Status...", "300", 300},
        {"blocks may overshoot the target", Rows(1200), true, 300, 1000, nullptr, "Status...", "1200", 1200},
        {"a target of 0", Rows(250), true, 500, 0, nullptr, "Status...", "x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::gExtFetch = c.ext;
        vt::gExtFetchRows = vt::Variant(int32_t(c.block));
        vt::gSpeedTestRows = c.target;
        // The host outlives the cases, so boxes from earlier ones would otherwise be counted
        // again.
        host->boxes.clear();
        auto* ed = NewEditor(QString::fromStdString(c.sql + ";"));
        SetPanels(ed, "x");
        ed->mnu_speed_test->trigger();
        if (c.box) {
            ASSERT_EQ(host->boxes.size(), 1u);
            EXPECT_EQ(host->boxes[0].prompt, c.box);
            // The std::string makes this compare text; two const char pointers would compare
            // addresses.
            const bool refused = c.status == std::string("Preparing");
            EXPECT_EQ(host->boxes[0].style, refused ? vt::vbOKOnly | vt::vbQuestion : vt::vbOKOnly);
            EXPECT_EQ(host->boxes[0].title, refused ? "User Error" : host->title);
        } else {
            EXPECT_EQ(Boxes(), 0);
        }
        EXPECT_EQ(Panel(ed, 1), c.status);
        EXPECT_EQ(Panel(ed, 6), c.rows);
        EXPECT_EQ(Panel(ed, 7), "x") << "the speed test leaves the render time";
        if (!c.box) {
            EXPECT_TRUE(kSecondsForm.match(ed->mSB->Text(4)).hasMatch()) << Panel(ed, 4);
        }
        const double f = vt::ParseNumber(Panel(ed, 4)).value_or(0);
        // Unlike a normal run, which shows "0.00000", the speed test leaves panel 5 untouched when
        // there is no rate to compute.
        if (c.counted >= 1 && f > 0)
            EXPECT_EQ(Panel(ed, 5), vt::FormatOrEmpty(vt::Variant(c.counted / f), std::string("##,###.###")).Text());
        else
            EXPECT_EQ(Panel(ed, 5), "x");
        EXPECT_TRUE(Windows<vt::dwf>().empty());
        ed->close();
        guitest::Settle();
    }
}

// Row by row, the speed test keeps the hourglass up over its whole loop: the
// pointer is switched as often for 1000 rows as for 100, and is back after.
TEST_P(FetchBoth, SpeedTestRowByRowSwitchesThePointerOnce) {
    vt::gExtFetch = false;
    std::vector<size_t> switches;
    for (int target : {100, 1000}) {
        SCOPED_TRACE(target);
        vt::gSpeedTestRows = target;
        auto* ed = NewEditor(QString::fromStdString(Rows(1200) + ";"));
        // Cleared after the editor is open, so that only pointer changes from the speed test are
        // counted.
        host->pointerHistory.clear();
        ed->mnu_speed_test->trigger();
        EXPECT_EQ(Boxes(), 0);
        EXPECT_EQ(Panel(ed, 6), std::to_string(target));
        switches.push_back(static_cast<size_t>(
            std::count(host->pointerHistory.begin(), host->pointerHistory.end(), int{vt::vbHourglass})));
        EXPECT_EQ(host->MousePointer(), vt::vbDefault);
        ed->close();
        guitest::Settle();
    }
    // Without this check, two counts of zero would pass the comparison below.
    EXPECT_GE(switches[0], 1u) << "the hourglass showed";
    EXPECT_EQ(switches[1], switches[0]) << "switched for every row";
}
