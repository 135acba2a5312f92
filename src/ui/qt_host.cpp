/*
 * Carries out the core's requests for dialogs, cursor and event handling with Qt's widgets,
 * converting texts between UTF-8 and QString on the way in and out. Dialogs run modally over the
 * active window and return a button code or an optional text, empty when the user cancels. The
 * pointer last asked for is remembered, so that the application's override cursor is pushed and
 * popped in pairs; dialogs push an arrow of their own above it while they run.
 */
#include "ui/qt_host.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vt::ui {

namespace {

// A carriage return alone, or before a line feed, breaks the line on screen.
QString ScreenText(const QString& s) {
    QString t = s;
    // The pair goes first: replacing lone returns before it would turn one "\r\n" into two line
    // breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QWidget* DialogParent() { return QApplication::activeWindow(); }

}  // namespace

// Bits 4 to 6 of style choose the icon and the lowest three the buttons, so vbYesNo |
// vbExclamation gives a warning with Yes and No. Codes not listed fall back to no icon and a lone
// OK. The button list built here also serves to translate the clicked button into the answer, and
// its first entry is the default button.
int ShowMessageBox(QWidget* parent, const QString& prompt, int style, const QString& title) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(ScreenText(prompt));
    // Keeps a prompt holding tags or angle brackets from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    switch (style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
    }
    struct Btn {
        QMessageBox::StandardButton qt;
        int answer;
    };
    std::vector<Btn> buttons;
    switch (style & 7) {
    case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
    case vbAbortRetryIgnore:
        buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
        break;
    case vbYesNoCancel:
        buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
        break;
    case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
    case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
    default: buttons = {{QMessageBox::Ok, vbOK}}; break;
    }
    for (const auto& b : buttons) box.addButton(b.qt);
    box.setDefaultButton(buttons.front().qt);
    // A short text would make the box too narrow for its title: keep room
    // for the title (in a somewhat larger title-bar font) and its buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // A title 200 pixels wide in the box's font reserves 250 + 96 + 24 = 370 pixels.
        const int titleRoom = box.fontMetrics().horizontalAdvance(title) * 5 / 4 + 3 * 32 + 24;
        // An empty item of no height in a new last row, spanning all columns: it forces the width
        // without moving the box's contents. The layout owns it.
        grid->addItem(new QSpacerItem(titleRoom, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
    }
    // Escape answers Cancel where there is one, else the only button.
    for (const auto& b : buttons)
        if (b.answer == vbCancel) box.setEscapeButton(b.qt);
    if (buttons.size() == 1) box.setEscapeButton(buttons.front().qt);

    // A box always shows the arrow, whatever the busy cursor says.
    bool busy = QApplication::overrideCursor() != nullptr;
    // Pushed only above an existing override, and popped under the same condition, so the busy
    // cursor comes back afterwards.
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (busy) QApplication::restoreOverrideCursor();

    auto* clicked = box.clickedButton();
    for (const auto& b : buttons)
        if (clicked == box.button(b.qt)) return b.answer;
    // Closed without a button: the escape answer.
    for (const auto& b : buttons)
        if (b.answer == vbCancel) return vbCancel;
    // Without a Cancel the last button listed is the answer, such as No for a Yes/No box.
    return buttons.size() == 1 ? buttons.front().answer : buttons.back().answer;
}

QStringList QtNameFilters(const std::string& filter) {
    // Names and patterns alternate: "Text|*.txt;*.log|All|*" gives "Text (*.txt *.log)" and "All
    // (*)". A name left without a pattern is dropped, and an empty filter yields no pair, hence
    // the fallback below.
    QStringList parts = Q(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                   QStringLiteral(")");
    if (out.isEmpty()) out << QStringLiteral("All Files (*)");
    return out;
}

int QtHost::MsgBox(const std::string& prompt, int style, const std::string& title) {
    return ShowMessageBox(DialogParent(), Q(prompt), style, Q(title.empty() ? AppTitle() : title));
}

std::optional<std::string> QtHost::InputBox(const std::string& prompt, const std::string& title,
                                            const std::string& defaultText) {
    bool ok = false;
    QString t = QInputDialog::getText(DialogParent(), Q(title.empty() ? AppTitle() : title), ScreenText(Q(prompt)),
                                      QLineEdit::Normal, Q(defaultText), &ok);
    // The flag tells Cancel from an empty entry, which is returned as an empty string.
    if (!ok) return std::nullopt;
    return S(t);
}

std::optional<std::string> QtHost::FileDialog(const FileDialogRequest& req) {
    QFileDialog dlg(DialogParent(), Q(req.title));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving, or opening without fileMustExist, accepts a typed name that does not exist yet.
    dlg.setFileMode(req.save || !req.fileMustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (req.save && !req.overwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters = QtNameFilters(req.filter);
    dlg.setNameFilters(filters);
    // The index counts from 1; 0 or one past the list leaves the dialog's own choice.
    if (req.filterIndex >= 1 && req.filterIndex <= filters.size()) dlg.selectNameFilter(filters[req.filterIndex - 1]);
    if (!req.defaultExt.empty()) dlg.setDefaultSuffix(Q(req.defaultExt));
    if (!req.initDir.empty()) dlg.setDirectory(Q(req.initDir));
    if (!req.fileName.empty()) {
        QFileInfo fi(Q(req.fileName));
        // Comes after initDir on purpose: the folder of an absolute file name wins over it.
        if (fi.isAbsolute()) dlg.setDirectory(fi.absolutePath());
        dlg.selectFile(fi.fileName());
    }
    bool busy = QApplication::overrideCursor() != nullptr;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    int r = dlg.exec();
    if (busy) QApplication::restoreOverrideCursor();
    if (r != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    QString path = dlg.selectedFiles().front();
    // The extension is given without its dot: "report" with "txt" becomes "report.txt". A name
    // that already has a suffix, or that names an existing file as it stands, is kept.
    if (!req.defaultExt.empty() && QFileInfo(path).suffix().isEmpty() && !QFileInfo(path).exists())
        path += QLatin1Char('.') + Q(req.defaultExt);
    return S(path);
}

void QtHost::SetMousePointer(int pointer) {
    // Only a change into or out of the hourglass touches the override stack. Asking for it twice
    // pushes one cursor, so a single later request for another pointer removes it.
    bool wasBusy = pointer_ == vbHourglass;
    bool busy = pointer == vbHourglass;
    pointer_ = pointer;
    if (busy && !wasBusy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (!busy && wasBusy)
        QApplication::restoreOverrideCursor();
}

void QtHost::DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtHost::WaitEvents(int maxMillis) {
    // A timer bounds the wait, so that the caller looks at its flag again.
    QTimer wake;
    wake.setSingleShot(true);
    // Zero or a negative limit still waits one millisecond. Any event that arrives earlier ends
    // the wait too.
    wake.start(maxMillis > 0 ? maxMillis : 1);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

std::string QtHost::AppTitle() const {
    QString t = QApplication::applicationDisplayName();
    return t.isEmpty() ? std::string("Vantorel") : S(t);
}

QtHost& InstallQtHost() {
    // Lives until the program ends, so the pointer handed to SetHost stays valid; a repeated call
    // installs the same object again.
    static QtHost h;
    vt::SetHost(&h);
    return h;
}

}  // namespace vt::ui
