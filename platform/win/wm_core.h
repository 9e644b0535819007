// The window manager's own records, shared by its source files only (the rest
// of the platform sees platform/internal/wm.h and the public calls).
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

// One window. Positions are relative to the parent's lower left corner.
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
  std::unique_ptr<gfx::Surface> surface;
  // Frames and dialogs.
  bool isFrame = false;
  bool isDialog = false;
  ULONG templateId = 0;
  ULONG fcf = 0;
  bool dismissed = false;
  ULONG result = DID_ERROR;
  bool traced = false;  // creation traced; later moves are `pos`
  HWND defButton = 0;    // the template's BS_DEFAULT button
  HWND shownDefault = 0;  // the button now drawn as the default
  HWND focusSave = 0;
  HPOINTER icon = 0;
  bool minimized = false;
  int iconSlot = -1;
  // Menus.
  std::vector<MenuItem> items;
  int hilite = -1;
  bool destroying = false;
  bool frameControl = false;  // FID_* windows of a frame
};

// Handles: slot index in the low 16 bits, a generation count above, so that a
// destroyed window's handle is never taken for a new window at once.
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
const gfx::Surface& Screen();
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
void PaintMinimizedIcon(gfx::Surface& screen, Window* w);
RECTL IconRect(const Window* w);
int AllocateIconSlot();
bool KeyboardMoveActive();
void KeyboardMoveKey(USHORT vkey);
void BeginKeyboardMove(HWND frame);

// Menus.
void RegisterMenuClass();
void AddDefaultSystemMenu(HWND sysmenu, HWND frame);
void OpenMenu(HWND menu);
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
