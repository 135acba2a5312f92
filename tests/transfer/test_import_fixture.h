// What the import wizard's tests share: the program's connection logged in
// to a test data source (as DB2 Universal), the frame, a private current
// directory (the error file lands there), source files written with the
// desktop engine, and driving the wizard's steps as a user would.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QListWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "deskdb/deskdb.h"
#include "gui_support.h"
#include "odbc/odbc_test_env.h"
#include "support/fixture_sql.h"
#include "transfer/ImpWiz.h"
#include "transfer/ImpWiz2.h"
#include "transfer/ImpWiz3.h"
#include "transfer/ImpWiz4.h"
#include "transfer/ImportStatus.h"
#include "transfer/import_engine.h"

namespace importtest {

using odbctest::Db;

// The data sources of the import tests: the run's DSN file copied into a
// file of this test program, with sections of its own added (pg with the
// other Protocols of psqlODBC, a SQLite file of this program alone). The
// run's file stays as it is, so that other test programs never see them.
inline std::string PrivateLiteDb() {
    return (std::filesystem::temp_directory_path() / ("vt-import-" + std::to_string(::getpid()) + ".db")).string();
}

// pg describing BOOLEAN columns and markers as BIT.
inline constexpr const char* kPgBitDsn = "pg_bools_as_bit";

// The test program's SQLite file through a data source that waits only
// 100 ms for a lock another connection holds.
inline constexpr const char* kQuickLiteDsn = "lite_import_quick";

inline void UsePrivateDsnFile() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string ini = testsupport::RequiredEnv("ODBCINI");
    std::ifstream in(ini);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto section = [&](const std::string& base, const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& edits) {
        size_t at = all.find("[" + base + "]");
        if (at == std::string::npos) return std::string();
        size_t end = all.find("\n[", at + 1);
        std::string sec = all.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        sec.replace(0, base.size() + 2, "[" + name + "]");
        for (const auto& [key, line] : edits) {
            size_t p = sec.find("\n" + key + "=");
            if (p == std::string::npos) {
                sec += "\n" + line;
                continue;
            }
            size_t e = sec.find('\n', p + 1);
            sec.replace(p + 1, (e == std::string::npos ? sec.size() : e) - p - 1, line);
        }
        return "\n" + sec + "\n";
    };
    std::string pg = testsupport::PgDsn().dsn, lite = testsupport::LiteDsn().dsn;
    std::string extra = section(pg, "pg_protocol_0", {{"Protocol", "Protocol=7.4-0"}}) +
                        section(pg, "pg_protocol_1", {{"Protocol", "Protocol=7.4-1"}}) +
                        section(pg, kPgBitDsn, {{"BoolsAsChar", "BoolsAsChar=0"}}) +
                        section(lite, "lite_import", {{"Database", "Database=" + PrivateLiteDb()}}) +
                        section(lite, "lite_import_quick",
                                {{"Database", "Database=" + PrivateLiteDb()}, {"Timeout", "Timeout=100"}});
    std::string mine = (std::filesystem::temp_directory_path() / ("vt-import-" + std::to_string(::getpid()) + ".ini")).string();
    std::ofstream(mine) << all << extra;
    ::setenv("ODBCINI", mine.c_str(), 1);
}

// pg with another Protocol (psqlODBC's rollback on error).
inline std::string PgWithProtocol(const std::string& protocol) {
    if (protocol == "7.4-2") return testsupport::PgDsn().dsn;
    return "pg_protocol_" + protocol.substr(4);
}

// What the status window showed at each repaint.
struct Shown {
    std::string caption, read, written, errors;
};

class ImportTest : public guitest::GuiTest {
protected:
    void Login(Db d, const std::string& dsn = {}) {
        db = d;
        UsePrivateDsnFile();
        odbctest::EnsureEnv();
        auto info = odbctest::Dsn(d);
        auto rawInfo = info;
        if (d == Db::Lite) {
            // A SQLite file of this test program alone: the copy's one
            // transaction neither waits for other programs nor holds them up.
            rawInfo.dsn = info.dsn = "lite_import";
        }
        if (!dsn.empty()) info.dsn = dsn;
        ASSERT_TRUE(vt::gCon()->Connect(info.dsn, info.uid, info.pwd)) << "VBerr " << vt::gCon()->VBerr;
        raw = std::make_unique<testsupport::RawConnection>(rawInfo);
        ASSERT_TRUE(raw->ok()) << raw->error();
        if (d == Db::Pg) {
            raw->exec("SET lock_timeout = '10s'");
            InstallDouble();
        }
        vt::gQualSep = vt::Variant(".");
        vt::gUniversal = 1;
        vt::gCon()->SetACOn();
        oldDir = std::filesystem::current_path();
        std::filesystem::current_path(dir.path().toStdString());
        vt::ImportStatus::OnRefresh = [this](const vt::ImportStatus& s) {
            shown.push_back({s.windowTitle().toStdString(), s.rRead->text().toStdString(),
                             s.rWrite->text().toStdString(), s.rError->text().toStdString()});
        };
        OpenFrame();
    }
    void TearDown() override {
        vt::ImportStatus::OnRefresh = nullptr;
        host->pump = [] { QCoreApplication::processEvents(); };
        GuiTest::TearDown();
        if (!tables.empty()) raw->dropTables(tables);
        raw.reset();
        if (!oldDir.empty()) std::filesystem::current_path(oldDir);
        if (db == Db::Lite) std::filesystem::remove(PrivateLiteDb());
    }

    // The DOUBLE type of the generated CREATE TABLE texts (loaded once per
    // server by the superuser over the server's socket).
    static void InstallDouble() {
        std::string cmd = "psql -q -v ON_ERROR_STOP=1 -h \"" + testsupport::RequiredEnv("VANTOREL_PG_SOCKET_DIR") +
                          "\" -p " + testsupport::RequiredEnv("VANTOREL_PG_PORT") + " -U postgres " +
                          testsupport::RequiredEnv("VANTOREL_PG_DB") + " -f \"" VANTOREL_FIXTURES
                          "/import/pg_double.sql\" >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // A table name of this test, dropped at its end (created by the test
    // when columns are given, else by the import).
    std::string Table(const std::string& stem, const std::string& columns = {}) {
        std::string name = odbctest::UniqueName(stem);
        if (!columns.empty()) raw->exec("CREATE TABLE " + Qualified(name) + " (" + columns + ")");
        tables.push_back(Qualified(name));
        return name;
    }
    std::string Lib() const { return db == Db::Pg ? "public" : "main"; }
    std::string Qualified(const std::string& t) const { return Lib() + "." + t; }

    int64_t Rows(const std::string& table) {
        auto r = raw->query("SELECT COUNT(*) FROM " + Qualified(table));
        return r.empty() || !r[0][0] ? -1 : std::stoll(*r[0][0]);
    }
    std::vector<std::vector<std::optional<std::string>>> Query(const std::string& sql) { return raw->query(sql); }

    // The error file's lines (without their CR LF); a line without CR LF
    // fails the test.
    std::vector<std::string> ErrorLines() {
        std::ifstream in(vt::kImportErrorFile, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        std::vector<std::string> lines;
        size_t p = 0;
        while (p < all.size()) {
            size_t e = all.find("\r\n", p);
            if (e == std::string::npos) {
                ADD_FAILURE() << "error file line without CR LF: " << all.substr(p);
                break;
            }
            lines.push_back(all.substr(p, e - p));
            p = e + 2;
        }
        return lines;
    }
    bool ErrorFileExists() const { return std::filesystem::exists(vt::kImportErrorFile); }

    // A CSV file in the test's folder.
    std::string WriteCsv(const std::string& name, const std::string& text) {
        std::string path = (std::filesystem::path(dir.path().toStdString()) / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // n records "k,name k,k*1.5,date" with a header.
    std::string NumberedCsv(const std::string& name, int n, const std::function<std::string(int)>& row = {}) {
        std::ostringstream s;
        s << "id,name,amount,day\r\n";
        for (int k = 1; k <= n; ++k) {
            if (row) s << row(k) << "\r\n";
            else s << k << ",name " << k << "," << k << ".5,2024-01-" << (k % 28 + 1 < 10 ? "0" : "") << (k % 28 + 1) << "\r\n";
        }
        return WriteCsv(name, s.str());
    }

    // Step 1 for a source: the kind, the file the dialog answers (nullopt:
    // none asked), the table the chooser answers (empty: no chooser).
    vt::ImpWiz* Step1(const std::string& kind, const std::optional<std::string>& file,
                      const std::string& chooserTable = {}) {
        if (file) host->fileAnswers.push_back(*file);
        if (!chooserTable.empty()) AnswerChooser(chooserTable);
        vt::ImpWiz::Instance()->ImportType = vt::Variant(kind);
        vt::ImpWiz* w = vt::ImpWiz::ShowWizard();
        w->OpenIsam();
        host->pump = [] { QCoreApplication::processEvents(); };
        guitest::Settle();
        return vt::ImpWiz::IfOpen();
    }
    // The chooser, when it shows, picks table (or cancels when table is "-").
    void AnswerChooser(const std::string& table) {
        host->pump = [table] {
            QCoreApplication::processEvents();
            auto* c = vt::ImpWizGetTableName::IfOpen();
            if (!c || !c->isVisible()) return;
            if (table == "-") {
                c->Command3_Click();
                return;
            }
            auto items = c->List1->findItems(QString::fromStdString(table), Qt::MatchExactly);
            if (items.isEmpty()) {
                std::string have;
                for (int i = 0; i < c->List1->count(); ++i) have += " [" + c->List1->item(i)->text().toStdString() + "]";
                ADD_FAILURE() << "no table " << table << " in the chooser:" << have;
                c->Command3_Click();
                return;
            }
            c->List1->setCurrentItem(items.front());
            c->Command1_Click();
        };
    }
    // Selected columns: all (empty) or the names given, in order.
    static void Pick(vt::ImpWiz* w, const std::vector<std::string>& cols = {}) {
        if (cols.empty()) {
            w->Picture3_Click();
            return;
        }
        for (const auto& c : cols) {
            auto items = w->List1->findItems(QString::fromStdString(c), Qt::MatchExactly);
            ASSERT_FALSE(items.isEmpty()) << c;
            w->List1->setCurrentItem(items.front());
            w->List1_DblClick();
        }
    }
    // Step 1's Next Step and step 2 with the library and table.
    void ToTarget(vt::ImpWiz* w, const std::string& table) {
        w->Command1_Click();
        guitest::Settle();
        vt::ImpWiz2* w2 = vt::ImpWiz2::IfOpen();
        ASSERT_TRUE(w2);
        w2->Lib->setText(QString::fromStdString(Lib()));
        w2->Table->setText(QString::fromStdString(table));
        w2->Command1_Click();
        guitest::Settle();
    }
    // Step 1's Next Step and step 2 into a table that exists: the mapping
    // step (nullptr when it did not open).
    vt::ImpWiz4* ToMapping(vt::ImpWiz* w, const std::string& table) {
        ToTarget(w, table);
        return vt::ImpWiz4::IfOpen();
    }
    // Steps 1 and 2 for a text file, all its columns, into a new table:
    // step 3 (nullptr, failing the test, when it did not open).
    vt::ImpWiz3* ToNewTable(const std::string& file, const std::string& table) {
        vt::ImpWiz* w = Step1("Text;", file);
        if (!w) {
            ADD_FAILURE() << "step 1 did not open for " << file;
            return nullptr;
        }
        Pick(w);
        ToTarget(w, table);
        return vt::ImpWiz3::IfOpen();
    }
    // The generated CREATE TABLE with its id column as the primary key (a
    // repeated id then fails its execution).
    static void KeyOnId(vt::ImpWiz3* w3) {
        QString create = w3->Text1->toPlainText();
        create.replace(QStringLiteral("id  INTEGER"), QStringLiteral("id  INTEGER PRIMARY KEY"));
        w3->Text1->setPlainText(create);
    }
    // Import! of step 3 with the rows per bind.
    void Import(const std::string& rowsPerBind) {
        vt::ImpWiz3* w3 = vt::ImpWiz3::IfOpen();
        ASSERT_TRUE(w3);
        w3->Text2->setText(QString::fromStdString(rowsPerBind));
        w3->Command1_Click();
        guitest::Settle();
    }
    // A whole new-table import of a file.
    void ImportNew(const std::string& kind, const std::optional<std::string>& file, const std::string& table,
                   const std::string& rowsPerBind, const std::string& chooserTable = {}) {
        vt::ImpWiz* w = Step1(kind, file, chooserTable);
        ASSERT_TRUE(w);
        Pick(w);
        ToTarget(w, table);
        Import(rowsPerBind);
    }

    // Records read = rows in the table + lines in the error file.
    void ExpectAccounted(const std::string& table) {
        const vt::ImportRun& run = vt::ImportLastRun();
        size_t lines = ErrorFileExists() ? ErrorLines().size() : 0;
        EXPECT_EQ(run.read, Rows(table) + static_cast<int64_t>(lines)) << table;
    }

    // The message boxes shown (the host records file dialogs too).
    std::vector<testsupport::RecordedBox> MsgBoxes() const {
        std::vector<testsupport::RecordedBox> out;
        for (const auto& b : host->boxes)
            if (b.kind == "msgbox") out.push_back(b);
        return out;
    }

    bool AutoCommitOn() {
        SQLUINTEGER v = 0;
        SQLGetConnectOption(vt::gCon()->Handle(), SQL_AUTOCOMMIT, &v);
        return v == SQL_AUTOCOMMIT_ON;
    }

    Db db = Db::Pg;
    std::unique_ptr<testsupport::RawConnection> raw;
    std::vector<std::string> tables;
    std::vector<Shown> shown;
    std::filesystem::path oldDir;
};

class ImportBoth : public ImportTest, public ::testing::WithParamInterface<Db> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        Login(GetParam());
    }
};

// A pair of the mapping step: the source column, the target column, Add.
inline void Pair(vt::ImpWiz4* w4, const std::string& src, const std::string& dst) {
    auto a = w4->List1->findItems(QString::fromStdString(src), Qt::MatchExactly);
    auto b = w4->List2->findItems(QString::fromStdString(dst), Qt::MatchExactly);
    ASSERT_FALSE(a.isEmpty()) << src;
    ASSERT_FALSE(b.isEmpty()) << dst;
    w4->List1->setCurrentItem(a.front());
    w4->List2->setCurrentItem(b.front());
    w4->cbAddRelationship_Click();
}

class ImportPg : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        Login(Db::Pg);
    }
};

}  // namespace importtest
