// The clock the timings read.
#pragma once

namespace vt {

// Seconds since local midnight, with sub-second resolution, as a single.
float Timer();

// The local date and time to the second, as an OLE date.
double Now();

}  // namespace vt
