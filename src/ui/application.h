// The program's application object. Every window event runs through
// notify(); an exception that a handler lets escape stops there: the user
// sees it in a box (through Host) and the event loop goes on, so a failed
// handler never ends the program with unsaved documents.
#pragma once

#include <QApplication>

namespace vt::ui {

class Application : public QApplication {
public:
    Application(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

// The text of the box for an escaped exception (what the guard shows).
std::string EscapedErrorText(const std::exception* e);

}  // namespace vt::ui
