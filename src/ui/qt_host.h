// The toolkit's side of vt::Host: message boxes, input boxes and file
// dialogs over Qt's standard dialogs, the hourglass as an override cursor,
// and letting pending window events run.
#pragma once

#include <QString>

#include "common/host.h"

class QWidget;

namespace vt::ui {

class QtHost : public vt::Host {
public:
    int MsgBox(const std::string& prompt, int style, const std::string& title) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> FileDialog(const FileDialogRequest& req) override;
    int MousePointer() const override { return pointer_; }
    void SetMousePointer(int pointer) override;
    void DoEvents() override;
    void WaitEvents(int maxMillis) override;
    std::string AppTitle() const override;

private:
    int pointer_ = vbDefault;
};

// Installs the program's Qt host (once) and returns it.
QtHost& InstallQtHost();

// The one message box of the program: buttons and icon from style (the
// classic codes of common/host.h), the answer as a vbOK ... vbNo code.
int ShowMessageBox(QWidget* parent, const QString& prompt, int style, const QString& title);

// "Name|pattern|Name|pattern" as Qt name filters ("Name (pattern)").
QStringList QtNameFilters(const std::string& filter);

// Text of the core (UTF-8) and back.
inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string S(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace vt::ui
