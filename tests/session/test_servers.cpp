// The private test servers that scripts/with-servers.sh starts: both data
// sources answer through the real drivers, PostgreSQL checks passwords over
// TCP, and the pg data source keeps an open transaction after a failed
// statement.
#include "support/odbc_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using testsupport::DsnInfo;
using testsupport::RawConnection;

namespace {

struct Source {
    const char* name;
    DsnInfo (*info)();
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class ServersTest : public ::testing::TestWithParam<Source> {};

TEST_P(ServersTest, TempTableRoundTrip)
{
    RawConnection con(GetParam().info());
    ASSERT_TRUE(con.ok()) << con.error();

    // Temporary tables belong to the connection, so parallel test processes
    // sharing the server do not see each other's.
    con.exec("CREATE TEMP TABLE vt_smoke (id INTEGER, name VARCHAR(20), note TEXT)");
    // More than one SQLGetData piece, with multi-byte characters across piece edges.
    std::string longText;
    for (int i = 0; i < 3000; ++i)
        longText += "a\xC3\xA9";  // "aé"
    con.exec("INSERT INTO vt_smoke VALUES (1, 'Gr\xC3\xBC\xC3\x9F" "e', NULL)");
    con.exec("INSERT INTO vt_smoke VALUES (2, 'long', '" + longText + "')");

    auto rows = con.query("SELECT id, name, note FROM vt_smoke ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_FALSE(rows[0][2].has_value());
    EXPECT_EQ(rows[1][2], longText);

    EXPECT_TRUE(con.query("SELECT id FROM vt_smoke WHERE id = 99").empty());
}

TEST_P(ServersTest, FailedStatementThrowsWithDiagnostic)
{
    RawConnection con(GetParam().info());
    ASSERT_TRUE(con.ok()) << con.error();
    try {
        con.exec("SELECT * FROM vt_no_such_table");
        FAIL() << "a statement on a missing table ran";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("vt_no_such_table"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find('['), std::string::npos) << "no SQLSTATE: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Dsn, ServersTest,
                         ::testing::Values(Source{"pg", testsupport::PgDsn},
                                           Source{"lite", testsupport::LiteDsn}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PgServer, LogsInAsTheUpperCaseRole)
{
    DsnInfo info = testsupport::PgDsn();
    RawConnection con(info);
    ASSERT_TRUE(con.ok()) << con.error();
    auto rows = con.query("SELECT current_user, current_database()");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], info.uid);
    EXPECT_EQ(rows[0][1], "vantorel");
}

TEST(PgServer, WrongPasswordIsRefused)
{
    DsnInfo good = testsupport::PgDsn();
    std::string lower = good.pwd;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, good.pwd) << "the run's password should contain upper-case letters";

    struct Case {
        const char* what;
        std::string pwd;
    };
    // The passwords themselves are not printed: they are the run's secret.
    const Case cases[] = {
        {"empty", ""},
        {"lower-cased", lower},
        {"one character more", good.pwd + "X"},
        {"the superuser's name", "postgres"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("password: ") + c.what);
        DsnInfo bad = good;
        bad.pwd = c.pwd;
        RawConnection con(bad);
        EXPECT_FALSE(con.ok());
        // psqlODBC reports libpq's refusal as 08001 with the server's text.
        EXPECT_NE(con.error().find("[08001]"), std::string::npos) << c.what;
        EXPECT_NE(con.error().find("password"), std::string::npos) << c.what;
    }
}

TEST(PgServer, FailedStatementKeepsTheOpenTransaction)
{
    RawConnection con(testsupport::PgDsn());
    ASSERT_TRUE(con.ok()) << con.error();
    con.exec("CREATE TEMP TABLE vt_txn (id INTEGER PRIMARY KEY)");
    ASSERT_EQ(SQLSetConnectAttr(con.hdbc(), SQL_ATTR_AUTOCOMMIT,
                                reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    con.exec("INSERT INTO vt_txn VALUES (1)");
    EXPECT_THROW(con.exec("INSERT INTO vt_txn VALUES (1)"), std::runtime_error);
    con.exec("INSERT INTO vt_txn VALUES (2)");
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, con.hdbc(), SQL_COMMIT)));
    auto rows = con.query("SELECT id FROM vt_txn ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[1][0], "2");
}

}  // namespace
