/*
 * Puts itself in place as the program's host, so that boxes, dialogs and event calls reach the
 * test instead of a user. Each box is recorded first, then shown to onBox, and only then answered
 * from its queue or by a default.
 */
#include "support/recording_host.h"

#include <chrono>
#include <thread>

namespace testsupport {

RecordingHost::RecordingHost() { previous_ = vt::SetHost(this); }

// Hosts that are nested must be destroyed in reverse order for the right one to come back.
RecordingHost::~RecordingHost() { vt::SetHost(previous_); }

int RecordingHost::MsgBox(const std::string& prompt, int style, const std::string& t) {
    boxes.push_back({"msgbox", prompt, t, style});
    if (onBox) onBox(boxes.back());
    // Looked at after onBox, so the callback can still queue the answer for this very box.
    if (!msgAnswers.empty()) {
        int a = msgAnswers.front();
        msgAnswers.pop_front();
        return a;
    }
    // The low three bits select the buttons; higher flags are masked off, so style 36 is handled
    // as 4.
    switch (style & 7) {
    case vt::vbAbortRetryIgnore: return vt::vbAbort;
    case vt::vbYesNoCancel: case vt::vbYesNo: return vt::vbYes;
    case vt::vbRetryCancel: return vt::vbRetry;
    default: return vt::vbOK;
    }
}

std::optional<std::string> RecordingHost::InputBox(const std::string& prompt, const std::string& t,
                                                   const std::string&) {
    boxes.push_back({"inputbox", prompt, t, 0});
    if (onBox) onBox(boxes.back());
    if (inputAnswers.empty()) return std::nullopt;
    auto a = inputAnswers.front();
    inputAnswers.pop_front();
    return a;
}

std::optional<std::string> RecordingHost::FileDialog(const vt::FileDialogRequest& req) {
    fileRequests.push_back(req);
    boxes.push_back({"filedialog", req.title, req.title, 0});
    if (onBox) onBox(boxes.back());
    if (fileAnswers.empty()) return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

void RecordingHost::SetMousePointer(int p) {
    pointer_ = p;
    pointerHistory.push_back(p);
}

void RecordingHost::DoEvents() {
    ++doEventsCalls;
    if (pump) pump();
}

void RecordingHost::WaitEvents(int maxMillis) {
    ++doEventsCalls;
    if (pump)
        pump();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(maxMillis > 0 ? maxMillis : 1));
}

std::vector<std::string> RecordingHost::Prompts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
        if (b.kind == "msgbox") out.push_back(b.prompt);
    return out;
}

}  // namespace testsupport
