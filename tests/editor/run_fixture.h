// What the tests of running statements in the editor share: the frame with
// the program's connection logged in to one of the test data sources, an
// editor window, scratch tables, and answering the parameter dialog from
// inside the editor's wait.
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"
#include "odbc/odbc_test_env.h"
#include "odbc/odbcstmt.h"
#include "ui/status_panels.h"
#include "views/datawindow.h"
#include "views/parmdialogs.h"

namespace runtest {

using odbctest::Db;

// The forms of the panels' numbers (with "." and "," of en_US).
inline const QRegularExpression kSecondsForm(QStringLiteral("^\\d*\\.\\d{0,7}$"));      // ##.#######
inline const QRegularExpression kRateForm(QStringLiteral("^(\\d{1,3}(,\\d{3})*)?\\.\\d{0,3}$"));  // ##,###.###
inline const QRegularExpression kFetchForm(QStringLiteral("^\\d+\\.\\d{6}$"));          // ##0.000000
inline const QRegularExpression kRenderForm(QStringLiteral("^\\d{1,3}(,\\d{3})*\\.\\d{3}$"));  // ##,##0.000

class EditorRun : public guitest::GuiTest {
protected:
    void Login(Db d) {
        db = d;
        odbctest::EnsureEnv();
        auto info = odbctest::Dsn(d);
        ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd)) << "VBerr " << vt::gCon()->VBerr;
        raw = std::make_unique<testsupport::RawConnection>(info);
        ASSERT_TRUE(raw->ok()) << raw->error();
        if (d == Db::Pg) raw->exec("SET lock_timeout = '10s'");
        loggedIn = true;
        saved = {vt::gExtFetch, vt::gExtFetchRows, vt::gDataWindowRows, vt::gSpeedTestRows};
        vt::gExtFetch = true;
        vt::gExtFetchRows = vt::Variant(int32_t{500});
        vt::gDataWindowRows = 500;
        vt::gSpeedTestRows = 10000;
        OpenFrame();
    }
    void TearDown() override {
        host->pump = [] { QCoreApplication::processEvents(); };
        // The frame goes first and disconnects, so that no open cursor of
        // the program holds a lock on the tables dropped below.
        GuiTest::TearDown();
        if (!tables.empty()) raw->dropTables(tables);
        raw.reset();
        if (!loggedIn) return;
        vt::gExtFetch = saved.ext;
        vt::gExtFetchRows = saved.extRows;
        vt::gDataWindowRows = saved.dwRows;
        vt::gSpeedTestRows = saved.speedRows;
    }

    vt::form1* NewEditor(const QString& text) {
        vt::MainMdi::IfOpen()->mnuMdiNew->trigger();
        guitest::Settle();
        auto* ed = guitest::Editors().back();
        ed->SetText(text);
        ed->SetSel(0, 0);
        return ed;
    }
    // A table of this test, dropped at its end.
    std::string Table(const std::string& stem, const std::string& columns) {
        std::string name = odbctest::UniqueName(stem);
        raw->exec("CREATE TABLE " + name + " (" + columns + ")");
        tables.push_back(name);
        return name;
    }
    // The first column of the first row of a query over the plain
    // connection, after the program's connection has committed.
    std::string Scalar(const std::string& sql) {
        vt::gCon()->Commit();
        auto rows = raw->query(sql);
        if (rows.empty() || rows[0].empty() || !rows[0][0]) return "<none>";
        return *rows[0][0];
    }
    static std::string Panel(vt::form1* ed, int i) { return ed->mSB->Text(i).toStdString(); }
    static void SetPanels(vt::form1* ed, const QString& text) {
        for (int i = 1; i <= 7; ++i) ed->mSB->SetText(i, text);
    }
    int Boxes() const { return static_cast<int>(host->Prompts().size()); }

    // Runs act on every parameter dialog that shows while the editor waits,
    // once for each dialog.
    void OnDialog(std::function<void(vt::fBindParms*)> act) {
        host->pump = [this, act] {
            QCoreApplication::processEvents();
            for (QWidget* w : QApplication::allWidgets()) {
                auto* d = qobject_cast<vt::fBindParms*>(w);
                if (!d || d->IAMDone || !d->isVisible()) continue;
                bool known = false;
                for (const auto& s : seen) known = known || s.data() == d;
                if (known) {
                    // Answered, yet still waiting: a refused value. Cancel
                    // it so that the test ends instead of waiting forever.
                    ADD_FAILURE() << "the dialog kept waiting; last box: "
                                  << (host->Prompts().empty() ? "none" : host->Prompts().back());
                    d->Command2_Click();
                    return;
                }
                seen.emplace_back(d);
                act(d);
                return;
            }
        };
    }
    // Types values into the first visible rows of a dialog.
    static void Type(vt::fBindParms* d, const std::vector<std::string>& values) {
        for (size_t i = 0; i < values.size(); ++i) d->BindData[i]->setText(QString::fromStdString(values[i]));
    }

    // The frame's open windows of a kind.
    template <class W>
    static std::vector<W*> Windows() {
        std::vector<W*> out;
        if (auto* area = vt::ui::FrameArea())
            for (auto* sub : area->subWindowList(QMdiArea::CreationOrder))
                if (auto* w = qobject_cast<W*>(sub->widget())) out.push_back(w);
        return out;
    }

    Db db = Db::Pg;
    bool loggedIn = false;
    std::unique_ptr<testsupport::RawConnection> raw;
    std::vector<std::string> tables;
    std::vector<QPointer<vt::fBindParms>> seen;
    struct Saved {
        bool ext;
        vt::Variant extRows;
        int32_t dwRows, speedRows;
    } saved{};
};

}  // namespace runtest
