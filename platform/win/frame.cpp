// Frame windows: the frame controls (title bar, system menu, minimise button),
// the dialog border, system commands, minimised frames shown as icons, and
// moving a frame with the keyboard.
#include <algorithm>

#include "platform/dos/trace.h"
#include "platform/win/pointer.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Holds the state at the press. Each move is worked out from it rather than from the previous
// move, so rounding or skipped moves cannot add up.
struct Drag {
  HWND frame = 0;
  LONG startX = 0, startY = 0;  // screen point of the press
  LONG frameX = 0, frameY = 0;
} g_drag;

// A non-zero frame means that a keyboard move is under way. The original position is kept for
// Escape.
struct KeyMove {
  HWND frame = 0;
  LONG origX = 0, origY = 0;
} g_move;

void Fill(gpi::PresentationSpace* ps, LONG x0, LONG y0, LONG x1, LONG y1, uint32_t rgb) {
  if (!ps || !ps->target) return;
  RECTL r{x0 + ps->orgX, y0 + ps->orgY, x1 + ps->orgX, y1 + ps->orgY};
  gpi::FillRect(*ps->target, r, rgb, ps->clip);
}

MRESULT TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  HWND frame = w->parent;
  switch (msg) {
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      Window* f = Get(frame);
      bool active = frame == ActiveWindow();
      RECTL r{0, 0, w->cx, w->cy};
      LONG bg = active ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE;
      LONG fg = active ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT;
      auto* ps = gpi::FromHPS(hps);
      Fill(ps, 0, 0, w->cx, w->cy, gpi::Rgb(bg));
      Fill(ps, 0, 0, w->cx, 1, gpi::Rgb(CLR_DARKGRAY));
      if (f) WinDrawText(hps, (LONG)f->text.size(), f->text.c_str(), &r, fg, bg, DT_CENTER | DT_VCENTER);
      WinEndPaint(hps);
      return 0;
    }
    case WM_BUTTON1DOWN: {
      Window* f = Get(frame);
      if (!f || IsMinimized(f)) return (MRESULT)TRUE;
      RECTL sr = ScreenRect(hwnd);
      g_drag = Drag{frame, sr.xLeft + (SHORT)SHORT1FROMMP(mp1), sr.yBottom + (SHORT)SHORT2FROMMP(mp1), f->x, f->y};
      WinSetCapture(HWND_DESKTOP, hwnd);
      return (MRESULT)TRUE;
    }
    case WM_MOUSEMOVE:
      if (g_drag.frame == frame && WinQueryCapture(HWND_DESKTOP) == hwnd) {
        RECTL sr = ScreenRect(hwnd);
        LONG sx = sr.xLeft + (SHORT)SHORT1FROMMP(mp1), sy = sr.yBottom + (SHORT)SHORT2FROMMP(mp1);
        WinSetWindowPos(frame, 0, g_drag.frameX + sx - g_drag.startX, g_drag.frameY + sy - g_drag.startY, 0, 0,
                        SWP_MOVE);
      }
      return (MRESULT)TRUE;
    case WM_BUTTON1UP:
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
      g_drag = Drag{};
      return (MRESULT)TRUE;
  }
  return BaseDefProc(hwnd, msg, mp1, mp2);
}

// The 1 by 1 size is only a start: LayoutFrameControls gives the control its real rectangle once
// all the controls exist.
HWND MakeFrameControl(HWND frame, PCSZ cls, ULONG id) {
  HWND h = WinCreateWindow(frame, cls, "", WS_VISIBLE, 0, 0, 1, 1, frame, HWND_TOP, id, nullptr, nullptr);
  if (Window* w = Get(h)) w->frameControl = true;
  return h;
}

void SystemCommand(HWND hwnd, USHORT cmd) {
  Window* w = Get(hwnd);
  switch (cmd) {
    // Posted, not sent, so the window handles WM_CLOSE only after the current message has
    // returned.
    case SC_CLOSE: WinPostMsg(hwnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE:
      // The state tests here and below make a repeated command do nothing, and keep a minimised
      // frame from being moved by keyboard.
      if (!IsMinimized(w)) WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_MINIMIZE);
      break;
    case SC_RESTORE:
      if (IsMinimized(w)) WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_RESTORE);
      break;
    case SC_MOVE:
      if (!IsMinimized(w)) BeginKeyboardMove(hwnd);
      break;
    case SC_HIDE: ShowWindowQuiet(hwnd, false); break;
    default: trace::Note("system command " + std::to_string(cmd) + " is not available here"); break;
  }
}

}  // namespace

void RegisterFrameClasses() {
  WinRegisterClass(1, WC_FRAME, WinDefWindowProc, 0, 8);
  WinRegisterClass(1, WC_TITLEBAR, TitleBarProc, 0, 8);
}

void CreateFrameControls(HWND frame) {
  Window* w = Get(frame);
  if (!w) return;
  ULONG fcf = w->frame ? w->frame->fcf : 0;
  if (fcf & FCF_TITLEBAR) MakeFrameControl(frame, WC_TITLEBAR, FID_TITLEBAR);
  if (fcf & FCF_SYSMENU) {
    HWND sm = MakeFrameControl(frame, WC_MENU, FID_SYSMENU);
    if (sm) AddDefaultSystemMenu(sm, frame);
  }
  if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON)) {
    HWND mm = MakeFrameControl(frame, WC_MENU, FID_MINMAX);
    if (mm) {
      MENUITEM mi{};
      mi.iPosition = MIT_END;
      mi.afStyle = MIS_SYSCOMMAND;
      // The control gets one item only, so the minimise button wins when both flags are set.
      // PaintButton in the menu code picks its picture by this id.
      mi.id = (fcf & FCF_MINBUTTON) ? SC_MINIMIZE : SC_MAXIMIZE;
      WinSendMsg(mm, MM_INSERTITEM, &mi, (MPARAM) "");
    }
  }
  // Must come after the controls are made, because it gives room only to those it finds by id.
  LayoutFrameControls(frame);
}

// The title bar row lies above the template's rectangle, inside the dialog
// border when there is one; the system menu at its left, the minimise button
// at its right, each a square.
void LayoutFrameControls(HWND frame) {
  Window* w = Get(frame);
  if (!w) return;
  LONG b = (w->style & FS_DLGBORDER) ? kDlgFrame : 0;
  // The row's lower edge is kTitleBarHeight below the window's top, and the border takes its share
  // from the upper part. The squares are therefore as wide as the height that remains.
  LONG t = kTitleBarHeight, top = w->cy - b, y = w->cy - t, side = top - y;
  LONG left = b, right = w->cx - b;
  auto place = [&](ULONG id, LONG x, LONG cx) {
    if (HWND h = WinWindowFromID(frame, id)) {
      Window* c = Get(h);
      c->x = x;
      // Writes the fields directly, so no size or move message is sent to the control.
      c->y = y;
      // A frame narrower than its two squares would give the title bar a negative width, so it is
      // held at 0.
      c->cx = std::max<LONG>(cx, 0);
      c->cy = side;
    }
  };
  if (WinWindowFromID(frame, FID_SYSMENU)) {
    place(FID_SYSMENU, left, side);
    left += side;
  }
  if (WinWindowFromID(frame, FID_MINMAX)) {
    right -= side;
    place(FID_MINMAX, right, side);
  }
  // Placed last, as it gets what the squares leave. Without a border, a 200 pixel wide frame with
  // both squares at 20 gives the title bar 20 to 180.
  place(FID_TITLEBAR, left, right - left);
}

// A raised three-pixel border inside the frame's edge, lit from the top
// left: on the top and left a pale line outside a white one, on the bottom
// and right a black line outside a dark grey one, then a pale ring. Both
// sides of the outer line differ from each other, so the box keeps its edge
// on any background, black or pale.
void PaintFrameBorder(HPS hps, Window* w) {
  if (!(w->style & FS_DLGBORDER)) return;
  auto* ps = gpi::FromHPS(hps);
  LONG W = w->cx, H = w->cy;
  uint32_t dark = gpi::Rgb(CLR_DARKGRAY), light = gpi::Rgb(CLR_WHITE), black = gpi::Rgb(CLR_BLACK);
  uint32_t mid = gpi::Rgb(CLR_PALEGRAY);
  // The outer line: pale on the top and left, black on the bottom and right
  // (the corners they share belong to the shadow).
  Fill(ps, 0, H - 1, W, H, mid);
  Fill(ps, 0, 0, 1, H, mid);
  Fill(ps, 0, 0, W, 1, black);
  Fill(ps, W - 1, 0, W, H, black);
  // The second line: white, dark grey.
  Fill(ps, 1, H - 2, W - 1, H - 1, light);
  Fill(ps, 1, 1, 2, H - 1, light);
  Fill(ps, 1, 1, W - 1, 2, dark);
  Fill(ps, W - 2, 1, W - 1, H - 1, dark);
  // The third: the dialog's own pale grey.
  Fill(ps, 2, H - 3, W - 2, H - 2, mid);
  Fill(ps, 2, 2, 3, H - 2, mid);
  Fill(ps, 2, 2, W - 2, 3, mid);
  Fill(ps, W - 3, 2, W - 2, H - 2, mid);
}

// WM_PAINT of a frame or dialog: the dialog background over the whole window,
// then the border.
void PaintFrame(HWND hwnd, Window* w) {
  HPS hps = WinBeginPaint(hwnd, 0, nullptr);
  RECTL r{0, 0, w->cx, w->cy};
  WinFillRect(hps, &r, SYSCLR_DIALOGBACKGROUND);
  if (Get(hwnd)) PaintFrameBorder(hps, Get(hwnd));
  WinEndPaint(hps);
}

MRESULT FrameDefaultProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SYSCOMMAND: SystemCommand(hwnd, SHORT1FROMMP(mp1)); return 0;
    case WM_SETICON:
      w->frame->icon = (HPOINTER)LONGFROMMP(mp1);
      // The system menu button shows the frame's icon, so it must be repainted with the new one.
      if (HWND sm = WinWindowFromID(hwnd, FID_SYSMENU)) InvalidateTree(sm, nullptr, true);
      MarkTopLevelsChanged();
      // A minimised frame is drawn straight onto the screen with this icon, not through a paint
      // message of its own, so the screen has to be composed again.
      MarkScreenDirty();
      return (MRESULT)TRUE;
    case WM_QUERYICON: return (MRESULT)(uintptr_t)w->frame->icon;
    case WM_MINMAXFRAME: return (MRESULT)FALSE;
    case WM_PAINT: PaintFrame(hwnd, w); return 0;
    case WM_CHAR: {
      USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
      // Plain Enter restores a minimised frame. Alt combinations and key releases fall through to
      // the tests below.
      if (IsMinimized(w) && (fs & KC_VIRTUALKEY) && !(fs & (KC_ALT | KC_KEYUP)) &&
          (vk == VK_ENTER || vk == VK_NEWLINE)) {
        WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
        return (MRESULT)TRUE;
      }
      // Only presses of a virtual key with Alt go further. Everything else is answered with 0, as
      // not handled.
      if ((fs & KC_KEYUP) || !(fs & KC_ALT) || !(fs & KC_VIRTUALKEY)) return 0;
      if (vk == VK_F4) WinPostMsg(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, 0));
      if (vk == VK_SPACE)
        if (HWND sm = WinWindowFromID(hwnd, FID_SYSMENU)) OpenMenu(sm);
      // Alt with any virtual key counts as handled here, even one that neither closes the frame
      // nor opens its menu.
      return (MRESULT)TRUE;
    }
  }
  return BaseDefProc(hwnd, msg, mp1, mp2);
}

// ---------------------------------------------------------------- icons
RECTL IconRect(const Window* w) {
  // A frame without a slot yet (a negative iconSlot) is treated as being in slot 0. Slots run to
  // the right along the bottom of the screen, so slot 2 starts at 4 plus two cell widths.
  int slot = w->frame ? std::max(w->frame->iconSlot, 0) : 0;
  LONG x = 4 + slot * kIconCellWidth, y = 4;
  return RECTL{x, y, x + kIconCellWidth, y + kIconCellHeight};
}

// Finds the lowest slot no minimised frame holds: with 0, 1 and 3 in use the answer is 2. A gap
// left by a restored frame is thus filled first.
int AllocateIconSlot() {
  std::vector<int> used;
  for (HWND h : Desktop()->children)
    if (Window* w = Get(h); IsMinimized(w) && w->frame->iconSlot >= 0) used.push_back(w->frame->iconSlot);
  int s = 0;
  while (std::find(used.begin(), used.end(), s) != used.end()) s++;
  return s;
}

// A minimised frame: its 32 x 32 icon with the title under it.
void PaintMinimizedIcon(gpi::Surface& screen, Window* w) {
  RECTL r = IconRect(w);
  RECTL clip{0, 0, screen.cx, screen.cy};
  const gpi::Image* img = PointerImage(w->frame ? w->frame->icon : 0);
  if (!img) img = PointerImage(WinQuerySysPointer(HWND_DESKTOP, SPTR_APPICON, FALSE));
  LONG ix = r.xLeft + (kIconCellWidth - 32) / 2, iy = r.yTop - 34;
  if (img) gpi::DrawImage(screen, ix, iy, *img, clip);
  const char* title = w->text.c_str();
  int len = (int)w->text.size();
  int pts = 8;
  while (len > 0 && gpi::TextWidth(pts, title, len) > kIconCellWidth - 4) len--;
  int tw = gpi::TextWidth(pts, title, len);
  gpi::FontMetrics m = gpi::Metrics(pts);
  LONG tx = r.xLeft + (kIconCellWidth - tw) / 2, base = iy - 4 - m.ascent;
  bool active = w->hwnd == ActiveWindow();
  if (active)
    gpi::FillRect(screen, RECTL{tx - 2, base - m.descent - 1, tx + tw + 2, base + m.ascent + 1},
                  gpi::Rgb(SYSCLR_ACTIVETITLE), clip);
  gpi::DrawTextAt(screen, pts, tx, base, title, len, active ? gpi::Rgb(SYSCLR_ACTIVETITLETEXT) : gpi::Rgb(CLR_WHITE),
                  clip);
}

// ---------------------------------------------------------------- keyboard move
bool KeyboardMoveActive() { return g_move.frame && Get(g_move.frame); }

// Only records the frame and its position. While this record stands, RouteKey hands each key press
// to KeyboardMoveKey instead of the focus window.
void BeginKeyboardMove(HWND frame) {
  Window* w = Get(frame);
  if (!w) return;
  g_move = KeyMove{frame, w->x, w->y};
}

// Arrow keys move the frame by 8 pixels, Enter keeps the place, Escape goes
// back to where the move began.
void KeyboardMoveKey(USHORT vkey) {
  HWND f = g_move.frame;
  Window* w = Get(f);
  // The frame may have been destroyed during the move. Clearing the record gives the keyboard
  // back.
  if (!w) {
    g_move = KeyMove{};
    return;
  }
  LONG dx = 0, dy = 0;
  switch (vkey) {
    case VK_LEFT: dx = -8; break;
    case VK_RIGHT: dx = 8; break;
    // Screen y grows upwards, so Up adds to it.
    case VK_UP: dy = 8; break;
    case VK_DOWN: dy = -8; break;
    case VK_ENTER:
    case VK_NEWLINE: g_move = KeyMove{}; return;
    case VK_ESC: {
      KeyMove m = g_move;
      // The record is cleared before the frame moves back, so the move is already over for any
      // code that runs during WinSetWindowPos.
      g_move = KeyMove{};
      WinSetWindowPos(f, 0, m.origX, m.origY, 0, 0, SWP_MOVE);
      return;
    }
    // Other keys are swallowed and the move goes on.
    default: return;
  }
  WinSetWindowPos(f, 0, w->x + dx, w->y + dy, 0, 0, SWP_MOVE);
}

}  // namespace vorn::wm
