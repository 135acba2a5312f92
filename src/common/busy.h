// The nesting busy cursor: the outermost section saves the screen's mouse
// pointer and shows the hourglass; the last one to end restores it.
#pragma once

#include <cstdint>

namespace vt {

extern int16_t gBusyDepth;
extern int16_t gSavedMousePointer;

void BusyOn();
void BusyOff();

// Opens a busy section for the lifetime of the object.
class BusySection {
public:
    BusySection() { BusyOn(); }
    ~BusySection() { BusyOff(); }
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;
};

}  // namespace vt
