// How the frame and the find dialog reach the editor windows without
// depending on them. The editor folder registers its creator at start-up
// (RegisterEditorWindows in editor/editor_windows.h); an editor window offers
// its text to the find dialog through FindTarget.
#pragma once

#include <QString>
#include <functional>
#include <string>

namespace vt::ui {

struct EditorCreator {
    // File > New of the frame: a new, empty editor window.
    std::function<void()> NewWindow;
    // File > Open Existing of the frame: a new editor window that asks for
    // its document.
    std::function<void()> OpenExisting;
    // A document named on the command line, in an editor window of its own
    // (a box says so when it cannot be read).
    std::function<void(const std::string& path)> OpenDocument;
};

void RegisterEditorCreator(EditorCreator creator);
// The registered creator; its members are empty before registration.
const EditorCreator& Editors();

// The text a find dialog searches and selects in.
class FindTarget {
public:
    virtual QString FindText() const = 0;
    // Start of the selection (0-based, in the text's own units).
    virtual int FindSelStart() const = 0;
    // Selects length units from start and shows them.
    virtual void FindSelect(int start, int length) = 0;

protected:
    ~FindTarget() = default;
};

}  // namespace vt::ui
