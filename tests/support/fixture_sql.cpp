/*
 * Turns a SQL script into separately executable statements by reading it line by line, carrying
 * the text gathered so far and whether a $$ body is open.
 */
#include "support/fixture_sql.h"

#include <gtest/gtest.h>

#include <fstream>

namespace testsupport {

std::vector<std::string> FixtureStatements(const std::string& file, const std::string& schema) {
    std::ifstream in(std::string(VANTOREL_FIXTURES) + "/" + file);
    EXPECT_TRUE(in) << file << " is missing";
    std::vector<std::string> out;
    std::string line, cur;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body && line.rfind("--", 0) == 0) continue;
        for (size_t at = line.find("@SCHEMA@"); at != std::string::npos; at = line.find("@SCHEMA@"))
            line.replace(at, 8, schema);
        cur += line + "\n";
        // Each $$ flips the state, so a line that both opens and closes a body leaves it
        // unchanged.
        for (size_t q = line.find("$$"); q != std::string::npos; q = line.find("$$", q + 2)) body = !body;
        if (!body && !line.empty() && line.back() == ';') {
            out.push_back(cur);
            cur.clear();
        }
    }
    return out;
}

}  // namespace testsupport
