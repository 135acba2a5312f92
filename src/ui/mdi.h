// The main frame's child windows. A window adds itself to the frame through
// AddChild, so no window needs the frame's header to open a child. Child
// windows that have menus register a menu bar with SetChildMenus; while such
// a child is active its menus take the place of the frame's.
#pragma once

#include <QList>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QWidget;

namespace vt::ui {

// The frame registers its area (nullptr when it goes).
void SetFrameArea(QMdiArea* area);
QMdiArea* FrameArea();

// Puts w in a new sub-window of the frame and shows it (without a frame it
// becomes a top-level window). Both are deleted when the window closes.
QMdiSubWindow* AddChild(QWidget* w);
// The sub-window holding w, or nullptr.
QMdiSubWindow* SubWindowOf(QWidget* w);
// Gives sub a frame without the maximize button (a window of a fixed layout).
void NoMaximizeFrame(QMdiSubWindow* sub);
// Activates w's sub-window and raises it above the others.
void BringToFront(QWidget* w);
// Closes w's sub-window (or w itself); the close runs w's close event.
void CloseChild(QWidget* w);

// The menus a child shows in the frame while it is active. bar stays hidden
// inside the child; its top-level menus are lent to the frame's menu bar.
void SetChildMenus(QWidget* child, QMenuBar* bar);
QMenuBar* ChildMenus(QWidget* child);

// Sizes a top-level window to its contents and puts it in the middle of the
// screen, whole (before it is first shown).
void CenterOnScreen(QWidget* w);

// Makes menu a "Windows" menu: each time it opens it lists the frame's
// sub-windows, the active one checked; choosing one activates it.
void MakeWindowsMenu(QMenu* menu);

}  // namespace vt::ui
