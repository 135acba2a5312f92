// What the core needs of the screen: message boxes, input boxes, file
// dialogs, the mouse pointer, letting pending window events run and the
// application's title. The program installs a toolkit implementation at
// start-up; tests install a scripted one.
#pragma once

#include <optional>
#include <string>

namespace vt {

// Message box buttons and icons (added together) and answers.
enum MsgStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
};
enum MsgAnswer : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

// Mouse pointers the program uses.
enum MousePointer : int { vbDefault = 0, vbHourglass = 11 };

struct FileDialogRequest {
    bool save = false;            // a save dialog, else an open dialog
    std::string title;            // dialog caption
    std::string filter;           // "Name|pattern|Name|pattern"
    int filterIndex = 1;
    std::string defaultExt;       // added when the typed name has none
    std::string fileName;         // initial file name or path
    std::string initDir;
    bool overwritePrompt = false; // save: ask before replacing a file
    bool fileMustExist = false;   // open: the file must exist
};

class Host {
public:
    virtual ~Host() = default;
    virtual int MsgBox(const std::string& prompt, int style, const std::string& title) = 0;
    // The typed text, or nullopt when cancelled.
    virtual std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                                const std::string& defaultText) = 0;
    // The chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> FileDialog(const FileDialogRequest& req) = 0;
    virtual int MousePointer() const = 0;
    virtual void SetMousePointer(int pointer) = 0;
    // Lets pending window events run, and returns.
    virtual void DoEvents() = 0;
    // Waits for window events (at most maxMillis) and runs them; used by
    // polling waits so that they do not spin the processor.
    virtual void WaitEvents(int maxMillis) = 0;
    virtual std::string AppTitle() const = 0;
};

// The installed host. Without one, a quiet host answers every box with its
// first button and every dialog with cancel.
Host& host();
// Installs h (not owned; nullptr restores the quiet host). Returns the previous one.
Host* SetHost(Host* h);

// Shorthands.
int MsgBox(const std::string& prompt, int style = vbOKOnly, const std::string& title = {});
std::string AppTitle();

}  // namespace vt
