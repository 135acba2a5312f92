#include "session/qcmdexc.h"

#include <cstdio>

namespace vt {

namespace {

// Characters (code points) of a UTF-8 text.
size_t CharCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

std::string QcmdexcCall(const std::string& command, const std::string& sep) {
    std::string quoted;
    quoted.reserve(command.size() + 8);
    for (char c : command) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    char len[32];
    std::snprintf(len, sizeof len, "%010zu.00000", CharCount(command));
    return "call qsys" + sep + "qcmdexc('" + quoted + "'," + len + ")";
}

std::string Exe400Command(const std::string& statement) {
    // "EXE400" is six characters; the command is everything after it.
    return statement.size() > 6 ? statement.substr(6) : std::string();
}

}  // namespace vt
