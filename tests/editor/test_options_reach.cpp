// What the options panel saves reaches the windows that read it from then
// on: the editor's next fetch uses the new row-set size and announces the
// new data window rows.
#include <QLineEdit>

#include "run_fixture.h"
#include "session/globals.h"
#include "shell/frmOptions.h"
#include "ui/flexgrid.h"

using namespace runtest;

namespace {

// Saves two pairs of settings through the options panel and runs the same query after each, in one
// editor that stays open, to check that new values take effect without reopening it.
class OptionsReach : public EditorRun {
protected:
    void SetUp() override {
        EditorRun::SetUp();
        Login(Db::Pg);
        vt::gDatabaseDir = vt::Variant("/tmp/");
        vt::gLongVarChars = vt::Variant(int32_t{500});
    }
};

TEST_F(OptionsReach, NextRunUsesTheSavedRowSetAndWindowRows) {
    // 100 rows exceed both row-set sizes, so the setting limits the fetch and not the data.
    auto* ed = NewEditor(QStringLiteral("select g from generate_series(1, 100) g;"));
    // Triggered once, outside the loop: a second trigger would switch the data window off again.
    ed->data_window->trigger();
    for (auto [rowSet, windowRows] : {std::pair{7, 40}, std::pair{30, 1000}}) {
        SCOPED_TRACE(rowSet);
        auto* f = vt::frmOptions::Instance();
        f->show();
        guitest::Settle();
        f->Text1->setText(QString::number(rowSet));
        f->Text2->setText(QString::number(windowRows));
        f->Command1_Click();
        guitest::Settle();
        // A successful save closes the panel; otherwise the message shows the last box's prompt.
        ASSERT_EQ(vt::frmOptions::IfOpen(), nullptr) << host->boxes.size() << " " << (host->boxes.empty() ? "" : host->boxes.back().prompt);
        EXPECT_EQ(vt::gDataWindowRows, windowRows);

        // Windows of the previous pass must go first, or the count below would exceed one.
        for (auto* w : Windows<vt::dwf>()) w->close();
        guitest::Settle();
        ed->exe_current->trigger();
        guitest::Settle();
        EXPECT_EQ(Boxes(), 0);
        EXPECT_EQ(Panel(ed, 6), std::to_string(rowSet));
        auto windows = Windows<vt::dwf>();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0]->dwg->Rows() - 1, rowSet) << "the first row set below the header";
    }
}

}  // namespace
