/*
 * Checks the text that QcmdexcCall builds around a host command and the command that Exe400Command
 * cuts out of an EXE400 line. The table runs one command at a time through the builder and
 * compares the whole call, so quoting, separator and length format are checked together.
 */
#include <gtest/gtest.h>

#include "session/qcmdexc.h"

using namespace vt;

TEST(Qcmdexc, CallTexts) {
    struct Case {
        const char* command;
        const char* sep;
        // The length has ten digits, a point and five decimals: the 14 characters of " CRTLIB
        // LIB(X)" give 0000000014.00000.
        const char* call;
    };
    const Case cases[] = {
        {" CRTLIB LIB(X)", ".", "call qsys.qcmdexc(' CRTLIB LIB(X)',0000000014.00000)"},
        {" DSPLIB X", ".", "call qsys.qcmdexc(' DSPLIB X',0000000009.00000)"},
        {"STRDBG UPDPROD(*YES)", "/", "call qsys/qcmdexc('STRDBG UPDPROD(*YES)',0000000020.00000)"},
        // A quote is doubled in the literal; the length stays that of the command as typed.
        {"SNDMSG MSG('x') TOUSR(QSYSOPR)", ".",
         "call qsys.qcmdexc('SNDMSG MSG(''x'') TOUSR(QSYSOPR)',0000000030.00000)"},
        {"'); drop table t; --", ".", "call qsys.qcmdexc('''); drop table t; --',0000000020.00000)"},
        {"", ".", "call qsys.qcmdexc('',0000000000.00000)"},
        // Lengths count characters, not bytes.
        {"SNDMSG MSG(\xc3\xa9t\xc3\xa9)", ".", "call qsys.qcmdexc('SNDMSG MSG(\xc3\xa9t\xc3\xa9)',0000000015.00000)"},
    };
    for (const Case& c : cases) EXPECT_EQ(QcmdexcCall(c.command, c.sep), c.call) << c.command;
}

TEST(Qcmdexc, Exe400CommandKeepsItsLeadingBlank) {
    EXPECT_EQ(Exe400Command("EXE400 DSPLIB X"), " DSPLIB X");
    EXPECT_EQ(Exe400Command("exe400 DSPLIB X\n"), " DSPLIB X\n");
    EXPECT_EQ(Exe400Command("EXE400"), "");
}
