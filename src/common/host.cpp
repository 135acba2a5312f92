/*
 * Keeps one process-wide host pointer and sends the free functions through it. While the pointer
 * is null, calls reach a built-in host that shows nothing, so callers of host() need no null
 * check. SetHost hands back the former pointer, null included, and passing that value in again
 * restores the earlier state.
 */
#include "common/host.h"

#include <chrono>
#include <thread>

namespace vt {

namespace {

class QuietHost : public Host {
public:
    int MsgBox(const std::string&, int style, const std::string&) override {
        // The low three bits hold the button set and icons start at 16, so vbYesNo + vbQuestion
        // (36) still selects 4.
        switch (style & 7) {
        case vbAbortRetryIgnore: return vbAbort;
        case vbYesNoCancel: case vbYesNo: return vbYes;
        case vbRetryCancel: return vbRetry;
        default: return vbOK;
        }
    }
    std::optional<std::string> InputBox(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> FileDialog(const FileDialogRequest&) override { return std::nullopt; }
    int MousePointer() const override { return pointer_; }
    void SetMousePointer(int p) override { pointer_ = p; }
    void DoEvents() override {}
    void WaitEvents(int maxMillis) override {
        // Zero or negative waits still sleep 1 ms, so a polling loop gives up the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(maxMillis > 0 ? maxMillis : 1));
    }
    std::string AppTitle() const override { return "Vantorel"; }

private:
    int pointer_ = vbDefault;
};

QuietHost gQuiet;
Host* gHost = nullptr;

}  // namespace

Host& host() { return gHost ? *gHost : gQuiet; }

Host* SetHost(Host* h) {
    Host* prev = gHost;
    gHost = h;
    return prev;
}

int MsgBox(const std::string& prompt, int style, const std::string& title) {
    return host().MsgBox(prompt, style, title.empty() ? host().AppTitle() : title);
}

std::string AppTitle() { return host().AppTitle(); }

}  // namespace vt
