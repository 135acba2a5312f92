/*
 * Installs the logging QCMDEXC from its fixture and reads back what it logged, matching rows by
 * backend process id. The program's own id comes from a query over its connection, while the log
 * is read over the separate plain connection.
 */
#include "support/host_commands.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/format.h"
#include "odbc/odbccon.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "support/fixture_sql.h"

namespace testsupport {

void InstallQcmdexc(RawConnection& raw) {
    // The lock belongs to the session, so it holds across the separately committed statements
    // below.
    raw.exec("SELECT pg_advisory_lock(74004001)");
    for (const auto& s : FixtureStatements("qsys_qcmdexc_pg.sql")) raw.exec(s);
    raw.exec("SELECT pg_advisory_unlock(74004001)");
}

std::vector<std::pair<std::string, std::string>> HostCommandsOf(RawConnection& raw, const std::string& backendPid) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : raw.query("SELECT cmd, len FROM qsys.qcmdexc_log WHERE backend = " + backendPid + " ORDER BY id"))
        out.emplace_back(r.at(0).value_or("<null>"), r.at(1).value_or("<null>"));
    return out;
}

std::string ProgramBackendPid() {
    auto s = std::make_shared<vt::odbcstmt>();
    EXPECT_TRUE(s->Make(vt::gCon()));
    EXPECT_TRUE(s->Prep("select pg_backend_pid()"));
    EXPECT_TRUE(s->Execute());
    EXPECT_TRUE(s->Fetch());
    std::string pid = vt::GeneralText(s->Getc(1));
    s->Kill();
    return pid;
}

std::vector<std::pair<std::string, std::string>> ProgramHostCommands(RawConnection& raw) {
    const std::string pid = ProgramBackendPid();
    // Rows logged in the program's open transaction stay invisible to raw until this commit.
    vt::gCon()->Commit();
    return HostCommandsOf(raw, pid);
}

}  // namespace testsupport
