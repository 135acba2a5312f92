// Failed executions: a failed block leaves none of its rows whatever the
// driver, its Protocol and the autocommit state; the error file's lines;
// records read = rows in the table + lines in the error file.
#include "odbc/odbcstmt.h"
#include "test_import_fixture.h"

using namespace importtest;

namespace {

struct TxCase {
    Db db;
    const char* protocol;  // psqlODBC's rollback on error
    bool autoCommit;
};

void PrintTo(const TxCase& c, std::ostream* os) {
    *os << odbctest::DbName(c.db);
    if (c.db == Db::Pg) *os << " Protocol " << c.protocol;
    *os << " autocommit " << (c.autoCommit ? "on" : "off");
}

std::string TxName(const ::testing::TestParamInfo<TxCase>& i) {
    std::string p = i.param.protocol;
    for (char& c : p)
        if (c == '.' || c == '-') c = '_';
    return std::string(odbctest::DbName(i.param.db)) + (i.param.db == Db::Pg ? "_p" + p : "") +
           (i.param.autoCommit ? "_ac_on" : "_ac_off");
}

class ImportTx : public ImportTest, public ::testing::WithParamInterface<TxCase> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        const TxCase& c = GetParam();
        Login(c.db, c.db == Db::Pg ? PgWithProtocol(c.protocol) : std::string());
        if (!c.autoCommit) {
            ASSERT_TRUE(vt::gCon()->SetACOff());
        }
    }
    // A new-table import whose id column is a primary key; dup(k) gives the
    // id of record k (a repeated id fails its execution).
    void ImportWithKey(const std::string& t, int n, const std::string& rowsPerBind, const std::function<int(int)>& id) {
        std::string file = NumberedCsv("keyed.csv", n, [&](int k) {
            return std::to_string(id(k)) + ",name " + std::to_string(k) + "," + std::to_string(k) + ".5,2024-02-03";
        });
        vt::ImpWiz3* w3 = ToNewTable(file, t);
        ASSERT_TRUE(w3);
        KeyOnId(w3);
        Import(rowsPerBind);
    }
    std::vector<std::string> Ids(const std::vector<std::string>& lines) {
        std::vector<std::string> ids;
        for (const auto& l : lines) ids.push_back(l.substr(0, l.find(',')));
        return ids;
    }
};

}  // namespace

// 600 records in blocks of 250, record 300 repeating the id of record 1:
// the second block fails whole, the first and the last stay.
TEST_P(ImportTx, FailedBlockLeavesNoneOfItsRows) {
    std::string t = Table("failblock");
    ImportWithKey(t, 600, "250", [](int k) { return k == 300 ? 1 : k; });
    EXPECT_EQ(Rows(t), 350);
    auto inBlock2 = Query("SELECT COUNT(*) FROM " + Qualified(t) + " WHERE id BETWEEN 251 AND 500");
    EXPECT_EQ(*inBlock2[0][0], "0");
    const vt::ImportRun& run = vt::ImportLastRun();
    EXPECT_EQ(run.read, 600);
    EXPECT_EQ(run.written, 350);
    EXPECT_EQ(run.errors, 1);
    auto lines = ErrorLines();
    ASSERT_EQ(lines.size(), 250u);
    EXPECT_EQ(Ids(lines).front(), "251");
    EXPECT_EQ(Ids(lines)[49], "1");  // record 300
    EXPECT_EQ(Ids(lines).back(), "500");
    EXPECT_EQ(lines[0].substr(0, 15), "251,\"name 251\",");
    ExpectAccounted(t);
    EXPECT_EQ(AutoCommitOn(), GetParam().autoCommit) << "the user's autocommit state comes back";
    auto prompts = host->Prompts();
    EXPECT_NE(std::find(prompts.begin(), prompts.end(),
                        "There were errors during the upload, would you like the bad records writted to a file?"),
              prompts.end());
    EXPECT_EQ(prompts.back(), "Errors written to Importerr.CSV in the current directory");
}

// A failed last block of 37 gives 37 lines, not a block's worth.
TEST_P(ImportTx, FailedLastBlockGivesItsOwnRecords) {
    std::string t = Table("faillast");
    ImportWithKey(t, 537, "250", [](int k) { return k == 520 ? 2 : k; });
    EXPECT_EQ(Rows(t), 500);
    EXPECT_EQ(ErrorLines().size(), 37u);
    ExpectAccounted(t);
}

// Record by record: three failed records, three lines in the order of the
// failures; the file holds this import's lines only.
TEST_P(ImportTx, FailedSingleRecordsEachFailAlone) {
    WriteCsv(vt::kImportErrorFile, "old line\r\n");
    std::string t = Table("failsingle");
    ImportWithKey(t, 40, "1", [](int k) { return k == 5 ? 1 : k == 9 ? 2 : k == 12 ? 3 : k; });
    EXPECT_EQ(Rows(t), 37);
    auto lines = ErrorLines();
    EXPECT_EQ(Ids(lines), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(vt::ImportLastRun().errors, 3);
    ExpectAccounted(t);
    EXPECT_EQ(AutoCommitOn(), GetParam().autoCommit);
}

INSTANTIATE_TEST_SUITE_P(Tx, ImportTx,
                         ::testing::Values(TxCase{Db::Pg, "7.4-2", true}, TxCase{Db::Pg, "7.4-2", false},
                                           TxCase{Db::Pg, "7.4-1", true}, TxCase{Db::Pg, "7.4-1", false},
                                           TxCase{Db::Pg, "7.4-0", true}, TxCase{Db::Pg, "7.4-0", false},
                                           TxCase{Db::Lite, "", true}, TxCase{Db::Lite, "", false}),
                         TxName);

// The error file of a block import run twice holds both runs' records.
TEST_P(ImportBoth, BlockErrorFileGrowsRunByRun) {
    for (int run = 0; run < 2; ++run) {
        std::string t = Table("twice");
        std::string file = NumberedCsv("twice.csv", 30);
        vt::ImpWiz3* w3 = ToNewTable(file, t);
        ASSERT_TRUE(w3);
        // The name column is too narrow for every record: each block fails.
        w3->Text1->setPlainText(QString::fromStdString("Create Table " + Qualified(t) +
                                                       " (id INTEGER, name CHAR(3) CHECK (length(name) <= 3), amount DOUBLE, day DATE)"));
        Import("10");
        EXPECT_EQ(Rows(t), 0);
        EXPECT_EQ(vt::ImportLastRun().errors, 3);
        EXPECT_EQ(ErrorLines().size(), 30u * (run + 1));
    }
}

// ---------------------------------------------------------------- commit time

namespace {

// A constraint checked only when the work is committed: PostgreSQL with a
// deferred unique id (record 300 repeats the id of record 1), SQLite with a
// deferred foreign key (record 300 names no parent). Blocks of 250 and
// record by record.
struct CommitCase {
    Db db;
    const char* rowsPerBind;
    int64_t rows;   // rows the table keeps
    int32_t written, errors;
    size_t lines;   // lines of the error file
    bool reported;  // the commit's diagnostic shown before the closing box
};

void PrintTo(const CommitCase& c, std::ostream* os) {
    *os << odbctest::DbName(c.db) << " rows per bind " << c.rowsPerBind;
}

std::string CommitName(const ::testing::TestParamInfo<CommitCase>& i) {
    return std::string(odbctest::DbName(i.param.db)) + (std::string(i.param.rowsPerBind) == "1" ? "_records" : "_blocks");
}

class ImportCommit : public ImportTest, public ::testing::WithParamInterface<CommitCase> {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        Login(GetParam().db);
    }
};

// The position of the first message box whose prompt starts with text
// (npos: none).
size_t BoxAt(const std::vector<std::string>& prompts, const std::string& text) {
    for (size_t i = 0; i < prompts.size(); ++i)
        if (prompts[i].rfind(text, 0) == 0) return i;
    return std::string::npos;
}

}  // namespace

// A unit whose commit fails is a failed unit: none of its rows stay, all its
// records go to the error file, the counters say so.
TEST_P(ImportCommit, UnitRefusedAtCommitFailsWhole) {
    const CommitCase& c = GetParam();
    std::string t = Table("atcommit");
    std::string column = "id INTEGER UNIQUE DEFERRABLE INITIALLY DEFERRED";
    int bad = 1;
    if (c.db == Db::Lite) {
        std::string parent = Table("parent", "id INTEGER PRIMARY KEY");
        raw->exec("WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < 600) INSERT INTO " +
                  Qualified(parent) + " SELECT x FROM k");
        column = "id INTEGER REFERENCES " + parent + "(id) DEFERRABLE INITIALLY DEFERRED";
        bad = 9999;
        auto pragma = std::make_shared<vt::odbcstmt>();
        pragma->Make(vt::gCon());
        ASSERT_TRUE(pragma->CEX("PRAGMA foreign_keys = ON"));
        pragma->Kill();
    }
    std::string file = NumberedCsv("atcommit.csv", 600, [&](int k) {
        return std::to_string(k == 300 ? bad : k) + ",name " + std::to_string(k) + ",1.5,2024-02-03";
    });
    vt::ImpWiz3* w3 = ToNewTable(file, t);
    ASSERT_TRUE(w3);
    w3->Text1->setPlainText(QString::fromStdString("Create Table " + Qualified(t) + " (" + column +
                                                   ", name CHAR(255), amount DOUBLE, day DATE)"));
    Import(c.rowsPerBind);
    EXPECT_EQ(Rows(t), c.rows);
    const vt::ImportRun& run = vt::ImportLastRun();
    EXPECT_EQ(run.read, 600);
    EXPECT_EQ(run.written, c.written);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(ErrorLines().size(), c.lines);
    ExpectAccounted(t);
    auto prompts = host->Prompts();
    const size_t closing = BoxAt(prompts, std::to_string(c.written) + " records imported! ");
    ASSERT_NE(closing, std::string::npos) << ::testing::PrintToString(prompts);
    const size_t diagnostic = BoxAt(prompts, "SQL error.");
    if (c.reported) EXPECT_LT(diagnostic, closing) << ::testing::PrintToString(prompts);
    else EXPECT_EQ(diagnostic, std::string::npos) << prompts[diagnostic];
    EXPECT_TRUE(AutoCommitOn());
}

// PostgreSQL commits each block by itself and each record runs in its own
// transaction; SQLite keeps the whole copy in one transaction, which its
// closing commit loses whole.
INSTANTIATE_TEST_SUITE_P(Commit, ImportCommit,
                         ::testing::Values(CommitCase{Db::Pg, "250", 350, 350, 1, 250, false},
                                           CommitCase{Db::Pg, "1", 599, 599, 1, 1, false},
                                           CommitCase{Db::Lite, "250", 0, 0, 3, 600, true},
                                           CommitCase{Db::Lite, "1", 0, 0, 600, 600, true}),
                         CommitName);

// A closing commit that cannot get its lock (another connection reads the
// file): its diagnostic comes before the closing box, the copy's work is
// rolled back so that the lock goes, and leaving the program afterwards
// shows nothing.
TEST_F(ImportTest, ClosingCommitThatCannotLockIsReportedAndRolledBack) {
    Login(Db::Lite, kQuickLiteDsn);
    testsupport::DsnInfo info = odbctest::Dsn(Db::Lite);
    info.dsn = "lite_import";
    testsupport::RawConnection reader(info);
    ASSERT_TRUE(reader.ok()) << reader.error();
    bool reading = false;
    vt::ImportStatus::OnRefresh = [&](const vt::ImportStatus& s) {
        if (reading || s.windowTitle() != QStringLiteral("Importing Records...")) return;
        reader.exec("BEGIN");
        reader.query("SELECT COUNT(*) FROM sqlite_master");
        reading = true;
    };
    const struct {
        const char* rowsPerBind;
        int32_t errors;
    } cases[] = {{"250", 3}, {"1", 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowsPerBind);
        std::remove(vt::kImportErrorFile);
        host->boxes.clear();
        std::string t = Table("locked");
        ImportNew("Text;", NumberedCsv("locked.csv", 600), t, c.rowsPerBind);
        ASSERT_TRUE(reading);
        auto prompts = host->Prompts();
        const size_t closing = BoxAt(prompts, "0 records imported! ");
        const size_t diagnostic = BoxAt(prompts, "SQL error.");
        ASSERT_NE(closing, std::string::npos) << ::testing::PrintToString(prompts);
        ASSERT_LT(diagnostic, closing) << ::testing::PrintToString(prompts);
        EXPECT_NE(prompts[diagnostic].find("locked"), std::string::npos) << prompts[diagnostic];
        const vt::ImportRun& run = vt::ImportLastRun();
        EXPECT_EQ(run.written, 0);
        EXPECT_EQ(run.errors, c.errors);
        auto lines = ErrorLines();
        ASSERT_EQ(lines.size(), 600u);
        EXPECT_EQ(lines.front().substr(0, 2), "1,");
        EXPECT_EQ(lines.back().substr(0, 4), "600,");
        // The reader can write: the import holds no lock any more.
        EXPECT_NO_THROW(reader.exec("INSERT INTO " + Qualified(t) + " (id) VALUES (0)"));
        reader.exec("ROLLBACK");
        reading = false;
        EXPECT_EQ(Rows(t), 0);
        EXPECT_TRUE(AutoCommitOn());
    }
    vt::MainMdi::IfOpen()->close();
    guitest::Settle();
    EXPECT_FALSE(vt::MainMdi::IfOpen());
    EXPECT_TRUE(vt::gCon()->Free());
    EXPECT_EQ(vt::gEnv, nullptr);
    for (const auto& p : host->Prompts()) EXPECT_EQ(p.find("unexpected error"), std::string::npos) << p;
}

// Leaving the program with a connection whose transaction a failed commit
// left open while autocommit is back on (SQLite ODBC then takes a rollback
// for done): the frame closes without a box, the work is rolled back and the
// file's lock goes.
TEST_F(ImportTest, LeavingTheProgramEndsATransactionLeftOpen) {
    Login(Db::Lite, kQuickLiteDsn);
    std::string t = Table("leftopen", "n INTEGER");
    testsupport::DsnInfo info = odbctest::Dsn(Db::Lite);
    info.dsn = "lite_import";
    testsupport::RawConnection reader(info);
    ASSERT_TRUE(reader.ok()) << reader.error();
    ASSERT_TRUE(vt::gCon()->SetACOff());
    auto st = std::make_shared<vt::odbcstmt>();
    st->Make(vt::gCon());
    ASSERT_TRUE(st->CEX("INSERT INTO " + Qualified(t) + " VALUES (1)"));
    st->Kill();
    reader.exec("BEGIN");
    reader.query("SELECT COUNT(*) FROM " + Qualified(t));
    EXPECT_FALSE(vt::gCon()->SetACOn()) << "the commit should wait for the reader";
    reader.exec("ROLLBACK");
    host->boxes.clear();
    vt::MainMdi::IfOpen()->close();
    guitest::Settle();
    EXPECT_FALSE(vt::MainMdi::IfOpen());
    EXPECT_TRUE(vt::gCon()->Free());
    EXPECT_EQ(vt::gEnv, nullptr);
    EXPECT_EQ(host->Prompts(), std::vector<std::string>{});
    EXPECT_NO_THROW(raw->exec("INSERT INTO " + Qualified(t) + " VALUES (2)"));
    EXPECT_EQ(Rows(t), 1);
}
