/*
 * Supplies the frame with three ways to open an editor window: a blank one, one that at once runs
 * the Open command, and one for a given path.
 */
#include "editor/editor_windows.h"

#include "editor/form1.h"
#include "ui/editors.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"

namespace vt {

namespace {

void NewFrameWindow() {
    auto* w = new form1();
    ui::AddChild(w);
    w->setWindowTitle(QStringLiteral("Korvex Editor: UnNamed"));
}

void OpenExistingWindow() {
    auto* w = new form1();
    ui::AddChild(w);
    w->setWindowTitle(QStringLiteral("Untitled"));
    w->MyFilename = Variant("");
    w->SetText(QString());
    ui::BringToFront(w);
    // Runs last, when the window is already a child, empty and in front.
    w->load_Click();
}

void OpenDocumentWindow(const std::string& path) {
    form1::OpenDocumentWindow(ui::Q(path), QStringLiteral("Korvex Editor: "));
}

}  // namespace

void RegisterEditorWindows() {
    ui::RegisterEditorCreator({&NewFrameWindow, &OpenExistingWindow, &OpenDocumentWindow});
}

}  // namespace vt
