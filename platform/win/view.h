// What a front end that draws the windows in its own way (the terminal's
// character cells) is told of them: the shown top-level windows back to
// front, and for each its controls (records linked from parent to children,
// in the order the window system keeps them), with what each of them shows.
// The window system fills these records, as a display driver's table is
// filled; a front end reads them and never the window system's own. Nothing
// here changes a window, except ListItemRect, which brings an item into view
// as a click on it would.
#pragma once

#include <string>
#include <vector>

#include "platform/os2def.h"

namespace vorn::wm {

// The kinds of control a front end draws in its own way; Other for a class
// whose pixels show it (a program's own class, a scroll bar).
enum class ViewKind { Other, TitleBar, SysMenu, MinMax, Static, Button, Entry, List, Combo, Menu };

// One item of a menu: its text ("~Close\tAlt+F4": mnemonic mark and
// accelerator after a tab, as the menu holds it).
struct MenuItemView {
  std::string text;
  bool separator = false;
  bool disabled = false;
  RECTL screen{0, 0, 0, 0};  // the item's own pixels, screen coordinates
};

// What a list box shows besides its items (read with the LM_ messages).
struct ListState {
  LONG rows = 0;         // whole item rows the list shows
  LONG hscroll = 0;      // pixels scrolled to the left (LS_HORZSCROLL)
  // The vertical scroll bar and its arrows, screen coordinates.
  RECTL vbar{0, 0, 0, 0};
  RECTL lineUp{0, 0, 0, 0};
  RECTL lineDown{0, 0, 0, 0};
};

// One shown window: a top-level window or a control. The windows of the
// screen are records of one array (ScreenView::controls), linked by their
// indices; -1 is none.
struct ControlView {
  HWND hwnd = 0;
  ULONG id = 0;
  ViewKind kind = ViewKind::Other;
  ULONG style = 0;            // QWL_STYLE
  bool frameControl = false;  // a frame's FID_* window
  bool enabled = false;       // the window and all its parents
  bool focused = false;       // it holds the focus itself
  RECTL rect{0, 0, 0, 0};     // in its top-level window, origin lower left
  RECTL screen{0, 0, 0, 0};   // the same in screen coordinates
  std::string text;           // WinQueryWindowText (CP850)
  // Its first shown child (own WS_VISIBLE set), the bottom one, and its next
  // sibling above it; the children of a hidden window are left out with it.
  int firstChild = -1;
  int next = -1;
  // Push buttons: drawn as the default button, drawn pressed.
  bool isDefault = false;
  bool pressed = false;
  // List boxes (and a combo box's drop-down list).
  ListState list;
  // Combo boxes: their drop-down list, a top-level list box (0 when none).
  HWND dropList = 0;
  // Menus: their items in ScreenView::menuItems, and the highlighted one
  // (counted from the first, -1 for none).
  int firstItem = 0;
  int itemCount = 0;
  int hilite = -1;
};

struct WindowView {
  int self = -1;      // the window in ScreenView::controls
  std::string title;  // the window's own text (a frame's title)
  HWND owner = 0;     // the top-level window of its owner, or 0
  bool frame = false;      // a frame window (border, frame controls)
  bool dialog = false;     // made from a dialog template
  bool minimized = false;
  RECTL icon{0, 0, 0, 0};  // a minimised window's icon, screen coordinates
};

struct ScreenView {
  LONG cx = 0, cy = 0;  // the virtual screen in pixels
  HWND active = 0;
  HWND focus = 0;
  std::vector<WindowView> windows;  // the shown top-level windows, back to front
  std::vector<ControlView> controls;
  std::vector<MenuItemView> menuItems;
};

// The screen as it is now.
ScreenView QueryScreenView();
// The item at `index` of list box `list` brought into view; its rectangle in
// screen coordinates. False when there is no such item.
bool ListItemRect(HWND list, LONG index, RECTL& screen);
// "a message box", "dialog 100 (\"Title\")": the active window as a message
// to the user names it; "the program" when none is active.
std::string DescribeActiveWindow();

}  // namespace vorn::wm
