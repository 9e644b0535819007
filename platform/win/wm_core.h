// The window manager's own records, shared by its source files only (the rest
// of the platform sees platform/win/wm.h, platform/win/view.h and the public
// calls); no file outside platform/win may include it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/rect.h"
#include "platform/gpi/gfx.h"
#include "platform/win/display.h"
#include "platform/win/wm.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"

namespace vorn::wm {

struct WindowClass {
  std::string name;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbData = 0;
};

struct MenuItem {
  MENUITEM mi{};
  std::string text;
};

// What the frame class keeps for each frame window (WC_FRAME).
struct FrameData {
  ULONG fcf = 0;          // the FCF_* flags its frame controls were made from
  HWND defButton = 0;     // QWL_DEFBUTTON: the template's BS_DEFAULT button
  HWND focusSave = 0;     // QWL_HWNDFOCUSSAVE: the focus to give back on activation
  HPOINTER icon = 0;      // WM_SETICON
  bool minimized = false;
  int iconSlot = -1;      // the minimised frame's place in the row of icons
};

// What a dialog (a frame made from a template) keeps besides its frame's
// state. WinProcessDlg holds on to it, so the result of WinDismissDlg is read
// from here even when the dialog is destroyed inside its own loop.
struct DialogData {
  ULONG templateId = 0;
  bool traced = false;    // creation traced; later moves are `pos`
  HWND shownDefault = 0;  // the button now drawn as the default
  bool dismissed = false;
  ULONG result = DID_ERROR;
};

// What a menu window (WC_MENU) keeps: its items and the highlighted one.
struct MenuData {
  std::vector<MenuItem> items;
  int hilite = -1;
};

// One window. Positions are relative to the parent's lower left corner. The
// state of the frame, dialog and menu classes lives in records of their own,
// present only on windows of that class, as the controls keep theirs behind
// their control-data word.
struct Window {
  HWND hwnd = 0;
  HWND parent = 0;
  HWND owner = 0;
  std::vector<HWND> children;  // bottom first, top last
  const WindowClass* cls = nullptr;
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG id = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
  std::vector<uint8_t> words;
  std::string font;  // "size.face"
  // Paint state, in window coordinates.
  bool needsPaint = false;
  RECTL update{0, 0, 0, 0};
  // Top-level windows: the backing surface.
  std::unique_ptr<gpi::Surface> surface;
  std::unique_ptr<FrameData> frame;    // frames only
  std::shared_ptr<DialogData> dialog;  // dialogs only
  std::unique_ptr<MenuData> menu;      // menus only
  bool destroying = false;
  bool frameControl = false;  // FID_* windows of a frame
};

inline bool IsMinimized(const Window* w) { return w && w->frame && w->frame->minimized; }
// The template id of a dialog; 0 for any other window.
inline ULONG TemplateIdOf(const Window* w) { return w && w->dialog ? w->dialog->templateId : 0; }

// Handles follow base::HandleTable's rule: a destroyed window's handle is
// never taken for a new window at once.
Window* Get(HWND hwnd);
HWND NewWindow(std::unique_ptr<Window> w);
void FreeWindow(HWND hwnd);
Window* Desktop();
std::vector<HWND> AllWindows();

const WindowClass* FindClass(const char* name);
bool ClassIs(const Window* w, PCSZ wc);

HWND TopLevelOf(HWND hwnd);
bool IsAncestor(HWND ancestor, HWND hwnd);  // true also for hwnd itself
bool IsEffectivelyEnabled(HWND hwnd);
// Offset of a window's lower left in its top-level window (top-level: 0, 0).
POINTL OffsetInTopLevel(HWND hwnd);
// The visible part of a window in its top-level's coordinates.
RECTL VisibleRectInTopLevel(HWND hwnd);
using base::Contains;
using base::Intersect;
using base::IsEmpty;
using base::RectAt;
using base::Union;

// Before a tree dies: moves the focus and the activation out of it.
void FixFocusAndActivation(const std::vector<HWND>& dying, HWND owner);

// Gives the focus (WM_SETFOCUS to the old and the new window), activating the
// new window's frame first; false for a window that does not exist.
bool SetFocusTo(HWND hwnd);
// Makes a frame the active window and raises it (WM_ACTIVATE to both frames);
// with restoreFocus the frame's last focus window gets the focus back.
void Activate(HWND frame, bool restoreFocus);
HWND ActiveWindow();
HWND FocusWindow();

// Shows or hides a window without a trace event (the platform's own moves).
bool ShowWindowQuiet(HWND hwnd, bool show);

// The default handling below frames and dialogs: window text, WM_CHAR passed
// to the owner, paint validation, WM_CLOSE as WM_QUIT.
MRESULT BaseDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Registers the built-in classes once (WinInitialize, or the first dialog).
void EnsureInitialized();

// Queue, timers, paint.
void Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void DropMessagesFor(HWND hwnd);
void StopTimersFor(HWND hwnd);
void MarkScreenDirty();
void MarkTopLevelsChanged();
void InvalidateTree(HWND hwnd, const RECTL* rect, bool children);
// Composes the screen from the desktop and the top-level windows and hands
// what changed to the display.
void ComposeScreen();
const gpi::Surface& Screen();
void EnsureSurface(Window* w);
HPS MakePS(HWND hwnd, const RECTL* clipTo);

HWND WindowFromScreenPoint(LONG x, LONG y);
// Called when the program waits for input: feeds pending script steps or the
// display's input, lets time pass; never returns without having made progress
// (or ends the process when the script is exhausted).
void WaitForInput();

// Frames.
void CreateFrameControls(HWND frame);
void LayoutFrameControls(HWND frame);
MRESULT FrameDefaultProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void RegisterFrameClasses();
void PaintMinimizedIcon(gpi::Surface& screen, Window* w);
RECTL IconRect(const Window* w);
int AllocateIconSlot();
bool KeyboardMoveActive();
void KeyboardMoveKey(USHORT vkey);
void BeginKeyboardMove(HWND frame);

// Menus.
void RegisterMenuClass();
void AddDefaultSystemMenu(HWND sysmenu, HWND frame);
void OpenMenu(HWND menu);
// Item `index` of a pull-down menu, in the menu's window coordinates.
RECTL PullDownItemRect(const Window* w, int index);
void CloseMenus();

// Dialogs.
void UpdateDefaultButton(HWND dialog);
HWND DialogOf(HWND hwnd);
bool IsPushButton(HWND hwnd);

void PaintFrameBorder(HPS hps, Window* w);
void PaintFrame(HWND hwnd, Window* w);
const DIALOGTEMPLATE* FindDialogTemplate(ULONG id);

// Geometry constants of the look.
constexpr int kTitleBarHeight = 22;
using base::kMaxCoord;
constexpr int kDlgFrame = 3;
constexpr int kIconCellWidth = 80;
constexpr int kIconCellHeight = 56;

// Settings.
int ScreenWidth();
int ScreenHeight();
// "a message box", "dialog 100 (\"Title\")", "the program": the window, as
// a message to the user names it.
std::string DescribeWindow(HWND hwnd);

}  // namespace vorn::wm
