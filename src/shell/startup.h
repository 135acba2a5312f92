// The start procedure: shows the login dialog and returns.
#pragma once

namespace vt {

void Main();

}  // namespace vt
