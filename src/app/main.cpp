// Vantorel: the program's entry point.
#include <clocale>
#include <string>
#include <vector>

#include "editor/editor_windows.h"
#include "shell/MainMdi.h"
#include "shell/startup.h"
#include "ui/application.h"
#include "ui/qt_host.h"

int main(int argc, char** argv) {
    vt::ui::Application app(argc, argv);
    // Numbers, dates and upper-casing follow the user's locale.
    std::setlocale(LC_ALL, "");
    QApplication::setOrganizationName(QStringLiteral("Vantorel"));
    // No display name: the platform would add it to every window's title,
    // and the titles are the windows' own. The boxes' title comes from the
    // application name.
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOREL_VERSION));

    vt::ui::InstallQtHost();
    vt::RegisterEditorWindows();

    // The names as the system split them, byte for byte (QApplication has
    // taken its own options out of argc and argv).
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    vt::MainMdi::SetArguments(args);

    vt::Main();
    return app.exec();
}
