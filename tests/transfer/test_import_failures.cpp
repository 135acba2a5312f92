// Failed executions: a failed block leaves none of its rows whatever the
// driver, its Protocol and the autocommit state; the error file's lines;
// records read = rows in the table + lines in the error file.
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
