/*
 * A depth counter pairs the calls: at depth 2 BusyOff merely counts down, and at depth 0 it leaves
 * the pointer alone.
 */
#include "common/busy.h"

#include "common/host.h"

namespace vt {

int16_t gBusyDepth = 0;
int16_t gSavedMousePointer = 0;

void BusyOn() {
    if (gBusyDepth == 0) {
        gSavedMousePointer = static_cast<int16_t>(host().MousePointer());
        host().SetMousePointer(vbHourglass);
    }
    ++gBusyDepth;
}

void BusyOff() {
    if (gBusyDepth < 1) return;
    if (gBusyDepth == 1) host().SetMousePointer(gSavedMousePointer);
    --gBusyDepth;
}

}  // namespace vt
