// The host's command processor on the PostgreSQL test server: QSYS.QCMDEXC
// of fixtures/qsys_qcmdexc_pg.sql records every command it receives, with
// the server process that sent it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/odbc_fixture.h"

namespace testsupport {

// Creates QSYS.QCMDEXC (once per server; an advisory lock keeps parallel
// test programs from creating it at the same time).
void InstallQcmdexc(RawConnection& raw);

// The commands (text, length) QCMDEXC received from the server process
// backendPid, oldest first.
std::vector<std::pair<std::string, std::string>> HostCommandsOf(RawConnection& raw, const std::string& backendPid);

// The server process of the program's connection (gCon).
std::string ProgramBackendPid();

// The commands QCMDEXC received from the program's connection, after that
// connection has committed.
std::vector<std::pair<std::string, std::string>> ProgramHostCommands(RawConnection& raw);

}  // namespace testsupport
