// A Host for tests: records every box and dialog, answers them from a script.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/host.h"

namespace testsupport {

struct RecordedBox {
    std::string kind;    // "msgbox", "inputbox", "filedialog"
    std::string prompt;  // prompt, or the dialog's title
    std::string title;
    int style = 0;
};

class RecordingHost : public vt::Host {
public:
    RecordingHost();   // installs itself
    ~RecordingHost() override;  // restores the previous host

    // Scripted answers, taken in order; when a queue is empty a box answers
    // its first button, an input box and a file dialog answer cancel.
    std::deque<int> msgAnswers;
    std::deque<std::optional<std::string>> inputAnswers;
    std::deque<std::optional<std::string>> fileAnswers;
    // Called on every box before it answers (a window test may act there).
    std::function<void(const RecordedBox&)> onBox;

    std::vector<RecordedBox> boxes;
    std::vector<vt::FileDialogRequest> fileRequests;
    std::vector<int> pointerHistory;
    int doEventsCalls = 0;
    std::string title = "Vantorel";

    int MsgBox(const std::string& prompt, int style, const std::string& title) override;
    std::optional<std::string> InputBox(const std::string& prompt, const std::string& title,
                                        const std::string& defaultText) override;
    std::optional<std::string> FileDialog(const vt::FileDialogRequest& req) override;
    int MousePointer() const override { return pointer_; }
    void SetMousePointer(int p) override;
    void DoEvents() override;
    void WaitEvents(int maxMillis) override;
    std::string AppTitle() const override { return title; }

    // Prompts of the message boxes shown so far.
    std::vector<std::string> Prompts() const;

    // Hook for window tests: what DoEvents / WaitEvents run (e.g. the Qt loop).
    std::function<void()> pump;

private:
    int pointer_ = vt::vbDefault;
    vt::Host* previous_ = nullptr;
};

}  // namespace testsupport
