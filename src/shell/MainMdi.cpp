/*
 * Builds the main frame and runs it from first show to exit. The constructor lays out the document
 * area, menus, status panels and a one-second clock, and puts off opening the command-line
 * documents until the frame is first shown. When a child window is activated, its menus take the
 * place of the frame's in the one menu bar. Closing asks the children first, and only when none
 * remains does the frame disconnect from the database and end the program. Editor windows are
 * opened through handlers registered elsewhere, so the frame does not depend on their classes.
 */
#include "shell/MainMdi.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <fstream>

#include "common/errors.h"
#include "common/host.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "session/globals.h"
#include "shell/frmAbout.h"
#include "shell/frm400Settings.h"
#include "shell/frmFind.h"
#include "shell/frmOptions.h"
#include "ui/editors.h"
#include "ui/help_viewer.h"
#include "ui/load_on_show.h"
#include "ui/mdi.h"
#include "ui/menus.h"
#include "ui/qt_host.h"
#include "ui/single_instance.h"
#include "ui/status_panels.h"
#include "ui/twips.h"

namespace vt {

namespace {
// The list is a local static, so it exists from the first call on, whichever caller comes first.
// Setting and reading share this one copy.
std::vector<std::string>& ArgumentList() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

MainMdi* MainMdi::Instance() { return ui::SingleInstance<MainMdi>::Instance(); }
MainMdi* MainMdi::IfOpen() { return ui::SingleInstance<MainMdi>::IfOpen(); }

void MainMdi::SetArguments(const std::vector<std::string>& args) { ArgumentList() = args; }
const std::vector<std::string>& MainMdi::Arguments() { return ArgumentList(); }

MainMdi::MainMdi(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainMdi"));
    setWindowTitle(QStringLiteral("Vantorel"));
    area = new QMdiArea(this);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(area);
    // Other code finds the document area through this registration; the destructor withdraws it.
    ui::SetFrameArea(area);

    // Keeps the bar inside the window on platforms that would move it to the desktop's own menu
    // bar.
    menuBar()->setNativeMenuBar(false);
    auto item = [this](QMenu* m, const char* caption, const char* name, void (MainMdi::*slot)() = nullptr) {
        return ui::AddItem(m, caption, name, this, slot);
    };
    mnuMdiFile = ui::AddMenu(menuBar(), "&File", "mnuMdiFile");
    mnuMdiNew = item(mnuMdiFile, "&New", "mnuMdiNew", &MainMdi::mnuMdiNew_Click);
    mnuMdiOpen = item(mnuMdiFile, "&Open Existing", "mnuMdiOpen", &MainMdi::mnuMdiOpen_Click);
    ui::AddSeparator(mnuMdiFile, "sep1");
    mnuMdiExit = item(mnuMdiFile, "E&xit", "mnuMdiExit", &MainMdi::mnuMdiExit_Click);
    mnuEnvironment = ui::AddMenu(menuBar(), "&Environment", "mnuEnvironment");
    mnuEnvironmentOptionsPanel = item(mnuEnvironment, "&Options Panel", "mnuEnvironmentOptionsPanel",
                                      &MainMdi::mnuEnvironmentOptionsPanel_Click);
    ui::AddSeparator(mnuEnvironment, "sep3");
    mnuEnvironmentDisplay400JobInfo =
        item(mnuEnvironment, "&Display 400 Job Information", "mnuEnvironmentDisplay400JobInfo",
             &MainMdi::mnuEnvironmentDisplay400JobInfo_Click);
    mnuWindows = ui::AddMenu(menuBar(), "&Windows", "mnuWindows");
    ui::MakeWindowsMenu(mnuWindows);
    mnuMdiHelp = ui::AddMenu(menuBar(), "&Help", "mnuMdiHelp");
    mnuHelpContents = item(mnuMdiHelp, "&Contents", "mnuHelpContents", &MainMdi::mnuHelpContents_Click);
    ui::AddSeparator(mnuMdiHelp, "sep2");
    mnuMDIAbout = item(mnuMdiHelp, "&About", "mnuMDIAbout", &MainMdi::mnuMDIAbout_Click);
    // This copy must be taken after the last frame menu is added: a menu added later would be lost
    // once a child's menus had been shown and the frame's were put back.
    ownMenus_ = menuBar()->actions();

    MDIsb = new ui::StatusPanels(this);
    MDIsb->setObjectName(QStringLiteral("MDIsb"));
    // The order fixes the panel numbers used elsewhere: 1 for messages, 2 for the date, 3 for the
    // time.
    MDIsb->AddPanel(QStringLiteral("Program Messages"), QString(), 6000);
    MDIsb->AddPanel(QString(), QStringLiteral("Date"), 1250);
    MDIsb->AddPanel(QString(), QStringLiteral("Time"), 1250);
    statusBar()->addWidget(MDIsb, 1);
    statusBar()->setSizeGripEnabled(true);
    // Fills the panels at once; the timer's first tick comes a second later.
    UpdateClock();
    clock_ = new QTimer(this);
    connect(clock_, &QTimer::timeout, this, &MainMdi::UpdateClock);
    clock_->start(1000);

    connect(area, &QMdiArea::subWindowActivated, this, &MainMdi::ShowMenusOf);
    resize(1100, 760);
    ui::OnFirstShow(this, [this] { MDIForm_Load(); });
}

MainMdi::~MainMdi() {
    // The registration is cleared only if it still points to this frame's area, so that of another
    // frame would be left alone.
    if (ui::FrameArea() == area) ui::SetFrameArea(nullptr);
}

// No active child, or one without menus of its own, brings back the frame's menus.
void MainMdi::ShowMenusOf(QMdiSubWindow* sub) {
    QMenuBar* childBar = sub ? ui::ChildMenus(sub->widget()) : nullptr;
    QList<QAction*> want = childBar ? childBar->actions() : ownMenus_;
    // The lists compare by action pointer, so moving between windows with the same menus does not
    // rebuild the bar.
    if (menuBar()->actions() == want) return;
    // Clearing a menu bar takes the actions off without deleting them, so the saved frame menus
    // stay usable.
    menuBar()->clear();
    menuBar()->addActions(want);
}

void MainMdi::UpdateClock() {
    QLocale loc = QLocale::system();
    MDIsb->SetText(2, loc.toString(QDate::currentDate(), QLocale::ShortFormat));
    MDIsb->SetText(3, loc.toString(QTime::currentTime(), QLocale::ShortFormat));
}

void MainMdi::MDIForm_Load() {
    gDebugOn = false;
    Variant args = GetCommandLine();
    // Element 0 is an empty text and is skipped below. The default limit applies, so at most the
    // first ten arguments are opened; one that names no readable file is passed over.
    for (int32_t i = args.LBound(); i <= args.UBound(); ++i) {
        const Variant& a = args.At(i);
        if (!a.IsText() || a.Text().empty()) continue;
        if (FileExists(a.Text())) OpenDocumentWindow(a.Text());
    }
}

Variant MainMdi::GetCommandLine(int MaxArgs) {
    // The system has split the arguments already: the quoting rule below
    // would split a name with a double quote in it a second time.
    const auto& args = ArgumentList();
    // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
    // count. With twelve arguments and a limit of 10, n is 10 and element 10 holds args[9].
    const int n = static_cast<int>(std::min<size_t>(args.size(), static_cast<size_t>(std::max(MaxArgs, 0))));
    Variant out = Variant::Array(vVariant, 0, n);
    out.At(0) = Variant(std::string());
    for (int i = 1; i <= n; ++i) out.At(i) = Variant(args[static_cast<size_t>(i - 1)]);
    return out;
}

// The count n goes up when an argument starts, before its first character is stored, so element 0
// stays empty. The line a "b c" d gives n = 3 with a, b c and d.
Variant MainMdi::GetCommandLine(const std::string& line, int MaxArgs) {
    if (MaxArgs < 0) MaxArgs = 0;
    std::vector<std::string> arg(static_cast<size_t>(MaxArgs) + 1);
    int n = 0;
    bool inArg = false, inQuotes = false;
    for (char c : line) {
        if (c == '"') {
            // An opening quote starts a new argument even straight after text: ab"c d" gives ab
            // and c d. A pair of quotes with nothing inside gives an empty argument.
            if (!inQuotes) {
                if (n == MaxArgs) break;
                ++n;
                inQuotes = inArg = true;
            } else {
                inQuotes = inArg = false;
            }
        } else if (c == ' ' || c == '\t') {
            if (inQuotes)
                arg[static_cast<size_t>(n)] += c;
            else
                inArg = false;
        } else {
            if (!inArg) {
                // At the limit the rest of the line is dropped; the arguments found so far are
                // already complete.
                if (n == MaxArgs) break;
                ++n;
                inArg = true;
            }
            arg[static_cast<size_t>(n)] += c;
        }
    }
    Variant out = Variant::Array(vVariant, 0, n);
    for (int i = 0; i <= n; ++i) out.At(i) = Variant(arg[static_cast<size_t>(i)]);
    return out;
}

bool MainMdi::FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f.is_open()) return false;
    // A folder opens on some systems; it is no document.
    f.peek();
    // Only a read error counts against the file. Peeking into an empty file merely reaches its
    // end, so an empty document is accepted.
    bool ok = !f.bad();
    f.close();
    return ok;
}

void MainMdi::OpenDocumentWindow(const std::string& path) {
    // With no handler registered the request does nothing; the New and Open commands work the same
    // way.
    if (const auto& open = ui::Editors().OpenDocument) open(path);
}

void MainMdi::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    MDIForm_Resize();
}

void MainMdi::MDIForm_Resize() {
    // The 2500 is the width of the date and time panels, 1250 each, and the message panel takes
    // the rest. At 15 twips to the pixel, a frame 1100 pixels wide leaves 16500 - 2500 = 14000. In
    // a very narrow frame the panel keeps its last width.
    double w = ui::PixelsToTwipsX(width()) - 2500;
    if (w > 0) MDIsb->SetWidthTwips(1, w);
}

void MainMdi::closeEvent(QCloseEvent* e) {
    // The children close first, each through its own unload.
    area->closeAllSubWindows();
    // A child that refused to close is still listed; the frame then stays open with its connection
    // untouched.
    if (!area->subWindowList().isEmpty()) {
        e->ignore();
        return;
    }
    if (!unloaded_) MDIForm_Unload();
    e->accept();
}

void MainMdi::MDIForm_Unload() {
    // Set before anything else, so that a further close event during shutdown does not run these
    // steps again.
    unloaded_ = true;
    clock_->stop();
    // The disconnect comes before the environment is freed, because ODBC does not free an
    // environment that still has an open connection. If there was no login, gCon creates a
    // connection object, so the call has one to work on.
    gCon()->Disconnect();
    // Leaving asks nothing and reports nothing: an environment the driver
    // manager will not free goes with the process.
    try {
        FreeEnv();
    } catch (const ProgramError&) {
    }
    // The program's own top-level windows go with the frame.
    if (auto* f = frmFind::IfOpen()) f->close();
    ui::CloseHelp();
    QCoreApplication::quit();
}

void MainMdi::mnuMdiNew_Click() {
    if (const auto& make = ui::Editors().NewWindow) make();
}

void MainMdi::mnuMdiOpen_Click() {
    if (const auto& make = ui::Editors().OpenExisting) make();
}

// Goes through the close event, so the children can still refuse.
void MainMdi::mnuMdiExit_Click() { close(); }

void MainMdi::mnuEnvironmentOptionsPanel_Click() { frmOptions::ShowModal(); }

void MainMdi::mnuEnvironmentDisplay400JobInfo_Click() { frm400Settings::ShowModal(); }

void MainMdi::mnuHelpContents_Click() { ui::ShowHelpContents(); }

void MainMdi::mnuMDIAbout_Click() { frmAbout::ShowAbout(); }

}  // namespace vt
