/*
 * Maps ODBC layer codes to program error numbers and throws them as ProgramError.
 */
#include "common/errors.h"

namespace vt {

int32_t ErrNumberFor(int32_t code) {
    if (code > 0) return OdbcErrBase + code;
    if (code == 0) return OdbcErrBase + 65001;
    return code;
}

void RaiseErr(int32_t code) { throw ProgramError(ErrNumberFor(code)); }

}  // namespace vt
