/*
 * Shows the login dialog and returns without waiting for it.
 */
#include "shell/startup.h"

#include "shell/frmLogin.h"

namespace vt {

void Main() { frmLogin::Instance()->show(); }

}  // namespace vt
