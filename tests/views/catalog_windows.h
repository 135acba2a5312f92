// What the tests of the columns window and the table information window
// share: the frame with the program's connection and statement logged in to
// a test data source, the fixture tables in a schema (PostgreSQL) or under a
// name prefix (SQLite) of the test's own, and reading the windows' grids.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui_support.h"
#include "odbc/odbc_test_env.h"
#include "support/fixture_sql.h"
#include "ui/flexgrid.h"
#include "views/frmTableInfo.h"
#include "views/outview.h"

namespace catalogtest {

using odbctest::Db;

// The texts of a grid row, from column 0.
inline std::vector<std::string> Row(const vt::ui::FlexGrid* g, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < g->Cols(); ++c) out.push_back(g->TextMatrix(r, c));
    return out;
}

// The data rows of a grid (below the fixed row), each as its texts.
inline std::vector<std::vector<std::string>> DataRows(const vt::ui::FlexGrid* g) {
    std::vector<std::vector<std::string>> out;
    for (int r = g->FixedRows(); r < g->Rows(); ++r) out.push_back(Row(g, r));
    return out;
}

inline std::vector<std::string> Items(const QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

// An SQLite data source of a test's own, in a private copy of the user's
// ODBC file that ODBCINI names until the object goes. Each SQLConnect reads
// the file anew.
class PrivateSqliteSource {
public:
    explicit PrivateSqliteSource(const std::string& options = "") {
        EXPECT_TRUE(dir_.isValid());
        db = dir_.filePath(QStringLiteral("private.db")).toStdString();
        std::string ini = dir_.filePath(QStringLiteral("odbc.ini")).toStdString();
        oldIni_ = testsupport::RequiredEnv("ODBCINI");
        std::ifstream in(oldIni_);
        std::stringstream copy;
        copy << in.rdbuf();
        static int made = 0;
        dsn = "private_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
        std::ofstream(ini) << copy.str() << "\n[" << dsn << "]\nDriver=SQLITE3\nDatabase=" << db << "\nTimeout=2000\n"
                           << options;
        setenv("ODBCINI", ini.c_str(), 1);
    }
    ~PrivateSqliteSource() { setenv("ODBCINI", oldIni_.c_str(), 1); }
    testsupport::DsnInfo Info() const { return {dsn, "", ""}; }

    std::string db, dsn;

private:
    QTemporaryDir dir_;
    std::string oldIni_;
};

class CatalogWindows : public guitest::GuiTest, public ::testing::WithParamInterface<Db> {
protected:
    void SetUp() override {
        guitest::GuiTest::SetUp();
        // SQLite on a file of the test's own: its tables and their locks
        // stay out of the other tests' way.
        if (!IsPg()) lite = std::make_unique<PrivateSqliteSource>("SyncPragma=OFF\n");
        Login(IsPg() ? odbctest::Dsn(GetParam()) : lite->Info());
        if (HasFailure()) return;
        // PostgreSQL folds unquoted names to lower case.
        prefix = "f_" + std::to_string(::getpid()) + "_" + std::to_string(++counter()) + (IsPg() ? "" : "_");
        Load(prefix);
    }
    void TearDown() override {
        if (auto* w = vt::outview::IfOpen()) w->close();
        if (auto* w = vt::frmTableInfo::IfOpen()) w->close();
        // The frame goes first and disconnects, so that nothing of the
        // program holds a lock on what is dropped below.
        guitest::GuiTest::TearDown();
        if (!raw) {
            lite.reset();
            return;
        }
        for (auto it = drops.rbegin(); it != drops.rend(); ++it) {
            try {
                raw->exec(*it);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        raw.reset();
        lite.reset();
    }

    // The program's connection and statement on a data source, as the
    // login leaves them, and the frame.
    void Login(const testsupport::DsnInfo& info) {
        odbctest::EnsureEnv();
        ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd)) << "VBerr " << vt::gCon()->VBerr;
        ASSERT_TRUE(vt::gStmt()->Make(vt::gCon()));
        vt::gQualSep = vt::Variant(".");
        raw = std::make_unique<testsupport::RawConnection>(info);
        ASSERT_TRUE(raw->ok()) << raw->error();
        if (GetParam() == Db::Pg) raw->exec("SET lock_timeout = '10s'");
        OpenFrame();
    }

    // The fixture tables under a schema or prefix, dropped at the end.
    void Load(const std::string& where) {
        for (const std::string& s : testsupport::FixtureStatements(IsPg() ? "tableinfo_pg.sql" : "tableinfo_lite.sql", where))
            raw->exec(s);
        if (IsPg()) {
            drops.push_back("DROP SCHEMA " + where + " CASCADE");
        } else {
            for (const char* t : {"child", "node", "bare", "Straße", "parent"})
                drops.insert(drops.begin(), "DROP TABLE \"" + where + t + "\"");
        }
    }

    bool IsPg() const { return GetParam() == Db::Pg; }
    // A fixture table's name as the catalog lists it, and its library.
    std::string T(const std::string& stem) const { return (IsPg() ? std::string("ti_") : prefix) + stem; }
    std::string Lib() const { return IsPg() ? prefix : std::string(); }
    std::string Qual() const { return IsPg() ? testsupport::RequiredEnv("VANTOREL_PG_DB") : std::string(); }

    // The columns window, open and loaded.
    vt::outview* Columns() {
        vt::outview::ShowWindow();
        guitest::Settle();
        return vt::outview::IfOpen();
    }
    // The columns window pointed at a fixture table by typing.
    vt::outview* ColumnsOn(const std::string& stem) {
        vt::outview* w = Columns();
        if (!w) return nullptr;
        if (IsPg()) w->Libs->setEditText(QString::fromStdString(Lib()));
        w->tables->setEditText(QString::fromStdString(T(stem)));
        return w;
    }

    static int& counter() {
        static int n = 0;
        return n;
    }

    std::string prefix;
    std::unique_ptr<PrivateSqliteSource> lite;
    std::unique_ptr<testsupport::RawConnection> raw;
    std::vector<std::string> drops;
};

}  // namespace catalogtest
