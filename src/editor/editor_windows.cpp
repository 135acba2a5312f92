#include "editor/editor_windows.h"

#include "common/host.h"
#include "editor/documents.h"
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
    w->load_Click();
}

void OpenDocumentWindow(const std::string& path) {
    QString p = ui::Q(path);
    DocumentText d;
    try {
        d = ReadDocument(p);
    } catch (const std::exception&) {
        vt::MsgBox("Bad File Name!\rI can not open this document: " + path, vbOKOnly | vbQuestion, "User Error");
        return;
    }
    auto* w = new form1();
    w->SetDocument(d);
    ui::AddChild(w);
    w->setWindowTitle(QStringLiteral("Korvex Editor: ") + p);
    w->MyFilename = Variant(path);
}

}  // namespace

void RegisterEditorWindows() {
    ui::RegisterEditorCreator({&NewFrameWindow, &OpenExistingWindow, &OpenDocumentWindow});
}

}  // namespace vt
