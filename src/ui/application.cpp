/*
 * Catches exceptions that escape event handlers, turns them into a message and keeps the event
 * loop running.
 */
#include "ui/application.h"

#include <exception>
#include <string>

#include "common/errors.h"
#include "common/host.h"

namespace vt::ui {

std::string EscapedErrorText(const std::exception* e) {
    std::string text = "The action stopped with an unexpected error";
    // Only a ProgramError carries a number: number 13 with text X ends in "error (number 13): X."
    if (const auto* pe = dynamic_cast<const ProgramError*>(e))
        text += " (number " + std::to_string(pe->number()) + ")";
    if (e && *e->what()) text += ": " + std::string(e->what());
    return text + ".";
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Reported once, outside the handler, so that a box cannot re-enter a
    // half-finished handler's state.
    std::string report;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        report = EscapedErrorText(&e);
    } catch (...) {
        report = EscapedErrorText(nullptr);
    }
    try {
        // Showing the box can throw too, and that exception must not leave notify either.
        vt::MsgBox(report, vbOKOnly | vbCritical, vt::AppTitle());
    } catch (...) {
    }
    return false;
}

}  // namespace vt::ui
