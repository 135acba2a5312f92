// Reading the SQL fixture files of tests/fixtures.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The statements of a fixture file with @SCHEMA@ replaced by schema: each
// ends with a semicolon at the end of a line outside a $$ body; lines that
// start with "--" outside a body are left out. A missing file is a test
// failure (and no statements).
std::vector<std::string> FixtureStatements(const std::string& file, const std::string& schema = "");

}  // namespace testsupport
