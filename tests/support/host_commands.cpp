#include "support/host_commands.h"

#include "support/fixture_sql.h"

namespace testsupport {

void InstallQcmdexc(RawConnection& raw) {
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

}  // namespace testsupport
