// Registers how the frame makes editor windows (ui/editors.h). Called once at
// start-up, before the frame opens.
#pragma once

namespace vt {

void RegisterEditorWindows();

}  // namespace vt
