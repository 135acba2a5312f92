// AS/400 system commands run as a call of QSYS.QCMDEXC: the command between
// single quotes, then its length as ten digits and five decimals.
#pragma once

#include <string>

namespace vt {

// The call text for command, library and procedure joined by sep ("." in the
// editor, the data source's catalog separator elsewhere). A single quote in
// the command is doubled inside the literal, so that the command reaches the
// host exactly as typed; the length is that of the command as typed, in
// characters.
std::string QcmdexcCall(const std::string& command, const std::string& sep = ".");

// The command of an editor statement "EXE400 ..." (after left-trimming): the
// characters from the 7th on.
std::string Exe400Command(const std::string& statement);

}  // namespace vt
