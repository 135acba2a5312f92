// The editor window's documents: New Window, Open Existing Document, Open
// Document in New Window, Save and Save As.
#include "common/host.h"
#include "editor/form1.h"
#include "ui/mdi.h"
#include "ui/qt_host.h"

namespace vt {

namespace {

const char* const kDialogTitle = "Vantorel SQL Files";
const char* const kFilter = "SQL Files|*.sql";
const char* const kDefaultExt = "sql";

void BadFileName(const QString& path) {
    vt::MsgBox("Bad File Name!\rI can not open this document: " + ui::S(path), vbOKOnly | vbQuestion, "User Error");
}

void NotValid(const QString& path) {
    vt::MsgBox("The filename you supplied: " + ui::S(path) + " is not valid.....  Try Again.", vbOKOnly | vbQuestion,
               "User Error");
}

// A name still Empty and a name of "" both count as no name, so save_Click sends either one to
// Save As.
bool NoName(const Variant& v) { return v.IsEmpty() || (v.IsText() && v.Text().empty()); }

}  // namespace

std::optional<QString> EditorFileDialog::Show(bool saveDialog) {
    FileDialogRequest req;
    req.save = saveDialog;
    req.title = kDialogTitle;
    req.filter = kFilter;
    req.filterIndex = 1;
    req.defaultExt = kDefaultExt;
    req.fileName = ui::S(lastPath);
    auto chosen = host().FileDialog(req);
    // An empty path is treated like Cancel. Either way lastPath keeps the earlier choice, which
    // the next Show offers as its file name.
    if (!chosen || chosen->empty()) return std::nullopt;
    lastPath = ui::Q(*chosen);
    return lastPath;
}

void form1::mnuMDINew_Click() {
    auto* w = new form1();
    ui::AddChild(w);
    w->MyFilename = Variant("");
    w->setWindowTitle(QStringLiteral("Korvex Editor: UnNamed"));
}

void form1::load_Click() {
    auto path = CommonDialog1.Show(false);
    if (!path) return;
    try {
        // The file is read before the window is touched, so a failed read shows the box and leaves
        // the text, caption and MyFilename as they were.
        DocumentText d = ReadDocument(*path);
        SetDocument(d);
        setWindowTitle(QStringLiteral("Korvex Editor: ") + *path);
        MyFilename = Variant(ui::S(*path));
    } catch (const std::exception&) {
        BadFileName(*path);
    }
}

form1* form1::OpenDocumentWindow(const QString& path, const QString& captionPrefix) {
    DocumentText d;
    try {
        // Reading comes before the window is made, so a file that can't be read leaves no blank
        // editor window behind.
        d = ReadDocument(path);
    } catch (const std::exception&) {
        BadFileName(path);
        return nullptr;
    }
    auto* w = new form1();
    ui::AddChild(w);
    w->setWindowTitle(captionPrefix + path);
    w->SetDocument(d);
    w->MyFilename = Variant(ui::S(path));
    return w;
}

void form1::mnuOpenNewWindow_Click() {
    auto path = CommonDialog1.Show(false);
    if (!path) return;
    OpenDocumentWindow(*path, QStringLiteral("SQL Editor: "));
}

bool form1::WriteTo(const QString& path) {
    try {
        // Document() supplies the line ends and encoding kept from reading, which Text() alone
        // would not carry. An exception from either call becomes the "not valid" box and false.
        WriteDocument(path, Document());
    } catch (const std::exception&) {
        NotValid(path);
        return false;
    }
    return true;
}

void form1::mnuSaveAs_Click() {
    auto path = CommonDialog1.Show(true);
    if (!path) return;
    // The caption and MyFilename change only after a successful write. If it fails, a window named
    // a.sql stays a.sql, and the next Save still goes there.
    if (!WriteTo(*path)) return;
    setWindowTitle(QStringLiteral("Korvex Editor: ") + *path);
    MyFilename = Variant(ui::S(*path));
    vt::MsgBox("Output Saved!\rFile: " + ui::S(*path), vbOKOnly | vbInformation, "Message");
}

void form1::save_Click() {
    // Save As does its own writing, naming and message, so nothing may follow it here.
    if (NoName(MyFilename)) {
        mnuSaveAs_Click();
        return;
    }
    QString path = ui::Q(MyFilename.IsText() ? MyFilename.Text() : std::string());
    if (!WriteTo(path)) return;
    vt::MsgBox("Output Saved!\rFile: " + ui::S(path), vbOKOnly | vbInformation, "Message");
}

}  // namespace vt
