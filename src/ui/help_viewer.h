// The program's help: an HTML file in the help folder beside the executable,
// shown in a browser window of its own. Help context numbers are anchors.
#pragma once

#include <QString>

class QWidget;

namespace vt::ui {

// The contents page (help/index.html), found beside the executable.
QString HelpFilePath();
// Shows the help window at the contents (context 0) or at a context number.
void ShowHelpContents();
void ShowHelpContext(int context);
// Closes the help window when it is open.
void CloseHelp();
// The help window's current page, for checks ("" when it is not open).
QString HelpShownUrl();
// The help window, for checks (nullptr when it is not open).
QWidget* HelpWindow();

}  // namespace vt::ui
