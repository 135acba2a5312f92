// The main frame: a multiple-document window holding the editors and the
// other child windows, with its own menus, a status bar of messages, date
// and time, and the documents named on the command line.
#pragma once

#include <QMainWindow>
#include <string>
#include <vector>

#include "common/variant.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

namespace vt {
namespace ui {
class StatusPanels;
}

class MainMdi : public QMainWindow {
    Q_OBJECT
public:
    explicit MainMdi(QWidget* parent = nullptr);
    ~MainMdi() override;
    static MainMdi* Instance();
    static MainMdi* IfOpen();

    // The program's arguments (without its own path) as the system handed
    // them over, already split; main() sets them.
    static void SetArguments(const std::vector<std::string>& args);
    static const std::vector<std::string>& Arguments();

    // The program's first MaxArgs arguments as an array 0..n (element 0
    // always empty).
    static Variant GetCommandLine(int MaxArgs = 10);
    // A command line as one text split by the quoting rule: blanks and tabs
    // end an argument, double quotes enclose one (for a line handed over
    // as a single text).
    static Variant GetCommandLine(const std::string& line, int MaxArgs = 10);
    // True when the file at path can be opened for reading.
    static bool FileExists(const std::string& path);
    // Loads the document at path into a new editor window.
    static void OpenDocumentWindow(const std::string& path);

    QMdiArea* area = nullptr;
    ui::StatusPanels* MDIsb = nullptr;

    QMenu* mnuMdiFile;
    QAction *mnuMdiNew, *mnuMdiOpen, *mnuMdiExit;
    QMenu* mnuEnvironment;
    QAction *mnuEnvironmentOptionsPanel, *mnuEnvironmentDisplay400JobInfo;
    QMenu* mnuWindows;
    QMenu* mnuMdiHelp;
    QAction *mnuHelpContents, *mnuMDIAbout;

public slots:
    void mnuMdiNew_Click();
    void mnuMdiOpen_Click();
    void mnuMdiExit_Click();
    void mnuEnvironmentOptionsPanel_Click();
    void mnuEnvironmentDisplay400JobInfo_Click();
    void mnuHelpContents_Click();
    void mnuMDIAbout_Click();
    // Fills the date and time panels.
    void UpdateClock();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void MDIForm_Load();
    void MDIForm_Resize();
    void MDIForm_Unload();
    void ShowMenusOf(QMdiSubWindow* sub);

    QList<QAction*> ownMenus_;
    QTimer* clock_ = nullptr;
    bool unloaded_ = false;
};

}  // namespace vt
