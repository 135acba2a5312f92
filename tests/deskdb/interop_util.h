// Files of other programs in the engine tests: the fixture files they made
// (tests/fixtures/<kind>/, each with the command that made it beside it) and
// the system Python (python3-dbf, python3-xlrd), run as a separate process.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace dbt {

inline std::string FixturePath(const std::string& rel) { return std::string(VANTOREL_FIXTURES) + "/" + rel; }

// Copies a fixture file into dir (tests write next to it).
inline std::string CopyFixture(const std::string& rel, const std::string& dir, const std::string& as = "") {
    std::string to = dir + "/" + (as.empty() ? std::filesystem::path(rel).filename().string() : as);
    std::filesystem::copy_file(FixturePath(rel), to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// Runs a Python script with the system interpreter (which has the Debian
// python3-dbf and python3-xlrd) and gives what it printed; a failed run fails the test.
inline std::string RunPython(const std::string& script, const std::string& dir) {
    std::string path = dir + "/check.py";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(script.data(), 1, script.size(), f);
        std::fclose(f);
    }
    std::string cmd = "cd '" + dir + "' && /usr/bin/python3 check.py 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    for (size_t n; p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    int rc = p ? pclose(p) : -1;
    EXPECT_EQ(rc, 0) << out;
    return out;
}

}  // namespace dbt
