// The clock the timings read.
#pragma once

namespace vt {

// Seconds since local midnight, with sub-second resolution, as a single.
float Timer();

}  // namespace vt
