// What the server benchmarks share: the test servers' settings from the
// environment (scripts/with-servers.sh sets them) and single-quoted shell
// words for the psql command lines.
#pragma once

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The value of a variable the run needs; the program stops when it is unset.
inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s: %s is not set; run it through scripts/with-servers.sh\n",
                     program_invocation_short_name, name);
        std::exit(2);
    }
    return v;
}

// Single quotes for a shell word.
inline std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace bench
